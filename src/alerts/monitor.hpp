#pragma once
// The alerts of the running process: the rules, their state, the last events,
// and where each change goes. Steps come from the collector's thread; /alerts
// and /metrics read under the lock.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "alerts/engine.hpp"
#include "alerts/rules.hpp"
#include "base/series.hpp"

namespace hostpulse::alerts {

// How many events /alerts lists.
inline constexpr std::size_t kRecentEvents = 100;

// Where events are kept beyond the process (the store, when it is on); empty
// functions keep them in memory only.
struct EventKeeping {
    // Keeps one event (kind kEventKind, body eventJson).
    std::function<void(double time, const std::string& body)> append;
    // The bodies of the kept events, oldest first, for the start.
    std::function<std::vector<std::string>()> load;
};

struct Monitor {
    std::vector<Rule> rules;
    EventKeeping keeping;
    // Told of each change, on the stepping thread, outside the lock.
    std::vector<std::function<void(const AlertEvent&, const Rule&)>> listeners;

    std::mutex lock;
    AlertState state;
    std::deque<AlertEvent> recent; // oldest first, at most kRecentEvents
};

// Restores the state the kept events left (see restore) and fills the recent list.
void startMonitor(Monitor& monitor);

// Evaluates one step, keeps its events and tells the listeners.
void observeStep(Monitor& monitor, const StepSeries& step);

// GET /alerts's body, with its line feed:
// {"active":[{"rule":…,"device":…,"series":…,"level":…,"since":…,"value":…}],"events":[event…]}
std::string alertsAnswer(Monitor& monitor);

// hostpulse_alert_state{rule,device}: 0 ok, 1 warning, 2 critical, for every
// rule and device that has a value (nothing when there is none).
void appendAlertFamilies(std::string& out, Monitor& monitor);

} // namespace hostpulse::alerts
