#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "runtime/awake_loop.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hostpulse::answerSent;
using hostpulse::keepLoopAwake;

TEST(AwakeLoop, HoldsTheLoopUntilTheMomentOfTheLatestCallPassesThenLetsItRunOutOfWork) {
    struct Case {
        std::chrono::milliseconds first;
        std::chrono::milliseconds secondAt; // 0: no second call
        std::chrono::milliseconds second;
    } cases[] = {
        {20ms, 0ms, 0ms},
        // The second call moves the end on to 25 ms.
        {10ms, 5ms, 20ms},
    };
    for (const Case& c : cases) {
        asio::io_context loop(1);
        const Clock::time_point start = Clock::now();
        asio::post(loop, [&] {
            keepLoopAwake(loop.get_executor(), c.first);
            if (c.secondAt.count() == 0) return;
            // A handler of the same loop that calls again later.
            asio::post(loop, [&] {
                std::this_thread::sleep_for(c.secondAt);
                keepLoopAwake(loop.get_executor(), c.second);
            });
        });
        loop.run();
        EXPECT_TRUE(loop.stopped());
        EXPECT_GE(Clock::now() - start, std::max(c.first, c.secondAt + c.second)) << c.first.count();
    }
}

TEST(AwakeLoop, RunsWorkFromAnotherThreadWhilePollingAndOnceAsleepAgain) {
    asio::io_context loop(1);
    auto busy = asio::make_work_guard(loop);
    std::vector<int> ran;
    asio::post(loop, [&] { keepLoopAwake(loop.get_executor(), 20ms); });
    std::thread poster([&] {
        std::this_thread::sleep_for(5ms); // while it polls
        asio::post(loop, [&] { ran.push_back(1); });
        std::this_thread::sleep_for(60ms); // long after: asleep in the system's wait
        asio::post(loop, [&] {
            ran.push_back(2);
            busy.reset();
        });
    });
    loop.run();
    poster.join();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(AwakeLoop, AStoppedLoopReturnsAtOnceThoughStillAwake) {
    asio::io_context loop(1);
    const Clock::time_point start = Clock::now();
    asio::post(loop, [&] {
        keepLoopAwake(loop.get_executor(), 10s);
        asio::post(loop, [&] { loop.stop(); });
    });
    loop.run();
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_TRUE(loop.stopped());
}

TEST(AwakeLoop, AnAnswerKeepsTheLoopAwakeOnlyRightAfterTheOneBefore) {
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> pauses; // before each answer
        bool polls;
    } cases[] = {
        {"one answer", {5ms}, false},
        {"two in a row", {5ms, 0ms}, true},
        {"two far apart", {5ms, 5ms}, false},
    };
    for (const Case& c : cases) {
        // A thread of its own, as each serving loop has: what the thread last did is its own.
        bool polled = false;
        std::thread([&] {
            asio::io_context loop(1);
            asio::post(loop, [&] {
                for (const auto pause : c.pauses) {
                    std::this_thread::sleep_for(pause);
                    answerSent(loop.get_executor());
                }
            });
            loop.run_one();
            // Polling is a handler queued on the loop; without it there is nothing left to run.
            polled = loop.poll_one() == 1;
            loop.run(); // until the polling, if any, ends
        }).join();
        EXPECT_EQ(polled, c.polls) << c.name;
    }
}
