/*
 * Writes query results as JSON or CSV by appending to one string. Both formats share one number
 * formatter, so a value has the same decimals in either; a missing value is null in JSON and an
 * empty cell in CSV. Columns run parallel to the times: entry i of a column belongs to times[i],
 * and the CSV writer relies on that without checking lengths.
 */
#include "archive/answers.hpp"

#include <charconv>
#include <cmath>

#include "base/json/write.hpp"

namespace hostpulse::archive {
namespace {

// Indexed by tier number, so the order here must follow the tier constants.
constexpr std::array<const char*, kTiers> kTierNames{"step", "minute", "hour"};

// A value with the decimals its scale has (0.01: two), trailing zeros left off.
void appendValue(std::string& out, double value, double scale) {
    // The scale must be above 0. For 0.001 the negated logarithm is about 3; rounding is needed
    // because a result just under 3 would be cut to 2 by a plain cast.
    const int decimals = scale >= 1 ? 0 : static_cast<int>(std::lround(-std::log10(scale)));
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // Fails when the text does not fit the buffer, as for 1e100 with its 101 digits; a 0 keeps the
    // output well formed.
    if (error != std::errc{}) {
        out += "0";
        return;
    }
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    // Zeros go only when there is a decimal point, so 100 stays 100, while 12.50 becomes 12.5 and
    // 3.00 becomes 3. The point also stops the loop.
    if (text.find('.') != std::string_view::npos) {
        while (text.back() == '0') text.remove_suffix(1);
        if (text.back() == '.') text.remove_suffix(1);
    }
    // At two decimals -0.001 prints as -0.00 and is trimmed to -0.
    if (text == "-0") text = "0";
    out.append(text);
}

void appendColumn(std::string& out, const std::vector<std::optional<double>>& values, double scale) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        if (values[i]) appendValue(out, *values[i], scale);
        else out += "null";
    }
    out += ']';
}

using Member = std::vector<std::optional<double>> SeriesColumn::*;

// Starts with a comma, so the enclosing object must already hold a member. `member` selects the
// column to write, which lets one function serve avg, min and max.
void appendObject(std::string& out, const char* key, const RangeAnswer& a, Member member) {
    out += ",\"";
    out += key;
    out += "\":{";
    for (std::size_t i = 0; i < a.series.size(); ++i) {
        if (i) out += ',';
        json::detail::appendString(out, a.series[i].name);
        out += ':';
        appendColumn(out, a.series[i].*member, a.series[i].scale);
    }
    out += '}';
}

// A CSV cell: quoted when it holds a comma, a quote or a line break.
void appendCell(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out += '"';
    for (const char c : text) {
        // A quote inside a quoted cell is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void appendProcessJson(std::string& out, const std::vector<ProcessRow>& rows) {
    out += '[';
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) out += ',';
        out += "{\"pid\":" + std::to_string(rows[i].pid) + ",\"name\":";
        json::detail::appendString(out, rows[i].name);
        out += ",\"cpu_percent\":";
        appendValue(out, rows[i].cpuPercent, 0.01);
        out += ",\"memory_bytes\":" + std::to_string(rows[i].memoryBytes) + "}";
    }
    out += ']';
}

} // namespace

std::string rangeJson(const RangeAnswer& a) {
    // The tier indexes the name table unchecked and must be from 0 to kTiers - 1.
    std::string out = "{\"from\":" + std::to_string(a.from) + ",\"to\":" + std::to_string(a.to) + ",\"tier\":\"" +
                      kTierNames[static_cast<std::size_t>(a.tier)] +
                      "\",\"step_seconds\":" + std::to_string(a.bucketSeconds) + ",\"time\":[";
    for (std::size_t i = 0; i < a.times.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(a.times[i]);
    }
    out += ']';
    appendObject(out, "series", a, &SeriesColumn::avg);
    if (a.aggregated) {
        appendObject(out, "min", a, &SeriesColumn::min);
        appendObject(out, "max", a, &SeriesColumn::max);
    }
    out += "}\n";
    return out;
}

std::string rangeCsv(const RangeAnswer& a) {
    std::string out = "time";
    for (const SeriesColumn& s : a.series) {
        out += ',';
        appendCell(out, s.name);
        if (a.aggregated) {
            out += ',';
            // The suffix is joined before quoting, so it falls inside the quotes when the name
            // needs them.
            appendCell(out, s.name + " min");
            out += ',';
            appendCell(out, s.name + " max");
        }
    }
    out += "\r\n";
    auto cell = [&](const std::optional<double>& v, double scale) {
        // Written before the test, so a missing value still takes up its cell and later columns
        // stay aligned.
        out += ',';
        if (v) appendValue(out, *v, scale);
    };
    for (std::size_t row = 0; row < a.times.size(); ++row) {
        out += std::to_string(a.times[row]);
        for (const SeriesColumn& s : a.series) {
            cell(s.avg[row], s.scale);
            if (a.aggregated) {
                cell(s.min[row], s.scale);
                cell(s.max[row], s.scale);
            }
        }
        out += "\r\n";
    }
    return out;
}

std::string processesJson(const std::vector<ProcessMinute>& minutes) {
    std::string out = "{\"minutes\":[";
    for (std::size_t i = 0; i < minutes.size(); ++i) {
        if (i) out += ',';
        out += "{\"time\":" + std::to_string(minutes[i].minute) + ",\"by_cpu\":";
        appendProcessJson(out, minutes[i].byCpu);
        out += ",\"by_memory\":";
        appendProcessJson(out, minutes[i].byMemory);
        out += '}';
    }
    out += "]}\n";
    return out;
}

std::string processesCsv(const std::vector<ProcessMinute>& minutes) {
    std::string out = "time,list,rank,pid,name,cpu_percent,memory_bytes\r\n";
    for (const ProcessMinute& m : minutes) {
        // Both lists share one row layout and differ in the second cell; pairing pointers avoids
        // copying the rows.
        for (const auto& [list, rows] : {std::pair{"cpu", &m.byCpu}, std::pair{"memory", &m.byMemory}}) {
            for (std::size_t rank = 0; rank < rows->size(); ++rank) {
                const ProcessRow& p = (*rows)[rank];
                // Ranks count from 1 in the order the rows arrive; nothing is sorted here.
                out += std::to_string(m.minute) + "," + list + "," + std::to_string(rank + 1) + "," +
                       std::to_string(p.pid) + ",";
                appendCell(out, p.name);
                out += ',';
                appendValue(out, p.cpuPercent, 0.01);
                out += "," + std::to_string(p.memoryBytes) + "\r\n";
            }
        }
    }
    return out;
}

} // namespace hostpulse::archive
