// The store's keys of json/config.json.
#include <gtest/gtest.h>

#include "app/archive_wiring.hpp"

namespace hostpulse {
namespace {

// The result has two layers: it fails for a bad configuration, and it succeeds without settings
// when the store is turned off. That is why both are asserted before the settings are read.
TEST(StoreConfig, DefaultsAndEveryKey) {
    const auto defaults = storeSettingsFrom("{}");
    ASSERT_TRUE(defaults) << defaults.message();
    ASSERT_TRUE(defaults.value());
    const archive::StoreSettings& d = *defaults.value();
    EXPECT_EQ(d.path, "readings.db");
    EXPECT_EQ(d.maxBytes, 256 * archive::kMiB);
    // The order is step, minute, hour, then processes, the same as in partMaxBytes.
    EXPECT_EQ(d.keepSeconds, (std::array<std::int64_t, 4>{14 * 86400, 90 * 86400, 730 * 86400, 90 * 86400}));
    // Without keys of their own the parts have no limit, and just the total applies.
    for (const auto& limit : d.partMaxBytes) EXPECT_FALSE(limit);
    EXPECT_EQ(d.flushSeconds, 30);

    // Each number differs from the others, so a key that lands in the wrong field shows up.
    const auto set = storeSettingsFrom(R"({"store_path": "data/r.db", "store_max_mib": 64, "store_step_days": 2,
        "store_minute_days": 3, "store_hour_days": 4, "store_process_days": 5, "store_step_max_mib": 6,
        "store_minute_max_mib": 7, "store_hour_max_mib": 8, "store_process_max_mib": 9, "store_flush_seconds": 10})");
    ASSERT_TRUE(set) << set.message();
    const archive::StoreSettings& s = *set.value();
    EXPECT_EQ(s.path, "data/r.db");
    EXPECT_EQ(s.maxBytes, 64 * archive::kMiB);
    EXPECT_EQ(s.keepSeconds, (std::array<std::int64_t, 4>{2 * 86400, 3 * 86400, 4 * 86400, 5 * 86400}));
    EXPECT_EQ(s.partMaxBytes[0], 6 * archive::kMiB);
    EXPECT_EQ(s.partMaxBytes[3], 9 * archive::kMiB);
    EXPECT_EQ(s.flushSeconds, 10);

    // Turning the store off is not an error: the call succeeds and holds no settings.
    const auto off = storeSettingsFrom(R"({"store": false})");
    ASSERT_TRUE(off);
    EXPECT_FALSE(off.value());
}

TEST(StoreConfig, ABadValueNamesItsKey) {
    // Each text sets a single key, so the message can only be about that one. The 0 and the 61 lie
    // one step outside their ranges, and the message repeats the value as it was given.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"store_max_mib": 0})", "store_max_mib is 0, not a number of MiB from 1 to 1048576"},
        {R"({"store_step_days": -1})", "store_step_days is -1, not a number of days from 1 to 36525"},
        {R"({"store_hour_days": 40000})", "store_hour_days is 40000, not a number of days from 1 to 36525"},
        {R"({"store_process_max_mib": 0})", "store_process_max_mib is 0, not a number of MiB from 1 to 1048576"},
        {R"({"store_flush_seconds": 61})", "store_flush_seconds is 61, not a number of seconds from 1 to 60"},
        {R"({"store_path": ""})", "store_path is empty, not the path of a file"},
    };
    for (const auto& [text, message] : cases) {
        const auto r = storeSettingsFrom(text);
        // The message exists only on failure, so an accepted value ends the test here.
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.message(), message);
    }
    // The wrong kind is the JSON reader's message, which names the key too.
    const auto kind = storeSettingsFrom(R"({"store": "yes"})");
    ASSERT_FALSE(kind);
    EXPECT_NE(kind.message().find("store"), std::string::npos) << kind.message();
}

} // namespace
} // namespace hostpulse
