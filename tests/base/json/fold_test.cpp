#include <gtest/gtest.h>

#include <string>

#include "base/json/fold.hpp"
#include "base/json/records.hpp"

using hostpulse::json::detail::equalFold;
using hostpulse::json::detail::simpleFold;

TEST(JsonCaseFold, SimpleFoldingOfCodePoints) {
    struct Case {
        char32_t in;
        char32_t out;
    } cases[] = {
        {U'A', U'a'},    {U'Z', U'z'},   {U'a', U'a'},   {U'_', U'_'},     {U'@', U'@'},
        {U'[', U'['},    {0x17F, U's'}, // long s
        {0x212A, U'k'},                 // Kelvin sign
        {0x212B, 0xE5},                 // Angstrom sign
        {0x2126, 0x3C9},                // Ohm sign
        {0xC9, 0xE9},                   // É
        {0xD7, 0xD7},                   // multiplication sign is no letter
        {0xDF, 0xDF},                   // ß folds to ss only in full folding
        {0x1E9E, 0xDF},                 // capital sharp s
        {0xB5, 0x3BC},                  // micro sign
        {0x130, 0x130},                 // dotted capital I has no simple folding
        {0x131, 0x131},                 // dotless i
        {0x100, 0x101},  {0x139, 0x13A}, {0x178, 0xFF},  {0x17D, 0x17E},   {0x1C4, 0x1C6},
        {0x1C5, 0x1C6},  {0x1CD, 0x1CE}, {0x1F8, 0x1F9}, {0x391, 0x3B1},   {0x3A3, 0x3C3},
        {0x3C2, 0x3C3},  {0x3A2, 0x3A2}, {0x386, 0x3AC}, {0x38F, 0x3CE},   {0x3D1, 0x3B8},
        {0x3F4, 0x3B8},  {0x401, 0x451}, {0x410, 0x430}, {0x42F, 0x44F},   {0x460, 0x461},
        {0x4C1, 0x4C2},  {0x4C0, 0x4CF}, {0x531, 0x561}, {0x1E00, 0x1E01}, {0xFF21, 0xFF41},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<unsigned>(simpleFold(c.in)), static_cast<unsigned>(c.out))
            << std::hex << static_cast<unsigned>(c.in);
    }
}

TEST(JsonCaseFold, KeysMatchOnlyWhenEqualAfterFolding) {
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"historical_data", "HISTORICAL_DATA", true},
        {"historical_data", "Historical_Data", true},
        {"save_history_seconds",
         "\xC5\xBF"
         "ave_hi\xC5\xBFtory_\xC5\xBF"
         "econds",
         true}, // ſ
        {"kind",
         "\xE2\x84\xAA"
         "ind",
         true},                   // Kelvin sign
        {"i", "\xC4\xB1", false}, // dotless i
        {"i", "\xC4\xB0", false}, // dotted capital I
        {"ss", "\xC3\x9F", false},
        {"\xC3\x9F", "\xE1\xBA\x9E", true},   // ß, ẞ
        {"caf\xC3\xA9", "CAF\xC3\x89", true}, // é, É
        {"\xCF\x83", "\xCF\x82", true},       // σ, ς
        {"\xD0\xB6", "\xD0\x96", true},       // ж, Ж
        {"\xC3\xA5", "\xE2\x84\xAB", true},   // å, Angstrom sign
        {"port", "port_", false},
        {"port", "por", false},
        {"port", "qort", false},
        {"", "", true},
        {"a\xFF", "A\xFF", true}, // a stray byte matches only itself
        {"a\xFF", "a\xFE", false},
        {"\xC3", "\xC3\xA9", false},
        {"s", "\xC5\xBF\xC5\xBF", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equalFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(equalFold(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(JsonCaseFold, RecordKeysMatchExactlyFirstThenFolded) {
    testrec::Config config;
    ASSERT_TRUE(hostpulse::json::read(
        "{\"PORT\":1,\"Update_Interval_Seconds\":2,\"\\u017fave_hi\\u017ftory_\\u017feconds\":3}", config));
    EXPECT_EQ(config.ServerPort, 1);
    EXPECT_EQ(config.UpdateIntervalSeconds, 2);
    EXPECT_EQ(config.TickerIntervalSeconds, 3);

    // Keys that only look alike are unknown keys: skipped, no error.
    testrec::Config other{7, 8, 9};
    ASSERT_TRUE(hostpulse::json::read("{\"p\xC4\xB1rt\":1,\"port \":2,\"ports\":3}", other));
    EXPECT_EQ(other.ServerPort, 7);

    // With both spellings declared, each key goes to its own field.
    testrec::Pair pair;
    ASSERT_TRUE(hostpulse::json::read("{\"K\":\"upper\",\"k\":\"lower\"}", pair));
    EXPECT_EQ(pair.Lower, "lower");
    EXPECT_EQ(pair.Upper, "upper");
    ASSERT_TRUE(hostpulse::json::read("{\"\u212a\":\"kelvin\"}", pair));
    EXPECT_EQ(pair.Lower, "kelvin"); // folded: the first declared field that matches
    EXPECT_EQ(pair.Upper, "upper");
}
