/*
 * On Windows, checks the conversion between UTF-8 and UTF-16 in both directions and the text of
 * system error codes; elsewhere one skipped test stands in.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "os/windows/wide.hpp"

using namespace hostpulse::os::windows;

TEST(Wide, ConvertsBetweenUTF8AndUTF16) {
    // The last case passes a length of 3, since a string built from the bare literal would end at
    // the null.
    struct Case {
        std::string utf8;
        std::wstring utf16;
    } cases[] = {
        {"", L""},
        {"host-01", L"host-01"},
        {"K\xc3\xb6ln \xe2\x82\xac", L"K\u00f6ln \u20ac"},
        {"\xf0\x9f\x96\xa5", L"\U0001F5A5"}, // a surrogate pair
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(widen(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(narrow(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(Wide, BrokenTextBecomesReplacementCharacters) {
    EXPECT_EQ(narrow(std::wstring(1, wchar_t(0xD800))), "\xef\xbf\xbd");
    EXPECT_EQ(widen("a\xff"), L"a\uFFFD");
}

TEST(Wide, SystemMessageHasNoLineBreak) {
    const std::string text = systemMessage(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    // A code without system text still yields a message, recognised by its prefix.
    EXPECT_EQ(systemMessage(0xDEADBEEF).rfind("winapi error #", 0), 0u);
}
#else
TEST(Wide, ConvertsBetweenUTF8AndUTF16) { GTEST_SKIP() << "UTF-16 conversion belongs to the Windows build"; }
#endif
