/*
 * Checks how a JSON configuration text becomes the list of alert rules, and how an unusable text
 * is refused. The tests feed small texts to rulesFromConfig and compare the rule names in order,
 * chosen fields or the exact error message; names and named pick those parts out of a rule list.
 * Expected lists that keep the defaults are built from defaultRules, so a new default has to be
 * added by hand in two places: the fixed list in the first test and the ValidForms case that
 * switches off everything but cpu.
 */
#include "alerts/alerts_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace hostpulse::alerts {
namespace {

// Keeps order and duplicates, so comparing the result checks the sequence of the rules, not just
// which ones are there.
std::vector<std::string> names(const std::vector<Rule>& rules) {
    std::vector<std::string> out;
    for (const Rule& r : rules) out.push_back(r.name);
    return out;
}

// The answer points into the given list, which must outlive it, so never pass a temporary. An
// unknown name gives a static, default-built Rule: the reference stays valid, and the caller goes
// on to compare the fields of that empty rule.
const Rule& named(const std::vector<Rule>& rules, const std::string& name) {
    static const Rule none;
    auto it = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.name == name; });
    return it == rules.end() ? none : *it;
}

TEST(AlertsConfig, DefaultsAreUsableAndAsDocumented) {
    const std::vector<std::string> expected{"cpu",       "memory",          "volume",  "temperature",
                                            "disk_busy", "gpu_temperature", "reading", "store"};
    EXPECT_EQ(names(defaultRules()), expected);
    // The streamed text is evaluated only when the expectation fails, so message() is asked only
    // of a failed check.
    for (const Rule& r : defaultRules()) EXPECT_TRUE(checkRule(r)) << r.name << ": " << checkRule(r).message();
    const std::vector<Rule> defaults = defaultRules(); // held: named() answers a reference into it
    const Rule& cpu = named(defaults, "cpu");
    EXPECT_EQ(cpu.warning, 90);
    EXPECT_EQ(cpu.warningForSeconds, 300);
    EXPECT_EQ(cpu.critical, 98);
    EXPECT_EQ(cpu.criticalForSeconds, 900);
}

TEST(AlertsConfig, ValidForms) {
    struct Case {
        const char* config;
        std::vector<std::string> rules;
    };
    const std::vector<std::string> all = names(defaultRules());
    // Without "alerts", or with true, null or an empty object there, the defaults stand; false
    // gives no rules. Inside the object, false drops the rule of that name: seven of the eight
    // defaults are switched off in one case, which leaves cpu.
    const std::vector<Case> cases{
        {R"({"port": 8080})", all},
        {R"({"alerts": true})", all},
        {R"({"alerts": null})", all},
        {R"({"alerts": false})", {}},
        {R"({"alerts": {}})", all},
        {R"({"alerts": {"disk_busy": false, "store": false, "reading": false, "gpu_temperature": false,
                        "temperature": false, "volume": false, "memory": false}})",
         {"cpu"}},
        {R"({"alerts": {"hot_core": {"series": "core.busy_percent[*]", "warning": 99, "for_seconds": 60}}})",
         [&] {
             // A name that is no default adds a rule, and it comes after the defaults.
             auto v = all;
             v.push_back("hot_core");
             return v;
         }()},
    };
    for (const Case& c : cases) {
        auto rules = rulesFromConfig(c.config);
        ASSERT_TRUE(rules) << c.config << ": " << rules.message();
        EXPECT_EQ(names(rules.value()), c.rules) << c.config;
    }
}

TEST(AlertsConfig, ChangesOnlyTheFieldsGiven) {
    auto rules = rulesFromConfig(R"({"alerts": {
        "cpu": {"warning": 5, "for_seconds": 2, "critical": false, "hysteresis": 1},
        "volume": {"critical_for_seconds": 60},
        "free": {"series": "volume.free_bytes[/data]", "comparison": "<=", "warning": 1e9, "critical": 1e8}}})");
    ASSERT_TRUE(rules) << rules.message();
    const Rule& cpu = named(rules.value(), "cpu");
    EXPECT_EQ(cpu.series, "cpu.busy_percent");
    EXPECT_EQ(cpu.warning, 5);
    // A threshold given as false is taken away: the field is empty, not 0.
    EXPECT_EQ(cpu.critical, std::nullopt);
    EXPECT_EQ(cpu.warningForSeconds, 2);
    // for_seconds sets both durations, so the critical one falls from its default 900 to 2
    // although critical itself was switched off.
    EXPECT_EQ(cpu.criticalForSeconds, 2);
    EXPECT_EQ(cpu.hysteresis, 1);
    const Rule& volume = named(rules.value(), "volume");
    EXPECT_EQ(volume.warning, 90);
    // critical_for_seconds changes only its own level: the warning duration stays 0 while the
    // critical one becomes 60.
    EXPECT_EQ(volume.warningForSeconds, 0);
    EXPECT_EQ(volume.criticalForSeconds, 60);
    const Rule& free = named(rules.value(), "free");
    EXPECT_EQ(free.comparison, Comparison::AtMost);
    EXPECT_EQ(free.critical, 1e8);
}

TEST(AlertsConfig, EachUnusableRuleIsNamed) {
    struct Case {
        const char* config;
        const char* message;
    };
    // Each text has one fault, so the expected message does not depend on which check runs first.
    // The checks see the rule after merging with its default. The order of thresholds follows the
    // comparison: for >= the warning may not be above critical (99 against 95), for <= it may not
    // be below it (10 against 20).
    const std::vector<Case> cases{
        {R"({"alerts": {"x": {"series": "cpu.bsy_percent", "warning": 1}}})",
         "alerts.x: series \"cpu.bsy_percent\" is not a reading"},
        {R"({"alerts": {"x": {"warning": 1}}})", "alerts.x: a new rule needs a \"series\""},
        {R"({"alerts": {"x": true}})", "alerts.x: there is no default rule of that name"},
        {R"({"alerts": {"cpu": {"warning": 99, "critical": 95}}})",
         "alerts.cpu: warning 99 is past critical 95 for a >= rule"},
        {R"({"alerts": {"low": {"series": "volume.free_bytes[*]", "comparison": "<=", "warning": 10, "critical": 20}}})",
         "alerts.low: warning 10 is past critical 20 for a <= rule"},
        {R"({"alerts": {"cpu": {"for_seconds": -1}}})", "alerts.cpu: has a negative duration"},
        {R"({"alerts": {"memory": {"critical_for_seconds": -0.5}}})", "alerts.memory: has a negative duration"},
        {R"({"alerts": {"cpu": {"hysteresis": -2}}})", "alerts.cpu: has a negative hysteresis"},
        {R"({"alerts": {"cpu": {"warning": false, "critical": false}}})",
         "alerts.cpu: has neither a warning nor a critical threshold"},
        {R"({"alerts": {"cpu": {"warning": true}}})", "alerts.cpu: warning is true, not a number or false"},
        {R"({"alerts": {"cpu": {"comparison": ">"}}})", "alerts.cpu: comparison \">\" is not \">=\" or \"<=\""},
        {R"({"alerts": {"x": {"series": "volume.used_percent", "warning": 1}}})",
         "alerts.x: series \"volume.used_percent\" has a value per device: write \"volume.used_percent[*]\""},
        {R"({"alerts": {"x": {"series": "cpu.busy_percent[*]", "warning": 1}}})",
         "alerts.x: series \"cpu.busy_percent\" has no devices"},
        {R"({"alerts": {"x": {"series": "disk.busy_percent[]", "warning": 1}}})",
         "alerts.x: series \"disk.busy_percent[]\" is not \"name[*]\" or \"name[device]\""},
        {R"({"alerts": {"a b": {"series": "cpu.busy_percent", "warning": 1}}})",
         "alerts: the rule name \"a b\" is not letters, digits, '_', '-' and '.'"},
    };
    for (const Case& c : cases) {
        auto rules = rulesFromConfig(c.config);
        ASSERT_FALSE(rules) << c.config;
        EXPECT_EQ(rules.message(), c.message) << c.config;
    }
    // A value of the wrong kind: the reader's own message, naming where.
    for (const char* config : {R"({"alerts": 3})", R"({"alerts": {"cpu": {"warning": "high"}}})"}) {
        auto rules = rulesFromConfig(config);
        ASSERT_FALSE(rules) << config;
        EXPECT_NE(rules.message().find("alerts"), std::string::npos) << rules.message();
    }
}

} // namespace
} // namespace hostpulse::alerts
