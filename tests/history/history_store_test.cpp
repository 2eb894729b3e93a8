/*
 * Checks how the store of history entries is written to disk, read back, removed and answered
 * from. Most tests start from replaceHistory, which sets the list to a known state, then append,
 * save or load through the fixture and compare the result with literal text or with the entries
 * expected. A second thread of checks compares historyDocument, the text the store has ready, with
 * json::write run on the store's whole data, so that the two ways of producing the document cannot
 * drift apart. An absent list and a present but empty one are kept distinct throughout: the first
 * is written as null, the second as [].
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/json/json.hpp"
#include "history/history_file.hpp"
#include "history/history_store.hpp"
#include "history_fixture.hpp"

using namespace hostpulse;
using namespace hostpulse::history;
using historytest::fs::path;

namespace {

const char* kFile = "json/historical_data.json";

using Entries = std::vector<HistoryEntry>;

// Takes a plain vector, not an optional, so withEntries({}) means a list that is present and
// empty. The absent list has to be spelled HistoricalData with std::nullopt.
HistoricalData withEntries(Entries entries) { return HistoricalData{std::move(entries)}; }

// Presence is compared before size, so null and [] count as different. A NaN in either list makes
// the result false, because NaN is unequal to itself.
bool sameEntries(const HistoricalData& a, const HistoricalData& b) {
    if (a.Entries.has_value() != b.Entries.has_value()) return false;
    if (!a.Entries) return true;
    if (a.Entries->size() != b.Entries->size()) return false;
    for (std::size_t i = 0; i < a.Entries->size(); ++i) {
        const auto& x = (*a.Entries)[i];
        const auto& y = (*b.Entries)[i];
        // Bitwise for the numbers: -0 and 0 must not be confused.
        if (x.Timestamp != y.Timestamp || std::signbit(x.CPUHistory) != std::signbit(y.CPUHistory) ||
            x.CPUHistory != y.CPUHistory || x.MemoryHistory != y.MemoryHistory)
            return false;
    }
    return true;
}

class HistoryStoreTest : public historytest::InTempDir {
protected:
    HistoryStore store;
    Status save() { return saveHistoricalDataToFile(store); }
    Status load() { return loadHistoricalDataFromFile(store); }
    // The placeholder keeps a file that is not there apart from a file that was emptied, which
    // reads as "". SaveFailures depends on that difference.
    std::string file() { return readFile(kFile).value_or("<missing>"); }
};

} // namespace

// Pins the exact bytes of the saved file, including the closing newline. Numbers take a short form
// that still reads back to the same double: 25.0 becomes 25, 0.1 + 0.2 becomes
// 0.30000000000000004, and negative zero keeps its sign as -0.
TEST_F(HistoryStoreTest, FileForm) {
    struct Case {
        const char* name;
        std::optional<Entries> entries;
        const char* text;
    } cases[] = {
        {"absent list", std::nullopt, "{\"historical_data\":null}\n"},
        {"present, empty", Entries{}, "{\"historical_data\":[]}\n"},
        {"entries in order, 25 not 25.0",
         Entries{{"03/04/2024 21:05:03", 25.0, 12.5}, {"03/04/2024 21:05:08", 0.1 + 0.2, 1e-7}},
         "{\"historical_data\":[{\"timestamp\":\"03/04/2024 21:05:03\",\"cpu_history\":25,\"memory_history\":12.5},"
         "{\"timestamp\":\"03/04/2024 21:05:08\",\"cpu_history\":0.30000000000000004,\"memory_history\":1e-7}]}\n"},
        {"text escaped", Entries{{"<a&b>\n", -0.0, 100}},
         "{\"historical_data\":[{\"timestamp\":\"\\u003ca\\u0026b\\u003e\\n\",\"cpu_history\":-0,\"memory_history\":"
         "100}]}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One store serves the whole table, so the replacement must discard what the previous case
        // left, also when the new list is absent.
        replaceHistory(store, HistoricalData{c.entries});
        ASSERT_TRUE(save().isOk());
        EXPECT_EQ(file(), c.text);
    }
}

// The absent start is the sharpest case: its document holds null, which the first append has to
// turn into an array with one entry. The start with one entry needs a comma before the new one,
// the empty array must not get one.
TEST_F(HistoryStoreTest, AppendsKeepTheDocumentEqualToAFreshWrite) {
    // From each starting form, appends must give what the writer gives for the whole store.
    for (auto start :
         {std::optional<Entries>{}, std::optional<Entries>{Entries{}}, std::optional<Entries>{Entries{{"x", 1, 2}}}}) {
        replaceHistory(store, HistoricalData{start});
        for (int i = 0; i < 3; ++i) {
            // The index goes into the seconds and the CPU value, giving 0, 12.25 and 24.5, so an
            // entry lost, repeated or out of order changes the text.
            appendHistoryEntry(store, {"01/02/2025 00:01:0" + std::to_string(i), 12.25 * i, 33});
            auto whole = json::write(historyData(store));
            ASSERT_TRUE(whole.isOk());
            auto document = historyDocument(store);
            ASSERT_TRUE(document.isOk());
            EXPECT_EQ(document.value(), whole.value());
        }
    }
}

// Appending needs no earlier replacement or load: a default store has no list, and the first
// append creates it.
TEST_F(HistoryStoreTest, AppendToAnAbsentListGivesOneEntry) {
    appendHistoryEntry(store, {"t", 1, 2});
    ASSERT_TRUE(historyData(store).Entries.has_value());
    EXPECT_EQ(historyData(store).Entries->size(), 1u);
}

// The values are chosen to break a lossy round trip: 1.0 / 3 needs its full digits, 5e-324 is the
// smallest positive double, -0.0 has a sign that == ignores, and the texts include an empty one
// and multi-byte UTF-8.
TEST_F(HistoryStoreTest, SaveThenLoadLeavesTheStoreAsItWas) {
    for (auto entries :
         {std::optional<Entries>{}, std::optional<Entries>{Entries{}},
          std::optional<Entries>{Entries{
              {"a\xE2\x80\xA8", 1.0 / 3, 99.99999999999999}, {"", -0.0, 5e-324}, {"\xF0\x9F\x98\x80", 1e300, 100}}}}) {
        replaceHistory(store, HistoricalData{entries});
        ASSERT_TRUE(save().isOk());
        // A copy, not a reference, since the append below changes the store this is later compared
        // with.
        const HistoricalData before = historyData(store);
        // An edit of the store without a save: the load must take it back to the file.
        appendHistoryEntry(store, {"unsaved", 1, 1});
        ASSERT_TRUE(load().isOk());
        EXPECT_TRUE(sameEntries(historyData(store), before));
    }
}

// A load decodes onto the entries already in the store instead of starting afresh, so each case
// begins with the same five and states what is left. Broken syntax changes nothing, even when a
// valid timestamp came before the cut. A value of the wrong type or range is skipped, the rest is
// applied, and the load still reports failure.
TEST_F(HistoryStoreTest, LoadRules) {
    // The values differ in each position and member, so a kept value shows which entry it came
    // from: 11 can only be the memory value of the first.
    const Entries five{{"a", 1, 11}, {"b", 2, 12}, {"c", 3, 13}, {"d", 4, 14}, {"e", 5, 15}};
    struct Case {
        const char* name;
        std::string file;
        bool ok;
        // The list expected in the store after the load, also for the cases that fail. With two
        // elements in the file the list shrinks from five to two; with six it grows, and the sixth
        // starts from an empty text and zeros.
        std::optional<Entries> after;
    } cases[] = {
        {"a second document is ignored",
         "{\"historical_data\":[{\"timestamp\":\"x\",\"cpu_history\":7,\"memory_history\":8}]}\n{\"historical_data\":[]"
         "}garbage",
         true, Entries{{"x", 7, 8}}},
        {"empty file", "", false, five},
        {"blank file", " \n\t", false, five},
        {"cut short", "{\"historical_data\":[{\"timestamp\":\"x\",", false, five},
        {"malformed", "{\"historical_data\":[}", false, five},
        {"byte-order mark", "\xEF\xBB\xBF{\"historical_data\":[]}", false, five},
        {"null", "null", true, five},
        {"no historical_data", "{\"other\":[1,2]}", true, five},
        {"null list", "{\"historical_data\":null}", true, std::nullopt},
        {"empty array", "{\"historical_data\":[]}", true, Entries{}},
        {"2 entries onto 5, a missing member keeps the store's value",
         "{\"historical_data\":[{\"timestamp\":\"p\",\"cpu_history\":50},null]}", true,
         Entries{{"p", 50, 11}, {"b", 2, 12}}},
        {"more entries than the store: new ones start empty",
         "{\"historical_data\":[{},{},{},{},{},{\"cpu_history\":9}]}", true,
         Entries{{"a", 1, 11}, {"b", 2, 12}, {"c", 3, 13}, {"d", 4, 14}, {"e", 5, 15}, {"", 9, 0}}},
        {"key in capitals", "{\"HISTORICAL_DATA\":[{\"TIMESTAMP\":\"q\",\"Cpu_History\":1,\"MEMORY_HISTORY\":2}]}",
         true, Entries{{"q", 1, 2}}},
        {"a string cpu_history: the rest applied, then failure",
         "{\"historical_data\":[{\"timestamp\":\"r\",\"cpu_history\":\"high\",\"memory_history\":3},{\"cpu_history\":4}"
         "]}",
         false, Entries{{"r", 1, 3}, {"b", 4, 12}}},
        {"a top-level array", "[1]", false, five},
        {"an element that is a number", "{\"historical_data\":[{\"cpu_history\":6},7]}", false,
         Entries{{"a", 6, 11}, {"b", 2, 12}}},
        {"a number out of range", "{\"historical_data\":[{\"cpu_history\":1e999,\"memory_history\":1}]}", false,
         Entries{{"a", 1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        replaceHistory(store, withEntries(five));
        writeFile(kFile, c.file);
        // Compared with c.ok rather than asserted, because the store is checked after failed loads
        // too.
        EXPECT_EQ(load().isOk(), c.ok);
        EXPECT_TRUE(sameEntries(historyData(store), HistoricalData{c.after}));
        // Whatever the load left, the document the next answer or save uses matches the store.
        auto document = historyDocument(store);
        ASSERT_TRUE(document.isOk());
        // Partly applied loads matter most here: a document prepared before the load would no
        // longer describe the entries.
        EXPECT_EQ(document.value(), json::write(historyData(store)).value());
    }
}

// The message has to name the path, so that a log line made from it tells which file could not be
// read.
TEST_F(HistoryStoreTest, LoadWithoutAFileFailsAndChangesNothing) {
    replaceHistory(store, withEntries({{"a", 1, 2}}));
    Status s = load();
    ASSERT_FALSE(s.isOk());
    EXPECT_NE(s.message().find("json/historical_data.json"), std::string::npos) << s.message();
    EXPECT_TRUE(sameEntries(historyData(store), withEntries({{"a", 1, 2}})));
}

// The edit turns memory_history from 2 into 3, which leaves the file the same length. A load that
// judged by size whether the file had changed would miss it.
TEST_F(HistoryStoreTest, AnEditByAnotherProgramIsLoaded) {
    replaceHistory(store, withEntries({{"a", 1, 2}}));
    ASSERT_TRUE(save().isOk());
    writeFile(kFile, "{\"historical_data\":[{\"timestamp\":\"a\",\"cpu_history\":1,\"memory_history\":3}]}\n");
    ASSERT_TRUE(load().isOk());
    EXPECT_TRUE(sameEntries(historyData(store), withEntries({{"a", 1, 3}})));
}

// Covers two points of failure with different effects on disk: a failed open has no file to touch,
// while a refused value leaves an existing file empty. In both the store keeps its entries, so a
// later save can still write them.
TEST_F(HistoryStoreTest, SaveFailures) {
    // No directory to create the file in: the open fails, the store is untouched.
    replaceHistory(store, withEntries({{"a", 1, 2}}));
    store.path = "missing-dir/historical_data.json";
    Status s = save();
    ASSERT_FALSE(s.isOk());
    EXPECT_NE(s.message().find("open missing-dir/historical_data.json"), std::string::npos) << s.message();
    EXPECT_TRUE(sameEntries(historyData(store), withEntries({{"a", 1, 2}})));

    // A value the writer refuses: the file is emptied, the error names the value,
    // and the store keeps it.
    store.path = kFile;
    // Old content makes the emptying visible; without it an empty file could not be told from one
    // that was just created.
    writeFile(kFile, "old");
    appendHistoryEntry(store, {"b", std::numeric_limits<double>::quiet_NaN(), 1});
    s = save();
    ASSERT_FALSE(s.isOk());
    EXPECT_EQ(s.message(), "json: unsupported value: NaN");
    EXPECT_EQ(file(), "");
    // The entry with the NaN still counts, next to the one set at the start of the test.
    EXPECT_EQ(historyData(store).Entries->size(), 2u);
    // Later appends do not hide the refused value; a replacement clears it.
    appendHistoryEntry(store, {"c", 1, 1});
    EXPECT_FALSE(save().isOk());
    // The list becomes empty, not absent, hence the [] in the file below.
    replaceHistory(store, withEntries({}));
    EXPECT_TRUE(save().isOk());
    EXPECT_EQ(file(), "{\"historical_data\":[]}\n");
}

// The default store has no entries, yet saving it still creates the file, which is what the
// permission check needs.
TEST_F(HistoryStoreTest, ASaveCreatesTheFileWritableByAll) {
#ifdef _WIN32
    GTEST_SKIP() << "permission bits are a POSIX notion";
#else
    ASSERT_TRUE(save().isOk());
    auto perms = historytest::fs::status(kFile).permissions();
    // 0666 less the creation mask of this process.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // The & 0777u leaves out the set-id and sticky bits. With a mask of 0022, for example, the
    // expected value is 0644. The mask can only be read by setting it, so it is put back at once.
    EXPECT_EQ(static_cast<unsigned>(perms) & 0777u, 0666u & ~static_cast<unsigned>(mask));
#endif
}

using RemovalTest = historytest::InTempDir;

// removeHistoricalDataFile returns nothing, so its outcome is read from the disk and the log. A
// path that does not exist counts as success and logs nothing; an empty directory in the file's
// place is removed like a file.
TEST_F(RemovalTest, WhatIsRemovedAndWhatIsLogged) {
    struct Case {
        const char* name;
        // A captureless lambda converts to this plain function pointer, so the steps can use only
        // globals such as kFile.
        void (*prepare)();
        bool goneAfter;
        const char* logPart; // nullptr: nothing logged
    } cases[] = {
        {"a file", [] { writeFile(kFile, "{}"); }, true, nullptr},
        {"a read-only file",
         [] {
             writeFile(kFile, "{}");
             historytest::fs::permissions(kFile, historytest::fs::perms::owner_read |
                                                     historytest::fs::perms::group_read |
                                                     historytest::fs::perms::others_read);
         },
         true, nullptr},
        {"an empty directory", [] { historytest::fs::create_directory(kFile); }, true, nullptr},
        {"no file", [] {}, true, nullptr},
        {"no directory json", [] { historytest::fs::remove_all("json"); }, true, nullptr},
        {"a directory that is not empty", [] { historytest::fs::create_directories(path(kFile) / "inner"); }, false,
         "Failed to remove historical data file: remove json/historical_data.json: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each case, because some leave json missing and the last leaves a directory
        // with content in the file's place.
        historytest::fs::remove_all("json");
        historytest::fs::create_directory("json");
        c.prepare();
        // The log grows over the whole test, so the text before the call is measured and cut off;
        // otherwise a line from one case would count against the next.
        const std::string before = logged();
        removeHistoricalDataFile();
        const std::string lines = logged().substr(before.size());
        EXPECT_EQ(!historytest::fs::exists(kFile), c.goneAfter);
        if (c.logPart == nullptr) {
            EXPECT_EQ(lines, "");
        } else {
            EXPECT_NE(lines.find(c.logPart), std::string::npos) << lines;
            EXPECT_EQ(lines.back(), '\n');
            EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
        }
    }
}

// Walks one store through the states in which its file does or does not match it. The answer has
// to equal the store's document in each, so content from the file may serve only while it is the
// same.
TEST_F(HistoryStoreTest, TheAnswerIsTheStoresDocumentWhereverItComesFrom) {
    replaceHistory(store, withEntries({{"a", 1, 2}, {"b", 3, 4}}));
    auto same = [&](const char* when) {
        SCOPED_TRACE(when);
        auto answer = historyAnswer(store);
        auto document = historyDocument(store);
        ASSERT_TRUE(answer.isOk());
        ASSERT_TRUE(document.isOk());
        EXPECT_EQ(answer.value(), document.value());
    };
    same("never saved");
    ASSERT_TRUE(save().isOk());
    same("just saved");
    appendHistoryEntry(store, {"c", 5, 6});
    same("appended, not saved");
    ASSERT_TRUE(save().isOk());
    same("saved in place");
    // Changed under the store, same size: the file is not the answer.
    std::string text = file();
    // The search includes both quotes, so it finds the timestamp "c" and not the start of
    // "cpu_history". Adding 1 steps over the opening quote, and one letter replaces another, so
    // the size stays the same.
    text[text.find("\"c\"") + 1] = 'x';
    writeFile(kFile, text);
    same("edited outside, not loaded");
    historytest::fs::remove(kFile);
    same("file gone");
}
