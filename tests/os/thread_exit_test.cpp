// What a thread registers for its end is released when it ends, and only then,
// on threads of each kind the service starts.
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "os/thread_exit.hpp"

using hostpulse::os::atThreadExit;

namespace {

// Checks that callbacks registered with atThreadExit run when their thread ends, and that
// threadOwn ties an object's life to its thread. The callback appends the registered number to one
// shared list, which the tests read under the same lock, and the order of the list shows what was
// released and when. The list outlives a single test, so the tests that use it clear it first.
// Threads are joined before the final checks.
struct Released {
    std::mutex lock;
    std::vector<int> order;
};

Released released;

// The pointer is read only when the callback runs, so the int must outlive the thread's body.
void record(void* value) {
    std::lock_guard hold(released.lock);
    released.order.push_back(*static_cast<int*>(value));
}

std::vector<int> releasedSoFar() {
    std::lock_guard hold(released.lock);
    return released.order;
}

// Runs `body` on a thread of the kind `start` makes, and waits for its end.
using ThreadStarter = std::function<void(std::function<void()> body)>;

void onStdThread(std::function<void()> body) { std::thread(std::move(body)).join(); }

// Joining the pool waits for the posted body and for the pool's one thread to end. Without it the
// caller could look at the list too early.
void onPoolThread(std::function<void()> body) {
    asio::thread_pool pool(1);
    asio::post(pool, std::move(body));
    pool.join();
}

} // namespace

TEST(ThreadExit, ReleasesWhatAThreadRegisteredWhenItEndsLatestFirst) {
    const struct {
        const char* kind;
        ThreadStarter start;
    } kinds[] = {{"std::thread", onStdThread}, {"an event loop's pool thread", onPoolThread}};
    for (const auto& k : kinds) {
        {
            std::lock_guard hold(released.lock);
            released.order.clear();
        }
        // Declared outside the thread because the callbacks read these ints after the body has
        // returned.
        int values[] = {1, 2, 3};
        // The -1 is a marker: if the body never gets as far as copying the list, the check for an
        // empty one fails.
        std::vector<int> whileRunning{-1};
        k.start([&] {
            for (int& v : values) ASSERT_TRUE(atThreadExit(record, &v));
            whileRunning = releasedSoFar();
        });
        EXPECT_TRUE(whileRunning.empty()) << k.kind << ": released before the thread ended";
        EXPECT_EQ(releasedSoFar(), (std::vector<int>{3, 2, 1})) << k.kind;
    }
}

TEST(ThreadExit, EachThreadReleasesOnlyItsOwn) {
    {
        std::lock_guard hold(released.lock);
        released.order.clear();
    }
    int first = 10, second = 20;
    std::mutex m;
    std::condition_variable cv;
    bool firstRegistered = false, secondMayEnd = false;
    std::thread a([&] {
        ASSERT_TRUE(atThreadExit(record, &first));
        std::lock_guard hold(m);
        firstRegistered = true;
        cv.notify_all();
    });
    std::thread b([&] {
        ASSERT_TRUE(atThreadExit(record, &second));
        std::unique_lock hold(m);
        // Both conditions share one condition variable, so the notification meant for the main
        // thread may wake this one too. The predicate sends it back to waiting.
        cv.wait(hold, [&] { return secondMayEnd; });
    });
    {
        std::unique_lock hold(m);
        cv.wait(hold, [&] { return firstRegistered; });
    }
    // The second thread cannot have ended yet, as its flag is still false, so a 20 in the list
    // here would be a release on the wrong thread's end.
    a.join();
    EXPECT_EQ(releasedSoFar(), (std::vector<int>{10}));
    {
        std::lock_guard hold(m);
        secondMayEnd = true;
        cv.notify_all();
    }
    b.join();
    EXPECT_EQ(releasedSoFar(), (std::vector<int>{10, 20}));
}

namespace {

struct Owned {
    static inline std::atomic<int> alive{0};
    Owned() { ++alive; }
    ~Owned() { --alive; }
    // Copies are forbidden because they would bypass the count and could still be subtracted from
    // it.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

} // namespace

TEST(ThreadExit, AThreadsOwnObjectIsMadeOnceAskedForAndGoesWithTheThread) {
    Owned* seen[3] = {};
    int aliveInside = -1;
    std::thread([&] {
        seen[0] = hostpulse::os::threadOwn<Owned>(false);
        seen[1] = hostpulse::os::threadOwn<Owned>(true);
        seen[2] = hostpulse::os::threadOwn<Owned>(false);
        aliveInside = Owned::alive;
    }).join();
    EXPECT_EQ(seen[0], nullptr) << "made before it was asked for";
    EXPECT_NE(seen[1], nullptr);
    // The pointers are only compared, since the object is gone once the thread has been joined.
    EXPECT_EQ(seen[2], seen[1]) << "not the same object on the same thread";
    EXPECT_EQ(aliveInside, 1);
    EXPECT_EQ(Owned::alive, 0) << "not deleted when its thread ended";
}
