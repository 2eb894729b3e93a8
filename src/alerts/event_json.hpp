#pragma once
// An alert event as JSON: the body the store keeps, what /alerts lists and
// what alert_command gets on its standard input.
#include <string>
#include <string_view>

#include "alerts/engine.hpp"
#include "base/result.hpp"

namespace hostpulse::alerts {

// The store's kind for alert events.
inline constexpr std::string_view kEventKind = "alert";

// {"time":…,"rule":"cpu","device":"","series":"cpu.busy_percent","from":"ok",
//  "to":"warning","value":93.5,"threshold":90,"gone":false}, no line feed.
std::string eventJson(const AlertEvent& event);

// Reads a body written by eventJson back; fails for another shape.
Result<AlertEvent> eventFromJson(std::string_view body);

// The log line of a change, e.g. "Alert warning: cpu (cpu.busy_percent 93.5 >= 90)".
std::string eventLine(const AlertEvent& event, Comparison comparison);

} // namespace hostpulse::alerts
