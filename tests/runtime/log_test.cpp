/*
 * Tests the log from both ends: an entry formatted from a given time and message is compared with
 * an exact string, and entries printed by several threads at once are read back from a temporary
 * file and checked line by line. The sink is shared by the whole test program, so the previous one
 * is put back before the temporary file is closed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/log.hpp"

using hostpulse::CivilTime;

// The year is padded to four digits, the other fields to two. The seventh value of the time is 0
// in each case and has no place in the entry.
TEST(LogFormat, PadsEveryDateAndTimeField) {
    struct Case {
        CivilTime when;
        const char* expected;
    } cases[] = {
        {{2024, 3, 4, 21, 5, 3, 0}, "2024/03/04 21:05:03 m\n"},
        {{2024, 12, 31, 23, 59, 59, 0}, "2024/12/31 23:59:59 m\n"},
        {{2025, 1, 1, 0, 0, 0, 0}, "2025/01/01 00:00:00 m\n"},
        {{999, 1, 9, 9, 9, 9, 0}, "0999/01/09 09:09:09 m\n"},
        {{2024, 10, 10, 10, 10, 10, 0}, "2024/10/10 10:10:10 m\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hostpulse::log::formatEntry(c.when, "m"), c.expected);
    }
}

// Only the message's last character decides: a line feed inside it is left alone, and two at the
// end both stay. An empty message still makes a whole line, with the space after the time.
TEST(LogFormat, AddsALineFeedOnlyWhenTheMessageLacksOne) {
    const CivilTime t{2024, 3, 4, 21, 5, 3, 0};
    struct Case {
        const char* message;
        const char* expected;
    } cases[] = {
        {"Failed to save historical data: x", "2024/03/04 21:05:03 Failed to save historical data: x\n"},
        {"Failed to save historical data: x\n", "2024/03/04 21:05:03 Failed to save historical data: x\n"},
        {"", "2024/03/04 21:05:03 \n"},
        {"\n", "2024/03/04 21:05:03 \n"},
        {"two\nlines", "2024/03/04 21:05:03 two\nlines\n"},
        {"ends in two\n\n", "2024/03/04 21:05:03 ends in two\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hostpulse::log::formatEntry(t, c.message), c.expected) << c.message;
    }
}

TEST(Log, ConcurrentWritersNeverInterleave) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::FILE* previous = hostpulse::log::setSink(f);

    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Long messages make a torn write likely if the lock were missing.
            std::string pad(300, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) {
                hostpulse::log::print("writer " + std::to_string(t) + " line " + std::to_string(i) + " " + pad);
            }
        });
    }
    // The writers must be done before the sink is switched, or late lines would go to the previous
    // sink and be missing below.
    for (auto& th : threads) th.join();
    hostpulse::log::setSink(previous);

    // A stream that was written to has to be repositioned before it is read.
    std::rewind(f);
    std::string all;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    std::fclose(f);

    const std::regex line(R"((\d{4})/(\d{2})/(\d{2}) (\d{2}):(\d{2}):(\d{2}) writer (\d) line (\d+) ([a-h]+))");
    std::set<std::pair<int, int>> seen;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the last line lacks its line feed";
        std::string text = all.substr(start, end - start);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << "malformed or torn line: " << text.substr(0, 80);
        const int writer = std::stoi(m[7]);
        // A line can match the pattern and still mix two writers' text; 300 copies of the writer's
        // own letter rule that out, for writer 2 the letter c.
        EXPECT_EQ(m[9].str(), std::string(300, static_cast<char>('a' + writer)));
        EXPECT_TRUE(seen.insert({writer, std::stoi(m[8])}).second) << "line written twice";
        start = end + 1;
    }
    // With repeats caught above, 8 * 500 = 4000 distinct pairs mean that no line was lost.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}
