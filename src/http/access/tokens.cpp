/*
 * Decides whether a request carries a known access token, and makes new tokens. presentedToken
 * takes the token out of the Authorization field, holdsToken hashes it, and digestIsOneOf compares
 * that digest with the known ones; tokenGate wraps the check as a coroutine that lets the request
 * pass or answers 401. Known tokens are handled only as digests, which parseDigestHex and
 * digestHex convert from and to text.
 */
#include "http/access/tokens.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "base/text.hpp"
#include "http/response.hpp"
#include "http/syntax.hpp"

namespace hostpulse::http::access {
namespace {

// The 6-bit value of a base64 character, such as 0 for 'A', 26 for 'a' and 52 for '0'. '=' gives
// -1 like any other foreign character, which is how decodeBase64 refuses padding in the middle of
// the text.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard base64 with its padding, as Basic credentials are sent; nullopt for
// any other byte, a length that is not a multiple of 4, or stray padding.
std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two '=' count as padding; a third stays among the digits and is refused there.
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const std::string_view digits = text.substr(0, text.size() - padding);
    std::string out;
    out.reserve(digits.size() * 3 / 4);
    // `bits` collects 6 bits per digit and the low `held` bits are still to be written. "TWE=" has
    // digits 19, 22, 4: after two, 12 bits are held and the top 8 give 77 ('M'); the third makes
    // 10, giving 97 ('a') and leaving 2 zero bits. Bits already written stay above `held` and are
    // masked off or shifted out.
    std::uint32_t bits = 0;
    int held = 0;
    for (char c : digits) {
        const int v = base64Value(c);
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<char>((bits >> held) & 0xFF));
        }
    }
    // The bits left over must be zero, or the text was not made by an encoder.
    if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;
    return out;
}

// "scheme SP credentials": the scheme (compared without regard to case) and
// the credentials with the blanks around them removed.
std::optional<std::string_view> credentialsFor(std::string_view field, std::string_view scheme) {
    // The length test comes first: it keeps the index of the blank after the scheme in range.
    if (field.size() <= scheme.size() || !equalsIgnoreCase(field.substr(0, scheme.size()), scheme) ||
        field[scheme.size()] != ' ') {
        return std::nullopt;
    }
    std::string_view rest = field.substr(scheme.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    return rest;
}

} // namespace

std::optional<TokenDigest> parseDigestHex(std::string_view hex) {
    TokenDigest digest{};
    // The exact length makes both indexes below valid for each byte, so the loop needs no bounds
    // check.
    if (hex.size() != digest.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = text::hexDigitValue(hex[2 * i]);
        const int low = text::hexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return digest;
}

std::string digestHex(const TokenDigest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (std::uint8_t b : digest) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::optional<std::string> presentedToken(const Request& r) {
    const auto fields = r.header.values("Authorization");
    // Several fields are refused like none, so there is never a choice between conflicting
    // credentials.
    if (fields.size() != 1) return std::nullopt;
    const std::string& field = fields.front().value;
    std::optional<std::string> token;
    if (auto bearer = credentialsFor(field, "Bearer")) {
        token = std::string(*bearer);
    } else if (auto basic = credentialsFor(field, "Basic")) {
        auto decoded = decodeBase64(*basic);
        if (!decoded) return std::nullopt;
        const std::size_t colon = decoded->find(':');
        if (colon == std::string::npos) return std::nullopt;
        // Split at the first colon: a Basic user name cannot contain one but a password may, so
        // "user:a:b" presents "a:b".
        token = decoded->substr(colon + 1);
    }
    if (!token || token->empty()) return std::nullopt;
    return token;
}

bool digestIsOneOf(const TokenDigest& digest, std::span<const TokenDigest> known) {
    // No early exit: the time taken says nothing about which byte differed or
    // which digest matched.
    unsigned matched = 0;
    // `difference` gathers the XOR of all byte pairs and stays within 0 to 255. For 0, subtracting
    // 1 wraps to 0xFFFFFFFF, whose bit 8 is set; for 1 to 255 the result is at most 254, and the
    // shift leaves 0. This relies on unsigned arithmetic.
    for (const TokenDigest& candidate : known) {
        unsigned difference = 0;
        for (std::size_t i = 0; i < digest.size(); ++i) difference |= static_cast<unsigned>(digest[i] ^ candidate[i]);
        // 1 when difference is 0, else 0, without a branch.
        matched |= ((difference - 1u) >> 8) & 1u;
    }
    return matched != 0;
}

bool holdsToken(const Request& r, std::span<const TokenDigest> known) {
    const auto token = presentedToken(r);
    if (!token) return false;
    const auto digest = os::sha256(*token);
    // A digest that could not be computed counts as no match, so the request is refused.
    return digest && digestIsOneOf(digest.value(), known);
}

Gate tokenGate(std::vector<TokenDigest> known) {
    // The digests live in the lambda object, not in the coroutine frame, so the gate must outlive
    // each coroutine it starts.
    return [known = std::move(known)](ResponseWriter& w, const Request& r) -> asio::awaitable<bool> {
        if (holdsToken(r, known)) co_return true;
        w.header().set("WWW-Authenticate", kChallenge);
        co_await writeErrorReply(w, "401 Unauthorized", 401);
        co_return false;
    };
}

Result<std::string> makeToken() {
    std::array<std::uint8_t, 32> bytes{};
    HOSTPULSE_TRY(os::fillRandom(bytes));
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string token;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::uint8_t b : bytes) {
        // At most 12 bits are pending here, 4 left over plus 8 new, so 32 bits are ample and older
        // bits may fall off the top.
        bits = (bits << 8) | b;
        held += 8;
        while (held >= 6) {
            held -= 6;
            token.push_back(kAlphabet[(bits >> held) & 0x3F]);
        }
    }
    // 256 bits make 42 groups of six and leave 4 bits; shifted left by 2, these form the 43rd
    // character.
    if (held > 0) token.push_back(kAlphabet[(bits << (6 - held)) & 0x3F]);
    return Result<std::string>::of(token);
}

} // namespace hostpulse::http::access
