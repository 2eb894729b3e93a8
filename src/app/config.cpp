#include "app/config.hpp"

#include "os/file_io.hpp"
#include "runtime/log.hpp"

namespace hostpulse {

Result<Config> readConfig() {
    auto text = os::readWholeFile(kConfigPath);
    HOSTPULSE_TRY(text);
    Config config;
    Status decoded = json::read(text.value(), config);
    HOSTPULSE_TRY(decoded);
    return Result<Config>::of(config);
}

Result<std::int64_t> readHistoryMaxSamples() {
    HOSTPULSE_TRY_ASSIGN(const std::string text, os::readWholeFile(kConfigPath));
    HistoryOptions options;
    HOSTPULSE_TRY(json::read(text, options));
    if (options.HistoryMaxSamples < 0) {
        return Result<std::int64_t>::fail("history_max_samples is " + std::to_string(options.HistoryMaxSamples) +
                                          ", not a number of samples");
    }
    return Result<std::int64_t>::of(options.HistoryMaxSamples);
}

std::string configFailureLine(const std::string& error) { return "Can't open config file: " + error + "\n"; }

std::string configValueFailureLine(const std::string& error) { return "Can't use config file: " + error + "\n"; }

Result<std::int64_t> readUpdateIntervalSeconds() {
    auto config = readConfig();
    if (!config) {
        console::print(configFailureLine(config.message()));
        return Result<std::int64_t>::fail(config.message());
    }
    return Result<std::int64_t>::of(config.value().UpdateIntervalSeconds);
}

} // namespace hostpulse
