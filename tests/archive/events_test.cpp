// The alerts' events: queued, written with the flush, read back newest last.
#include "archive/events.hpp"
#include "archive/store_fixture.hpp"

namespace hostpulse::archive {
namespace {

class Events : public testing::StoreTest {};

constexpr double kT0 = 1765900800;

// Each event's time, from kT0.
std::vector<double> timesOf(const std::vector<StoredEvent>& events) {
    std::vector<double> out;
    for (const auto& e : events) out.push_back(e.time - kT0);
    return out;
}

TEST_F(Events, ReadBackBeforeAndAfterTheFlushAndAcrossARestart) {
    open();
    appendEvent(*store, kT0 + 30, "alert", R"({"rule":"cpu","state":"firing"})");
    appendEvent(*store, kT0 + 10, "alert", R"({"rule":"disk"})");
    appendEvent(*store, kT0 + 20, "note", "{}");
    EXPECT_EQ(timesOf(recentEvents(*store, kT0 + 0, kT0 + 100, 10)), (std::vector<double>{10, 20, 30}));
    flush();
    appendEvent(*store, kT0 + 40, "alert", "{}");
    EXPECT_EQ(timesOf(recentEvents(*store, kT0 + 0, kT0 + 100, 10)), (std::vector<double>{10, 20, 30, 40}));
    // The newest within the limit, and only those from `from` to `to`.
    EXPECT_EQ(timesOf(recentEvents(*store, kT0 + 0, kT0 + 100, 2)), (std::vector<double>{30, 40}));
    EXPECT_EQ(timesOf(recentEvents(*store, kT0 + 15, kT0 + 30, 10)), (std::vector<double>{20, 30}));
    flush();
    open();
    const auto all = recentEvents(*store, kT0 + 0, kT0 + 100, 10);
    ASSERT_EQ(all.size(), 4U);
    EXPECT_EQ(all[2].kind, "alert");
    EXPECT_EQ(all[2].body, R"({"rule":"cpu","state":"firing"})");
}

} // namespace
} // namespace hostpulse::archive
