/*
 * Runs a whole Monitor over hand-made steps and checks what comes out of it: kept event bodies,
 * listener calls, the JSON answer and the metrics text. startMonitor reads the kept events back
 * and restores the active alerts, so it has to come before the first observeStep when there is a
 * past to take up. Each observeStep then passes level changes to the keeping and the listeners.
 * KeptMonitor holds both outputs in memory, and copying its kept list into a second one plays a
 * restart.
 */
#include "alerts/monitor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/event_json.hpp"

namespace hostpulse::alerts {
namespace {

Rule volumeRule() {
    Rule r;
    r.name = "volume";
    r.series = "volume.used_percent[*]";
    r.warning = 90;
    r.critical = 95;
    r.hysteresis = 2;
    return r;
}

StepSeries stepAt(double time, std::vector<SeriesValue> values) {
    StepSeries s;
    s.time = time;
    s.stepSeconds = 2;
    s.values = std::move(values);
    return s;
}

// A monitor whose kept events live in `kept`, as the store would keep them.
struct KeptMonitor {
    std::vector<std::string> kept;
    std::vector<std::string> told;
    Monitor monitor;

    KeptMonitor() {
        monitor.rules = {volumeRule()};
        // The callbacks hold this, so a KeptMonitor must stay where it was built: a copy or a
        // moved one would still write into the first object.
        monitor.keeping.append = [this](double, const std::string& body) { kept.push_back(body); };
        monitor.keeping.load = [this] { return kept; };
        monitor.listeners.emplace_back(
            [this](const AlertEvent& e, const Rule& rule) { told.push_back(eventLine(e, rule.comparison)); });
    }
};

TEST(AlertMonitor, KeepsTellsAndShowsEachChange) {
    KeptMonitor m;
    startMonitor(m.monitor);
    EXPECT_EQ(alertsAnswer(m.monitor), "{\"active\":[],\"events\":[]}\n");
    std::string metrics;
    appendAlertFamilies(metrics, m.monitor);
    EXPECT_EQ(metrics, ""); // nothing watched yet

    // Only /data at 91 changes level, so one event is kept and told; / at 40 gives none but still
    // appears in the metrics as 0.
    observeStep(m.monitor, stepAt(10, {{"volume.used_percent[/]", 40}, {"volume.used_percent[/data]", 91}}));
    ASSERT_EQ(m.kept.size(), 1U);
    EXPECT_EQ(m.told, std::vector<std::string>{"Alert warning: volume /data (volume.used_percent[/data] 91 >= 90)"});
    EXPECT_EQ(alertsAnswer(m.monitor),
              "{\"active\":[{\"rule\":\"volume\",\"device\":\"/data\",\"series\":\"volume.used_percent[/data]\","
              "\"level\":\"warning\",\"since\":10,\"value\":91}],\"events\":[" +
                  m.kept[0] + "]}\n");
    // The text is appended to, and the whole string can be compared only because the earlier call
    // added nothing.
    appendAlertFamilies(metrics, m.monitor);
    EXPECT_EQ(metrics, "# HELP hostpulse_alert_state Each alert rule's level per device: 0 ok, 1 warning, 2 critical.\n"
                       "# TYPE hostpulse_alert_state gauge\n"
                       "hostpulse_alert_state{rule=\"volume\",device=\"/\"} 0\n"
                       "hostpulse_alert_state{rule=\"volume\",device=\"/data\"} 1\n");
}

TEST(AlertMonitor, AStartPutsBackWhatTheKeptEventsLeftActive) {
    KeptMonitor before;
    startMonitor(before.monitor);
    observeStep(before.monitor, stepAt(10, {{"volume.used_percent[/data]", 96}}));
    observeStep(before.monitor, stepAt(12, {{"volume.used_percent[C:\\]", 91}}));
    observeStep(before.monitor, stepAt(14, {{"volume.used_percent[C:\\]", 50}}));
    ASSERT_EQ(before.kept.size(), 3U);

    // A new process over the same kept events (and one body that is no event).
    KeptMonitor after;
    // Filled before startMonitor, which is where the kept events are loaded.
    after.kept = before.kept;
    after.kept.emplace_back("{\"something\":\"else\"}");
    startMonitor(after.monitor);
    const std::string answer = alertsAnswer(after.monitor);
    // Only /data is still active. No step has been observed yet, so its value of 96 comes from the
    // kept event.
    EXPECT_EQ(answer.substr(0, answer.find(",\"events\"")),
              "{\"active\":[{\"rule\":\"volume\",\"device\":\"/data\",\"series\":\"volume.used_percent[/data]\","
              "\"level\":\"critical\",\"since\":10,\"value\":96}]");
    // The last events are listed again, and still hot is no new change.
    EXPECT_NE(answer.find(before.kept[2]), std::string::npos) << answer;
    observeStep(after.monitor, stepAt(100, {{"volume.used_percent[/data]", 97}}));
    // Listeners hear neither of the restored alert nor of a value that leaves it critical.
    EXPECT_TRUE(after.told.empty());
    observeStep(after.monitor, stepAt(102, {{"volume.used_percent[/data]", 10}}));
    EXPECT_EQ(after.told,
              std::vector<std::string>{"Alert cleared: volume /data (volume.used_percent[/data] 10, was critical)"});
}

TEST(AlertMonitor, TheRecentListIsBounded) {
    Monitor monitor;
    monitor.rules = {volumeRule()};
    // 99 and 10 in turn change the level on each step, so step i gives exactly one event with time
    // i. Of the kRecentEvents + 10 events the oldest ten, times 0 to 9, are dropped, which leaves
    // 10 at the front.
    for (std::size_t i = 0; i < kRecentEvents + 10; ++i) {
        observeStep(monitor, stepAt(static_cast<double>(i), {{"volume.used_percent[/]", i % 2 == 0 ? 99.0 : 10.0}}));
    }
    // The list is read under the monitor's lock, taken only after the last observeStep has
    // returned.
    std::lock_guard guard(monitor.lock);
    ASSERT_EQ(monitor.recent.size(), kRecentEvents);
    EXPECT_EQ(monitor.recent.back().time, static_cast<double>(kRecentEvents + 9));
    EXPECT_EQ(monitor.recent.front().time, 10);
}

} // namespace
} // namespace hostpulse::alerts
