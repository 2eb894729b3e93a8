// The service's log file, set aside when full: the limit, the order of lines
// across the two files, whole lines only, and a rename that fails.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/log.hpp"
#include "runtime/rotating_log.hpp"

namespace {

namespace fs = std::filesystem;
using hostpulse::RotatingLog;

// Gives each test a folder of its own, named after the steady clock's tick count. path_ is the
// file being written and path_ with ".1" the one set aside. The tests read both from disk while
// the log is still open, so they rely on a write having reached the file when its call returns.
class RotatingLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("hostpulse-rotate-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir_);
        path_ = (dir_ / "service.log").string();
    }
    void TearDown() override {
        // With an error code a failed removal doesn't throw. The logs are locals of the test
        // bodies, so they are gone by the time the folder is removed.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Binary mode keeps line feeds as they are, so sizes equal the bytes on disk. A file that
    // doesn't exist reads as an empty string, which the tests take as nothing set aside yet.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::string current() const { return read(path_); }
    std::string aside() const { return read(path_ + ".1"); }
    void open(RotatingLog& log, std::uint64_t limit) const {
        ASSERT_TRUE(hostpulse::openRotatingLog(log, path_, limit).isOk());
    }

    fs::path dir_;
    std::string path_;
};

// Each line keeps its line feed, so the sizes add up to the file's. A tail without one gets a
// marker and so can't equal a written line: "a\nb" gives "a\n" and "b<no line feed>". Empty text
// gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line feed>");
            break;
        }
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

// Looks at both files after every single write, so a failure names the line at which the order or
// the limit was first broken.
TEST_F(RotatingLogTest, SetsTheFileAsideAtTheLimitAndKeepsTheNewestLinesInOrder) {
    struct Case {
        const char* name;
        std::uint64_t limit;
        std::vector<std::size_t> lineSizes; // cycled through
    } cases[] = {
        {"lines that fill the limit exactly", 100, {25}},
        {"lines that don't divide it", 100, {30, 7, 41}},
        {"a line as long as the limit", 64, {64, 10}},
        {"a line longer than the limit", 50, {80, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so the files of the case before must go. Its log was local
        // to the loop body and no longer exists.
        fs::remove(path_);
        fs::remove(path_ + ".1");
        RotatingLog log;
        open(log, c.limit);
        std::vector<std::string> written;
        bool setAside = false;
        for (int i = 0; i < 40; ++i) {
            const std::size_t size = c.lineSizes[static_cast<std::size_t>(i) % c.lineSizes.size()];
            std::string line = std::to_string(i) + " ";
            line.append(size - line.size() - 1, 'x');
            line.push_back('\n');
            hostpulse::writeToRotatingLog(log, line);
            written.push_back(line);

            const std::string older = aside(), newer = current();
            // Remembers whether a file was ever set aside; without that, the checks on the older
            // file could all be skipped and the case still pass.
            setAside = setAside || !older.empty();
            // Each file: whole lines, within the limit unless it holds a single longer line.
            for (const std::string* file : {&older, &newer}) {
                if (splitLines(*file).size() > 1) {
                    EXPECT_LE(file->size(), c.limit) << "after line " << i;
                }
            }
            // Together: the newest lines, none missing from the middle, the newest last.
            const std::vector<std::string> kept = splitLines(older + newer);
            ASSERT_FALSE(kept.empty());
            // Has to hold before the next statement, which would otherwise reach back past the
            // start of written.
            ASSERT_LE(kept.size(), written.size());
            const std::vector<std::string> newest(written.end() - static_cast<std::ptrdiff_t>(kept.size()),
                                                  written.end());
            ASSERT_EQ(kept, newest) << "after line " << i;
            // What was set aside was full: the line that began the new file would not have fitted.
            if (!older.empty() && !newer.empty()) {
                // With 25-byte lines and a limit of 100, the fourth line ends at exactly 100 and
                // still fits; the fifth would make 125, so it begins the new file.
                EXPECT_GT(older.size() + splitLines(newer).front().size(), c.limit) << "after line " << i;
            }
        }
        EXPECT_TRUE(setAside);
    }
}

TEST_F(RotatingLogTest, AFileLeftFullByTheLastRunIsSetAsideOnTheFirstLine) {
    // The unnamed stream closes at the end of this statement, so all 91 bytes are on disk before
    // the log opens. The next line has 18 and would make 109, which shows that bytes from an
    // earlier run count towards the limit.
    std::ofstream(path_, std::ios::binary) << std::string(90, 'o') << '\n';
    RotatingLog log;
    open(log, 100);
    hostpulse::writeToRotatingLog(log, "first of this run\n");
    EXPECT_EQ(aside(), std::string(90, 'o') + "\n");
    EXPECT_EQ(current(), "first of this run\n");
}

TEST_F(RotatingLogTest, TheLimitCanBeChangedAfterOpening) {
    RotatingLog log;
    open(log, hostpulse::kDefaultLogLimitBytes);
    hostpulse::writeToRotatingLog(log, std::string(40, 'a') + "\n");
    // The new limit is held against what the file already has: 41 bytes plus the next 21 make 62,
    // over 50.
    hostpulse::setRotatingLogLimit(log, 50);
    hostpulse::writeToRotatingLog(log, std::string(20, 'b') + "\n");
    EXPECT_EQ(aside(), std::string(40, 'a') + "\n");
    EXPECT_EQ(current(), std::string(20, 'b') + "\n");
}

// The six writers produce 61440 bytes against a limit of 40960. That sets the file aside once but
// is too little for a second time, which would replace the older file and lose its lines.
TEST_F(RotatingLogTest, ConcurrentWritersLoseNoLineAndSplitNone) {
    RotatingLog log;
    constexpr int kThreads = 6;
    constexpr int kLines = 300;
    // Room for everything in the two files: each line is kept, in one of them.
    open(log, 40 * 1024);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            // Length and letter both depend on the writer, so a piece of another writer's line
            // can't pass for this one's.
            const std::string pad(static_cast<std::size_t>(20 + t * 3), static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                hostpulse::writeToRotatingLog(log, std::to_string(t) + " " + std::to_string(i) + " " + pad + "\n");
        });
    }
    for (auto& th : threads) th.join();

    const std::string older = aside();
    ASSERT_FALSE(older.empty()) << "the limit was never reached";
    EXPECT_LE(older.size(), 40u * 1024u);
    EXPECT_LE(current().size(), 40u * 1024u);
    std::map<int, int> nextOf; // per writer, the next line expected
    for (const std::string& line : splitLines(older + current())) {
        std::istringstream fields(line);
        int t = -1, i = -1;
        std::string pad;
        fields >> t >> i >> pad;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        ASSERT_EQ(pad, std::string(static_cast<std::size_t>(20 + t * 3), static_cast<char>('a' + t)))
            << "a torn line: " << line;
        // The map starts a writer it hasn't met at 0, the number of that writer's first line.
        EXPECT_EQ(i, nextOf[t]) << "writer " << t << " out of order or lost a line";
        nextOf[t] = i + 1;
    }
    // Catches lines missing from a writer's end, which leave no gap for the loop above to notice.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(nextOf[t], kLines) << "writer " << t;
}

TEST_F(RotatingLogTest, AFailedRenameIsSaidOnceAndTheSameFileKeepsGrowing) {
    // A folder that can't be replaced stands where the file would be set aside.
    fs::create_directories(path_ + ".1");
    // With a file inside, the folder can't be replaced or removed the way an empty one could.
    std::ofstream(path_ + ".1/keep", std::ios::binary) << "x";
    RotatingLog log;
    open(log, 100);
    std::string expected;
    for (int i = 0; i < 30; ++i) {
        const std::string line = "line " + std::to_string(i) + " " + std::string(20, 'z') + "\n";
        hostpulse::writeToRotatingLog(log, line);
        expected += line;
    }
    std::string text = current();
    // Starts after whatever opens the line and stops at the last colon, so the text that follows
    // it is not compared.
    const std::string said = " The log is not set aside: rename " + path_ + " " + path_ + ".1: ";
    const std::size_t at = text.find(said);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(said, at + 1), std::string::npos) << "said more than once: " << text;
    // The failure's line sits between two whole lines; take it out and every line is there, in order.
    const std::size_t lineStart = text.rfind('\n', at) + 1;
    const std::size_t lineEnd = text.find('\n', at) + 1;
    text.erase(lineStart, lineEnd - lineStart);
    EXPECT_EQ(text, expected);

    // Once the folder is gone, the file is set aside again; a later failure would be said anew.
    fs::remove_all(path_ + ".1");
    // Three of these 31-byte lines make 93 and a fourth would pass 100, so ten are enough to set
    // aside the overgrown file and newer ones after it.
    for (int i = 0; i < 10; ++i) hostpulse::writeToRotatingLog(log, std::string(30, 'n') + "\n");
    EXPECT_TRUE(fs::is_regular_file(path_ + ".1"));
    EXPECT_LE(current().size(), 100u);
}

TEST_F(RotatingLogTest, TakesTheLogsEntriesAndTheConsolesLinesWhenRoutedToIt) {
    RotatingLog log;
    open(log, 1000);
    hostpulse::log::routeToFile(&log);
    hostpulse::console::print("Server started at http://localhost:1\n");
    hostpulse::log::print("an entry");
    // The routing points at a local log and must be undone before that is destroyed, or later
    // prints would use a dangling pointer.
    hostpulse::log::routeToFile(nullptr);
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    std::FILE* previous = hostpulse::log::setSink(sink);
    // A separate file as the sink shows that entries leave the rotating log once the routing ends;
    // the count of two lines below confirms it.
    hostpulse::log::print("back on its sink");
    hostpulse::log::setSink(previous);
    std::rewind(sink);
    char back[128] = {};
    EXPECT_NE(std::fgets(back, sizeof back, sink), nullptr);
    std::fclose(sink);
    EXPECT_TRUE(std::string(back).ends_with(" back on its sink\n")) << back;

    const std::vector<std::string> lines = splitLines(current());
    ASSERT_EQ(lines.size(), 2u) << current();
    // The console's line arrives exactly as printed, while the entry has text in front of it, so
    // only its end is compared.
    EXPECT_EQ(lines[0], "Server started at http://localhost:1\n");
    EXPECT_TRUE(lines[1].ends_with(" an entry\n")) << lines[1];
}

} // namespace
