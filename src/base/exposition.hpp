#pragma once
// The Prometheus text exposition format (version 0.0.4), written by plain
// functions that append to a caller's buffer, so a scrape reuses one buffer
// and allocates nothing per series.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace hostpulse::exposition {

// The Content-Type of an exposition.
inline constexpr std::string_view kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

struct Label {
    std::string_view name;  // [a-zA-Z_][a-zA-Z0-9_]*, not checked
    std::string_view value; // any text; escaped, and bytes that are not UTF-8 become U+FFFD
};

// HELP text: backslash and line feed escaped as \\ and \n; bytes that are not
// UTF-8 become U+FFFD.
void appendHelpText(std::string& out, std::string_view help);

// A label value: backslash, double quote and line feed escaped as \\, \" and
// \n; bytes that are not UTF-8 become U+FFFD.
void appendLabelValue(std::string& out, std::string_view value);

// Sample values as Prometheus reads them: integers exact, other doubles in
// the shortest form that reads back to the same value, +Inf, -Inf and NaN.
void appendValue(std::string& out, double value);
void appendValue(std::string& out, std::uint64_t value);

// "# HELP name help\n# TYPE name type\n"; type is "counter", "gauge" or "untyped".
void appendFamilyHead(std::string& out, std::string_view name, std::string_view help, std::string_view type);

// One sample line: name{labels} value\n (no braces without labels).
void appendSample(std::string& out, std::string_view name, std::initializer_list<Label> labels, double value);
void appendSample(std::string& out, std::string_view name, std::initializer_list<Label> labels, std::uint64_t value);

// Whole families of one sample each.
void appendCounter(std::string& out, std::string_view name, std::string_view help, double value);
void appendGauge(std::string& out, std::string_view name, std::string_view help, double value);
void appendGauge(std::string& out, std::string_view name, std::string_view help, std::uint64_t value);
// A text fact: a gauge of value 1 whose labels carry the text.
void appendInfo(std::string& out, std::string_view name, std::string_view help, std::initializer_list<Label> labels);

} // namespace hostpulse::exposition
