#include "runtime/awake_loop.hpp"

#include <asio/post.hpp>

namespace hostpulse {
namespace {

using Clock = std::chrono::steady_clock;

// Until when the calling thread's loop polls, as a count of the clock's ticks
// (a plain number: a thread_local's initialiser must not be able to throw).
thread_local Clock::rep awakeUntil = 0;
// When the calling thread's last answer was sent, likewise.
thread_local Clock::rep lastAnswer = 0;

Clock::rep ticksNow() { return Clock::now().time_since_epoch().count(); }

// Queued behind whatever is ready, so the loop asks the system for events
// without waiting each time round; queued again until the moment passes.
void pollAgain(const asio::any_io_executor& loop) {
    if (ticksNow() < awakeUntil) asio::post(loop, [loop] { pollAgain(loop); });
}

} // namespace

void keepLoopAwake(const asio::any_io_executor& loop, std::chrono::microseconds awake) {
    const Clock::rep now = ticksNow();
    // While the last moment lasts, its poll goes on and sees the new end.
    const bool polling = now < awakeUntil;
    awakeUntil = now + std::chrono::duration_cast<Clock::duration>(awake).count();
    if (!polling) asio::post(loop, [loop] { pollAgain(loop); });
}

void answerSent(const asio::any_io_executor& loop) {
    const Clock::rep now = ticksNow();
    const Clock::rep window = std::chrono::duration_cast<Clock::duration>(kAwakeAfterAnswer).count();
    const bool close = lastAnswer != 0 && now - lastAnswer < window;
    lastAnswer = now;
    if (close) keepLoopAwake(loop, kAwakeAfterAnswer);
}

} // namespace hostpulse
