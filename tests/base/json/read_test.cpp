/*
 * Checks what json::read makes of a text, both the value it leaves in the target and the exact
 * wording of the error. Two stages show through the tests: a syntax check of the first value,
 * which stores nothing when it fails, and then decoding, which skips values that don't fit,
 * applies the rest and reports the first misfit. Most tests walk a table of cases and send each
 * text through readError, which turns the returned status into a string to compare. Targets start
 * with recognisable values, since decoding works onto what is already there and a field that
 * should stay put must be told from one that was reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/json/records.hpp"

using namespace testrec;

namespace {

// The error text of a read, or "ok".
template <class T>
std::string readError(std::string_view text, T& target) {
    // The target is filled through the reference even when an error comes back, so callers check
    // the returned text and the target separately.
    auto s = json::read(text, target);
    return s.isOk() ? "ok" : s.message();
}

// Wraps the entries in an engaged optional. store({}) is therefore a list that is present and
// empty, which compares unequal to HistoricalData{}, where the list is absent.
HistoricalData store(std::vector<HistoryEntry> entries) { return HistoricalData{std::move(entries)}; }

} // namespace

// Tells two endings apart: "EOF" when the text holds nothing but whitespace, and "unexpected EOF"
// once a value has begun. Numbers count as cut when a digit is still owed, as after "-", "1." or
// "1e+". In several cases a complete port member comes before the cut, so storing members while
// still scanning would turn the 7 into 1 and fail the test.
TEST(JsonReadSyntax, EmptyAndCutShortInputLeaveTheTargetUntouched) {
    struct Case {
        const char* in;
        const char* error;
    } cases[] = {
        {"", "EOF"},
        {" \t\r\n ", "EOF"},
        {"{", "unexpected EOF"},
        {"  {\"port\": 1 ", "unexpected EOF"},
        {"{\"port\"", "unexpected EOF"},
        {"{\"port\":", "unexpected EOF"},
        {"{\"port\":1,", "unexpected EOF"},
        {"[1,", "unexpected EOF"},
        {"[", "unexpected EOF"},
        {"\"abc", "unexpected EOF"},
        {"\"ab\\", "unexpected EOF"},
        {"\"\\u12", "unexpected EOF"},
        {"tru", "unexpected EOF"},
        {"nul", "unexpected EOF"},
        {"-", "unexpected EOF"},
        {"1.", "unexpected EOF"},
        {"1e", "unexpected EOF"},
        {"1e+", "unexpected EOF"},
        {"{\"port\":1,\"save_history_seconds\":[1,2", "unexpected EOF"},
    };
    for (const auto& c : cases) {
        // The three values differ from each other and from the default 0, so a reset field and a
        // value stored in the wrong field both show.
        Config config{7, 8, 9};
        EXPECT_EQ(readError(c.in, config), c.error) << c.in;
        EXPECT_EQ(config, (Config{7, 8, 9})) << c.in;
    }
}

// Offsets count bytes from 0 and point at the offending byte. In {"a" 1} the brace is byte 0, the
// key takes 1 to 3, the space is 4, and so the 1 is reported at 5. Printable bytes are shown in
// quotes, others as two hex digits. In [01] the leading zero is already a whole number, so the
// complaint is about the 1 at offset 2, where a comma or bracket had to follow.
TEST(JsonReadSyntax, ErrorsNameTheByteAndItsOffset) {
    struct Case {
        std::string in;
        const char* error;
    } cases[] = {
        {"\xEF\xBB\xBF{}", "syntax error at byte offset 0: expected a value, found byte 0xef"},
        {"\xC2\xA0{}", "syntax error at byte offset 0: expected a value, found byte 0xc2"},
        {"\f{}", "syntax error at byte offset 0: expected a value, found byte 0x0c"},
        {"+1", "syntax error at byte offset 0: expected a value, found '+'"},
        {"{\"a\" 1}", "syntax error at byte offset 5: expected ':' after an object key, found '1'"},
        {"{a:1}", "syntax error at byte offset 1: expected a string as object key, found 'a'"},
        {"{\"a\":1,}", "syntax error at byte offset 7: expected a string as object key, found '}'"},
        {"{\"a\":1 \"b\":2}", "syntax error at byte offset 7: expected ',' or '}' after an object member, found '\"'"},
        {"{\"a\":1]", "syntax error at byte offset 6: expected ',' or '}' after an object member, found ']'"},
        {"[1 2]", "syntax error at byte offset 3: expected ',' or ']' after an array element, found '2'"},
        {"[01]", "syntax error at byte offset 2: expected ',' or ']' after an array element, found '1'"},
        {"[1,]", "syntax error at byte offset 3: expected a value, found ']'"},
        {"[1}", "syntax error at byte offset 2: expected ',' or ']' after an array element, found '}'"},
        {"trUe", "syntax error at byte offset 2: expected 'true', found 'U'"},
        {"[nulL]", "syntax error at byte offset 4: expected 'null', found 'L'"},
        {"-x", "syntax error at byte offset 1: expected a digit after '-', found 'x'"},
        {"1.e5", "syntax error at byte offset 2: expected a digit after the decimal point, found 'e'"},
        {"1e+x", "syntax error at byte offset 3: expected a digit in the exponent, found 'x'"},
        {"[.5]", "syntax error at byte offset 1: expected a value, found '.'"},
        {"\"a\tb\"",
         "syntax error at byte offset 2: expected a printable character in a string (control bytes must be escaped), "
         "found byte 0x09"},
        {"\"\\x\"",
         "syntax error at byte offset 2: expected an escape character (one of \" \\ / b f n r t u) after '\\', "
         "found 'x'"},
        {"\"\\u12g4\"", "syntax error at byte offset 5: expected a hexadecimal digit in a \\u escape, found 'g'"},
        {"{\"port\":'1'}", "syntax error at byte offset 8: expected a value, found '''"},
        {"{\"port\":1,\"x\":[{\"y\":2}}]}",
         "syntax error at byte offset 22: expected ',' or ']' after an array element, found '}'"},
    };
    for (const auto& c : cases) {
        Config config{7, 8, 9};
        // The target's type plays no part in these errors: a text such as "+1" or "[1 2]" could
        // not fill a Config anyway, but the syntax error is reported before any wrong kind.
        EXPECT_EQ(readError(c.in, config), c.error) << c.in;
        EXPECT_EQ(config, (Config{7, 8, 9})) << c.in; // nothing stored before the check
    }
}

// Reading stops after the first complete value, so later documents, stray brackets and even bytes
// that could not start a value go unnoticed. In the last case the first value is the null, which
// leaves the port at 7, and the object behind it is not read.
TEST(JsonReadSyntax, OnlyTheFirstValueCounts) {
    struct Case {
        const char* in;
        std::int64_t port;
    } cases[] = {
        {"{\"port\":1} {\"port\":2}", 1}, {"{\"port\":1}garbage", 1}, {"{\"port\":1}}}]\xEF\xBB\xBF", 1},
        {"\r\n\t {\"port\":3}\n", 3},     {"null {\"port\":4}", 7},
    };
    for (const auto& c : cases) {
        Config config{7, 8, 9};
        EXPECT_EQ(readError(c.in, config), "ok") << c.in;
        EXPECT_EQ(config.ServerPort, c.port) << c.in;
    }
    // A bare number has no closing byte; it ends at the first byte that cannot continue it, here
    // the x after 12.5.
    double d = 0;
    EXPECT_EQ(readError("12.5xyz", d), "ok");
    EXPECT_EQ(d, 12.5);
    // Starts at 5 so that the 0 read next is seen to have been stored.
    std::int64_t i = 5;
    EXPECT_EQ(readError("0123", i), "ok"); // the value is the 0; what follows is not looked at
    EXPECT_EQ(i, 0);
    // The view covers only "45" although more digits follow in memory. A reader that looked for a
    // terminator instead of using the view's length would give 4567.
    EXPECT_EQ(readError(std::string_view("4567", 2), i), "ok"); // the value ends where the text ends
    EXPECT_EQ(i, 45);
}

// A reader that took one stack frame per open bracket would risk running out of stack at 200000
// levels. The same depth is tried in three ways: skipped below an unknown key, cut short, and as
// the top-level value.
TEST(JsonReadSyntax, DeepNestingNeedsNoRecursion) {
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    Config config;
    // The port comes after the nested value, so it is set only if skipping ends at exactly the
    // right bracket.
    EXPECT_EQ(readError("{\"x\":" + deep + ",\"port\":3}", config), "ok");
    EXPECT_EQ(config.ServerPort, 3);
    // None of the brackets is closed, so the syntax check has to go through the whole text before
    // it can report the end.
    EXPECT_EQ(readError(std::string(200000, '['), config), "unexpected EOF");
    // This text is well formed, so it passes the syntax check and fails only on its kind.
    EXPECT_EQ(readError(deep, config), "wrong kind of value at the top level: expected an object, found an array");
}

// Members are applied as they come, so a repeated key overwrites the earlier value, and record
// keys match in any letter case. A null leaves a number alone, and a null document leaves the
// whole record alone. The value under "x" holds a string with a brace, an escaped quote and a
// bracket in it; skipping it has to respect strings, or it would end too early and miss the port.
TEST(JsonReadRecord, MembersSetTheirFieldsInOrderOthersKeepTheirValue) {
    struct Case {
        const char* in;
        // The order is port, update_interval_seconds, save_history_seconds. The last case uses the
        // largest int64, 9223372036854775807, which a detour through double would round up to one
        // more than fits.
        Config expected;
    } cases[] = {
        {"{}", {7, 8, 9}},
        {"null", {7, 8, 9}},
        {"{\"port\":1}", {1, 8, 9}},
        {"{\"port\":1,\"port\":2}", {2, 8, 9}},                                      // the later occurrence wins
        {"{\"port\":1,\"PORT\":2,\"Port\":3}", {3, 8, 9}},                           // also across spellings
        {"{\"port\":null,\"save_history_seconds\":null}", {7, 8, 9}},                // null is ignored for numbers
        {"{\"x\":{\"y\":[1,{\"z\":\"}\\\"]\"}]},\"port\":3,\"q\":null}", {3, 8, 9}}, // unknown keys skipped
        {" { \"port\" : -5 , \"update_interval_seconds\" : 0 } ", {-5, 0, 9}},
        {"{\"port\":-0}", {0, 8, 9}},
        {"{\"update_interval_seconds\":9223372036854775807}", {7, 9223372036854775807, 9}},
    };
    for (const auto& c : cases) {
        Config config{7, 8, 9};
        EXPECT_EQ(readError(c.in, config), "ok") << c.in;
        EXPECT_EQ(config, c.expected) << c.in;
    }
}

// Unlike a syntax error, a value of the wrong kind does not stop the read: its field keeps the old
// value and the other members are still stored. When several values misfit, only the first is
// named, so with "a" for port and "b" for save_history_seconds the error speaks of port while
// update_interval_seconds still becomes 3.
TEST(JsonReadRecord, WrongKindIsSkippedTheRestAppliedThenTheFirstMismatchReported) {
    struct Case {
        const char* in;
        Config expected;
        // Numbers are quoted as spelled in the text. Integer fields judge the spelling, not the
        // value: 1e3 and 1.0 are whole numbers but are refused as the wrong kind.
        // 9223372036854775808 is spelled as an integer, so it gets the range error instead, being
        // one above the int64 maximum.
        const char* error;
    } cases[] = {
        {"{\"port\":\"80\",\"update_interval_seconds\":5}",
         {7, 5, 9},
         "wrong kind of value at port: expected an integer, found a string"},
        {"{\"update_interval_seconds\":2.5,\"port\":1}",
         {1, 8, 9},
         "wrong kind of value at update_interval_seconds: expected an integer, found the number 2.5"},
        {"{\"port\":1e3}", {7, 8, 9}, "wrong kind of value at port: expected an integer, found the number 1e3"},
        {"{\"port\":1.0}", {7, 8, 9}, "wrong kind of value at port: expected an integer, found the number 1.0"},
        {"{\"port\":true}", {7, 8, 9}, "wrong kind of value at port: expected an integer, found a boolean"},
        {"{\"port\":[1]}", {7, 8, 9}, "wrong kind of value at port: expected an integer, found an array"},
        {"{\"port\":{\"a\":1},\"save_history_seconds\":4}",
         {7, 8, 4},
         "wrong kind of value at port: expected an integer, found an object"},
        {"{\"port\":9223372036854775808}", {7, 8, 9}, "number 9223372036854775808 at port is out of range for int64"},
        {"{\"port\":\"a\",\"save_history_seconds\":\"b\",\"update_interval_seconds\":3}",
         {7, 3, 9},
         "wrong kind of value at port: expected an integer, found a string"},
        {"[1,2]", {7, 8, 9}, "wrong kind of value at the top level: expected an object, found an array"},
        {"5", {7, 8, 9}, "wrong kind of value at the top level: expected an object, found the number 5"},
        {"\"x\"", {7, 8, 9}, "wrong kind of value at the top level: expected an object, found a string"},
    };
    for (const auto& c : cases) {
        Config config{7, 8, 9};
        EXPECT_EQ(readError(c.in, config), c.error) << c.in;
        EXPECT_EQ(config, c.expected) << c.in;
    }
}

// Tries the edges of the integer widths, with the last accepted value and the first refused one
// side by side for several of them. A negative number for an unsigned field is out of range, not
// the wrong kind, while -0 is accepted because its value is 0. For doubles, 1.7976931348623159e308
// lies closer to the next power of two than to the largest finite double, so it counts as out of
// range. The 60-digit number shows that a message quotes the first 40 characters and then three
// dots.
TEST(JsonReadNumbers, IntegerFieldsTakeIntegerLiteralsWithinRange) {
    struct Case {
        const char* member;
        const char* value;
        const char* error; // nullptr: accepted
    } cases[] = {
        {"i8", "-128", nullptr},
        {"i8", "127", nullptr},
        {"i8", "128", "number 128 at i8 is out of range for int8"},
        {"i8", "-129", "number -129 at i8 is out of range for int8"},
        {"u8", "255", nullptr},
        {"u8", "256", "number 256 at u8 is out of range for uint8"},
        {"u8", "-1", "number -1 at u8 is out of range for uint8"},
        {"u8", "-0", nullptr},
        {"i16", "-32768", nullptr},
        {"u16", "65536", "number 65536 at u16 is out of range for uint16"},
        {"i32", "-2147483648", nullptr},
        {"i32", "2147483648", "number 2147483648 at i32 is out of range for int32"},
        {"u32", "4294967295", nullptr},
        {"u32", "4294967296", "number 4294967296 at u32 is out of range for uint32"},
        {"i64", "-9223372036854775808", nullptr},
        {"i64", "-9223372036854775809", "number -9223372036854775809 at i64 is out of range for int64"},
        {"u64", "18446744073709551615", nullptr},
        {"u64", "18446744073709551616", "number 18446744073709551616 at u64 is out of range for uint64"},
        {"u64", "1E2", "wrong kind of value at u64: expected an integer, found the number 1E2"},
        {"u64", "0.5", "wrong kind of value at u64: expected an integer, found the number 0.5"},
        {"flag", "1", "wrong kind of value at flag: expected a boolean, found the number 1"},
        {"flag", "\"true\"", "wrong kind of value at flag: expected a boolean, found a string"},
        {"real", "1e400", "number 1e400 at real is out of range for double"},
        {"real", "-1e400", "number -1e400 at real is out of range for double"},
        {"real", "1.7976931348623159e308", "number 1.7976931348623159e308 at real is out of range for double"},
        {"real", "\"1\"", "wrong kind of value at real: expected a number, found a string"},
        {"i64", "123456789012345678901234567890123456789012345678901234567890",
         "number 1234567890123456789012345678901234567890... at i64 is out of range for int64"},
    };
    for (const auto& c : cases) {
        Ints ints;
        // A value other than the default, so that a refused number which still stored 0 or
        // infinity would be noticed.
        ints.Real = 42;
        // Builds a one-member object, for example {"i8":-128}.
        const std::string text = std::string("{\"") + c.member + "\":" + c.value + "}";
        EXPECT_EQ(readError(text, ints), c.error ? c.error : "ok") << text;
        if (c.error) {
            // The field keeps its value; a written-out record shows nothing else moved.
            Ints fresh;
            fresh.Real = 42;
            // Ints has no operator==, so the two records are compared through their written text.
            EXPECT_EQ(json::write(ints).value(), json::write(fresh).value()) << text;
        } else {
            const std::string back = json::write(ints).value();
            // An integer has no negative zero, so the accepted "-0" is written back as 0.
            const std::string expected = std::string(c.value) == "-0" ? "0" : c.value;
            // Searching for the key together with its value checks the right field and still
            // ignores the other members of the written record.
            EXPECT_NE(back.find(std::string("\"") + c.member + "\":" + expected), std::string::npos) << back;
        }
    }
}

// Results are compared exactly, not within a tolerance, so each text must give the nearest double.
// For example 0.30000000000000004 has to match the rounded sum 0.1 + 0.2 to the last bit. Too
// large is an error but too small is not: 5e-324 is the smallest subnormal, and 2e-324, less than
// half of it, becomes 0.
TEST(JsonReadNumbers, FloatingFieldsTakeAnyNumberInRange) {
    struct Case {
        const char* in;
        double expected;
    } cases[] = {
        {"25", 25},
        {"-25", -25},
        {"12.5", 12.5},
        {"0.1", 0.1},
        {"1E2", 100},
        {"1e-7", 1e-7},
        {"5e-324", 5e-324},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"0.30000000000000004", 0.1 + 0.2},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"1e-400", 0.0}, // nearer to zero than to the smallest subnormal: zero, in range
        {"0.0001e-330", 0.0},
        {"2e-324", 0.0},
    };
    for (const auto& c : cases) {
        // Starts away from 0, so a zero result must have been stored by the read.
        double d = 7;
        EXPECT_EQ(readError(c.in, d), "ok") << c.in;
        EXPECT_EQ(d, c.expected) << c.in;
    }
    double d = 7;
    ASSERT_EQ(readError("-1e-400", d), "ok");
    // -0.0 == 0.0 is true, so the comparison alone would miss a lost sign; signbit checks it, both
    // for an underflow and for a literal -0.
    EXPECT_TRUE(d == 0 && std::signbit(d));
    ASSERT_EQ(readError("-0", d), "ok");
    EXPECT_TRUE(d == 0 && std::signbit(d));
}

TEST(JsonReadStrings, EscapesAndBadBytesDecode) {
    struct Case {
        std::string in;
        // A std::string with its own length, because one result is a single NUL byte, which a C
        // string would show as empty.
        std::string out;
    } cases[] = {
        {R"("plain")", "plain"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\u0000")", std::string("\0", 1)},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uD83D\uDE00!")", "\xF0\x9F\x98\x80!"},
        {R"("\ud83d")", "\xEF\xBF\xBD"},   // lone high surrogate
        {R"("\ude00x")", "\xEF\xBF\xBDx"}, // lone low surrogate
        {R"("\ud83dx")", "\xEF\xBF\xBDx"},
        {R"("\ud83d\u0041")", "\xEF\xBF\xBD"
                              "A"},
        {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"\"caf\xC3\xA9 \xE2\x80\xA8\"", "caf\xC3\xA9 \xE2\x80\xA8"},
        {"\"a\xFF"
         "b\"",
         "a\xEF\xBF\xBD"
         "b"}, // invalid UTF-8 becomes U+FFFD
        {"\"\xC3\"", "\xEF\xBF\xBD"},
        {"\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\"\x7f\"", "\x7f"},
    };
    for (const auto& c : cases) {
        // The old content shows that a read replaces a string and does not append to it.
        std::string s = "old";
        EXPECT_EQ(readError(c.in, s), "ok") << c.in;
        EXPECT_EQ(s, c.out) << c.in;
    }
}

// Element i of the array is decoded onto entry i of the list. Missing members keep that entry's
// values, extra elements append default entries first, and entries beyond the array are dropped.
// In the first case {"cpu_history":11} with a timestamp lands on a and keeps its memory 2, the
// second element lands on b, and c, d and e go. A duplicate key decodes onto the result of the
// first one, so cpu_history 1 becomes 2 and a second entry is added.
TEST(JsonReadList, ArraysDecodeOntoExistingEntriesAppendThenCut) {
    const HistoryEntry a{"a", 1, 2}, b{"b", 3, 4}, c{"c", 5, 6}, d{"d", 7, 8}, e{"e", 9, 10};
    struct Case {
        const char* name;
        HistoricalData before;
        const char* in;
        // Equality tells an absent list from an empty one, so the null and [] cases cannot be
        // mixed up.
        HistoricalData after;
    } cases[] = {
        {"two onto five, missing member keeps the store's value", store({a, b, c, d, e}),
         R"({"historical_data":[{"timestamp":"x","cpu_history":11},{"memory_history":12}]})",
         store({{"x", 11, 2}, {"b", 3, 12}})},
        {"new entries start empty", store({a}), R"({"historical_data":[{"cpu_history":5},{"cpu_history":6}]})",
         store({{"a", 5, 2}, {"", 6, 0}})},
        {"null element leaves the entry", store({a, b}), R"({"historical_data":[null,{"cpu_history":9}]})",
         store({a, {"b", 9, 4}})},
        {"null element onto a new entry", HistoricalData{}, R"({"historical_data":[null]})", store({{}})},
        {"empty array: present and empty", HistoricalData{}, R"({"historical_data":[]})", store({})},
        {"empty array cuts everything", store({a, b}), R"({"historical_data":[]})", store({})},
        {"null makes the list absent", store({a}), R"({"historical_data":null})", HistoricalData{}},
        {"null document changes nothing", store({a}), "null", store({a})},
        {"object without the key changes nothing", store({a}), R"({"other":[1]})", store({a})},
        {"key in capitals", HistoricalData{}, R"({"HISTORICAL_DATA":[{"TIMESTAMP":"t","Cpu_History":1}]})",
         store({{"t", 1, 0}})},
        {"unknown entry members skipped", store({a}), R"({"historical_data":[{"gpu":{"x":[1]},"timestamp":"z"}]})",
         store({{"z", 1, 2}})},
        {"later duplicate wins", HistoricalData{},
         R"({"historical_data":[{"cpu_history":1}],"historical_data":[{"cpu_history":2},{}]})",
         store({{"", 2, 0}, {}})},
    };
    for (auto& cs : cases) {
        // Works on a copy, so the read cannot alter the table.
        HistoricalData h = cs.before;
        EXPECT_EQ(readError(cs.in, h), "ok") << cs.name;
        EXPECT_EQ(h, cs.after) << cs.name;
    }
}

// Three stored entries meet four elements, two of which hold a wrong kind. The entries around them
// and their own other members must still be applied.
TEST(JsonReadList, MismatchInOneEntryStillAppliesTheOthers) {
    HistoricalData h = store({{"s0", 10, 11}, {"s1", 20, 21}, {"s2", 30, 31}});
    const char* text = R"({"historical_data":[)"
                       R"({"timestamp":"t0","cpu_history":1,"memory_history":2},)"
                       R"({"timestamp":"t1","cpu_history":"high","memory_history":4},)"
                       R"({"timestamp":"t2","cpu_history":5,"memory_history":true},)"
                       R"({"timestamp":"t3","cpu_history":7,"memory_history":8}]})";
    // The path gives the list key, the index from 0 and the member. The boolean in element 2 is a
    // mismatch as well, but only the first is reported.
    EXPECT_EQ(readError(text, h),
              "wrong kind of value at historical_data[1].cpu_history: expected a number, found a string");
    // The refused fields keep the stored numbers, 20 in entry 1 and 31 in entry 2, while t3 is
    // appended as a new entry.
    EXPECT_EQ(h, store({{"t0", 1, 2}, {"t1", 20, 4}, {"t2", 5, 31}, {"t3", 7, 8}}));
}

// A wrong kind for the whole list leaves it as it was, and an absent one stays absent. A wrong
// kind for one element still takes up its place: the 5 leaves entry a alone and the next element
// goes to index 1. An element whose only member is refused still adds a default entry.
TEST(JsonReadList, WrongKindsForListsAndEntries) {
    struct Case {
        const char* in;
        HistoricalData before;
        HistoricalData after;
        const char* error;
    } cases[] = {
        {R"({"historical_data":{}})", HistoricalData{}, HistoricalData{},
         "wrong kind of value at historical_data: expected an array, found an object"},
        {R"({"historical_data":"x"})", store({{"a", 1, 2}}), store({{"a", 1, 2}}),
         "wrong kind of value at historical_data: expected an array, found a string"},
        {R"({"historical_data":[5,{"cpu_history":3}]})", store({{"a", 1, 2}}), store({{"a", 1, 2}, {"", 3, 0}}),
         "wrong kind of value at historical_data[0]: expected an object, found the number 5"},
        {R"({"historical_data":[{"timestamp":12,"cpu_history":1e400,"memory_history":3}]})", HistoricalData{},
         store({{"", 0, 3}}),
         "wrong kind of value at historical_data[0].timestamp: expected a string, found the number 12"},
        {R"({"historical_data":[{"cpu_history":1e400}]})", HistoricalData{}, store({{}}),
         "number 1e400 at historical_data[0].cpu_history is out of range for double"},
        {"[]", store({{"a", 1, 2}}), store({{"a", 1, 2}}),
         "wrong kind of value at the top level: expected an object, found an array"},
    };
    for (auto& c : cases) {
        HistoricalData h = c.before;
        EXPECT_EQ(readError(c.in, h), c.error) << c.in;
        EXPECT_EQ(h, c.after) << c.in;
    }
}

// Follows one Holder through several reads, each starting from what the last one left, so the
// order of the steps matters.
TEST(JsonReadContainers, MapsReferencesAndPlainLists) {
    Holder h;
    // Contents set beforehand show the difference between the containers: a map keeps keys the
    // text doesn't name, while a list is cut to the array's length.
    h.Plain = {{"keep", "1"}};
    h.Numbers = {1, 2, 3};
    ASSERT_EQ(readError(R"({"ref":{"port":5},"labels":{},"plain":{"new":"2","Keep":"3"},"numbers":[9],)"
                        R"("flags":[true,false,true],"gpus":{"gpu0":{"name":"A"},"amd_gpu0_info0":"line"}})",
                        h),
              "ok");
    EXPECT_EQ(h.Ref, (Config{5, 0, 0}));
    // An empty object makes the optional map present, with nothing in it.
    EXPECT_EQ(h.Labels, GPURecord{});
    EXPECT_EQ(h.Plain, (GPURecord{{"Keep", "3"}, {"keep", "1"}, {"new", "2"}})); // map keys match exactly
    EXPECT_EQ(h.Numbers, std::vector<std::int64_t>{9});
    EXPECT_EQ(h.Flags, (std::vector<bool>{true, false, true}));
    // The kind of the JSON value picks the alternative: an object becomes a GPURecord, a string
    // stays a string.
    EXPECT_EQ(h.GPUs, (GPUInfo{{"gpu0", GPURecord{{"name", "A"}}}, {"amd_gpu0_info0", std::string("line")}}));

    // The reference is decoded onto; null makes references and maps absent, plain containers empty.
    ASSERT_EQ(readError(R"({"ref":{"save_history_seconds":6}})", h), "ok");
    // The port 5 is left from the first read, since this text names only save_history_seconds.
    EXPECT_EQ(h.Ref, (Config{5, 0, 6}));
    ASSERT_EQ(readError(R"({"ref":null,"labels":null,"plain":null,"numbers":null,"gpus":null})", h), "ok");
    EXPECT_FALSE(h.Ref.has_value());
    EXPECT_FALSE(h.Labels.has_value());
    EXPECT_TRUE(h.Plain.empty());
    EXPECT_TRUE(h.Numbers.empty());
    EXPECT_TRUE(h.GPUs.empty());
    // Flags was not named in the null read, so it keeps its three values. Absent optionals are
    // written as null, empty plain containers as {} or [].
    EXPECT_EQ(json::write(h).value(),
              "{\"ref\":null,\"labels\":null,\"plain\":{},\"numbers\":[],\"flags\":[true,false,true],\"gpus\":{}}\n");

    // A wrong kind leaves an absent reference absent and adds no map entry.
    EXPECT_EQ(readError(R"({"ref":[],"plain":{"a":1,"b":"2"},"gpus":{"gpu0":5,"gpu1":"x"}})", h),
              "wrong kind of value at ref: expected an object, found an array");
    // Ref was absent before this read; the refused array must not leave a default Config behind.
    EXPECT_FALSE(h.Ref.has_value());
    EXPECT_EQ(h.Plain, (GPURecord{{"b", "2"}}));
    EXPECT_EQ(h.GPUs, (GPUInfo{{"gpu1", std::string("x")}}));
    // A map key joins the path with a dot, and the message names both kinds that the variant
    // takes.
    EXPECT_EQ(readError(R"({"gpus":{"gpu0":5}})", h),
              "wrong kind of value at gpus.gpu0: expected an object or a string, found the number 5");
    EXPECT_EQ(readError(R"({"numbers":[1,"2",3]})", h),
              "wrong kind of value at numbers[1]: expected an integer, found a string");
    // Numbers was empty, so the refused "2" leaves a fresh 0 at index 1. A list has to keep the
    // position or the 3 would move down, whereas a map just leaves the entry out.
    EXPECT_EQ(h.Numbers, (std::vector<std::int64_t>{1, 0, 3}));
}

// A number out of range acts like a wrong kind: the existing a stays 1 instead of wrapping 300 to
// 44, c is not created, and b is still added.
TEST(JsonReadContainers, OutOfRangeNumbersAddNoEntries) {
    std::map<std::string, std::uint8_t> counts{{"a", 1}};
    EXPECT_EQ(readError(R"({"a":300,"b":2,"c":-1})", counts), "number 300 at a is out of range for uint8");
    EXPECT_EQ(counts, (std::map<std::string, std::uint8_t>{{"a", 1}, {"b", 2}}));
    // An empty optional must not become engaged just because a read was tried on it.
    std::optional<double> d;
    EXPECT_EQ(readError("1e999", d), "number 1e999 at the top level is out of range for double");
    EXPECT_FALSE(d.has_value());
}
