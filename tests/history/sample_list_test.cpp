/*
 * Checks the compact list of samples against the general JSON writer, which serves as the
 * reference for its text. Entries go in through pushSample, come back through sampleAt or
 * toHistoricalData, and are written by appendDocument. The list keeps some timestamps as separate
 * texts, so the tests also cover how those stay matched with their entries when the oldest are
 * dropped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "history/sample_list.hpp"

using namespace hostpulse;
using namespace hostpulse::history;

namespace {

// The EXPECT inside a helper does not end the test; a failed write adds the error and goes on with
// the text as it stands.
std::string document(const SampleList& list) {
    std::string out, error;
    EXPECT_TRUE(appendDocument(out, list, error)) << error;
    return out;
}

// Builds the reference from plain entries, so the list under test has no part in it.
std::string writerDocument(const std::vector<HistoryEntry>& entries) {
    auto text = json::write(HistoricalData{entries});
    EXPECT_TRUE(text.isOk());
    return text.isOk() ? text.value() : std::string{};
}

} // namespace

// Mixes ordinary numbers with extremes and timestamps in the usual form with near misses, such as
// a trailing space, dashes, a T or a one-digit month. A near miss must come back byte for byte,
// not tidied into the usual form.
TEST(SampleList, EveryEntryIsWrittenAsTheWriterWritesItAndReadsBackTheSame) {
    const double numbers[] = {0.0,
                              -0.0,
                              25,
                              12.5,
                              40,
                              1e15 - 1,
                              1e15,
                              -1e15 + 1,
                              9007199254740993.0,
                              1e20,
                              1e21,
                              1e-7,
                              5e-324,
                              0.1 + 0.2,
                              99.99999999999999,
                              -3,
                              std::numeric_limits<double>::max(),
                              1152921504606846976.0};
    const std::string stamps[] = {
        "03/04/2024 21:05:03",  "00/00/0000 00:00:00", "99/99/9999 99:99:99", "3/04/2024 21:05:03",
        "03/04/2024 21:05:03 ", "03-04-2024 21:05:03", "a3/04/2024 21:05:03", "",
        "<a&b>\n\xE2\x80\xA8",  "\xFF invalid",        "03/04/2024T21:05:03"};
    std::vector<HistoryEntry> entries;
    // The entry count picks the stamp, so the 18 numbers run through the 11 stamps and start over:
    // the twelfth number gets the first stamp again. Using -n for memory tests both signs of each
    // number.
    for (const double n : numbers) entries.push_back({stamps[entries.size() % std::size(stamps)], n, -n});
    for (const std::string& t : stamps) entries.push_back({t, 1, 2});
    SampleList list;
    for (const HistoryEntry& e : entries) pushSample(list, e);
    EXPECT_EQ(document(list), writerDocument(entries));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const HistoryEntry e = sampleAt(list, i);
        EXPECT_EQ(e.Timestamp, entries[i].Timestamp) << i;
        // Needed beside the == below, which treats 0 and -0 as equal.
        EXPECT_EQ(std::signbit(e.CPUHistory), std::signbit(entries[i].CPUHistory)) << i;
        EXPECT_EQ(e.CPUHistory, entries[i].CPUHistory) << i;
    }
    // Through the record and back: the same list.
    EXPECT_TRUE(sameSamples(fromHistoricalData(toHistoricalData(list)), list));
    // The sampler's form costs no text.
    SampleList sampled;
    pushSample(sampled, {"12/16/2026 10:00:00", 1, 2});
    EXPECT_TRUE(sampled.texts.empty());
}

TEST(SampleList, AbsentEmptyAndUnwritable) {
    SampleList absent;
    EXPECT_EQ(document(absent), "{\"historical_data\":null}\n");
    SampleList empty = fromHistoricalData(HistoricalData{std::vector<HistoryEntry>{}});
    EXPECT_EQ(document(empty), "{\"historical_data\":[]}\n");
    EXPECT_FALSE(sameSamples(absent, empty));

    // Two unwritable values sit in different members of different entries, so the error shows
    // which one the writer met first.
    SampleList list;
    pushSample(list, {"a", 1, 2});
    pushSample(list, {"b", 3, -std::numeric_limits<double>::infinity()});
    pushSample(list, {"c", std::numeric_limits<double>::quiet_NaN(), 2});
    // Text already in out must survive a failure: appendDocument adds to it on success and leaves
    // it alone otherwise.
    std::string out = "kept", error;
    EXPECT_FALSE(appendDocument(out, list, error));
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(error, "json: unsupported value: -Inf") << "the first in document order";
    // Drops a and b, and the -Inf with them, so the NaN in c becomes the first value refused.
    // Dropping c as well makes the list writable again.
    dropOldest(list, 2);
    EXPECT_FALSE(appendDocument(out, list, error));
    EXPECT_EQ(error, "json: unsupported value: NaN");
    dropOldest(list, 1);
    EXPECT_EQ(document(list), "{\"historical_data\":[]}\n");
}

// Entries with a text of their own alternate with ones in the sampler's form, so positions in
// texts do not match positions in the list.
TEST(SampleList, DroppingTheOldestKeepsTheTextsOfTheRest) {
    SampleList list;
    const std::vector<HistoryEntry> entries{{"text 0", 0, 0},
                                            {"12/16/2026 10:00:01", 1, 1},
                                            {"text 2", 2, 2},
                                            {"12/16/2026 10:00:03", 3, 3},
                                            {"text 4", 4, 4}};
    for (const HistoryEntry& e : entries) pushSample(list, e);
    dropOldest(list, 2);
    // Two entries are dropped but just one text goes with them, "text 0"; "text 2" and "text 4"
    // remain. Removing one text per dropped entry would leave a single one.
    EXPECT_EQ(list.texts.size(), 2u);
    EXPECT_EQ(document(list), writerDocument({entries.begin() + 2, entries.end()}));
    // Asking for 10 when 3 remain empties the list. It stays present, so it is written as [] and
    // not as null.
    dropOldest(list, 10);
    EXPECT_TRUE(list.present);
    EXPECT_EQ(document(list), "{\"historical_data\":[]}\n");
}
