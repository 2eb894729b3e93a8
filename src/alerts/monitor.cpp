/*
 * Ties the alert engine to storage, listeners and two read-outs. Kept events are replayed into the
 * state at the start, which belongs before the first step; each step is then evaluated, its events
 * remembered, and after that stored and announced. The JSON answer and the metric family are built
 * from the same state, and one lock guards that state and the recent events.
 */
#include "alerts/monitor.hpp"

#include <algorithm>
#include <tuple>

#include "alerts/event_json.hpp"
#include "base/exposition.hpp"
#include "base/json/json.hpp"

namespace hostpulse::alerts {
namespace {

struct ActiveRecord {
    std::string rule;
    std::string device;
    std::string series;
    std::string level;
    double since = 0;
    double value = 0;
};

constexpr auto jsonFields(const ActiveRecord*) {
    return std::tuple{json::field("rule", &ActiveRecord::rule),     json::field("device", &ActiveRecord::device),
                      json::field("series", &ActiveRecord::series), json::field("level", &ActiveRecord::level),
                      json::field("since", &ActiveRecord::since),   json::field("value", &ActiveRecord::value)};
}

// The pointer leads into `m.rules`, so it holds only while that vector is not changed.
const Rule* ruleNamed(const Monitor& m, const std::string& name) {
    auto it = std::find_if(m.rules.begin(), m.rules.end(), [&](const Rule& r) { return r.name == name; });
    return it == m.rules.end() ? nullptr : &*it;
}

void remember(Monitor& m, AlertEvent event) {
    m.recent.push_back(std::move(event));
    while (m.recent.size() > kRecentEvents) m.recent.pop_front();
}

} // namespace

void startMonitor(Monitor& m) {
    if (!m.keeping.load) return;
    std::vector<AlertEvent> events;
    for (const std::string& body : m.keeping.load()) {
        // A body that cannot be read back is skipped, so one bad entry does not lose the others.
        if (auto event = eventFromJson(body); event) events.push_back(std::move(event.value()));
    }
    std::lock_guard guard(m.lock);
    // restore has to read the events before the loop below moves them away.
    restore(m.state, m.rules, events);
    for (AlertEvent& e : events) remember(m, std::move(e));
}

void observeStep(Monitor& m, const StepSeries& step) {
    std::vector<AlertEvent> events;
    {
        std::lock_guard guard(m.lock);
        events = evaluate(m.state, m.rules, step);
        for (const AlertEvent& e : events) remember(m, e);
    }
    // Done after the lock is released, so a slow store or listener does not hold up alertsAnswer,
    // and a listener may itself call it.
    for (const AlertEvent& e : events) {
        if (m.keeping.append) m.keeping.append(e.time, eventJson(e));
        const Rule* rule = ruleNamed(m, e.rule);
        if (rule == nullptr) continue;
        for (const auto& listener : m.listeners) listener(e, *rule);
    }
}

std::string alertsAnswer(Monitor& m) {
    std::vector<ActiveRecord> active;
    std::string events = "[";
    {
        std::lock_guard guard(m.lock);
        for (const auto& [key, s] : m.state.devices) {
            // The state also keeps devices at ok, to time their breaches; they are not active
            // alerts.
            if (s.level == Level::Ok) continue;
            const Rule* rule = ruleNamed(m, key.first);
            active.push_back({key.first, key.second, rule ? seriesFor(*rule, key.second) : std::string(),
                              std::string(levelName(s.level)), s.since, s.value});
        }
        for (const AlertEvent& e : m.recent) {
            if (events.size() > 1) events += ',';
            events += eventJson(e);
        }
    }
    events += ']';
    auto list = json::write(active);
    std::string out = "{\"active\":";
    // This relies on the written text ending in a line feed, which is cut so that the list can sit
    // inside the object.
    out += list ? list.value().substr(0, list.value().size() - 1) : std::string("[]");
    out += ",\"events\":" + events + "}\n";
    return out;
}

void appendAlertFamilies(std::string& out, Monitor& m) {
    std::lock_guard guard(m.lock);
    // With no device tracked the family is left out entirely, head included.
    if (m.state.devices.empty()) return;
    exposition::appendFamilyHead(out, "hostpulse_alert_state",
                                 "Each alert rule's level per device: 0 ok, 1 warning, 2 critical.", "gauge");
    for (const auto& [key, s] : m.state.devices) {
        exposition::appendSample(out, "hostpulse_alert_state", {{"rule", key.first}, {"device", key.second}},
                                 static_cast<double>(static_cast<int>(s.level)));
    }
}

} // namespace hostpulse::alerts
