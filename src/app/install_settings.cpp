/*
 * Carries out the installer's commands: editing the configuration, removing the service's data and
 * stopping the service. For the first, each argument is looked up in a table, checked and turned
 * into JSON, the results are set in the configuration text one by one, and the whole text is
 * checked again before a file is written. The shortcut is then rebuilt from that same text. The
 * functions returning Result work on text alone; the run functions touch files or the service,
 * print errors and give the exit status. Configuring and removing first enter the executable's
 * folder, because their paths are relative to it.
 */
#include "app/install_settings.hpp"

#include <cstdio>
#include <string_view>

#include "app/access_config.hpp"
#include "app/application.hpp"
#include "app/arguments.hpp"
#include "app/config.hpp"
#include "base/json/edit.hpp"
#include "base/json/json.hpp"
#include "history/history_file.hpp"
#include "os/executable_folder.hpp"
#include "os/file_io.hpp"
#include "os/files.hpp"
#include "os/service_stop.hpp"

namespace hostpulse {
namespace {

// Files the service writes beside itself whose names begin so: a store and
// its journal, a log and its older parts.
constexpr std::string_view kReadingsStorePrefix = "readings.db";

// Takes at most five digits, so the sum stays small: "70000" is added up in full and then refused
// by the range check. Empty text skips the loop and fails there too, with port at 0. Writing the
// number back drops leading zeros, which JSON does not allow: "08080" becomes 8080.
Result<std::string> portJson(std::string_view value) {
    using R = Result<std::string>;
    long port = 0;
    for (char c : value) {
        if (c < '0' || c > '9' || value.size() > 5)
            return R::fail("PORT \"" + std::string(value) + "\" is not a port (1 to 65535)");
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return R::fail("PORT \"" + std::string(value) + "\" is not a port (1 to 65535)");
    return R::of(std::to_string(port));
}

Result<std::string> addressJson(std::string_view value) {
    AccessOptions options;
    options.ListenAddress = std::string(value);
    HOSTPULSE_TRY_PREFIXED(checkAccessOptions(options), "LISTEN_ADDRESS: ");
    return json::write(*options.ListenAddress);
}

Result<std::string> digestsJson(std::string_view value) {
    AccessOptions options;
    options.AccessTokenSHA256.emplace();
    // Splits at every comma: "a,b" gives "a", then from position 2 "b". Empty pieces, as after a
    // trailing comma, stay in the list for the check to judge.
    for (std::size_t at = 0;;) {
        const std::size_t comma = value.find(',', at);
        options.AccessTokenSHA256->emplace_back(value.substr(at, comma == std::string_view::npos ? comma : comma - at));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    HOSTPULSE_TRY_PREFIXED(checkAccessOptions(options), "TOKEN_SHA256: ");
    return json::write(*options.AccessTokenSHA256);
}

// toJson returns JSON text that goes into the configuration as it is, so strings must come back
// already quoted.
struct Key {
    std::string_view name;
    std::string_view configKey;
    Result<std::string> (*toJson)(std::string_view);
};

constexpr Key kKeys[] = {{"PORT", "port", portJson},
                         {"LISTEN_ADDRESS", "listen_address", addressJson},
                         {"TOKEN_SHA256", "access_token_sha256", digestsJson}};

int fail(const std::string& message, int status) {
    (void)std::fprintf(stderr, "hostpulse: %s\n", message.c_str());
    return status;
}

} // namespace

Result<std::vector<ConfigSetting>> parseConfigSettings(std::span<char* const> arguments) {
    using R = Result<std::vector<ConfigSetting>>;
    std::vector<ConfigSetting> settings;
    for (const char* argument : arguments) {
        const std::string_view text = argument;
        const std::size_t equals = text.find('=');
        const std::string_view name = text.substr(0, equals);
        const Key* key = nullptr;
        for (const Key& k : kKeys) {
            if (k.name == name) key = &k;
        }
        // Without '=' the name is the whole argument, so a bare PORT does match a key; the npos
        // test refuses it, and also keeps equals + 1 below from wrapping to 0.
        if (equals == std::string_view::npos || key == nullptr) {
            return R::fail("--configure takes PORT=, LISTEN_ADDRESS= and TOKEN_SHA256=, not \"" + std::string(text) +
                           "\"");
        }
        const std::string_view value = text.substr(equals + 1);
        if (value.empty()) continue;
        HOSTPULSE_TRY_ASSIGN(std::string valueJson, key->toJson(value));
        settings.push_back({std::string(key->configKey), std::move(valueJson)});
    }
    return R::of(std::move(settings));
}

Result<std::string> applyConfigSettings(std::string_view configText, const std::vector<ConfigSetting>& settings) {
    using R = Result<std::string>;
    std::string text(configText);
    for (const ConfigSetting& s : settings) {
        HOSTPULSE_TRY_ASSIGN(text, json::setMember(text, s.key, s.valueJson));
    }
    // Decoded only as a check: values of the wrong kind, even ones already in the file, fail here
    // before the caller writes.
    Config config;
    HOSTPULSE_TRY_PREFIXED(json::read(text, config), "json/config.json: ");
    AccessOptions access;
    HOSTPULSE_TRY_PREFIXED(json::read(text, access), "json/config.json: ");
    HOSTPULSE_TRY_PREFIXED(checkAccessOptions(access), "json/config.json: ");
    return R::of(std::move(text));
}

Result<std::string> dashboardShortcut(std::string_view configText) {
    using R = Result<std::string>;
    Config config;
    HOSTPULSE_TRY(json::read(configText, config));
    AccessOptions access;
    HOSTPULSE_TRY(json::read(configText, access));
    HOSTPULSE_TRY_ASSIGN(const AccessSettings settings, checkAccessOptions(access));
    // Any address but a wildcard is the one the service answers on.
    std::string host = settings.listenHost;
    // The wildcards are tested before the colon, or "::" would be bracketed like a real address.
    // Brackets keep an IPv6 address apart from the port: "::1" with port 8080 gives [::1]:8080.
    if (host.empty() || host == "0.0.0.0" || host == "::") host = "localhost";
    else if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return R::of("[InternetShortcut]\r\nURL=http://" + host + ":" + std::to_string(config.ServerPort) + "/\r\n");
}

int runConfigure(std::span<char* const> arguments) {
    // Parsed first, so a bad argument returns kUsageStatus before a file is touched.
    auto settings = parseConfigSettings(arguments);
    if (!settings) return fail(settings.message(), kUsageStatus);
    if (auto entered = os::enterExecutableFolder(); !entered) return fail(entered.message(), 1);
    // The first install starts from the shipped template; later ones keep the file.
    auto text = os::readWholeFile(kConfigPath);
    // Only a missing file brings in the template; one that exists but cannot be read is an error,
    // so its settings are not replaced.
    if (!text && os::statPath(kConfigPath).failure == os::OpenFailure::NotFound)
        text = os::readWholeFile(kDefaultConfigPath);
    if (!text) return fail(text.message(), 1);
    auto edited = applyConfigSettings(text.value(), settings.value());
    if (!edited) return fail(edited.message(), 1);
    // Text taken from the template must be written even when unchanged; an existing file with
    // nothing to change is left alone.
    if (edited.value() != text.value() || os::statPath(kConfigPath).failure != os::OpenFailure::None) {
        if (auto written = os::writeWholeFile(kConfigPath, edited.value()); !written) return fail(written.message(), 1);
    }
    if (os::statPath(kDashboardShortcutPath).failure == os::OpenFailure::None) {
        auto shortcut = dashboardShortcut(edited.value());
        if (!shortcut) return fail(shortcut.message(), 1);
        if (auto written = os::writeWholeFile(kDashboardShortcutPath, shortcut.value()); !written) {
            return fail(written.message(), 1);
        }
    }
    return 0;
}

int runRemoveData() {
    if (auto entered = os::enterExecutableFolder(); !entered) return fail(entered.message(), 1);
    std::vector<std::string> paths{kConfigPath, history::kHistoryPath};
    auto folder = os::openForReading(".");
    if (!folder.file.isOpen()) return fail("open the executable's folder: " + folder.error, 1);
    auto entries = folder.file.readDirectory();
    if (!entries) return fail("list the executable's folder: " + entries.message(), 1);
    const std::string_view log = kServiceLogPath;
    for (const os::DirEntry& e : entries.value()) {
        const std::string_view name = e.name;
        // Matching by prefix takes in the side files too, such as a hostpulse.log.1 beside
        // hostpulse.log; directories are passed over.
        if (!e.isDirectory && (name.starts_with(kReadingsStorePrefix) || name.starts_with(log)))
            paths.push_back(e.name);
    }
    int status = 0;
    for (const std::string& path : paths) {
        const os::RemoveOutcome removed = os::removePath(path);
        // A failed removal is reported and the loop goes on; a later success does not reset
        // status.
        if (removed.error) status = fail(*removed.error, 1);
    }
    return status;
}

int runStopService(const std::string& name) {
    if (auto stopped = os::stopServiceAndWait(name, kStopServiceLimit); !stopped) return fail(stopped.message(), 1);
    return 0;
}

} // namespace hostpulse
