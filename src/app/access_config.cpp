/*
 * Turns the optional access keys of the configuration into checked settings, or into a failure
 * that names the key. readAccessSettings reads and parses the file, then hands the raw options to
 * checkAccessOptions, which stops at the first bad value. Keys that are absent leave the defaults
 * of AccessSettings in place.
 */
#include "app/access_config.hpp"

#include <asio/ip/address.hpp>

#include "app/config.hpp"
#include "os/file_io.hpp"

namespace hostpulse {
namespace {

// An IPv4 literal in its dotted-decimal form, or any IPv6 literal.
bool isAddressLiteral(const std::string& text) {
    // With an error code, make_address reports bad text here instead of throwing.
    asio::error_code ec;
    const auto address = asio::ip::make_address(text, ec);
    if (ec) return false;
    // Some systems' parsers take "127.1" or "0x7f.0.0.1"; only the plain form is meant.
    return !address.is_v4() || address.to_string() == text;
}

} // namespace

Result<AccessSettings> checkAccessOptions(const AccessOptions& options) {
    using R = Result<AccessSettings>;
    AccessSettings settings;
    if (options.ListenAddress) {
        if (!isAddressLiteral(*options.ListenAddress)) {
            return R::fail("listen_address \"" + *options.ListenAddress + "\" is not an IPv4 or IPv6 address");
        }
        settings.listenHost = *options.ListenAddress;
    }
    if (options.AccessTokenSHA256) {
        const auto& digests = *options.AccessTokenSHA256;
        // An empty list would leave tokenDigests empty, which means no token is needed, so it is
        // refused rather than read as open access.
        if (digests.empty()) {
            return R::fail(
                "access_token_sha256 is an empty list; give the digest of at least one token, or leave the key out");
        }
        for (std::size_t i = 0; i < digests.size(); ++i) {
            auto digest = http::access::parseDigestHex(digests[i]);
            if (!digest) {
                return R::fail(
                    "access_token_sha256[" + std::to_string(i) +
                    "] is not a SHA-256 digest (64 hex digits); hostpulse --new-token makes a token and its digest");
            }
            settings.tokenDigests.push_back(*digest);
        }
    }
    if (options.HistoryWriters) {
        auto writers = http::access::parseWriters(*options.HistoryWriters);
        if (!writers) {
            return R::fail("history_writers \"" + *options.HistoryWriters +
                           "\" is not \"any\", \"local\" or \"token\"");
        }
        // Needs the digests gathered above, so this key is checked after them. With no digest
        // listed, no token could ever match and nobody could write.
        if (*writers == http::access::Writers::Token && settings.tokenDigests.empty()) {
            return R::fail("history_writers is \"token\" but access_token_sha256 lists no token");
        }
        settings.historyWriters = *writers;
    }
    return R::of(std::move(settings));
}

Result<AccessSettings> readAccessSettings() {
    HOSTPULSE_TRY_ASSIGN(const std::string text, os::readWholeFile(kConfigPath));
    AccessOptions options;
    HOSTPULSE_TRY(json::read(text, options));
    return checkAccessOptions(options);
}

} // namespace hostpulse
