#pragma once
// Work that blocks (child processes, WMI, whole-file reads and writes) runs on
// a worker pool and is awaited, so the I/O threads never stall on it. Each kind
// of work has a pool of its own (the app owns them), so a slow kind cannot hold
// up another.
#include <type_traits>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/dispatch.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace hostpulse {

namespace detail {

// Starts `work` on the pool and hands its result to `handler` on the
// handler's own executor, which is kept busy meanwhile.
template <class R, class F>
struct StartBlocking {
    template <class Handler>
    void operator()(Handler handler, asio::thread_pool* pool, F work) const {
        auto busy = asio::make_work_guard(asio::get_associated_executor(handler));
        asio::post(*pool, [handler = std::move(handler), work = std::move(work), busy = std::move(busy)]() mutable {
            auto home = busy.get_executor();
            if constexpr (std::is_void_v<R>) {
                work();
                asio::dispatch(home, [handler = std::move(handler)]() mutable { std::move(handler)(); });
            } else {
                R result = work();
                asio::dispatch(home, [handler = std::move(handler), result = std::move(result)]() mutable {
                    std::move(handler)(std::move(result));
                });
            }
            busy.reset();
        });
    }
};

template <class R>
struct Completion {
    using type = void(R);
};
template <>
struct Completion<void> {
    using type = void();
};

} // namespace detail

// Runs `f` on `pool`; the awaiting coroutine resumes on its own executor, which
// counts as busy until then. A pool of n threads runs at most n such calls at
// once; the others wait their turn in order.
template <class F>
asio::awaitable<std::invoke_result_t<F>> runBlocking(asio::thread_pool& pool, F f) {
    using R = std::invoke_result_t<F>;
    using Signature = typename detail::Completion<R>::type;
    return asio::async_initiate<const asio::use_awaitable_t<>, Signature>(detail::StartBlocking<R, F>{},
                                                                          asio::use_awaitable, &pool, std::move(f));
}

} // namespace hostpulse
