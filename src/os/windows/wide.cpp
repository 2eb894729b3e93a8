/*
 * Converts text between UTF-8 and UTF-16 and turns error codes into messages. Both conversions
 * call the API twice, first for the length and then to fill a string of exactly that size;
 * systemMessage passes the system's UTF-16 text through narrow.
 */
#include "os/windows/wide.hpp"

#include <windows.h>

namespace hostpulse::os::windows {

std::wstring widen(std::string_view utf8) {
    // The API rejects a length of 0, so empty text must not reach it.
    if (utf8.empty()) return {};
    const int length = static_cast<int>(utf8.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), units);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int length = static_cast<int>(utf16.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::string systemMessage(unsigned long code) {
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast; inserts stay
    // unexpanded because no arguments are passed.
    const DWORD units = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                           FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (units == 0 || text == nullptr) return "winapi error #" + std::to_string(code);
    std::wstring_view view(text, units);
    while (!view.empty() && (view.back() == L'\n' || view.back() == L'\r' || view.back() == L' '))
        view.remove_suffix(1);
    // The view points into text, so this copy must come before LocalFree.
    std::string out = narrow(view);
    LocalFree(text);
    return out;
}

} // namespace hostpulse::os::windows
