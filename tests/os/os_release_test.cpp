/*
 * Looks up the one key PRETTY_NAME in a table of small os-release texts and compares each result,
 * keeping a value that is present but empty apart from no value at all.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "os/os_release.hpp"

using hostpulse::os::findOsReleaseValue;

TEST(OsRelease, FindsAndUnquotesValues) {
    struct Case {
        const char* text;
        // nullopt covers a key that is absent, commented out or only part of a longer key, and a
        // quote that never closes.
        std::optional<std::string> expected;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME=Fedora", "Fedora"},
        {"PRETTY_NAME='Single $quoted \\ text'\n", "Single $quoted \\ text"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME \\\\ \\`x\\`\"\n", "Say \"hi\" $HOME \\ `x`"},
        {"PRETTY_NAME=\"CRLF line\"\r\nID=x\r\n", "CRLF line"},
        {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"\n", "second"},
        {"PRETTY_NAME=\"\"\n", ""},
        {"# PRETTY_NAME=\"comment\"\nNAME=x\n", std::nullopt},
        {"XPRETTY_NAME=\"other key\"\nPRETTY_NAMES=y\n", std::nullopt},
        {"PRETTY_NAME=\"unterminated\n", std::nullopt},
        {"PRETTY_NAME=\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findOsReleaseValue(c.text, "PRETTY_NAME"), c.expected) << c.text;
    }
}
