#pragma once
// The state of each rule on each device, moved on by each collector step.
//
// A level is raised once the value has breached its threshold on every step
// for the level's `for` duration; it is lowered once the value is no longer
// past the threshold backed off by the rule's hysteresis. A value that hovers
// at a threshold therefore raises one alert, and clears once. A device whose
// value stops coming (a volume unmounted, a sensor gone) keeps its level for
// kGoneAfterSeconds, then clears with an event marked "gone".
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "alerts/rules.hpp"
#include "base/series.hpp"

namespace hostpulse::alerts {

// How long a device may go without a value before its alert clears as gone.
inline constexpr double kGoneAfterSeconds = 300;

struct DeviceState {
    Level level = Level::Ok;
    double since = 0; // when the level last changed (first seen, for ok)
    double value = 0; // the last value
    double lastSeen = 0;
    // Since when the value has breached each threshold without a break.
    std::optional<double> warningBreachedSince;
    std::optional<double> criticalBreachedSince;
};

// Keyed by (rule name, device); "" is the device of a whole-machine series.
using StateKey = std::pair<std::string, std::string>;

struct AlertState {
    std::map<StateKey, DeviceState> devices;
};

// One change of level.
struct AlertEvent {
    double time = 0;
    std::string rule;
    std::string device;
    std::string series; // the full name, as the step had it
    Level from = Level::Ok;
    Level to = Level::Ok;
    double value = 0;
    // The threshold of the level raised to, or of the level left when lowered.
    double threshold = 0;
    bool gone = false; // cleared because the device stopped giving values
};

// Moves every rule on by one step and returns the changes, in rule order.
std::vector<AlertEvent> evaluate(AlertState& state, const std::vector<Rule>& rules, const StepSeries& step);

// Puts back the levels the last events left active (events oldest first), so an
// alert that was active at a stop is still active, with its first since-time,
// after a start. Events of rules no longer configured are passed over.
void restore(AlertState& state, const std::vector<Rule>& rules, const std::vector<AlertEvent>& events);

} // namespace hostpulse::alerts
