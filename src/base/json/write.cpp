/*
 * Turns strings and doubles into JSON text appended to a caller's buffer. appendString copies
 * unchanged stretches in bulk and interrupts them where the byte table or the UTF-8 check calls
 * for an escape. appendDouble takes the shortest digits from the standard library and places the
 * point or exponent itself; for a value it refuses, unsupportedValue supplies the wording of the
 * error.
 */
#include "base/json/write.hpp"

#include <array>
#include <cmath>

#include "base/json/utf8.hpp"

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
            // A valid sequence does not end the run, so ordinary non-ASCII text is copied in bulk
            // as well.
            p += n;
        }
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    out.push_back('"');
}

bool appendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) return false;
    // The shortest round-trip digits come from to_chars in scientific form
    // ("-d.ddde+XX"); we lay them out ourselves, since its fixed form prints
    // large values with all their exact digits instead of the shortest ones.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative) ++p;
    // The shortest form of a double has at most 17 significant digits, so they fit.
    char digits[20];
    int n = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits[n++] = *p;
    }
    ++p; // 'e'
    const bool negativeExponent = *p++ == '-';
    int exponent = 0;
    // to_chars writes no terminating zero, so r.ptr is what marks the end.
    for (; p < r.ptr; ++p) exponent = exponent * 10 + (*p - '0');
    if (negativeExponent) exponent = -exponent;

    char text[40];
    char* t = text;
    if (negative) *t++ = '-';
    const double magnitude = std::fabs(value);
    // Zero is tested separately because it lies below 1e-6; negative zero keeps its sign and comes
    // out as -0.
    if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
        if (exponent < 0) {
            *t++ = '0';
            *t++ = '.';
            // 1.5e-3 has the digits 15 and exponent -3, so two zeros follow the point: 0.0015.
            for (int k = -1; k > exponent; --k) *t++ = '0';
            for (int k = 0; k < n; ++k) *t++ = digits[k];
        } else {
            // Digits 12345 with exponent 2 give 123 and then .45; the single digit of 1e20 is
            // padded with twenty zeros.
            for (int k = 0; k <= exponent; ++k) *t++ = k < n ? digits[k] : '0';
            if (n > exponent + 1) {
                *t++ = '.';
                for (int k = exponent + 1; k < n; ++k) *t++ = digits[k];
            }
        }
    } else {
        *t++ = digits[0];
        if (n > 1) {
            *t++ = '.';
            for (int k = 1; k < n; ++k) *t++ = digits[k];
        }
        *t++ = 'e';
        *t++ = negativeExponent ? '-' : '+';
        // Printing the exponent as an integer drops the padding zero of the library's form: 1e-07
        // becomes 1e-7.
        t = std::to_chars(t, text + sizeof text, negativeExponent ? -exponent : exponent).ptr;
    }
    out.append(text, t);
    return true;
}

std::string unsupportedValue(double value) {
    // Expects a value that appendDouble refused; a finite one would be named as an infinity.
    const char* name = std::isnan(value) ? "NaN" : value > 0 ? "+Inf" : "-Inf";
    return std::string("json: unsupported value: ") + name;
}

} // namespace hostpulse::json::detail
