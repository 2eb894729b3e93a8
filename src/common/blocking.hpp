#pragma once
// Work that blocks (child processes, WMI, file reads of a snapshot) runs on a
// small pool of its own and is awaited, so the I/O threads never stall on it.
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace hostpulse {

asio::thread_pool& blockingPool();

// Runs `f` on the blocking pool; the awaiting coroutine resumes on its own executor.
template <class F>
asio::awaitable<std::invoke_result_t<F>> runBlocking(F f) {
    co_return co_await asio::co_spawn(
        blockingPool(), [f = std::move(f)]() mutable -> asio::awaitable<std::invoke_result_t<F>> { co_return f(); },
        asio::use_awaitable);
}

} // namespace hostpulse
