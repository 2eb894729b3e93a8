/*
 * Turns a slash-separated request name into a file path by splitting it into elements, checking
 * each one and appending it to the root. One refused element refuses the whole name. The
 * device-name test applies whatever the separator is. An element ".." passes unchanged, so the
 * name must be cleaned beforehand.
 */
#include "http/static/path_mapping.hpp"

#include <array>

#include "base/text.hpp"

namespace hostpulse::staticsite {
namespace {

// `upperB` must already be in upper case: only `a` is folded, and only its ASCII letters.
bool equalsIgnoringCase(std::string_view a, std::string_view upperB) {
    if (a.size() != upperB.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upperB[i]) return false;
    }
    return true;
}

bool isBareDeviceName(std::string_view s) {
    static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view n : kNames) {
        if (equalsIgnoringCase(s, n)) return true;
    }
    // COM and LPT take a digit 1-9, or a superscript one, two or three (UTF-8).
    if (s.size() < 4) return false;
    const std::string_view stem = s.substr(0, 3);
    if (!equalsIgnoringCase(stem, "COM") && !equalsIgnoringCase(stem, "LPT")) return false;
    const std::string_view tail = s.substr(3);
    if (tail.size() == 1) return tail[0] >= '1' && tail[0] <= '9';
    // The tail is compared whole, so "COM10", whose tail is "10", is no device.
    return tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

} // namespace

bool isDeviceName(std::string_view element) {
    if (isBareDeviceName(element)) return true;
    // Windows resolves "nul.txt", "con:" and "con " to the device as well.
    std::string_view stem = element.substr(0, element.find_first_of(".:"));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    // "con .txt" is cut to "con " and trimmed to "con"; ".txt" leaves an empty stem, which matches
    // nothing.
    return isBareDeviceName(stem);
}

std::optional<std::string> mapPath(std::string_view root, std::string_view name, char separator) {
    if (!text::isValidUTF8(name)) return std::nullopt;
    std::string path(root);
    std::size_t pos = 0;
    while (pos <= name.size()) {
        std::size_t slash = name.find('/', pos);
        if (slash == std::string_view::npos) slash = name.size();
        const std::string_view element = name.substr(pos, slash - pos);
        pos = slash + 1;
        // Leading, doubled and trailing slashes give empty elements; with those skipped, "/" maps
        // to the root itself.
        if (element.empty()) continue;
        // The explicit length keeps the NUL in the set; a view made from the bare literal would
        // end before it.
        if (element.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return std::nullopt;
        if (isDeviceName(element)) return std::nullopt;
        path += separator;
        path += element;
    }
    return path;
}

} // namespace hostpulse::staticsite
