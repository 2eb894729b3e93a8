#include "http/access/writers.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <asio/ip/address.hpp>

#include "http/response.hpp"
#include "os/local_addresses.hpp"

namespace hostpulse::http::access {
namespace {

// The address part of "host:port" or "[v6]:port".
std::optional<asio::ip::address> hostOf(std::string_view remoteAddr) {
    const std::size_t colon = remoteAddr.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = remoteAddr.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    asio::error_code ec;
    auto address = asio::ip::make_address(std::string(host), ec);
    if (ec) return std::nullopt;
    return address;
}

// Equal addresses, an IPv6 zone aside (a peer's zone and an interface's are
// numbered alike on one machine, but need not be reported alike).
bool sameAddress(const asio::ip::address& a, const asio::ip::address& b) {
    if (a.is_v4() && b.is_v4()) return a.to_v4() == b.to_v4();
    if (a.is_v6() && b.is_v6()) return a.to_v6().to_bytes() == b.to_v6().to_bytes();
    return false;
}

} // namespace

std::optional<Writers> parseWriters(std::string_view text) {
    if (text == "any") return Writers::Any;
    if (text == "local") return Writers::Local;
    if (text == "token") return Writers::Token;
    return std::nullopt;
}

bool isLocalClient(std::string_view remoteAddr) {
    const auto peer = hostOf(remoteAddr);
    if (!peer) return false;
    if (peer->is_loopback()) return true;
    // Asked at each write, not kept: an interface's address may change while the service runs.
    const auto own = os::listLocalAddresses();
    if (!own) return false;
    return std::any_of(own.value().begin(), own.value().end(),
                       [&](const asio::ip::address& a) { return sameAddress(a, *peer); });
}

Handler onlyFor(Writers who, Handler write) {
    if (who != Writers::Local) return write;
    return [write = std::move(write)](ResponseWriter& w, Request& r) -> asio::awaitable<void> {
        if (!isLocalClient(r.remoteAddr)) {
            co_await writeErrorReply(w, "403 Forbidden", 403);
            co_return;
        }
        co_await write(w, r);
    };
}

} // namespace hostpulse::http::access
