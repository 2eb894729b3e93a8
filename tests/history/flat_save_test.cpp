/*
 * Compares the incremental save of a history store with a full rewrite, byte for byte, while files
 * are edited, swapped, removed or locked between saves. A test changes the stores through both()
 * or appendBoth(), may meddle with the files through disturbBoth(), then calls saveBoth(), which
 * does the comparing and returns how many bytes the flat store wrote. That count tells a small
 * in-place write from a whole one, with 120 bytes as the dividing line.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "history/history_store.hpp"
#include "history_fixture.hpp"

using namespace hostpulse;
using namespace hostpulse::history;
namespace fs = std::filesystem;

namespace {

using Entries = std::vector<HistoryEntry>;

// Two stores fed the same changes: `flat` saves as it does in service, `whole`
// forgets its file before every save and so always rewrites it whole. After
// every save both files must hold the same bytes and both saves must agree.
class FlatSave : public historytest::InTempDir {
protected:
    HistoryStore flat, whole;
    void SetUp() override {
        // The base class creates json/ and moves into the temporary directory, which the relative
        // paths below depend on.
        InTempDir::SetUp();
        flat.path = "json/flat.json";
        whole.path = "json/whole.json";
    }
    // The change runs twice, once per store, so it must do the same both times; a callback that
    // advances its own counter would make the stores differ.
    void both(const std::function<void(HistoryStore&)>& change) {
        change(flat);
        change(whole);
    }
    // Saves both; returns the bytes the flat save wrote.
    std::uint64_t saveBoth() {
        // bytesWritten is a running total, so the cost of one save is the difference around it.
        const std::uint64_t before = flat.bytesWritten;
        Status a = saveHistoricalDataToFile(flat);
        whole.file = FileState{};
        Status b = saveHistoricalDataToFile(whole);
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_EQ(a.isOk(), b.isOk());
        if (!a.isOk() && !b.isOk()) {
            // The same error, but for the file's name.
            std::string ma = a.message(), mb = b.message();
            for (std::string* m : {&ma, &mb}) {
                for (const char* name : {"json/flat.json", "json/whole.json"}) {
                    if (auto at = m->find(name); at != std::string::npos) m->replace(at, std::string(name).size(), "F");
                }
            }
            EXPECT_EQ(ma, mb);
        }
        // readFile gives an empty optional for a file it cannot open, so two absent files also
        // count as equal.
        EXPECT_EQ(readFile(flat.path), readFile(whole.path));
        return flat.bytesWritten - before;
    }
    // The index makes each sample distinct: i = 1 gives 10:00:11, 0.1 and 40.25. Values such as
    // 0.1 * 3 and 40 + 1.0 / 3 need many digits, so number formatting is compared as well.
    void appendBoth(int i) {
        both([i](HistoryStore& s) {
            appendHistoryEntry(s, {"12/16/2026 10:00:" + std::to_string(10 + i), 0.1 * i, 40 + 1.0 / (i + 3)});
        });
    }
    // Applies `disturb` to both files (or their paths).
    void disturbBoth(const std::function<void(const std::string&)>& disturb) {
        disturb(flat.path);
        disturb(whole.path);
    }
};

// Replaces the whole permission set with owner bits only. Errors are dropped, so a caller that
// depends on the result has to test it, as writeFails does.
void setWritable(const std::string& path, bool writable) {
    std::error_code ignored;
    fs::permissions(path, writable ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::owner_read, ignored);
}

// Mode r+b opens an existing file without truncating it, so the probe leaves the content alone. A
// missing file also counts as failing.
bool writeFails(const std::string& path) {
    // Root may write a file marked read-only; then that case shows the good save only.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (f) std::fclose(f);
    return f == nullptr;
}

} // namespace

TEST_F(FlatSave, InPlaceSavesMatchTheWholeRewriteFromEveryStartState) {
    const std::string same =
        "{\"historical_data\":[{\"timestamp\":\"edited\",\"cpu_history\":1,\"memory_history\":2}]}\n";
    // A start of nullopt is a null list, which differs from an empty one in the saved file. An
    // undo of nullptr becomes an empty std::function, which tests false in the loop below.
    struct Case {
        const char* name;
        std::optional<Entries> start;
        std::function<void(const std::string&)> disturb; // between two samples
        std::function<void(const std::string&)> undo;    // after one save, if any
    } cases[] = {
        {"nothing between samples, list from a sample", std::nullopt, [](const std::string&) {}, nullptr},
        {"nothing between samples, from an empty list", Entries{}, [](const std::string&) {}, nullptr},
        {"nothing between samples, posted entries with text",
         Entries{{"any <text> \xE2\x80\xA8", -0.0, 1e-7}, {"", 1e21, 5e-324}}, [](const std::string&) {}, nullptr},
        {"edited outside, same size", Entries{{"aaaaaa", 1, 2}},
         [](const std::string& p) {
             auto text = readFile(p).value();
             // Changing one letter keeps the length, so the file size alone cannot reveal the
             // edit.
             text[text.find("aaaaaa")] = 'b';
             writeFile(p, text);
         },
         nullptr},
        {"replaced by a larger file", Entries{{"a", 1, 2}},
         [&](const std::string& p) { writeFile(p, same + std::string(4000, ' ')); }, nullptr},
        {"replaced by a smaller file", Entries{{"a long timestamp text", 1, 2}},
         [](const std::string& p) { writeFile(p, "{}\n"); }, nullptr},
        {"replaced by another file of the same size", Entries{{"aaaaaa", 1, 2}},
         [](const std::string& p) {
             auto text = readFile(p).value();
             text[text.find("aaaaaa")] = 'c';
             // The new text is written beside the file and moved into its place, so the path leads
             // to a different file of equal length.
             writeFile(p + ".new", text);
             fs::remove(p);
             fs::rename(p + ".new", p);
         },
         nullptr},
        {"emptied", Entries{{"a", 1, 2}}, [](const std::string& p) { writeFile(p, ""); }, nullptr},
        {"missing", Entries{{"a", 1, 2}}, [](const std::string& p) { fs::remove(p); }, nullptr},
        {"read-only", Entries{{"a", 1, 2}}, [](const std::string& p) { setWritable(p, false); },
         [](const std::string& p) { setWritable(p, true); }},
        {"a directory in its place: the save fails", Entries{{"a", 1, 2}},
         [](const std::string& p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         [](const std::string& p) { fs::remove(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share both stores, so the files and the remembered file state of the previous
        // case are wiped before each one.
        fs::remove_all("json");
        fs::create_directory("json");
        both([&](HistoryStore& s) {
            replaceHistory(s, HistoricalData{c.start});
            s.file = FileState{};
        });
        int i = 0;
        appendBoth(i++);
        saveBoth(); // the first save of a replaced list is whole
        appendBoth(i++);
        // The sample for i = 1 takes 76 characters as JSON, while the whole document also carries
        // the sample before it and goes past 120.
        EXPECT_LT(saveBoth(), 120u) << "a sample on an unchanged file goes in place";
        disturbBoth(c.disturb);
        appendBoth(i++);
        // No byte count is checked here, because the cases differ in what the disturbance does to
        // the file; only equal results matter.
        saveBoth();
        if (c.undo) {
            disturbBoth(c.undo);
            appendBoth(i++);
            // This save also has to bring in the sample that was added while the path was blocked.
            saveBoth();
        }
        // Three rounds show that an in-place save leaves the store ready for the next one, not
        // just that one succeeds.
        for (int k = 0; k < 3; ++k) {
            appendBoth(i++);
            EXPECT_LT(saveBoth(), 120u) << "in place again once the file is ours";
        }
    }
}

TEST_F(FlatSave, AFailedSaveIsFollowedByAWholeOne) {
    both([](HistoryStore& s) { replaceHistory(s, HistoricalData{Entries{{"a", 1, 2}}}); });
    saveBoth();
    // The save of a value the writer refuses empties the file and fails.
    both([](HistoryStore& s) { appendHistoryEntry(s, {"b", 1.0 / 0.0, 1}); });
    // 1.0 / 0.0 is infinity, which JSON has no number for, so both saves return an error.
    saveBoth();
    EXPECT_EQ(readFile(flat.path), "");
    // Replacing the list drops the infinite value, which would otherwise make later saves fail
    // too.
    both([](HistoryStore& s) { replaceHistory(s, HistoricalData{Entries{{"c", 3, 4}}}); });
    saveBoth();
    appendBoth(0);
    EXPECT_LT(saveBoth(), 120u);
    // A save that fails at the open (no directory), then a good one.
    fs::remove_all("json");
    appendBoth(1);
    // Both saves fail here, yet the sample stays in the stores and is looked for at the end of the
    // test.
    saveBoth();
    fs::create_directory("json");
    appendBoth(2);
    EXPECT_GT(saveBoth(), 120u) << "the file is new: written whole";
    // Second 11 belongs to the sample with i = 1, added while the directory was gone.
    EXPECT_NE(readFile(flat.path).value().find("12/16/2026 10:00:11"), std::string::npos);
}

TEST_F(FlatSave, ReadOnlyFileFailsLikeTheWholeRewriteAndRecovers) {
    both([](HistoryStore& s) { replaceHistory(s, HistoricalData{Entries{{"a", 1, 2}}}); });
    saveBoth();
    disturbBoth([](const std::string& p) { setWritable(p, false); });
    if (!writeFails(flat.path)) {
        // Write permission is put back before the skip, so the files are left as they were found.
        disturbBoth([](const std::string& p) { setWritable(p, true); });
        GTEST_SKIP() << "this user may write read-only files";
    }
    const std::string before = readFile(flat.path).value();
    appendBoth(0);
    saveBoth();
    EXPECT_EQ(readFile(flat.path), before) << "a save that cannot open the file leaves it as it was";
    disturbBoth([](const std::string& p) { setWritable(p, true); });
    appendBoth(1);
    saveBoth();
    // Second 10 is the sample with i = 0, which was added while the file was locked.
    EXPECT_NE(readFile(flat.path).value().find("10:00:10"), std::string::npos)
        << "the entries kept meanwhile are written";
}

TEST_F(FlatSave, ATrimIsWrittenWholeThenSamplesGoInPlace) {
    both([](HistoryStore& s) { replaceHistory(s, HistoricalData{Entries{}}); });
    // The first 8 samples fit the bound and later ones go past it, so growing and trimmed lists
    // are both saved and compared.
    for (int i = 0; i < 20; ++i) {
        appendBoth(i);
        both([](HistoryStore& s) { trimHistory(s, 8); });
        saveBoth();
    }
    EXPECT_EQ(historyData(flat).Entries->size(), historyData(whole).Entries->size());
}
