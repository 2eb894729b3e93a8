#pragma once
// Access tokens: a request presents one as "Authorization: Bearer <token>" or
// as the password of HTTP Basic authentication (any user name); the service
// keeps only the tokens' SHA-256 digests and compares digests.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.hpp"
#include "http/routes.hpp"
#include "os/crypto.hpp"

namespace hostpulse::http::access {

using TokenDigest = os::Sha256Digest;

// The challenge of every refused request; "Basic" so a browser asks its user.
inline constexpr const char* kChallenge = "Basic realm=\"hostpulse\"";

// A digest from 64 hex digits, either case; nullopt for anything else.
std::optional<TokenDigest> parseDigestHex(std::string_view hex);

// The digest as 64 lower-case hex digits.
std::string digestHex(const TokenDigest& digest);

// The token a request presents: Bearer's, or Basic's password. nullopt when it
// has no Authorization field, several, an unknown scheme, malformed Basic
// credentials (bad base64, no colon) or an empty token.
std::optional<std::string> presentedToken(const Request& r);

// Whether `digest` equals one of `known`. Takes the same time wherever and
// whether it matches: every byte of every known digest is looked at.
bool digestIsOneOf(const TokenDigest& digest, std::span<const TokenDigest> known);

// Whether the request presents a token whose digest is one of `known`: one
// digest per call.
bool holdsToken(const Request& r, std::span<const TokenDigest> known);

// A route table gate that lets through the holders of a token whose digest is
// one of `known` and answers everyone else 401 with the Basic challenge and
// nothing about why.
Gate tokenGate(std::vector<TokenDigest> known);

// A new random token: 32 random bytes in base64url without padding (43
// characters, safe in a Bearer field and as a Basic password).
Result<std::string> makeToken();

} // namespace hostpulse::http::access
