#include "common/json/write.hpp"

#include <array>
#include <cmath>
#include <cstring>

#include "common/json/utf8.hpp"

namespace hostpulse::json::detail {

namespace {

// 0: written as it is; 1: ASCII that needs an escape; 2: non-ASCII, checked as UTF-8.
constexpr std::array<unsigned char, 256> kStringByte = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 1;
    for (char c : {'"', '\\', '<', '>', '&'}) t[static_cast<unsigned char>(c)] = 1;
    for (int c = 0x80; c < 0x100; ++c) t[static_cast<std::size_t>(c)] = 2;
    return t;
}();

void appendEscape(std::string& out, unsigned char c) {
    switch (c) {
    case '"': out.append("\\\""); return;
    case '\\': out.append("\\\\"); return;
    case '\b': out.append("\\b"); return;
    case '\f': out.append("\\f"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    default: {
        static constexpr char hex[] = "0123456789abcdef";
        const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        out.append(u, sizeof u);
    }
    }
}

} // namespace

void appendString(std::string& out, std::string_view text) {
    out.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    const auto* run = p; // start of the bytes not yet appended
    while (p < end) {
        const unsigned char kind = kStringByte[*p];
        if (kind == 0) {
            ++p;
            continue;
        }
        if (kind == 1) {
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            appendEscape(out, *p);
            run = ++p;
            continue;
        }
        const std::size_t n = utf8SequenceLength(p, end);
        if (n == 3 && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
            // U+2028 and U+2029 end lines in script; escaped so the text can be embedded.
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            out.append(p[2] == 0xA8 ? "\\u2028" : "\\u2029");
            run = p += 3;
        } else if (n == 0) {
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            out.append("\\ufffd");
            run = ++p;
        } else {
            p += n;
        }
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    out.push_back('"');
}

bool appendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) return false;
    // Shortest round-trip digits, laid out positionally or with an exponent
    // by magnitude, independently of which layout is shorter.
    char buf[40];
    const double magnitude = std::fabs(value);
    if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
        const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
        out.append(buf, r.ptr);
        return true;
    }
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    // to_chars gives at least two exponent digits ("1.5e-07"); we want none leading.
    char* e = static_cast<char*>(std::memchr(buf, 'e', static_cast<std::size_t>(r.ptr - buf)));
    char* digits = e + 2;
    char* firstKept = digits;
    while (firstKept + 1 < r.ptr && *firstKept == '0') ++firstKept;
    out.append(buf, digits);
    out.append(firstKept, r.ptr);
    return true;
}

std::string unsupportedValue(double value) {
    const char* name = std::isnan(value) ? "NaN" : value > 0 ? "+Inf" : "-Inf";
    return std::string("json: unsupported value: ") + name;
}

} // namespace hostpulse::json::detail
