#include "os/send_file.hpp"

#include <algorithm>

#include <winsock2.h>
#include <mswsock.h>

#include <asio/async_result.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/windows/overlapped_ptr.hpp>

namespace hostpulse::os {
namespace {

// TransmitFile moves at most 2^31 - 2 bytes a call.
constexpr std::int64_t kMaxPerCall = std::int64_t{1} << 30;

// The file's handle, which FileHandle keeps as a number.
HANDLE handleOf(const FileHandle& file) {
    return reinterpret_cast<HANDLE>(file.nativeHandle()); // NOLINT(performance-no-int-to-ptr)
}

} // namespace

asio::awaitable<Result<std::int64_t>> sendFileSlice(asio::ip::tcp::socket& socket, const FileHandle& file,
                                                    std::int64_t offset, std::int64_t count) {
    using R = Result<std::int64_t>;
    std::int64_t sent = 0;
    while (sent < count) {
        const std::int64_t at = offset + sent;
        const auto want = static_cast<DWORD>(std::min(count - sent, kMaxPerCall));
        // One overlapped TransmitFile; its completion arrives through the
        // completion port like every other socket operation's.
        auto start = [&socket, &file, at, want](auto handler) {
            asio::windows::overlapped_ptr op(socket.get_executor(), std::move(handler));
            op.get()->Offset = static_cast<DWORD>(static_cast<std::uint64_t>(at) & 0xffffffffu);
            op.get()->OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at) >> 32);
            const BOOL ok = ::TransmitFile(socket.native_handle(), handleOf(file), want, 0, op.get(), nullptr, 0);
            const int err = ::WSAGetLastError();
            if (!ok && err != WSA_IO_PENDING) {
                op.complete(asio::error_code(err, asio::error::get_system_category()), 0);
            } else {
                op.release(); // the completion port now owns it, even when it finished at once
            }
        };
        asio::error_code ec;
        auto token = asio::redirect_error(asio::use_awaitable, ec);
        const std::size_t n = co_await asio::async_initiate<decltype(token), void(asio::error_code, std::size_t)>(
            std::move(start), token);
        if (ec) co_return R::fail(ec.message());
        sent += static_cast<std::int64_t>(n);
        if (n < want) break; // the file ends here
    }
    co_return R::of(sent);
}

} // namespace hostpulse::os
