/*
 * Checks how Headers stores fields: names in canonical form and sorted by bytes, with a name's
 * values in the order they arrived. One test builds the list with set(), add() and remove(), the
 * other has the parser build it from a long request head, and both must end in the same order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "http/headers.hpp"
#include "http/parser.hpp"

using namespace hostpulse::http;

namespace {

// The fields as "Name: value" lines, in their order.
std::vector<std::string> lines(const Headers& h) {
    std::vector<std::string> out;
    for (const auto& [name, value] : h.fields) out.push_back(name + ": " + value);
    return out;
}

} // namespace

// Calls may spell a name in any case; "x-b" and "X-b" both land under "X-B", so lookups and
// removal find them together.
TEST(Headers, NamesInByteOrderValuesInTheOrderAdded) {
    Headers h;
    h.set("x-b", "1");
    h.add("Accept", "first");
    h.set("content-type", "text/plain");
    h.add("ACCEPT", "second");
    h.add("X-b", "2");
    h.set("Content-Type", "text/html"); // replaces the one value
    EXPECT_EQ(lines(h), (std::vector<std::string>{"Accept: first", "Accept: second", "Content-Type: text/html",
                                                  "X-B: 1", "X-B: 2"}));
    EXPECT_EQ(h.get("accept"), "first");
    EXPECT_EQ(h.values("Accept").size(), 2u);

    h.set("Accept", "only"); // every earlier value goes
    h.remove("x-b");
    EXPECT_EQ(lines(h), (std::vector<std::string>{"Accept: only", "Content-Type: text/html"}));
    EXPECT_FALSE(h.has("X-B"));
    // get() answers an absent name with an empty string, so has() is what tells absent from empty.
    EXPECT_EQ(h.get("X-B"), "");
    EXPECT_TRUE(h.values("Missing").empty());
}

TEST(Headers, ARequestHeadKeepsEachNamesValuesInWireOrder) {
    // Many fields, names out of order and repeated: sorted by name once, each
    // name's values as they came.
    std::string head = "GET / HTTP/1.1\r\nZ: 1\r\nhost: a\r\naccept: x\r\nz: 2\r\n";
    for (int i = 0; i < 500; ++i) head += "X-Field-" + std::to_string(i % 7) + ": " + std::to_string(i) + "\r\n";
    head += "Z: 3\r\nAccept: y\r\n\r\n";
    ParsedHead p = parseRequestHead(head);
    ASSERT_EQ(p.error, HeadError::None);
    const Headers& h = p.request.header;
    const auto z = h.values("Z");
    ASSERT_EQ(z.size(), 3u);
    // The third Z arrived after the 500 numbered fields; a sort that wasn't stable could put the
    // values in another order.
    EXPECT_EQ(z[0].value + z[1].value + z[2].value, "123");
    EXPECT_EQ(h.values("Accept").size(), 2u);
    EXPECT_EQ(h.values("Accept")[1].value, "y");
    const auto sixes = h.values("X-Field-6");
    ASSERT_EQ(sixes.size(), 71u); // 6, 13, ..., 496
    EXPECT_EQ(sixes.front().value, "6");
    EXPECT_EQ(sixes.back().value, "496");
    EXPECT_TRUE(std::is_sorted(h.fields.begin(), h.fields.end(),
                               [](const HeaderField& a, const HeaderField& b) { return a.name < b.name; }));
}
