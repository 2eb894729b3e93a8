#pragma once
// Small character-level rules of HTTP/1.x messages.
#include <string_view>

namespace hostpulse::http {

// tchar of RFC 7230: ALPHA DIGIT and !#$%&'*+-.^_`|~
bool isTokenChar(char c);
bool isToken(std::string_view s);
// A field value may hold visible bytes, obs-text (0x80-0xFF), blank and tab.
bool isValidFieldValue(std::string_view s);
// What a Host value may hold: a host name, an address (also [v6]) and a port.
bool isValidHostValue(std::string_view s);

std::string_view trimBlanks(std::string_view s); // blanks and tabs at both ends
bool equalsIgnoreCase(std::string_view a, std::string_view b);

} // namespace hostpulse::http
