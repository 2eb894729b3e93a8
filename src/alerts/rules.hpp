#pragma once
// Alert rules: which series a rule watches, how a value compares with its
// warning and critical thresholds, how long a level must hold before it is
// raised (`for`) and how far the value must come back before it is lowered
// again (hysteresis). The defaults and their reasons are in docs/alerts.md.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace hostpulse::alerts {

enum class Level { Ok = 0, Warning = 1, Critical = 2 };

// ">=" (a value at or above a threshold breaches it) or "<=".
enum class Comparison { AtLeast, AtMost };

struct Rule {
    std::string name;   // unique among the rules: "cpu", "volume"
    std::string series; // "cpu.busy_percent", or "volume.used_percent[*]" for each device
    Comparison comparison = Comparison::AtLeast;
    std::optional<double> warning;
    std::optional<double> critical;
    double warningForSeconds = 0;
    double criticalForSeconds = 0;
    // How far back past a threshold the value must come before its level is
    // lowered; in the series' own unit, 0 or more.
    double hysteresis = 0;
};

// The rules a machine gets when the configuration says nothing of alerts.
std::vector<Rule> defaultRules();

// The series names the rules may watch ("<group>.<figure>"), each with
// whether it is per device; the readings' series and the process's health.
struct KnownSeries {
    std::string_view head;
    bool perDevice = false;
};
const std::vector<KnownSeries>& knownSeries();

// Checks one rule: a known series (a per-device one as "name[*]" or
// "name[device]", a whole-machine one by its name), at least one threshold,
// warning before critical in the rule's direction, durations and hysteresis
// not negative. The message names what is wrong, without the rule's name.
Status checkRule(const Rule& rule);

// Whether a series of a step is one the rule watches; `device` is set to its
// device ("" for a whole-machine series).
bool watches(const Rule& rule, std::string_view seriesName, std::string& device);

// The full series name of a rule's device: "volume.used_percent[/]".
std::string seriesFor(const Rule& rule, const std::string& device);

// Whether `value` breaches `threshold` in the rule's direction.
bool breaches(const Rule& rule, double value, double threshold);

std::string_view levelName(Level level);
std::optional<Level> levelFromName(std::string_view name);
std::string_view comparisonText(Comparison comparison);

} // namespace hostpulse::alerts
