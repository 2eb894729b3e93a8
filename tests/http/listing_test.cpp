/*
 * Checks the HTML that formatListing() makes from names and directory flags: sorted by bytes, with
 * the name escaped for the URL in the href and for HTML in the text.
 */
#include <gtest/gtest.h>

#include "http/static/listing.hpp"

using namespace hostpulse::staticsite;

namespace {

TEST(Listing, SortedEscapedAndMarked) {
    const std::string got = formatListing({
        {"b c.txt", false},
        {"Zeta", true},
        {"a<&>\"'.html", false},
        {".hidden", false},
        {"\xC3\xA9t\xC3\xA9", false},
        {"sub", true},
        {"100%", false},
        {"a:b", false},
    });
    // Upper case sorts before lower case and non-ASCII bytes last. "a:b" gets "./" in front, or a
    // browser would read "a:" as a URL scheme.
    EXPECT_EQ(got, "<pre>\n"
                   "<a href=\".hidden\">.hidden</a>\n"
                   "<a href=\"100%25\">100%</a>\n"
                   "<a href=\"Zeta/\">Zeta/</a>\n"
                   "<a href=\"./a:b\">a:b</a>\n"
                   "<a href=\"a%3C&%3E%22%27.html\">a&lt;&amp;&gt;&#34;&#39;.html</a>\n"
                   "<a href=\"b%20c.txt\">b c.txt</a>\n"
                   "<a href=\"sub/\">sub/</a>\n"
                   "<a href=\"%C3%A9t%C3%A9\">\xC3\xA9t\xC3\xA9</a>\n"
                   "</pre>\n");
}

TEST(Listing, Empty) { EXPECT_EQ(formatListing({}), "<pre>\n</pre>\n"); }

} // namespace
