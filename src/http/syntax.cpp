/*
 * Checks and compares the text of HTTP messages byte by byte, by fixed ASCII rules that no locale
 * changes. The functions share no state and allocate nothing; trimming returns a view into the
 * caller's text, which must outlive it.
 */
#include "http/syntax.hpp"

namespace hostpulse::http {

bool isToken(std::string_view s) {
    // The loop finds nothing to refuse in an empty name, so it has to be refused here.
    if (s.empty()) return false;
    for (char c : s) {
        if (!isTokenChar(c)) return false;
    }
    return true;
}

bool isValidFieldValue(std::string_view s) {
    for (char ch : s) {
        // Where char is signed, bytes from 0x80 up are negative and would fail the 0x20 test
        // below; the cast keeps obs-text valid.
        auto c = static_cast<unsigned char>(ch);
        if (c == '\t') continue;
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

bool isValidHostValue(std::string_view s) {
    // RFC 3986 authority characters: unreserved, pct-encoded, sub-delims, ":", "@", "[", "]".
    for (char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
        switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case '%':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case ':':
        case '@':
        case '[':
        case ']': continue;
        default: return false;
        }
    }
    return true;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Folds ASCII letters alone; other bytes must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

} // namespace hostpulse::http
