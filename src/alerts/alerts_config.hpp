#pragma once
// The optional "alerts" key of json/config.json:
//   absent or true  the default rules
//   false           no rules at all
//   an object       the default rules, changed by name: "NAME": false removes
//                   one, "NAME": {…} changes the fields it gives of a default
//                   or, for a new name, adds a rule (then "series" is needed).
// A rule's fields: "series", "comparison" (">=" or "<="), "warning" and
// "critical" (a number, or false for none), "for_seconds" (both levels),
// "warning_for_seconds", "critical_for_seconds", "hysteresis".
#include <string_view>
#include <vector>

#include "alerts/rules.hpp"
#include "base/result.hpp"

namespace hostpulse::alerts {

// The rules a configuration text asks for; fails with "alerts.NAME: …" for the
// first rule that cannot be used, or with the reader's message for a value of
// the wrong kind.
Result<std::vector<Rule>> rulesFromConfig(std::string_view configText);

} // namespace hostpulse::alerts
