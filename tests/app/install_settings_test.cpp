/*
 * Checks the path from KEY=value arguments to a changed configuration file, and the shortcut text
 * made from such a file. parseConfigSettings turns arguments into pairs of a configuration key and
 * ready JSON text, and applyConfigSettings puts those pairs into the existing text. The two are
 * tested apart and then in sequence, so a change to the form of valueJson touches both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/install_settings.hpp"

namespace {

using namespace hostpulse;

// A digest of the right form: 64 hex digits.
const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Takes the arguments by value because the parser gets writable char pointers, as from a command
// line. They point into args, which lives until the call returns. There is no program name in
// front.
Result<std::vector<ConfigSetting>> parse(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return parseConfigSettings(argv);
}

TEST(ConfigureArguments, EachValueCheckedForItsKey) {
    struct Case {
        std::string arg;
        bool ok;
        std::string key;
        std::string valueJson;
    };
    // Ports run from 1 to 65535 in digits only. An address must be a full numeric one, so
    // localhost and 127.1 are refused. Digests are separated by commas, and a trailing comma is an
    // error. Keys must match in case. The strings and arrays in valueJson end in a newline, the
    // port number does not.
    const Case cases[] = {
        {"PORT=9000", true, "port", "9000"},
        {"PORT=1", true, "port", "1"},
        {"PORT=65535", true, "port", "65535"},
        {"PORT=0", false, "", ""},
        {"PORT=65536", false, "", ""},
        {"PORT=080a", false, "", ""},
        {"PORT=-1", false, "", ""},
        {"PORT=100000", false, "", ""},
        {"LISTEN_ADDRESS=127.0.0.1", true, "listen_address", "\"127.0.0.1\"\n"},
        {"LISTEN_ADDRESS=::1", true, "listen_address", "\"::1\"\n"},
        {"LISTEN_ADDRESS=localhost", false, "", ""},
        {"LISTEN_ADDRESS=127.1", false, "", ""},
        {"LISTEN_ADDRESS=..\\x", false, "", ""},
        {"TOKEN_SHA256=" + kDigest, true, "access_token_sha256", "[\"" + kDigest + "\"]\n"},
        {"TOKEN_SHA256=" + kDigest + "," + kDigest, true, "access_token_sha256",
         "[\"" + kDigest + "\",\"" + kDigest + "\"]\n"},
        {"TOKEN_SHA256=secret", false, "", ""},
        {"TOKEN_SHA256=" + kDigest + ",", false, "", ""},
        {"port=9000", false, "", ""},
        {"PATH=C:\\x", false, "", ""},
        {"--remove-data", false, "", ""},
    };
    for (const Case& c : cases) {
        auto got = parse({c.arg});
        ASSERT_EQ(got.isOk(), c.ok) << c.arg << ": " << (got.isOk() ? "" : got.message());
        // A refused argument has no value to look at.
        if (!c.ok) continue;
        ASSERT_EQ(got.value().size(), 1U) << c.arg;
        EXPECT_EQ(got.value()[0].key, c.key) << c.arg;
        EXPECT_EQ(got.value()[0].valueJson, c.valueJson) << c.arg;
    }
}

TEST(ConfigureArguments, AnEmptyValueLeavesItsKeyAlone) {
    // An empty value is not an error here, even for the port: the argument simply gives no
    // setting.
    auto got = parse({"PORT=", "LISTEN_ADDRESS=", "TOKEN_SHA256="});
    ASSERT_TRUE(got.isOk()) << got.message();
    EXPECT_TRUE(got.value().empty());
}

TEST(ConfigureApply, SetsTheGivenKeysAndKeepsTheRest) {
    const std::string text =
        "{\n  \"port\": 8080,\n  \"update_interval_seconds\": 2,\n  \"save_history_seconds\": 5\n}\n";
    auto settings = parse({"PORT=9000", "LISTEN_ADDRESS=127.0.0.1", "TOKEN_SHA256=" + kDigest});
    ASSERT_TRUE(settings.isOk()) << settings.message();
    auto got = applyConfigSettings(text, settings.value());
    ASSERT_TRUE(got.isOk()) << got.message();
    // A key already in the file is replaced where it stands; the others are added at the end in
    // the order given. Untouched lines keep their layout, and the newline that ends a valueJson
    // does not reach the file.
    EXPECT_EQ(got.value(), "{\n  \"port\": 9000,\n  \"update_interval_seconds\": 2,\n  \"save_history_seconds\": 5,\n"
                           "  \"listen_address\": \"127.0.0.1\",\n  \"access_token_sha256\": [\"" +
                               kDigest + "\"]\n}\n");
    // Nothing given: the file as it was (an upgrade keeps the user's values).
    auto same = applyConfigSettings(text, {});
    ASSERT_TRUE(same.isOk());
    EXPECT_EQ(same.value(), text);
}

TEST(ConfigureApply, RefusesAFileTheServiceCouldNotRead) {
    // The text is checked even when there is nothing to set, so a wrong type or an unusable
    // address already in the file is an error.
    EXPECT_FALSE(applyConfigSettings("{\"port\": \"x\"}", {}).isOk());
    EXPECT_FALSE(applyConfigSettings("{\"port\": 1, \"listen_address\": \"nowhere\"}", {}).isOk());
    EXPECT_FALSE(applyConfigSettings("[]", {{"port", "1"}}).isOk());
}

TEST(DashboardShortcut, PointsAtThePortAndAnyAddressButAWildcard) {
    struct Case {
        const char* config;
        const char* url;
    };
    const Case cases[] = {
        {"{\"port\": 8080}", "http://localhost:8080/"},
        {"{\"port\": 81, \"listen_address\": \"0.0.0.0\"}", "http://localhost:81/"},
        {"{\"port\": 81, \"listen_address\": \"::\"}", "http://localhost:81/"},
        {"{\"port\": 81, \"listen_address\": \"192.168.1.5\"}", "http://192.168.1.5:81/"},
        {"{\"port\": 81, \"listen_address\": \"::1\"}", "http://[::1]:81/"},
    };
    for (const Case& c : cases) {
        auto got = dashboardShortcut(c.config);
        ASSERT_TRUE(got.isOk()) << c.config << ": " << got.message();
        // The lines end in CR LF, and the comparison covers the whole text, so an extra line would
        // fail.
        EXPECT_EQ(got.value(), std::string("[InternetShortcut]\r\nURL=") + c.url + "\r\n") << c.config;
    }
}

} // namespace
