#pragma once
// Keeps a thread's event loop polling for a moment, instead of sleeping in the
// system's wait as soon as it has nothing to run.
//
// A thread asleep in that wait is woken by whoever sends to one of its
// sockets, and on a virtual machine the wake-up (an interrupt from one virtual
// core to another) costs the sender several microseconds of its own processor
// time. A client that has just had an answer often sends its next request
// within kAwakeAfterAnswer: a loop that polls through that gap takes the
// wake-up off the client. Only answers start the polling, so an idle service
// sleeps as before.
#include <chrono>

#include <asio/any_io_executor.hpp>

namespace hostpulse {

inline constexpr std::chrono::microseconds kAwakeAfterAnswer{100};

// From a handler running on `loop`, which the calling thread alone runs: the
// loop polls the system for events, without waiting, until `awake` from the
// latest such call, and then sleeps again when it has nothing to run. The
// polling is work of the loop's: run() does not return out of work sooner.
void keepLoopAwake(const asio::any_io_executor& loop, std::chrono::microseconds awake);

// From a handler running on `loop` once an answer is sent: keeps the loop
// awake for kAwakeAfterAnswer, but only when the answer before it on this
// thread was sent within that time, so that a loop polls only while answers
// follow one another (a client that asks now and then costs no polling).
void answerSent(const asio::any_io_executor& loop);

} // namespace hostpulse
