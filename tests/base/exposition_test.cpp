/*
 * Pins down, byte for byte, the Prometheus text that the exposition writers append to a string.
 * Each test walks a table of inputs and expected text, and builds a new string for each row
 * because the writers add to what is already there. The first three tests call the escaping and
 * number writers on their own. The last one checks whole metric families, where the same rules
 * apply inside HELP lines, label values and sample values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/exposition.hpp"

using namespace hostpulse::exposition;

// Invalid UTF-8 costs one U+FFFD per byte here, not one per broken sequence: the cut E2 82 gives
// two and the surrogate ED A0 80 gives three.
TEST(Exposition, LabelValuesEscapeBackslashQuoteAndLineFeedOnly) {
    struct Case {
        // A std::string carries its own length, so the row with an embedded NUL keeps all 8 bytes;
        // a const char* would end at the NUL after 3.
        std::string in;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"two\nlines", "two\\nlines"},
        {"\\\n\"", "\\\\\\n\\\""},
        {"C:\\Windows\\", "C:\\\\Windows\\\\"},
        // Other control characters, tabs and CR go through as they are.
        {"tab\there\r", "tab\there\r"},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
        // UTF-8 stays; a byte that starts no sequence becomes U+FFFD.
        {"Grafikkarte \xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80", "Grafikkarte \xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"bad \xFF end", "bad \xEF\xBF\xBD end"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xFE\"", "\xEF\xBF\xBD\\\""},
    };
    for (const auto& c : cases) {
        // Starting from an opened label shows that the writer keeps earlier text and adds no
        // closing quote, which is left to the caller.
        std::string out = "x=\"";
        appendLabelValue(out, c.in);
        EXPECT_EQ(out, "x=\"" + c.expected) << c.in;
    }
}

// A backslash followed by the letter n becomes two backslashes and n, so it stays distinct from a
// real line feed, which becomes one backslash and n.
TEST(Exposition, HelpTextEscapesBackslashAndLineFeedButNotQuotes) {
    struct Case {
        std::string in;
        std::string expected;
    } cases[] = {
        {"Seconds of CPU time.", "Seconds of CPU time."},
        {"a \"quoted\" word", "a \"quoted\" word"},
        {"back\\slash", "back\\\\slash"},
        {"line\nfeed", "line\\nfeed"},
        {"\\n", "\\\\n"},
        {"odd \x80 byte", "odd \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) {
        std::string out;
        appendHelpText(out, c.in);
        EXPECT_EQ(out, c.expected) << c.in;
    }
}

// Finite doubles are expected in a short form that still reads back as the same number: 0.1 stays
// 0.1, while a third needs 16 digits.
TEST(Exposition, ValuesAreWrittenAsPrometheusReadsThem) {
    struct Case {
        double in;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {-3, "-3"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {1234.56, "1234.56"},
        {1.0 / 3, "0.3333333333333333"},
        {9007199254740992.0, "9007199254740992"},
        {1e21, "1e+21"},
        {1.5e-7, "1.5e-07"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const auto& c : cases) {
        std::string out;
        appendValue(out, c.in);
        EXPECT_EQ(out, c.expected) << c.in;
        // NaN compares unequal even to itself, so the read-back check would fail for it; the
        // non-finite values are checked by their text alone.
        if (std::isfinite(c.in)) {
            EXPECT_EQ(std::stod(out), c.in) << out; // reads back exactly
        }
    }
    // Counts are exact, also beyond 2^53 where a double would round them.
    struct Count {
        // The argument type matters: 9007199254740993 is 2^53 + 1, and passing it as a double
        // would print 9007199254740992.
        std::uint64_t in;
        const char* expected;
    } counts[] = {{0, "0"},
                  {17041457152, "17041457152"},
                  {9007199254740993u, "9007199254740993"},
                  {UINT64_MAX, "18446744073709551615"}};
    for (const auto& c : counts) {
        std::string out;
        appendValue(out, c.in);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(Exposition, FamiliesHaveHelpTypeAndSamples) {
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so rows that call
        // different writers fit in one table.
        void (*write)(std::string&);
        const char* expected;
    } cases[] = {
        {"counter", [](std::string& o) { appendCounter(o, "hp_requests_total", "Requests served.", 42.0); },
         "# HELP hp_requests_total Requests served.\n# TYPE hp_requests_total counter\nhp_requests_total 42\n"},
        {"gauge of a count",
         [](std::string& o) { appendGauge(o, "hp_memory_bytes", "Memory.", std::uint64_t{17041457152}); },
         "# HELP hp_memory_bytes Memory.\n# TYPE hp_memory_bytes gauge\nhp_memory_bytes 17041457152\n"},
        {"gauge of a double", [](std::string& o) { appendGauge(o, "hp_ratio", "A ratio.", 0.25); },
         "# HELP hp_ratio A ratio.\n# TYPE hp_ratio gauge\nhp_ratio 0.25\n"},
        {"info",
         [](std::string& o) {
             // No value is passed: the facts travel as labels, in the order given, on a gauge that
             // is written as 1.
             appendInfo(o, "hp_build_info", "Build \\ facts\nof it.", {{"version", "1.2"}, {"target", "a\"b"}});
         },
         "# HELP hp_build_info Build \\\\ facts\\nof it.\n# TYPE hp_build_info gauge\n"
         "hp_build_info{version=\"1.2\",target=\"a\\\"b\"} 1\n"},
        {"labelled counter",
         [](std::string& o) {
             // The head is written once and before the samples, so both modes share one HELP and
             // TYPE pair. Samples of one family may mix doubles and integer counts.
             appendFamilyHead(o, "hp_cpu_seconds_total", "CPU.", "counter");
             appendSample(o, "hp_cpu_seconds_total", {{"mode", "user"}}, 12.5);
             appendSample(o, "hp_cpu_seconds_total", {{"mode", "idle"}}, std::uint64_t{7});
         },
         "# HELP hp_cpu_seconds_total CPU.\n# TYPE hp_cpu_seconds_total counter\n"
         "hp_cpu_seconds_total{mode=\"user\"} 12.5\nhp_cpu_seconds_total{mode=\"idle\"} 7\n"},
    };
    for (const auto& c : cases) {
        std::string out = "# earlier\n";
        c.write(out);
        EXPECT_EQ(out, std::string("# earlier\n") + c.expected) << c.what; // appends, never replaces
    }
}
