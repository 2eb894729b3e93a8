/*
 * Converts alert events to JSON and back, and to a line for the log. A flat record with level
 * names as text stands between the event and the JSON library. Writing fills it from the event;
 * reading checks it before an event is built, so a body with an unknown level or an empty rule
 * name is refused.
 */
#include "alerts/event_json.hpp"

#include <charconv>
#include <tuple>

#include "base/json/json.hpp"

namespace hostpulse::alerts {
namespace {

struct EventRecord {
    double time = 0;
    std::string rule;
    std::string device;
    std::string series;
    std::string from;
    std::string to;
    double value = 0;
    double threshold = 0;
    bool gone = false;
};

constexpr auto jsonFields(const EventRecord*) {
    return std::tuple{json::field("time", &EventRecord::time),     json::field("rule", &EventRecord::rule),
                      json::field("device", &EventRecord::device), json::field("series", &EventRecord::series),
                      json::field("from", &EventRecord::from),     json::field("to", &EventRecord::to),
                      json::field("value", &EventRecord::value),   json::field("threshold", &EventRecord::threshold),
                      json::field("gone", &EventRecord::gone)};
}

// One decimal is what a person reads off a gauge.
std::string shortNumber(double value) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    // Fixed notation writes out every digit, so a very large value such as 1e40 overflows the 32
    // characters and gives "?".
    if (error != std::errc{}) return "?";
    std::string text(buffer, end);
    // 90.0 is shown as 90, while 93.46 is shown as 93.5.
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    return text;
}

} // namespace

std::string eventJson(const AlertEvent& e) {
    // The initialisers follow the order of EventRecord's fields; a change there must be made here
    // too, as neighbours of the same type would swap unnoticed.
    const EventRecord record{
        e.time,  e.rule,      e.device, e.series, std::string(levelName(e.from)), std::string(levelName(e.to)),
        e.value, e.threshold, e.gone};
    auto text = json::write(record);
    if (!text) return "{}"; // only a value that is not finite, which no reading gives
    std::string out = std::move(text.value());
    // A line feed at the end is dropped so the text can be embedded, as alertsAnswer does in its
    // array.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

Result<AlertEvent> eventFromJson(std::string_view body) {
    EventRecord record;
    HOSTPULSE_TRY(json::read(body, record));
    const auto from = levelFromName(record.from);
    const auto to = levelFromName(record.to);
    if (!from || !to || record.rule.empty()) return Result<AlertEvent>::fail("not an alert event");
    AlertEvent e;
    e.time = record.time;
    e.rule = std::move(record.rule);
    e.device = std::move(record.device);
    e.series = std::move(record.series);
    e.from = *from;
    e.to = *to;
    e.value = record.value;
    e.threshold = record.threshold;
    e.gone = record.gone;
    return Result<AlertEvent>::of(std::move(e));
}

std::string eventLine(const AlertEvent& e, Comparison comparison) {
    std::string line = "Alert ";
    line += e.to == Level::Ok ? std::string("cleared") : std::string(levelName(e.to));
    line += ": " + e.rule;
    if (!e.device.empty()) line += " " + e.device;
    line += " (" + e.series + " ";
    // Tested before the cleared case, since a gone event also has `to` at ok; 300 / 60 gives "5
    // min".
    if (e.gone) {
        line += "gave no value for " + std::to_string(static_cast<int>(kGoneAfterSeconds / 60)) + " min)";
    } else if (e.to == Level::Ok) {
        line += shortNumber(e.value) + ", was " + std::string(levelName(e.from)) + ")";
    } else {
        line += shortNumber(e.value) + " " + std::string(comparisonText(comparison)) + " " + shortNumber(e.threshold) +
                ")";
    }
    return line;
}

} // namespace hostpulse::alerts
