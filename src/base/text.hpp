#pragma once
// Escaping of texts for URLs and HTML, shared by the redirects and the listings.
#include <string>
#include <string_view>

namespace hostpulse::text {

// Percent-escapes a URL path: letters, digits and - . _ ~ $ & + , / : ; = @ stay;
// every other byte becomes "%" and two upper-case hexadecimal digits.
std::string escapeURLPath(std::string_view path);

// Replaces & < > " ' with &amp; &lt; &gt; &#34; &#39;.
std::string escapeHTML(std::string_view s);

// Decodes %XX sequences; fails on a "%" not followed by two hexadecimal digits.
bool percentDecode(std::string_view in, std::string& out);

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, <= U+10FFFF).
bool isValidUTF8(std::string_view s);

} // namespace hostpulse::text
