/*
 * Runs two tables against the static-file name rules: isDeviceName on single names, then mapPath
 * on whole URL paths, where one refused component makes the result nullopt.
 */
#include <gtest/gtest.h>

#include "http/static/path_mapping.hpp"

using namespace hostpulse::staticsite;
using namespace std::string_literals;

namespace {

TEST(DeviceNames, Table) {
    // A reserved name counts in either case and with an extension, a stream suffix or trailing
    // spaces after it: "CON .txt" is refused like "CON". The escaped bytes are superscript digits,
    // which count like 1 to 3.
    const char* refused[] = {
        "CON",      "con",         "Prn",         "aux",         "NUL",        "COM1",     "com9",    "LPT1",
        "lpt9",     "COM\xC2\xB9", "lpt\xC2\xB2", "COM\xC2\xB3", "CONIN$",     "conout$",  "nul.txt", "con.",
        "CON .txt", "con ",        "aux.tar.gz",  "com1.js",     "nul:stream", "CONIN$.x",
    };
    for (const char* name : refused) EXPECT_TRUE(isDeviceName(name)) << name;

    const char* allowed[] = {
        "CONSOLE", "con1", "COM0",     "COM10", "LPT",        "COM", "com\xC2\xB4", "nul_", "xnul",
        "a.con",   " con", "con_.txt", "CONIN", "index.html", "",    "con\t",
    };
    for (const char* name : allowed) EXPECT_FALSE(isDeviceName(name)) << name;
}

TEST(MapPath, Table) {
    // The s suffix on "/a/\0b" keeps the NUL and the b in the string; a plain literal would end at
    // "/a/".
    struct Case {
        std::string name;
        std::optional<std::string> want;
    } cases[] = {
        {"/", "./Website"},
        {"/index.html", "./Website|index.html"},
        {"/a/b c/d.txt", "./Website|a|b c|d.txt"},
        {"/caf\xC3\xA9", "./Website|caf\xC3\xA9"},
        {"/caf\xE9", std::nullopt}, // not UTF-8
        {"/a\\b", std::nullopt},
        {"/x:y", std::nullopt},
        {"/a/\0b"s, std::nullopt},
        {"/con", std::nullopt},
        {"/sub/nul.txt/x", std::nullopt},
        {"/sub/COM1", std::nullopt},
        {"/..\\..\\file", std::nullopt},
        {"/console.log", "./Website|console.log"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mapPath("./Website", c.name, '|'), c.want) << c.name;
    }
}

} // namespace
