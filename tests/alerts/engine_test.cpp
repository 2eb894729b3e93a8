/*
 * Feeds hand-made steps to evaluate and checks the alert events it answers, then covers the log
 * and JSON forms of an event and the rebuilding of state by restore. Time is just the number in
 * each step, so minutes of alert behaviour run at once. What lasts between steps is held in the
 * AlertState passed in, so one sequence must use one state, in time order. The transition table
 * goes through run, which reduces events to short texts; the later tests call evaluate directly
 * because they need several devices, whole events or a restored state.
 */
#include "alerts/engine.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "alerts/event_json.hpp"

namespace hostpulse::alerts {
namespace {

// An empty threshold means the rule has no such level. Tests that need devices overwrite the name
// and the series afterwards.
Rule testRule(std::optional<double> warning, double warningFor, std::optional<double> critical, double criticalFor,
              double hysteresis, Comparison comparison = Comparison::AtLeast) {
    Rule r;
    r.name = "cpu";
    r.series = "cpu.busy_percent";
    r.comparison = comparison;
    r.warning = warning;
    r.critical = critical;
    r.warningForSeconds = warningFor;
    r.criticalForSeconds = criticalFor;
    r.hysteresis = hysteresis;
    return r;
}

StepSeries stepAt(double time, std::vector<SeriesValue> values) {
    StepSeries s;
    s.time = time;
    // Fits the 10 s between the steps of run; tests that jump further in time keep it too.
    s.stepSeconds = 10;
    s.values = std::move(values);
    return s;
}

// "t device from>to" for each event, the device left out for a whole-machine series.
std::string describe(const AlertEvent& e) {
    // The cast drops fractions of a second, so the expected texts only work with whole-second
    // times.
    std::string text = std::to_string(static_cast<int>(e.time));
    if (!e.device.empty()) text += " " + e.device;
    text += " " + std::string(levelName(e.from)) + ">" + std::string(levelName(e.to));
    if (e.gone) text += " gone";
    return text;
}

// One value every 10 s from t = 0; nullopt is a step without the series.
std::vector<std::string> run(const Rule& rule, const std::vector<std::optional<double>>& values) {
    // One state for the whole list: a new one per step would forget both the active level and how
    // long a breach has lasted.
    AlertState state;
    std::vector<std::string> seen;
    double t = 0;
    for (const auto& v : values) {
        std::vector<SeriesValue> series;
        // A missing value still makes a step, only an empty one, so time moves on and the engine
        // can notice the absence.
        if (v) series.push_back({rule.series, *v});
        for (const AlertEvent& e : evaluate(state, {rule}, stepAt(t, series))) seen.push_back(describe(e));
        t += 10;
    }
    return seen;
}

// `head`, then `missing` steps without the series.
std::vector<std::optional<double>> withGap(std::vector<std::optional<double>> head, int missing) {
    // The count must not be negative, since the cast would turn it into a huge one.
    head.insert(head.end(), static_cast<std::size_t>(missing), std::nullopt);
    return head;
}

struct Case {
    const char* what;
    Rule rule;
    // The value at index i is seen at 10 * i seconds, which is how the times in expected are
    // found.
    std::vector<std::optional<double>> values;
    std::vector<std::string> expected;
};

TEST(AlertEngine, TransitionsOfOneSeries) {
    // A level is entered at its threshold and left only when the value is past the threshold
    // backed off by the hysteresis. With critical 98 and hysteresis 5, 94 stays critical and 92.9
    // does not; for a <= rule with critical 10, 16 leaves it. A "for" counts from the first
    // breaching step: 95 from t = 30 with a for of 20 fires at 50. Hysteresis does not help a
    // breach still waiting: 89 restarts the for of a 90 rule, though it would keep an active alert
    // going.
    const std::vector<Case> cases{
        {"below the warning: nothing", testRule(90, 0, 98, 0, 5), {10, 50, 89.9, 0}, {}},
        {"at the warning without a for: at once", testRule(90, 0, 98, 0, 5), {50, 90, 91}, {"10 ok>warning"}},
        {"straight to critical", testRule(90, 0, 98, 0, 5), {50, 99}, {"10 ok>critical"}},
        {"critical, then back within the warning band",
         testRule(90, 0, 98, 0, 5),
         {99, 94, 92.9, 84},
         {"0 ok>critical", "20 critical>warning", "30 warning>ok"}},
        {"the for must hold on every step",
         testRule(90, 20, std::nullopt, 0, 5),
         {95, 95, 80, 95, 95, 95, 60},
         {"50 ok>warning", "60 warning>ok"}},
        {"warning after its for, critical after its longer one",
         testRule(90, 10, 98, 30, 5),
         {99, 99, 99, 99, 99},
         {"10 ok>warning", "30 warning>critical"}},
        {"hysteresis: stays until past the threshold backed off",
         testRule(90, 0, std::nullopt, 0, 5),
         {91, 89, 86, 85, 84.9},
         {"0 ok>warning", "40 warning>ok"}},
        {"a value flapping around the threshold gives one alert",
         testRule(90, 0, std::nullopt, 0, 5),
         {89, 91, 89, 91, 88, 90.5, 89.5, 91, 84, 86, 88},
         {"10 ok>warning", "80 warning>ok"}},
        {"flapping with a for never fires",
         testRule(90, 30, std::nullopt, 0, 5),
         {91, 91, 89, 91, 91, 89, 91, 91, 89},
         {}},
        {"without hysteresis it clears at the threshold",
         testRule(90, 0, std::nullopt, 0, 0),
         {90, 89.99},
         {"0 ok>warning", "10 warning>ok"}},
        {"a <= rule: low values breach",
         testRule(20, 0, 10, 0, 5, Comparison::AtMost),
         {50, 19, 9, 16, 26},
         {"10 ok>warning", "20 warning>critical", "30 critical>warning", "40 warning>ok"}},
        {"critical only", testRule(std::nullopt, 0, 1, 0, 0), {0, 1, 1, 0}, {"10 ok>critical", "30 critical>ok"}},
        {"a missing step breaks the for",
         testRule(90, 20, std::nullopt, 0, 5),
         {95, 95, std::nullopt, 95, 95, 95},
         {"50 ok>warning"}},
        {"an active alert outlives a short gap and clears when the series stays away",
         testRule(90, 0, std::nullopt, 0, 5),
         withGap({95, std::nullopt, 95}, 30),
         {"0 ok>warning", "320 warning>ok gone"}},
    };
    // In the gap case the series is last seen at t = 20 and the 30 missing steps run from 30 to
    // 320, so the alert goes exactly 300 s after the last value. The single missing step at 10
    // changes nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.rule, c.values), c.expected) << c.what;
    }
}

TEST(AlertEngine, EachDeviceHasItsOwnState) {
    Rule volume = testRule(90, 0, 95, 0, 2);
    volume.name = "volume";
    volume.series = "volume.used_percent[*]";
    AlertState state;
    std::vector<std::string> seen;
    // The used_bytes value of 99 is over both thresholds but belongs to another series, so it must
    // give no event.
    const std::vector<StepSeries> steps{
        stepAt(0, {{"volume.used_percent[/]", 50}, {"volume.used_percent[/data]", 91}, {"volume.used_bytes[/]", 99}}),
        stepAt(10, {{"volume.used_percent[/]", 96}, {"volume.used_percent[/data]", 91}}),
        // /data unmounted: it keeps its level until it has been away kGoneAfterSeconds.
        stepAt(20, {{"volume.used_percent[/]", 96}}),
        stepAt(20 + kGoneAfterSeconds, {{"volume.used_percent[/]", 50}}),
        // A device seen again starts afresh.
        stepAt(30 + kGoneAfterSeconds, {{"volume.used_percent[/]", 50}, {"volume.used_percent[/data]", 90}}),
    };
    for (const StepSeries& step : steps) {
        for (const AlertEvent& e : evaluate(state, {volume}, step)) seen.push_back(describe(e));
    }
    // At 320 one device clears by its value and the other by absence, in the same step; the list
    // fixes their order too.
    const std::vector<std::string> expected{"0 /data ok>warning", "10 / ok>critical", "320 / critical>ok",
                                            "320 /data warning>ok gone", "330 /data ok>warning"};
    EXPECT_EQ(seen, expected);
    // An ok device that went away is forgotten, so /metrics shows only devices of now.
    EXPECT_EQ(state.devices.size(), 2U);
}

TEST(AlertEngine, EventsCarryWhatTheLogAndTheStoreNeed) {
    Rule volume = testRule(90, 0, 95, 0, 2);
    volume.name = "volume";
    volume.series = "volume.used_percent[*]";
    AlertState state;
    auto events = evaluate(state, {volume}, stepAt(100, {{"volume.used_percent[C:\\]", 96.27}}));
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].series, "volume.used_percent[C:\\]");
    // 96.27 is past both thresholds, yet there is one event, straight to critical and with the
    // critical threshold.
    EXPECT_EQ(events[0].threshold, 95);
    // The log line rounds the value to 96.3, while the JSON below keeps 96.27. The comparison is
    // passed in because the event's JSON has no such field.
    EXPECT_EQ(eventLine(events[0], volume.comparison),
              "Alert critical: volume C:\\ (volume.used_percent[C:\\] 96.3 >= 95)");
    const std::string body = eventJson(events[0]);
    EXPECT_EQ(body, R"({"time":100,"rule":"volume","device":"C:\\","series":"volume.used_percent[C:\\]",)"
                    R"("from":"ok","to":"critical","value":96.27,"threshold":95,"gone":false})");
    auto back = eventFromJson(body);
    ASSERT_TRUE(back) << back.message();
    // Comparing the texts covers each field the JSON holds, including the escaped backslash.
    EXPECT_EQ(eventJson(back.value()), body);

    events = evaluate(state, {volume}, stepAt(110, {{"volume.used_percent[C:\\]", 50}}));
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].threshold, 95); // the level left
    EXPECT_EQ(eventLine(events[0], volume.comparison),
              "Alert cleared: volume C:\\ (volume.used_percent[C:\\] 50, was critical)");
    // Being valid JSON is not enough: the first text has an unknown level and lacks fields, the
    // second is not an object.
    EXPECT_FALSE(eventFromJson(R"({"rule":"cpu","from":"ok","to":"bad"})"));
    EXPECT_FALSE(eventFromJson("[1]"));
}

TEST(AlertEngine, ARestartRestoresTheActiveAlertFromItsEvents) {
    const Rule cpu = testRule(90, 0, 98, 0, 5);
    AlertState before;
    std::vector<AlertEvent> kept;
    double t = 0;
    // 95 raises the warning at t = 0 and 99 the critical at t = 10, which gives the two events to
    // restore from.
    for (double v : {95.0, 99.0}) {
        for (AlertEvent& e : evaluate(before, {cpu}, stepAt(t, {{"cpu.busy_percent", v}}))) {
            kept.push_back(std::move(e));
        }
        t += 10;
    }
    ASSERT_EQ(kept.size(), 2U);
    // An event of a rule the new configuration dropped is passed over.
    AlertEvent dropped = kept[0];
    dropped.rule = "gone_rule";
    kept.push_back(dropped);

    AlertState after;
    restore(after, {cpu}, kept);
    ASSERT_EQ(after.devices.size(), 1U);
    // The key is the rule name and the device; a whole-machine series has an empty device.
    const DeviceState& s = after.devices.at({"cpu", ""});
    EXPECT_EQ(s.level, Level::Critical);
    // The time of the event that entered the level, not the time of the restore.
    EXPECT_EQ(s.since, 10);
    // Still hot after the start: no new event, the alert simply goes on.
    EXPECT_TRUE(evaluate(after, {cpu}, stepAt(1000, {{"cpu.busy_percent", 97}})).empty());
    // The 97 just before is under the critical 98 but not under 93, so it was quiet only because
    // the critical level had been restored; a fresh state would have raised a warning. 10 is below
    // both backed-off thresholds, so one event leads straight to ok.
    auto events = evaluate(after, {cpu}, stepAt(1010, {{"cpu.busy_percent", 10}}));
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(describe(events[0]), "1010 critical>ok");

    // A cleared alert stays cleared.
    AlertState cleared;
    // The order matters: the clearing event comes after those that raised the alert, so it decides
    // the outcome.
    kept.push_back(events[0]);
    restore(cleared, {cpu}, kept);
    EXPECT_TRUE(cleared.devices.empty());
}

TEST(AlertEngine, ARestoredAlertWhoseDeviceNeverComesBackClearsAsGone) {
    Rule temperature = testRule(85, 0, 95, 0, 5);
    temperature.name = "temperature";
    temperature.series = "temperature.celsius[*]";
    AlertEvent hot;
    hot.time = 5;
    hot.rule = "temperature";
    hot.device = "cpu0";
    hot.to = Level::Warning;
    AlertState state;
    restore(state, {temperature}, {hot});
    EXPECT_TRUE(evaluate(state, {temperature}, stepAt(1000, {})).empty());
    // The absence counts from the first step after the restore, at 1000, not from the event's own
    // time of 5. Otherwise the alert would already have gone in the step before, 995 s later.
    auto events = evaluate(state, {temperature}, stepAt(1000 + kGoneAfterSeconds, {}));
    ASSERT_EQ(events.size(), 1U);
    EXPECT_TRUE(events[0].gone);
    // The restored event was given no series, so this name comes from the rule's series with the
    // device in place of the star.
    EXPECT_EQ(events[0].series, "temperature.celsius[cpu0]");
}

} // namespace
} // namespace hostpulse::alerts
