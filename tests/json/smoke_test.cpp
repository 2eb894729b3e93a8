/*
 * Reads a small history from JSON and writes it back byte for byte, then sends a map of mixed
 * values through both directions and compares.
 */
#include <gtest/gtest.h>
#include "json/records.hpp"
using namespace testrec;
TEST(Smoke, Works) {
    HistoricalData h;
    // The stray x after the closing brace must not fail the read.
    ASSERT_TRUE(json::read(R"({"historical_data":[{"timestamp":"a","cpu_history":1.5,"memory_history":2}]} x)", h));
    auto w = json::write(h);
    ASSERT_TRUE(w);
    EXPECT_EQ(w.value, "{\"historical_data\":[{\"timestamp\":\"a\",\"cpu_history\":1.5,\"memory_history\":2}]}\n");
    GPUInfo g{{"gpu0", GPURecord{{"name", "x"}}}, {"amd", std::string("line")}};
    // The map sorts its keys, so amd comes out first.
    EXPECT_EQ(json::write(g).value, "{\"amd\":\"line\",\"gpu0\":{\"name\":\"x\"}}\n");
    GPUInfo g2;
    ASSERT_TRUE(json::read(json::write(g).value, g2));
    EXPECT_EQ(g, g2);
}
