// The routes' parameters and the CSV and JSON forms of their answers.
#include <gtest/gtest.h>

#include "archive/answers.hpp"
#include "archive/route_query.hpp"

namespace hostpulse::archive {
namespace {

// Handed to the parsers as the present, so the defaults can be checked to the second without a
// real clock.
constexpr std::int64_t kNow = 1765900800;

TEST(RangeParameters, DefaultsAndRepeatedSeries) {
    // The %5B and %5D must come back as brackets, and the repeated key must add to the list in
    // order instead of replacing the first name. With no from or to, the range is the hour that
    // ends at kNow.
    const auto p = parseRangeQuery("series=cpu&series=network.receive_bytes_per_second%5Beth0%5D&format=csv", kNow);
    ASSERT_TRUE(p) << p.message();
    EXPECT_EQ(p.value().to, kNow);
    EXPECT_EQ(p.value().from, kNow - 3600);
    EXPECT_EQ(p.value().points, 1000U);
    EXPECT_EQ(p.value().series, (std::vector<std::string>{"cpu", "network.receive_bytes_per_second[eth0]"}));
    EXPECT_EQ(p.value().format, AnswerFormat::Csv);

    // A fraction of a second is cut off, not rounded: 100.9 gives 100. 10000 is the most points a
    // query may ask for, and 10001 is refused below.
    const auto q = parseRangeQuery("from=100.9&to=200&points=10000", kNow);
    ASSERT_TRUE(q) << q.message();
    EXPECT_EQ(q.value().from, 100);
    EXPECT_EQ(q.value().to, 200);
    EXPECT_EQ(q.value().points, 10000U);
}

TEST(RangeParameters, BadOnesAreToldInOneLine) {
    // Several cases sit just past a bound: 0 and 10001 points, and a span of 3162240001 s, where
    // 100 years of 366 days are 3162240000 s. The nan has a case of its own because it compares
    // false with both ends of a range, so a check for too low or too high alone would let it
    // through.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"from=abc", "from must be a time in Unix seconds, from 0 to 253402300799"},
        {"to=12x", "to must be a time in Unix seconds, from 0 to 253402300799"},
        {"from=-5", "from must be a time in Unix seconds, from 0 to 253402300799"},
        {"from=nan", "from must be a time in Unix seconds, from 0 to 253402300799"},
        {"from=", "from must be a time in Unix seconds, from 0 to 253402300799"},
        {"from=200&to=100", "to must not be before from"},
        {"points=0", "points must be a whole number from 1 to 10000"},
        {"points=10001", "points must be a whole number from 1 to 10000"},
        {"points=1.5", "points must be a whole number from 1 to 10000"},
        {"from=0&to=3162240001", "the span from from to to is at most 100 years"},
        {"series=", "series must name a series or a group"},
        {"format=xml", "format must be json or csv"},
        {"from=%zz", "the query has a bad %-escape"},
    };
    for (const auto& [query, message] : cases) {
        const auto p = parseRangeQuery(query, kNow);
        // Stops the test here if a query is accepted, since the message is read next.
        ASSERT_FALSE(p) << query;
        EXPECT_EQ(p.message(), message) << query;
        EXPECT_EQ(p.message().find('\n'), std::string::npos);
    }
}

TEST(ProcessParameters, TheLastMinuteByDefaultAndADayAtMost) {
    const auto p = parseProcessQuery("", kNow);
    ASSERT_TRUE(p);
    EXPECT_EQ(p.value().from, kNow - 60);
    EXPECT_EQ(p.value().to, kNow);
    // Exactly 86400 s, the whole day, is still accepted; one second more is refused.
    EXPECT_TRUE(parseProcessQuery("from=0&to=86400", kNow));
    const auto wide = parseProcessQuery("from=0&to=86401", kNow);
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.message(), "the span from from to to is at most 24 hours");
    EXPECT_FALSE(parseProcessQuery("to=x", kNow));
}

// Builds an answer with three buckets of 60 s on a grid of whole minutes. The first starts at 60,
// before from, because 100 lies in 60 to 119; the last covers 180 to 239 and so holds 219. The min
// and max columns are filled even when aggregated is false, which lets the tests show that the
// writers go by the flag and leave them out.
RangeAnswer twoBuckets(bool aggregated) {
    RangeAnswer a;
    a.from = 100;
    a.to = 219;
    a.tier = aggregated ? kMinuteTier : kStepTier;
    a.bucketSeconds = 60;
    a.aggregated = aggregated;
    a.times = {60, 120, 180};
    // A missing value and a real 0 stand in the same column, so that the two can't be mixed up.
    // The comma in the second name makes the CSV header need quotes.
    a.series = {
        {"cpu.busy_percent", 0.01, {12.5, std::nullopt, 0}, {10, std::nullopt, 0}, {15.25, std::nullopt, 0}},
        {"temperature.celsius[a,b]", 0.1, {40.1, 41, std::nullopt}, {40, 41, std::nullopt}, {40.2, 41, std::nullopt}}};
    return a;
}

TEST(RangeAnswers, JsonAndCsv) {
    // A missing value is written as null, so each list stays as long as the list of times.
    EXPECT_EQ(rangeJson(twoBuckets(false)),
              "{\"from\":100,\"to\":219,\"tier\":\"step\",\"step_seconds\":60,\"time\":[60,120,180],"
              "\"series\":{\"cpu.busy_percent\":[12.5,null,0],\"temperature.celsius[a,b]\":[40.1,41,null]}}\n");
    EXPECT_EQ(rangeJson(twoBuckets(true)),
              "{\"from\":100,\"to\":219,\"tier\":\"minute\",\"step_seconds\":60,\"time\":[60,120,180],"
              "\"series\":{\"cpu.busy_percent\":[12.5,null,0],\"temperature.celsius[a,b]\":[40.1,41,null]},"
              "\"min\":{\"cpu.busy_percent\":[10,null,0],\"temperature.celsius[a,b]\":[40,41,null]},"
              "\"max\":{\"cpu.busy_percent\":[15.25,null,0],\"temperature.celsius[a,b]\":[40.2,41,null]}}\n");
    // A missing value is an empty cell, while 0 is written as 0. Thus the row of 120 has nothing
    // between its two commas, and the row of 180 ends in one.
    EXPECT_EQ(rangeCsv(twoBuckets(false)), "time,cpu.busy_percent,\"temperature.celsius[a,b]\"\r\n"
                                           "60,12.5,40.1\r\n"
                                           "120,,41\r\n"
                                           "180,0,\r\n");
    // The quotes go round the whole heading, with the added min or max inside them.
    EXPECT_EQ(rangeCsv(twoBuckets(true)),
              "time,cpu.busy_percent,cpu.busy_percent min,cpu.busy_percent max,\"temperature.celsius[a,b]\","
              "\"temperature.celsius[a,b] min\",\"temperature.celsius[a,b] max\"\r\n"
              "60,12.5,10,15.25,40.1,40,40.2\r\n"
              "120,,,,41,41,41\r\n"
              "180,0,0,0,,,\r\n");
}

TEST(ProcessAnswers, JsonAndCsv) {
    // Pid 7 is in both lists and pid 9 only in the one by memory, so the lists differ in length.
    // The quote in the name is escaped with a backslash in JSON and doubled in CSV.
    const std::vector<ProcessMinute> minutes{
        {60, {{7, "a\"b", 12.5, 1024}}, {{7, "a\"b", 12.5, 1024}, {9, "x", 0, 2048}}}};
    EXPECT_EQ(processesJson(minutes),
              "{\"minutes\":[{\"time\":60,\"by_cpu\":[{\"pid\":7,\"name\":\"a\\\"b\",\"cpu_percent\":12.5,"
              "\"memory_bytes\":1024}],\"by_memory\":[{\"pid\":7,\"name\":\"a\\\"b\",\"cpu_percent\":12.5,"
              "\"memory_bytes\":1024},{\"pid\":9,\"name\":\"x\",\"cpu_percent\":0,\"memory_bytes\":2048}]}]}\n");
    // Both lists share one table: the list column tells them apart, and the rank starts again from
    // 1 in each.
    EXPECT_EQ(processesCsv(minutes), "time,list,rank,pid,name,cpu_percent,memory_bytes\r\n"
                                     "60,cpu,1,7,\"a\"\"b\",12.5,1024\r\n"
                                     "60,memory,1,7,\"a\"\"b\",12.5,1024\r\n"
                                     "60,memory,2,9,x,0,2048\r\n");
}

} // namespace
} // namespace hostpulse::archive
