/*
 * Turns the raw query string of a readings request into checked parameters, or into the message of
 * the first failure. Both public parsers go through parseCommon, which decodes and checks the
 * pairs and leaves absent ones unset. They then fill in the defaults, `to` before `from` because
 * the default `from` is counted back from it, and check the span last, so that a default end is
 * held to the same limits as a given one.
 */
#include "archive/route_query.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include "base/text.hpp"

namespace hostpulse::archive {
namespace {

// A time in Unix seconds: a decimal number (a fraction is cut off).
Result<std::int64_t> parseTime(std::string_view key, std::string_view text) {
    double value = 0;
    // from_chars takes no leading space or plus sign, and the test of `end` refuses whatever
    // follows the number, so "12x" fails. It does read "inf" and "nan", hence isfinite.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        value < 0 || value > static_cast<double>(kLatestTime)) {
        return Result<std::int64_t>::fail(std::string(key) + " must be a time in Unix seconds, from 0 to " +
                                          std::to_string(kLatestTime));
    }
    return Result<std::int64_t>::of(static_cast<std::int64_t>(std::floor(value)));
}

Result<std::size_t> parsePoints(std::string_view text) {
    std::size_t value = 0;
    // For an unsigned type from_chars takes no minus sign and reports overflow as an error, so
    // "-1" fails instead of wrapping. "10.5" stops at the point and fails on `end`.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 1 || value > kMaxPoints) {
        return Result<std::size_t>::fail("points must be a whole number from 1 to " + std::to_string(kMaxPoints));
    }
    return Result<std::size_t>::of(value);
}

struct Common {
    std::optional<std::int64_t> from, to;
    std::optional<std::size_t> points;
    std::vector<std::string> series;
    AnswerFormat format = AnswerFormat::Json;
};

// Every pair of the query; the first bad one is the failure.
Result<Common> parseCommon(std::string_view rawQuery, bool withSeries) {
    Common c;
    std::optional<std::string> failure;
    text::forEachQueryPair(rawQuery, [&](std::string_view rawKey, std::optional<std::string_view> rawValue) {
        // Later pairs are passed over, so they can't replace the first message.
        if (failure) return;
        const auto key = text::decodeQueryComponent(rawKey);
        const auto value = text::decodeQueryComponent(rawValue.value_or(std::string_view{}));
        if (!key || !value) {
            failure = "the query has a bad %-escape";
            return;
        }
        // Generic because times and points differ in type. A repeated key overwrites:
        // "from=1&from=2" gives 2, while each series is added to the list.
        auto take = [&](auto result, auto& into) {
            if (result) into = result.value();
            else failure = result.message();
        };
        // A key that matches no branch is ignored; without withSeries that includes points and
        // series, whatever their values.
        if (*key == "from") take(parseTime("from", *value), c.from);
        else if (*key == "to") take(parseTime("to", *value), c.to);
        else if (*key == "points" && withSeries) take(parsePoints(*value), c.points);
        else if (*key == "series" && withSeries) {
            if (value->empty()) failure = "series must name a series or a group";
            else c.series.push_back(*value);
        } else if (*key == "format") {
            if (*value == "csv") c.format = AnswerFormat::Csv;
            else if (*value == "json") c.format = AnswerFormat::Json;
            else failure = "format must be json or csv";
        }
    });
    if (failure) return Result<Common>::fail(*failure);
    return Result<Common>::of(std::move(c));
}

Status checkSpan(std::int64_t from, std::int64_t to, std::int64_t max, const char* maxText) {
    if (to < from) return Status::fail("to must not be before from");
    if (to - from > max) return Status::fail(std::string("the span from from to to is at most ") + maxText);
    return Status::ok();
}

} // namespace

Result<RangeParameters> parseRangeQuery(std::string_view rawQuery, std::int64_t now) {
    HOSTPULSE_TRY_ASSIGN(Common c, parseCommon(rawQuery, true));
    RangeParameters p;
    p.to = c.to.value_or(now);
    // With only "to=1800" this would be -1800, so it is raised to 0.
    p.from = c.from.value_or(std::max<std::int64_t>(p.to - 3600, 0));
    HOSTPULSE_TRY(checkSpan(p.from, p.to, kMaxRangeSpan, "100 years"));
    p.points = c.points.value_or(1000);
    p.series = std::move(c.series);
    p.format = c.format;
    return Result<RangeParameters>::of(std::move(p));
}

Result<ProcessParameters> parseProcessQuery(std::string_view rawQuery, std::int64_t now) {
    HOSTPULSE_TRY_ASSIGN(Common c, parseCommon(rawQuery, false));
    ProcessParameters p;
    p.to = c.to.value_or(now);
    // If only `from` is given, `to` is now, so a `from` more than 86400 seconds back fails the
    // span check.
    p.from = c.from.value_or(std::max<std::int64_t>(p.to - 60, 0));
    HOSTPULSE_TRY(checkSpan(p.from, p.to, kMaxProcessSpan, "24 hours"));
    p.format = c.format;
    return Result<ProcessParameters>::of(p);
}

} // namespace hostpulse::archive
