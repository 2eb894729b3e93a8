#pragma once
// GET /readings (the latest step) and GET /readings/history (the rings, all
// of them or only the steps a client does not hold yet).
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "http/handler.hpp"
#include "readings/collector.hpp"

namespace hostpulse::readings {

// "since=N" of a query: none when absent; fails when it is not a step number.
Result<std::optional<std::uint64_t>> parseSince(std::string_view rawQuery);

http::Handler readingsHandler(Collector& collector);
http::Handler readingsHistoryHandler(Collector& collector);

} // namespace hostpulse::readings
