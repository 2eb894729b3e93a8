/*
 * Moves a small state machine per rule and device through the collector's steps. For each value it
 * updates how long each threshold has been breached, takes the higher of the newly raised and the
 * still held level, and records an event when that differs from the stored level. Devices absent
 * from the step are then aged and dropped. Past events can be replayed into the same state, which
 * belongs before the first step.
 */
#include "alerts/engine.hpp"

#include <algorithm>
#include <set>

namespace hostpulse::alerts {
namespace {

std::optional<double> thresholdOf(const Rule& rule, Level level) {
    if (level == Level::Critical) return rule.critical;
    if (level == Level::Warning) return rule.warning;
    return std::nullopt;
}

double forOf(const Rule& rule, Level level) {
    return level == Level::Critical ? rule.criticalForSeconds : rule.warningForSeconds;
}

// The threshold moved back by the hysteresis, towards the safe side.
double backedOff(const Rule& rule, double threshold) {
    return rule.comparison == Comparison::AtLeast ? threshold - rule.hysteresis : threshold + rule.hysteresis;
}

// The highest level, up to `current`, that the value still holds.
Level heldLevel(const Rule& rule, Level current, double value) {
    for (Level level : {Level::Critical, Level::Warning}) {
        // Hysteresis only holds a level and cannot raise one. With >=, warning 90, critical 95 and
        // hysteresis 5, a critical alert at 87 misses 90 but meets 85, so it drops to warning; at
        // 84 it is ok.
        if (level > current) continue;
        const auto threshold = thresholdOf(rule, level);
        if (threshold && breaches(rule, value, backedOff(rule, *threshold))) return level;
    }
    return Level::Ok;
}

void trackBreach(const Rule& rule, Level level, double value, double now, std::optional<double>& since) {
    const auto threshold = thresholdOf(rule, level);
    if (threshold && breaches(rule, value, *threshold)) {
        // Only the first breaching step sets the time; one step back inside the threshold starts
        // the count again.
        if (!since) since = now;
    } else {
        since.reset();
    }
}

// The highest level whose threshold has been breached for its whole `for`.
Level raisedLevel(const Rule& rule, const DeviceState& s, double now) {
    if (s.criticalBreachedSince && now - *s.criticalBreachedSince >= forOf(rule, Level::Critical)) {
        return Level::Critical;
    }
    if (s.warningBreachedSince && now - *s.warningBreachedSince >= forOf(rule, Level::Warning)) {
        return Level::Warning;
    }
    return Level::Ok;
}

AlertEvent changeEvent(const Rule& rule, const std::string& device, const std::string& series, const DeviceState& s,
                       Level to, double now) {
    AlertEvent e;
    e.time = now;
    e.rule = rule.name;
    e.device = device;
    e.series = series;
    e.from = s.level;
    e.to = to;
    e.value = s.value;
    e.threshold = thresholdOf(rule, std::max(s.level, to)).value_or(0);
    if (to > s.level) e.threshold = thresholdOf(rule, to).value_or(0);
    return e;
}

void evaluateRule(AlertState& state, const Rule& rule, const StepSeries& step, std::vector<AlertEvent>& events) {
    const double now = step.time;
    std::set<std::string> seen;
    std::string device;
    for (const SeriesValue& v : step.values) {
        // One step counts a device once per rule: a second matching series with the same device is
        // passed over.
        if (!watches(rule, v.name, device) || !seen.insert(device).second) continue;
        auto [it, created] = state.devices.try_emplace(StateKey{rule.name, device});
        DeviceState& s = it->second;
        if (created) s.since = now;
        s.value = v.value;
        s.lastSeen = now;
        trackBreach(rule, Level::Warning, v.value, now, s.warningBreachedSince);
        trackBreach(rule, Level::Critical, v.value, now, s.criticalBreachedSince);
        const Level next = std::max(raisedLevel(rule, s, now), heldLevel(rule, s.level, v.value));
        if (next == s.level) continue;
        // The event reads the old level from `s`, so it must be made before the assignment below.
        events.push_back(changeEvent(rule, device, v.name, s, next, now));
        s.level = next;
        s.since = now;
    }
    // The devices this step had no value for.
    for (auto it = state.devices.lower_bound(StateKey{rule.name, ""});
         it != state.devices.end() && it->first.first == rule.name;) {
        DeviceState& s = it->second;
        if (seen.contains(it->first.second)) {
            ++it;
            continue;
        }
        // Without this the age would be counted from 0, and a restored alert would clear as gone
        // on the first step that lacks its device.
        if (s.lastSeen == 0) s.lastSeen = now; // restored at start: not seen yet
        s.warningBreachedSince.reset();
        s.criticalBreachedSince.reset();
        // Last seen at 1000, an active device is kept at 1299 and cleared at 1300; one at ok is
        // erased at once, with no event.
        if (s.level != Level::Ok && now - s.lastSeen < kGoneAfterSeconds) {
            ++it;
            continue;
        }
        if (s.level != Level::Ok) {
            AlertEvent e = changeEvent(rule, it->first.second, seriesFor(rule, it->first.second), s, Level::Ok, now);
            e.gone = true;
            events.push_back(std::move(e));
        }
        it = state.devices.erase(it);
    }
}

} // namespace

std::vector<AlertEvent> evaluate(AlertState& state, const std::vector<Rule>& rules, const StepSeries& step) {
    std::vector<AlertEvent> events;
    for (const Rule& rule : rules) evaluateRule(state, rule, step, events);
    return events;
}

void restore(AlertState& state, const std::vector<Rule>& rules, const std::vector<AlertEvent>& events) {
    for (const AlertEvent& e : events) {
        const bool known = std::any_of(rules.begin(), rules.end(), [&](const Rule& r) { return r.name == e.rule; });
        // evaluate visits configured rules only, so a level restored for another rule would never
        // clear.
        if (!known) continue;
        const StateKey key{e.rule, e.device};
        if (e.to == Level::Ok) {
            state.devices.erase(key);
            continue;
        }
        DeviceState& s = state.devices[key];
        s.level = e.to;
        s.since = e.time;
        s.value = e.value;
        s.lastSeen = 0;
    }
}

} // namespace hostpulse::alerts
