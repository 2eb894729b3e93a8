#pragma once
// Escaping of texts for URLs and HTML, shared by the redirects and the listings,
// and the reading of a URL's query.
#include <optional>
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

// The value of a hexadecimal digit (either case), or -1 for any other character.
int hexDigitValue(char c);

// Decodes one name or value of a query: "+" is a space, %XX a byte; nullopt on a
// "%" not followed by two hexadecimal digits.
std::optional<std::string> decodeQueryComponent(std::string_view in);

// Calls f(name, value) for each "&"-separated pair of a raw query, in order, still
// encoded; value is nullopt for a pair without "=".
template <class F>
void forEachQueryPair(std::string_view rawQuery, F&& f) {
    while (!rawQuery.empty()) {
        const std::size_t end = rawQuery.find('&');
        const std::string_view pair = rawQuery.substr(0, end);
        rawQuery = end == std::string_view::npos ? std::string_view{} : rawQuery.substr(end + 1);
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) f(pair, std::optional<std::string_view>{});
        else f(pair.substr(0, eq), std::optional<std::string_view>{pair.substr(eq + 1)});
    }
}

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, <= U+10FFFF).
bool isValidUTF8(std::string_view s);

} // namespace hostpulse::text
