/*
 * Checks the two steps of reading a query: forEachQueryPair splits the text and hands over names
 * and values still encoded, and decodeQueryComponent undoes plus signs and percent escapes in one
 * component.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"

using hostpulse::text::decodeQueryComponent;
using hostpulse::text::forEachQueryPair;
using hostpulse::text::hexDigitValue;

// A percent sign needs two hex digits, in either case. Without them the whole component is
// nullopt, so "x%" doesn't yield a partial "x".
TEST(Query, ComponentsDecodePlusAndPercent) {
    const struct {
        const char* in;
        std::optional<std::string> out;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"a+b", "a b"},
        {"%2B%2b", "++"},
        {"%e2%82%AC", "\xe2\x82\xac"},
        {"%00", std::string(1, '\0')},
        {"%", std::nullopt},
        {"%4", std::nullopt},
        {"%4g", std::nullopt},
        {"x%", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeQueryComponent(c.in), c.out) << c.in;
    EXPECT_EQ(hexDigitValue('F'), 15);
    EXPECT_EQ(hexDigitValue('g'), -1);
}

// "b" has no value while "a=" has an empty one, and the empty piece between two ampersands is
// still reported, with an empty name.
TEST(Query, PairsInOrderStillEncodedAndWithoutValue) {
    std::vector<std::string> seen;
    forEachQueryPair("a=1&b&&c=%20&a=", [&](std::string_view name, std::optional<std::string_view> value) {
        seen.push_back(std::string(name) + (value ? "=" + std::string(*value) : "(none)"));
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "b(none)", "(none)", "c=%20", "a="}));
}
