#include "os/send_file.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <sys/sendfile.h>
#include <sys/types.h>

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace hostpulse::os {
namespace {

// sendfile moves at most a little under 2 GiB a call.
constexpr std::int64_t kMaxPerCall = std::int64_t{1} << 30;

} // namespace

asio::awaitable<Result<std::int64_t>> sendFileSlice(asio::ip::tcp::socket& socket, const FileHandle& file,
                                                    std::int64_t offset, std::int64_t count) {
    using R = Result<std::int64_t>;
    if (!socket.non_blocking()) {
        // A full socket must hand the wait to the event loop, not block its thread.
        asio::error_code ec;
        socket.non_blocking(true, ec);
        if (ec) co_return R::fail(ec.message());
    }
    const int out = socket.native_handle();
    const int in = static_cast<int>(file.nativeHandle());
    std::int64_t sent = 0;
    while (sent < count) {
        off_t at = static_cast<off_t>(offset + sent);
        const auto want = static_cast<std::size_t>(std::min(count - sent, kMaxPerCall));
        const ssize_t n = ::sendfile(out, in, &at, want);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n == 0) break; // the file ends here
        const int err = errno;
        if (err == EINTR) continue;
        if (err != EAGAIN && err != EWOULDBLOCK) co_return R::fail(std::generic_category().message(err));
        asio::error_code ec;
        co_await socket.async_wait(asio::socket_base::wait_write, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return R::fail(ec.message());
    }
    co_return R::of(sent);
}

} // namespace hostpulse::os
