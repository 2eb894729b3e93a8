/*
 * Builds the rule list by laying the configuration's changes over the default rules. The text is
 * first read into option structs whose variants accept either a boolean or a fuller value. Then
 * each named entry removes a rule, keeps it, changes it in place or adds a new one, with one
 * shared step merging the given fields and checking the result. The first failure ends the work
 * and discards the partly changed list, so a caller gets the whole list or none of it.
 */
#include "alerts/alerts_config.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "base/json/json.hpp"

namespace hostpulse::alerts {
namespace {

// A threshold: a number, or false for none.
using ThresholdOption = std::variant<bool, double>;

// An empty optional means the key was not given, which leaves the rule's own value alone; that
// differs from a threshold of false, which removes it.
struct RuleOptions {
    std::optional<std::string> series;
    std::optional<std::string> comparison;
    std::optional<ThresholdOption> warning;
    std::optional<ThresholdOption> critical;
    std::optional<double> forSeconds;
    std::optional<double> warningForSeconds;
    std::optional<double> criticalForSeconds;
    std::optional<double> hysteresis;
};

constexpr auto jsonFields(const RuleOptions*) {
    return std::tuple{json::field("series", &RuleOptions::series),
                      json::field("comparison", &RuleOptions::comparison),
                      json::field("warning", &RuleOptions::warning),
                      json::field("critical", &RuleOptions::critical),
                      json::field("for_seconds", &RuleOptions::forSeconds),
                      json::field("warning_for_seconds", &RuleOptions::warningForSeconds),
                      json::field("critical_for_seconds", &RuleOptions::criticalForSeconds),
                      json::field("hysteresis", &RuleOptions::hysteresis)};
}

using RuleEntry = std::variant<bool, RuleOptions>;
using AlertsValue = std::variant<bool, std::map<std::string, RuleEntry>>;

struct AlertsOptions {
    std::optional<AlertsValue> alerts;
};

constexpr auto jsonFields(const AlertsOptions*) { return std::tuple{json::field("alerts", &AlertsOptions::alerts)}; }

bool usableName(std::string_view name) {
    // all_of is true for an empty range, so the empty name is refused on its own.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

// Leaves `into` as it is when the option is absent, clears it for false and sets it for a number;
// true names no threshold and fails.
Status setThreshold(const std::optional<ThresholdOption>& option, const char* what, std::optional<double>& into) {
    if (!option) return Status::ok();
    if (const bool* flag = std::get_if<bool>(&*option)) {
        if (*flag) return Status::fail(std::string(what) + " is true, not a number or false");
        into.reset();
    } else {
        into = std::get<double>(*option);
    }
    return Status::ok();
}

Status applyOptions(const RuleOptions& o, Rule& rule) {
    if (o.series) rule.series = *o.series;
    if (o.comparison) {
        if (*o.comparison == ">=") {
            rule.comparison = Comparison::AtLeast;
        } else if (*o.comparison == "<=") {
            rule.comparison = Comparison::AtMost;
        } else {
            return Status::fail("comparison \"" + *o.comparison + "\" is not \">=\" or \"<=\"");
        }
    }
    HOSTPULSE_TRY(setThreshold(o.warning, "warning", rule.warning));
    HOSTPULSE_TRY(setThreshold(o.critical, "critical", rule.critical));
    // The shared duration goes first so that a level's own key wins: for_seconds 60 with
    // critical_for_seconds 10 gives 60 for warning and 10 for critical.
    if (o.forSeconds) rule.warningForSeconds = rule.criticalForSeconds = *o.forSeconds;
    if (o.warningForSeconds) rule.warningForSeconds = *o.warningForSeconds;
    if (o.criticalForSeconds) rule.criticalForSeconds = *o.criticalForSeconds;
    if (o.hysteresis) rule.hysteresis = *o.hysteresis;
    // Checked after the merge, so the fields kept from a default are judged together with the new
    // ones.
    return checkRule(rule);
}

} // namespace

Result<std::vector<Rule>> rulesFromConfig(std::string_view configText) {
    using Rules = Result<std::vector<Rule>>;
    AlertsOptions options;
    HOSTPULSE_TRY(json::read(configText, options));
    std::vector<Rule> rules = defaultRules();
    if (!options.alerts) return Rules::of(std::move(rules));
    if (const bool* on = std::get_if<bool>(&*options.alerts)) {
        if (!*on) rules.clear();
        return Rules::of(std::move(rules));
    }
    // The map yields names in sorted order, so added rules follow the defaults by name, not by
    // their place in the text, and the failure reported is the first by name.
    for (const auto& member : std::get<1>(*options.alerts)) {
        const std::string& name = member.first;
        const RuleEntry& entry = member.second;
        const std::string where = "alerts." + name + ": ";
        if (!usableName(name)) {
            return Rules::fail("alerts: the rule name \"" + name + "\" is not letters, digits, '_', '-' and '.'");
        }
        auto existing = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.name == name; });
        if (const bool* keep = std::get_if<bool>(&entry)) {
            if (*keep && existing == rules.end()) return Rules::fail(where + "there is no default rule of that name");
            // Removing a name that no rule has is accepted without an error, unlike keeping one
            // with true.
            if (!*keep && existing != rules.end()) rules.erase(existing);
            continue;
        }
        const RuleOptions& o = std::get<RuleOptions>(entry);
        if (existing == rules.end()) {
            if (!o.series) return Rules::fail(where + "a new rule needs a \"series\"");
            Rule added;
            added.name = name;
            if (Status s = applyOptions(o, added); !s) return Rules::fail(where + s.message());
            rules.push_back(std::move(added));
        } else if (Status s = applyOptions(o, *existing); !s) {
            return Rules::fail(where + s.message());
        }
    }
    return Rules::of(std::move(rules));
}

} // namespace hostpulse::alerts
