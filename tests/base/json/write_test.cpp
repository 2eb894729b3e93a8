/*
 * Checks the exact text that json::write and json::writeTo produce for strings, numbers, lists,
 * maps and records. Most tests send values through written(), which reports a failed write and
 * hands back the text, and compare that with a literal that includes the closing line feed. For
 * strings, inQuotes() builds the expected side from the escaped body. The failure and append tests
 * call the library directly, because they look at the error or at the text that was in the target
 * beforehand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/json/records.hpp"

using namespace testrec;

namespace {

// Uses EXPECT, not ASSERT, because ASSERT returns void and can't stand in a function with a
// result. The write's error message is therefore reported before value() is asked for.
std::string written(const auto& value) {
    auto r = json::write(value);
    EXPECT_TRUE(r.isOk()) << r.message();
    return r.value();
}

// The written form of a string whose escaped body is `body`.
std::string inQuotes(std::string_view body) {
    std::string text = "\"";
    // `body` must already be escaped, as it goes in unchanged. The line feed comes after the
    // closing quote, where json::write ends its text.
    text.append(body).append("\"\n");
    return text;
}

} // namespace

TEST(JsonWriteString, EscapesExactlyTheListedCharacters) {
    struct Case {
        // A std::string keeps its length, so the case with a NUL byte really holds that byte; a
        // char pointer would end there.
        std::string in;
        const char* out; // between the quotes
    } cases[] = {
        {"plain text 123", "plain text 123"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
        {std::string("\0", 1), "\\u0000"},
        {"\x01\x0b\x1a\x1f", "\\u0001\\u000b\\u001a\\u001f"},
        {"<a href=\"x\">&amp;</a>", "\\u003ca href=\\\"x\\\"\\u003e\\u0026amp;\\u003c/a\\u003e"},
        {"/ ' ` ~ \x7f", "/ ' ` ~ \x7f"},                                                     // DEL and '/' unchanged
        {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"}, // é € 😀
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF\xED\x9F\xBF",
         "\xEF\xBF\xBF\xF4\x8F\xBF\xBF\xED\x9F\xBF"}, // U+FFFF U+10FFFF U+D7FF
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "a\\u2028b\\u2029c"},
        {"\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"}, // U+2027, U+202A unchanged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.in), inQuotes(c.out)) << c.out;
    }
}

// The replacement counts bytes, not broken characters: E2 82 with its third byte missing gives
// two, and the overlong F0 80 80 AF gives four. Reading resumes at the next byte, so in FF C3 A9
// just the FF is replaced and the valid pair after it is kept.
TEST(JsonWriteString, WritesEachByteOutsideValidUTF8AsReplacement) {
    // The six characters of the escape, not the UTF-8 bytes of U+FFFD.
    const std::string r = "\\ufffd";
    struct Case {
        // Printed on failure, since several cases share the same expected text.
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"stray continuation",
         "a\x80"
         "b\xBF",
         "a" + r + "b" + r},
        {"lone lead at end", "x\xC3", "x" + r},
        {"lead before ASCII",
         "\xC3"
         "A",
         r + "A"},
        {"3-byte cut short", "\xE2\x82", r + r},
        {"3-byte cut by ASCII", "\xE2\x82x", r + r + "x"},
        {"4-byte cut short", "\xF0\x9F\x98", r + r + r},
        {"overlong 2-byte", "\xC0\xAF\xC1\xBF", r + r + r + r},
        {"overlong 3-byte", "\xE0\x80\xAF", r + r + r},
        {"overlong 4-byte", "\xF0\x80\x80\xAF", r + r + r + r},
        {"high surrogate", "\xED\xA0\x80", r + r + r},
        {"low surrogate", "\xED\xBF\xBF", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"F5 lead", "\xF5\x80\x80\x80", r + r + r + r},
        {"FE FF", "\xFE\xFF", r + r},
        {"valid after invalid", "\xFF\xC3\xA9", r + "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.in), inQuotes(c.out)) << c.what;
    }
}

// Sizes from 1e-6 up to, but not including, 1e21 are written positionally, the rest with an
// exponent. So 9.999999999999999e20 is padded with zeros to 21 digits and 1e21 becomes 1e+21;
// below, 1e-6 is 0.000001 and 1e-7 keeps its exponent. Digits are the fewest that read back as the
// same double: 0.1 needs one, 0.1 + 0.2 needs seventeen. Negative zero keeps its sign.
TEST(JsonWriteNumber, ShortestDigitsPositionalOrExponentByMagnitude) {
    struct Case {
        double in;
        const char* out;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {25, "25"},
        {-25, "-25"},
        {100, "100"},
        {12.5, "12.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-0.1 - 0.2, "-0.30000000000000004"},
        {123456789.125, "123456789.125"},
        {1e20, "100000000000000000000"},
        {9.999999999999999e20, "999999999999999900000"},
        {1e21, "1e+21"},
        {-1e21, "-1e+21"},
        {1.2345e22, "1.2345e+22"},
        {1e100, "1e+100"},
        {1e-6, "0.000001"},
        {-1e-6, "-0.000001"},
        {1.5e-6, "0.0000015"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {-1.5e-7, "-1.5e-7"},
        {2.5e-10, "2.5e-10"},
        {5e-324, "5e-324"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.in), std::string(c.out) + "\n") << c.out;
    }
}

// The 64-bit limits have more digits than a double can hold, so a detour through double would
// change them. The 8-bit types must come out as numbers, not as characters, and bool as a word.
TEST(JsonWriteNumber, IntegersInPlainDecimal) {
    EXPECT_EQ(written(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808\n");
    EXPECT_EQ(written(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615\n");
    EXPECT_EQ(written(std::int8_t{-128}), "-128\n");
    EXPECT_EQ(written(std::uint8_t{255}), "255\n");
    EXPECT_EQ(written(0), "0\n");
    EXPECT_EQ(written(true), "true\n");
    EXPECT_EQ(written(false), "false\n");
}

TEST(JsonWriteNumber, NonFiniteFailsTheWholeWriteAndWritesNothing) {
    struct Case {
        double value;
        const char* message;
    } cases[] = {
        {std::nan(""), "json: unsupported value: NaN"},
        {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
        {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
    };
    for (const auto& c : cases) {
        // Entry "a" is fine, so some text may already exist when "b" is refused. Entry "c" has a
        // NaN of its own: in the infinity cases a message naming NaN would mean that the wrong
        // value was reported.
        HistoricalData h{std::vector<HistoryEntry>{{"a", 1, 2}, {"b", 3, c.value}, {"c", std::nan(""), 5}}};
        auto r = json::write(h);
        ASSERT_FALSE(r.isOk());
        EXPECT_EQ(r.message(), c.message); // the first refused value is the one named

        // Starting with text shows that a failed write neither adds to the target nor clears it.
        std::string out = "kept";
        auto s = json::writeTo(out, h);
        ASSERT_FALSE(s.isOk());
        EXPECT_EQ(s.message(), c.message);
        EXPECT_EQ(out, "kept");
    }
}

TEST(JsonWrite, AppendsToExistingTextWithOneLineFeed) {
    std::string out = "x";
    ASSERT_TRUE(json::writeTo(out, Config{8080, 5, 10}));
    EXPECT_EQ(out, "x{\"port\":8080,\"update_interval_seconds\":5,\"save_history_seconds\":10}\n");
}

// An absent list is null and an empty one is []; a reader can tell them apart.
TEST(JsonWrite, AbsentAndEmptyListsMapsAndReferencesStayApart) {
    EXPECT_EQ(written(HistoricalData{}), "{\"historical_data\":null}\n");
    EXPECT_EQ(written(HistoricalData{std::vector<HistoryEntry>{}}), "{\"historical_data\":[]}\n");
    EXPECT_EQ(written(HistoricalData{std::vector<HistoryEntry>{{"03/04/2024 21:05:03", 25, 43.5}}}),
              "{\"historical_data\":[{\"timestamp\":\"03/04/2024 21:05:03\",\"cpu_history\":25,"
              "\"memory_history\":43.5}]}\n");

    // An empty optional is null, while a record that is there but has no entries is {}, inside an
    // optional or not.
    EXPECT_EQ(written(std::optional<GPURecord>{}), "null\n");
    EXPECT_EQ(written(std::optional<GPURecord>{GPURecord{}}), "{}\n");
    EXPECT_EQ(written(GPURecord{}), "{}\n");
    EXPECT_EQ(written(std::vector<int>{}), "[]\n");
    EXPECT_EQ(written(std::optional<Config>{}), "null\n");
    // Fields holding zero are written, not left out.
    EXPECT_EQ(written(std::optional<Config>{Config{}}),
              "{\"port\":0,\"update_interval_seconds\":0,\"save_history_seconds\":0}\n");
}

// Keys compare byte by byte, not as numbers or words: "gpu10" comes before "gpu2", and
// "amd_gpu10_info10" before "amd_gpu1_info1" because '0' (0x30) is less than '_' (0x5F). Capital Z
// precedes the small letters, and the key starting with byte C3 comes last.
TEST(JsonWrite, MapKeysInByteOrderAndEscaped) {
    GPUInfo gpus{
        {"gpu2", GPURecord{{"name", "B"}}},
        {"gpu10", GPURecord{{"name", "A"}, {"driver_version", "1.0"}}},
        {"amd_gpu1_info1", std::string("line <1>")},
        {"amd_gpu10_info10", std::string("line 10")},
        {"Z", std::string("z")},
        {"\xC3\xA9", std::string("e")},
        {"a&b", std::string("amp")},
    };
    EXPECT_EQ(written(gpus), "{\"Z\":\"z\",\"a\\u0026b\":\"amp\",\"amd_gpu10_info10\":\"line 10\","
                             "\"amd_gpu1_info1\":\"line \\u003c1\\u003e\","
                             "\"gpu10\":{\"driver_version\":\"1.0\",\"name\":\"A\"},\"gpu2\":{\"name\":\"B\"},"
                             "\"\xC3\xA9\":\"e\"}\n");
}

// Fields follow the struct's order, but the map inside gpu_info is sorted: memory_total is written
// before name although it was put in second.
TEST(JsonWrite, SnapshotRecordInDeclaredOrder) {
    SystemInfo info;
    info.AvailableDiskSpaceGB = 5;
    info.CPUUsage = "12";
    info.DiskUsagePercent = 50;
    info.GPU = {{"gpu0", GPURecord{{"name", "VideoController1"}, {"memory_total", "N/A"}}}};
    info.Hostname = "box<1>";
    info.MemoryUsage = 43;
    info.OS = "windows";
    info.Platform = "Microsoft Windows 11 Pro";
    info.PlatformVersion = "10.0.22000 Build 22000";
    info.TotalDiskSpaceGB = 11;
    // This is 15 + 223/256, which a double holds exactly, so all eight decimals appear.
    info.TotalMemory = 15.87109375;
    info.UsedDiskSpaceGB = 5;
    info.UsedMemory = 6.5;
    EXPECT_EQ(written(info),
              "{\"available_disk_space_gb\":5,\"cpu_usage\":\"12\",\"disk_usage_percent\":50,"
              "\"gpu_info\":{\"gpu0\":{\"memory_total\":\"N/A\",\"name\":\"VideoController1\"}},"
              "\"hostname\":\"box\\u003c1\\u003e\",\"memory_usage\":43,\"os\":\"windows\","
              "\"platform\":\"Microsoft Windows 11 Pro\",\"platform_version\":\"10.0.22000 Build 22000\","
              "\"total_disk_space_gb\":11,\"total_memory\":15.87109375,\"used_disk_space_gb\":5,"
              "\"used_memory\":6.5}\n");
}
