/*
 * Escapes texts for URL paths and for HTML, undoes percent-encoding and checks UTF-8. The
 * functions keep no state between calls; the two decoders share hexDigitValue, whose -1 makes them
 * reject the input. Decoding yields raw bytes that need not be valid UTF-8, so isValidUTF8 is a
 * separate step for callers that need that.
 */
#include "base/text.hpp"

namespace hostpulse::text {
namespace {
constexpr char kHex[] = "0123456789ABCDEF";

bool staysInPath(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@': return true;
    default: return false;
    }
}
} // namespace

// '%' is not among the bytes that stay, so a path that is already escaped gets escaped again:
// "%20" becomes "%2520".
std::string escapeURLPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7F too.
        auto c = static_cast<unsigned char>(ch);
        if (staysInPath(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string escapeHTML(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Each input character is looked at once, so the '&' of an inserted entity is not escaped
    // again.
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> decodeQueryComponent(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '+') {
            out += ' ';
        } else if (in[i] == '%') {
            // Both digits must lie inside the input: "%4" has size 2 and fails at i = 0, while
            // "%41" passes and yields 'A'.
            if (i + 2 >= in.size()) return std::nullopt;
            const int hi = hexDigitValue(in[i + 1]);
            const int lo = hexDigitValue(in[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // The output is not scanned again, so "%2B" gives a real plus sign and not a space.
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Unlike decodeQueryComponent, this leaves '+' as it is. On failure `out` holds what was decoded
// before the bad sequence. `in` must not view `out`, which is cleared before `in` is read.
bool percentDecode(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.push_back(in[i]);
            continue;
        }
        if (i + 2 >= in.size()) return false;
        int hi = hexDigitValue(in[i + 1]);
        int lo = hexDigitValue(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

bool isValidUTF8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // n counts the continuation bytes after the lead, and cp starts with the payload bits of
        // the lead. C0 and C1 match no range below, as they could only begin overlong forms.
        size_t n;
        unsigned cp;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07u;
        } else return false;
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // For E2 82 AC, cp goes from 0x2 to 0x82 and then to 0x20AC.
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // The lead byte alone does not rule these out: E0 80 80 decodes to 0, ED A0 80 to the
        // surrogate 0xD800 and F4 90 80 80 to 0x110000.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

} // namespace hostpulse::text
