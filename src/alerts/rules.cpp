/*
 * Holds the built-in alert rules and the tests that decide what a rule means. checkRule turns away
 * a rule whose series, thresholds or durations do not fit together, and the later functions lean
 * on the shape it enforces. For a series of a step, watches tells whether a rule covers it and
 * extracts the device, and seriesFor builds the full name back from that device. breaches is the
 * one place where the comparison's direction matters, so checkRule uses it too. Apart from the
 * fixed table of known series, nothing here keeps state.
 */
#include "alerts/rules.hpp"

namespace hostpulse::alerts {
namespace {

// Each threshold is followed by its own duration, so the cpu rule reads: warning at 90 held 300 s,
// critical at 98 held 900 s, hysteresis 5. The comparison is not a parameter and stays at AtLeast.
Rule rule(std::string name, std::string series, std::optional<double> warning, double warningFor,
          std::optional<double> critical, double criticalFor, double hysteresis) {
    Rule r;
    r.name = std::move(name);
    r.series = std::move(series);
    r.warning = warning;
    r.critical = critical;
    r.warningForSeconds = warningFor;
    r.criticalForSeconds = criticalFor;
    r.hysteresis = hysteresis;
    return r;
}

std::string numberText(double value) {
    std::string text = std::to_string(value);
    // std::to_string gives six decimals, so 90 becomes "90.000000", is cut to "90." and then loses
    // its point; 92.5 stays "92.5". The point also stops the cut, so the zero of 90 itself
    // survives.
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

} // namespace

std::vector<Rule> defaultRules() {
    // The health series carry only 0 or 1, so a threshold of 1 with no hysteresis is breached by 1
    // and not by 0. An unset threshold means the rule has no such level, and the duration beside
    // it has no effect.
    return {
        rule("cpu", "cpu.busy_percent", 90, 300, 98, 900, 5),
        rule("memory", "memory.used_percent", 90, 300, 95, 300, 3),
        rule("volume", "volume.used_percent[*]", 90, 0, 95, 0, 2),
        rule("temperature", "temperature.celsius[*]", 85, 60, 95, 60, 5),
        rule("disk_busy", "disk.busy_percent[*]", 90, 600, std::nullopt, 0, 10),
        rule("gpu_temperature", "gpu.temperature_celsius[*]", 85, 0, 95, 0, 5),
        rule("reading", "health.reading_failing[*]", 1, 600, std::nullopt, 0, 0),
        rule("store", "health.store_failing", std::nullopt, 0, 1, 0, 0),
    };
}

const std::vector<KnownSeries>& knownSeries() {
    // Built once, on the first call, and unchanged after that, so references and pointers into it
    // stay good for the life of the process. The heads are views of string literals and own
    // nothing.
    static const std::vector<KnownSeries> known{
        {"cpu.busy_percent", false},
        {"memory.used_bytes", false},
        {"memory.total_bytes", false},
        {"memory.used_percent", false},
        {"core.busy_percent", true},
        {"network.receive_bytes_per_second", true},
        {"network.transmit_bytes_per_second", true},
        {"disk.read_bytes_per_second", true},
        {"disk.write_bytes_per_second", true},
        {"disk.busy_percent", true},
        {"volume.used_bytes", true},
        {"volume.free_bytes", true},
        {"volume.used_percent", true},
        {"temperature.celsius", true},
        {"gpu.utilization_percent", true},
        {"gpu.memory_used_bytes", true},
        {"gpu.temperature_celsius", true},
        {"gpu.power_watts", true},
        {"gpu.fan_percent", true},
        {"processes.count", false},
        // 1 while a reading facility that worked since start fails, else 0.
        {"health.reading_failing", true},
        // 1 while the store cannot write, else 0.
        {"health.store_failing", false},
    };
    return known;
}

Status checkRule(const Rule& r) {
    const std::size_t open = r.series.find('[');
    // Without a bracket, open is npos and the head is the whole name.
    const std::string_view head = std::string_view(r.series).substr(0, open);
    const bool device = open != std::string::npos;
    const KnownSeries* found = nullptr;
    for (const auto& k : knownSeries()) {
        if (k.head == head) found = &k;
    }
    if (found == nullptr) return Status::fail("series \"" + r.series + "\" is not a reading");
    // At least one character must stand between the brackets: "name[]" has size open + 2 and is
    // refused, "name[x]" has open + 3 and passes.
    if (device && (r.series.back() != ']' || r.series.size() < open + 3)) {
        return Status::fail("series \"" + r.series + "\" is not \"name[*]\" or \"name[device]\"");
    }
    if (found->perDevice && !device) {
        return Status::fail("series \"" + r.series + "\" has a value per device: write \"" + r.series + "[*]\"");
    }
    if (!found->perDevice && device) {
        return Status::fail("series \"" + std::string(head) + "\" has no devices");
    }
    if (!r.warning && !r.critical) return Status::fail("has neither a warning nor a critical threshold");
    // A warning that itself breaches the critical threshold lies beyond it: with ">=", 95 against
    // 90 fails and 90 against 95 passes. Equal thresholds would count as a breach, so they are let
    // through first.
    if (r.warning && r.critical && r.warning != r.critical && breaches(r, *r.warning, *r.critical)) {
        return Status::fail("warning " + numberText(*r.warning) + " is past critical " + numberText(*r.critical) +
                            " for a " + std::string(comparisonText(r.comparison)) + " rule");
    }
    if (r.warningForSeconds < 0 || r.criticalForSeconds < 0) return Status::fail("has a negative duration");
    if (r.hysteresis < 0) return Status::fail("has a negative hysteresis");
    return Status::ok();
}

bool watches(const Rule& rule, std::string_view seriesName, std::string& device) {
    const std::string_view pattern = rule.series;
    if (pattern.ends_with("[*]")) {
        // The head keeps its opening bracket, so a longer series name that merely starts the same
        // does not match. The size test asks for at least one device character before the closing
        // bracket.
        const std::string_view head = pattern.substr(0, pattern.size() - 2); // "name["
        if (!seriesName.starts_with(head) || seriesName.size() < head.size() + 2 || seriesName.back() != ']') {
            return false;
        }
        // For "volume.used_percent[/]" the head has 20 characters of 22, which leaves one for the
        // device: "/". The device is written only on a match; on false the caller's string keeps
        // its old content.
        device.assign(seriesName.substr(head.size(), seriesName.size() - head.size() - 1));
        return true;
    }
    if (seriesName != pattern) return false;
    const std::size_t open = pattern.find('[');
    if (open == std::string_view::npos) {
        device.clear();
    } else {
        // Drops both brackets: "temperature.celsius[cpu]" gives "cpu". This counts on the closing
        // bracket that checkRule demands.
        device.assign(pattern.substr(open + 1, pattern.size() - open - 2));
    }
    return true;
}

std::string seriesFor(const Rule& rule, const std::string& device) {
    if (!rule.series.ends_with("[*]")) return rule.series;
    // Cuts "*]" but keeps the "[", then closes it after the device. A rule without the wildcard
    // names its one series already, so the device is ignored there.
    return rule.series.substr(0, rule.series.size() - 2) + device + "]";
}

bool breaches(const Rule& rule, double value, double threshold) {
    return rule.comparison == Comparison::AtLeast ? value >= threshold : value <= threshold;
}

std::string_view levelName(Level level) {
    switch (level) {
    case Level::Warning: return "warning";
    case Level::Critical: return "critical";
    // Ok leaves the switch for the return below, which also gives every path through the function
    // a value.
    case Level::Ok: break;
    }
    return "ok";
}

// The inverse of levelName; the match is exact and case-sensitive, and any other text gives
// nullopt rather than a default level.
std::optional<Level> levelFromName(std::string_view name) {
    if (name == "ok") return Level::Ok;
    if (name == "warning") return Level::Warning;
    if (name == "critical") return Level::Critical;
    return std::nullopt;
}

std::string_view comparisonText(Comparison comparison) { return comparison == Comparison::AtLeast ? ">=" : "<="; }

} // namespace hostpulse::alerts
