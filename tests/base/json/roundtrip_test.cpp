/*
 * Checks that json::write and json::read undo each other, and that damaged text never half-fills a
 * record. The first tests go from text to record and back, or from value to text and back, and
 * demand exact equality. The later ones cut or alter kDocument and read it through readExact, with
 * a stored entry as the target, so that anything written by a failed syntax check shows up. Random
 * tests use fixed seeds, so a failure comes back on the next run.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/records.hpp"

using namespace testrec;

// The documents are in the writer's own form, since any other spelling would read well but not
// come back the same. The numbers sit on both sides of the switch to exponents: 0.000001 and
// 100000000000000000000 are written out, 1e-7 and 1e+21 are not.
TEST(JsonRoundTrip, HistoryDocumentReadsAndWritesBackByteForByte) {
    const std::string documents[] = {
        "{\"historical_data\":null}\n",
        "{\"historical_data\":[]}\n",
        "{\"historical_data\":[{\"timestamp\":\"03/04/2024 21:05:03\",\"cpu_history\":25,\"memory_history\":43},"
        "{\"timestamp\":\"03/04/2024 21:05:08\",\"cpu_history\":12.5,\"memory_history\":43.00000000000001},"
        "{\"timestamp\":\"03/04/2024 21:05:13\",\"cpu_history\":0.30000000000000004,\"memory_history\":100},"
        "{\"timestamp\":\"\",\"cpu_history\":0,\"memory_history\":-0},"
        "{\"timestamp\":\"\\u003cb\\u003e \\u0026 \\\"q\\\" \\\\ \\n caf\xC3\xA9 \\u2028\",\"cpu_history\":1e-7,"
        "\"memory_history\":1e+21},"
        "{\"timestamp\":\"x\",\"cpu_history\":5e-324,\"memory_history\":1.7976931348623157e+308},"
        "{\"timestamp\":\"y\",\"cpu_history\":0.000001,\"memory_history\":100000000000000000000}]}\n",
    };
    for (const auto& document : documents) {
        HistoricalData fresh;
        ASSERT_TRUE(json::read(document, fresh).isOk()) << document;
        EXPECT_EQ(json::write(fresh).value(), document);

        // Loading what was saved onto the store that saved it changes nothing.
        HistoricalData again = fresh;
        ASSERT_TRUE(json::read(json::write(fresh).value(), again).isOk());
        EXPECT_EQ(again, fresh);
        EXPECT_EQ(again.HistoricalData.has_value(), fresh.HistoricalData.has_value());
    }
}

TEST(JsonRoundTrip, EveryFiniteDoubleReadsBackExactly) {
    std::mt19937_64 random(20240304);
    for (int i = 0; i < 200000; ++i) {
        const auto bits = random();
        // Random bits, not random values, spread the doubles over the whole range of exponents and
        // include negative ones.
        const double value = std::bit_cast<double>(bits);
        // JSON has no spelling for infinities and NaN, so those bit patterns are passed over.
        if (!std::isfinite(value)) continue;
        const auto text = json::write(value);
        ASSERT_TRUE(text.isOk());
        double back = 0;
        ASSERT_TRUE(json::read(text.value(), back).isOk()) << text.value();
        // Comparing bits also catches a lost sign of zero, which == on doubles would let through.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), bits) << text.value();
    }
}

TEST(JsonRoundTrip, GPUInfoWithBothKindsOfEntry) {
    const GPUInfo gpus{
        {"gpu0",
         GPURecord{{"name", "VideoController1"}, {"driver_version", "30.0.14023.3004"}, {"memory_used", "N/A"}}},
        {"amd_gpu0_info0", std::string("======= ROCm System Management Interface =======")},
    };
    // Reading into a map keeps keys the text doesn't name, so the extra entry survives the read
    // and must be erased before comparing.
    GPUInfo back{{"stale", std::string("kept")}};
    ASSERT_TRUE(json::read(json::write(gpus).value(), back).isOk());
    back.erase("stale");
    EXPECT_EQ(back, gpus);
}

namespace {

// The last byte closes the outer object, so each shorter prefix is incomplete; a trailing newline
// would break the test of cuts. It also holds one wrong kind, the true in entry 1, along with an
// unknown member, a key in capitals, escapes and multibyte characters.
const std::string kDocument =
    "{\"historical_data\":[{\"timestamp\":\"03/04/2024 21:05:03\",\"cpu_history\":25,\"memory_history\":43},"
    "{\"timestamp\":\"caf\xC3\xA9 \\u00e9\\ud83d\\ude00 \\\"\\\\\",\"cpu_history\":-1.5e-7,\"memory_history\":true},"
    "{\"x\":[null,false,{\"y\":{}}],\"TIMESTAMP\":\"z\",\"cpu_history\":1E+2}]}";

// Reads from a buffer of exactly the text's size, so that reading past its
// end is caught by the address sanitizer.
hostpulse::Status readExact(const std::string& text, HistoricalData& h) {
    // A vector of exactly these characters has no terminating NUL behind them, unlike the
    // std::string it is copied from.
    const std::vector<char> buffer(text.begin(), text.end());
    return json::read(std::string_view(buffer.data(), buffer.size()), h);
}

} // namespace

// The cuts fall inside keys, escapes, numbers and multibyte characters alike. Only n == 0 leaves
// no value begun, hence the plain "EOF".
TEST(JsonRobustness, EveryCutOfADocumentIsUnexpectedEOFAndStoresNothing) {
    const HistoricalData before{std::vector<HistoryEntry>{{"s", 1, 2}}};
    for (std::size_t n = 0; n < kDocument.size(); ++n) {
        HistoricalData h = before;
        auto s = readExact(kDocument.substr(0, n), h);
        ASSERT_FALSE(s.isOk()) << n;
        EXPECT_EQ(s.message(), n == 0 ? "EOF" : "unexpected EOF") << n;
        EXPECT_EQ(h, before) << n;
    }
    HistoricalData h = before;
    // The whole document passes the syntax check, so here the entries are stored in spite of the
    // error, and the refused memory_history stays at 0.
    EXPECT_EQ(readExact(kDocument, h).message(),
              "wrong kind of value at historical_data[1].memory_history: expected a number, found a boolean");
    EXPECT_EQ(h, (HistoricalData{std::vector<HistoryEntry>{{"03/04/2024 21:05:03", 25, 43},
                                                           {"caf\xC3\xA9 \xC3\xA9\xF0\x9F\x98\x80 \"\\", -1.5e-7, 0},
                                                           {"z", 100, 0}}}));
}

TEST(JsonRobustness, ChangedBytesGiveAnErrorOrAValueNeverACrash) {
    std::mt19937 random(7);
    // Structural characters, digits and letters of the literals make changes that often stay close
    // to valid JSON; the control and high bytes test strings and invalid UTF-8.
    const std::string alphabet = "{}[]\",:\\ntrufals0123456789.eE+-u \t\x01\x80\xC3\xFF";
    int syntaxErrors = 0;
    for (int i = 0; i < 5000; ++i) {
        std::string text = kDocument;
        for (int k = 0; k < 3; ++k) {
            text[random() % text.size()] = alphabet[random() % alphabet.size()];
        }
        HistoricalData h{std::vector<HistoryEntry>{{"s", 1, 2}}};
        const HistoricalData before = h;
        auto s = readExact(text, h);
        // Only these two forms of message come from the syntax check. A wrong kind or a number out
        // of range is also not ok, but may have changed h.
        if (!s.isOk() && (s.message().starts_with("syntax error") || s.message().ends_with("EOF"))) {
            ++syntaxErrors;
            ASSERT_EQ(h, before) << text; // nothing stored from a text that fails the check
        }
    }
    // Makes sure the check inside the loop ran at least once.
    EXPECT_GT(syntaxErrors, 0);
}
