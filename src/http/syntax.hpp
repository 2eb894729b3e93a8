#pragma once
// Small character-level rules of HTTP/1.x messages.
#include <string_view>

namespace hostpulse::http {

namespace detail {
// tchar of RFC 7230 by byte value; looked up for every byte of every header name.
inline constexpr auto kTokenChars = [] {
    struct Table {
        bool at[256] = {};
    } t;
    for (int c = 'a'; c <= 'z'; ++c) t.at[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t.at[c] = true;
    for (int c = '0'; c <= '9'; ++c) t.at[c] = true;
    for (char c : std::string_view("!#$%&'*+-.^_`|~")) t.at[static_cast<unsigned char>(c)] = true;
    return t;
}();
} // namespace detail

// tchar of RFC 7230: ALPHA DIGIT and !#$%&'*+-.^_`|~
inline bool isTokenChar(char c) { return detail::kTokenChars.at[static_cast<unsigned char>(c)]; }
bool isToken(std::string_view s);
// A field value may hold visible bytes, obs-text (0x80-0xFF), blank and tab.
bool isValidFieldValue(std::string_view s);
// What a Host value may hold: a host name, an address (also [v6]) and a port.
bool isValidHostValue(std::string_view s);

std::string_view trimBlanks(std::string_view s); // blanks and tabs at both ends
bool equalsIgnoreCase(std::string_view a, std::string_view b);

} // namespace hostpulse::http
