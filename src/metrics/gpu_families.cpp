/*
 * Turns the collector's text fields into Prometheus gauges. One pass over the adapters writes the
 * info series; then a table of figures drives a pass per family, in which each adapter's text is
 * parsed, scaled to the base unit and written under the adapter's key. The figures are the outer
 * loop because the text format wants all samples of a family together below one head. A head is
 * written only once a first sample is known, so a figure that no adapter reports leaves no trace.
 */
#include "metrics/gpu_families.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "base/exposition.hpp"

namespace hostpulse::metrics {
using namespace exposition;
namespace {

// A figure of the collector's records: its field, the unit its text carries
// (as the vendors' tools print them), and the family in base units.
struct Figure {
    std::string_view field;
    std::string_view unit; // accepted after the number, blanks between; the bare number too
    // Two numbers rather than one factor, because 0.01 has no exact binary form: "45 %" becomes 45
    // * 1 / 100 = 0.45, rounded only in the division.
    double factor;         // to the family's unit: times factor, divided by divisor
    double divisor;
    std::string_view family;
    std::string_view help;
};

constexpr Figure kFigures[] = {
    {"memory_total", "MiB", 1048576, 1, "hostpulse_gpu_memory_total_bytes", "Memory of the graphics adapter in bytes."},
    {"memory_used", "MiB", 1048576, 1, "hostpulse_gpu_memory_used_bytes",
     "Memory of the graphics adapter in use, in bytes."},
    {"memory_free", "MiB", 1048576, 1, "hostpulse_gpu_memory_free_bytes",
     "Free memory of the graphics adapter in bytes."},
    {"utilization_gpu", "%", 1, 100, "hostpulse_gpu_utilization_ratio", "Busy share of the graphics adapter, 0 to 1."},
    {"utilization_mem", "%", 1, 100, "hostpulse_gpu_memory_utilization_ratio",
     "Busy share of the graphics adapter's memory, 0 to 1."},
    {"encoder_utilization", "%", 1, 100, "hostpulse_gpu_encoder_utilization_ratio",
     "Busy share of the video encoder, 0 to 1."},
    {"decoder_utilization", "%", 1, 100, "hostpulse_gpu_decoder_utilization_ratio",
     "Busy share of the video decoder, 0 to 1."},
    {"fan_speed", "%", 1, 100, "hostpulse_gpu_fan_speed_ratio",
     "Fan speed of the graphics adapter, 0 to 1 of its maximum."},
    {"temperature_gpu", "C", 1, 1, "hostpulse_gpu_temperature_celsius",
     "Temperature of the graphics adapter in degrees Celsius."},
    {"clock_speed", "MHz", 1e6, 1, "hostpulse_gpu_clock_hertz", "Core clock of the graphics adapter in hertz."},
    {"memory_clock_speed", "MHz", 1e6, 1, "hostpulse_gpu_memory_clock_hertz",
     "Memory clock of the graphics adapter in hertz."},
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The number in `text`, optionally followed by `unit`; nothing for "N/A" or
// any other text.
std::optional<double> figureValue(std::string_view text, std::string_view unit) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    double value = 0;
    // from_chars ignores the locale but does not skip leading blanks, hence the trimming above. It
    // stops at the first character that is not part of the number: "8192 MiB" gives 8192 and
    // leaves " MiB".
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || p == text.data()) return std::nullopt;
    std::string_view rest = text.substr(static_cast<std::size_t>(p - text.data()));
    while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
    // The unit must match exactly, case included. "8192 GiB" is dropped rather than scaled as MiB,
    // which would show a wrong figure.
    if (!rest.empty() && rest != unit) return std::nullopt;
    return value;
}

// The view points into the adapter's own map, so it holds only while the adapter is unchanged. A
// missing field reads as empty text, which figureValue refuses and an info label shows as empty.
std::string_view fieldOf(const GPUAdapter& a, std::string_view name) {
    const auto it = a.fields.find(std::string(name));
    return it == a.fields.end() ? std::string_view() : std::string_view(it->second);
}

// "N/A" is no value: an empty label, which Prometheus takes as no label.
std::string_view known(std::string_view text) { return text == "N/A" ? std::string_view() : text; }

// Also true for an adapter with no fields at all, since all_of holds for an empty range.
bool isStandIn(const GPUAdapter& a) {
    return std::all_of(a.fields.begin(), a.fields.end(), [](const auto& f) { return f.second == "N/A"; });
}

} // namespace

void appendGPUFamilies(std::string& out, const std::vector<GPUAdapter>& adapters, double collectedAtUnixSeconds) {
    bool any = false;
    for (const GPUAdapter& a : adapters) {
        if (isStandIn(a)) continue;
        if (!any) {
            appendFamilyHead(out, "hostpulse_gpu_info", "Graphics adapters the last collection found.", "gauge");
            any = true;
        }
        appendSample(out, "hostpulse_gpu_info",
                     {{"gpu", a.key},
                      {"name", known(fieldOf(a, "name"))},
                      {"uuid", known(fieldOf(a, "uuid"))},
                      {"driver_version", known(fieldOf(a, "driver_version"))}},
                     std::uint64_t{1});
    }
    for (const Figure& f : kFigures) {
        bool head = false;
        for (const GPUAdapter& a : adapters) {
            const auto value = figureValue(fieldOf(a, f.field), f.unit);
            if (!value) continue;
            if (!head) {
                appendFamilyHead(out, f.family, f.help, "gauge");
                head = true;
            }
            // For "8192 MiB" this writes 8192 * 1048576 / 1 = 8589934592 bytes.
            appendSample(out, f.family, {{"gpu", a.key}}, *value * f.factor / f.divisor);
        }
    }
    // Written even when no adapter was found. The text is kept and shown again by later scrapes,
    // so this time tells how old the figures are.
    appendGauge(out, "hostpulse_gpu_collection_timestamp_seconds",
                "When the last graphics adapter collection ended, in seconds since the Unix epoch.",
                collectedAtUnixSeconds);
}

} // namespace hostpulse::metrics
