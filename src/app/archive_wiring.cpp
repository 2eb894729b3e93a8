/*
 * Turns the store's configuration keys into checked settings, and runs the loop that writes the
 * store out at the interval they give. Options are decoded as optionals, so an absent key leaves
 * the default already in the settings object. Numbers pass one range check; days and MiB are then
 * converted to the seconds and bytes the settings hold. The first failure ends the parse and no
 * settings are returned.
 */
#include "app/archive_wiring.hpp"

#include <chrono>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "app/config.hpp"
#include "os/file_io.hpp"

namespace hostpulse {
namespace {

// Both ends of 1 to max are accepted. An absent or refused value leaves into untouched, so the
// caller puts the default there first.
Status readRange(const char* key, const char* unit, const std::optional<std::int64_t>& value, std::int64_t max,
                 std::int64_t& into) {
    if (!value) return Status::ok();
    if (*value < 1 || *value > max) {
        return Status::fail(std::string(key) + " is " + std::to_string(*value) + ", not a number of " + unit +
                            " from 1 to " + std::to_string(max));
    }
    into = *value;
    return Status::ok();
}

} // namespace

Result<std::optional<archive::StoreSettings>> storeSettingsFrom(const std::string& text) {
    using Out = Result<std::optional<archive::StoreSettings>>;
    StoreOptions options;
    HOSTPULSE_TRY(json::read(text, options));
    archive::StoreSettings s;
    if (options.StorePath) {
        if (options.StorePath->empty()) return Out::fail("store_path is empty, not the path of a file");
        s.path = *options.StorePath;
    }
    std::int64_t maxMib = static_cast<std::int64_t>(s.maxBytes / archive::kMiB);
    HOSTPULSE_TRY(readRange("store_max_mib", "MiB", options.StoreMaxMib, kMaxStoreMib, maxMib));
    s.maxBytes = static_cast<std::uint64_t>(maxMib) * archive::kMiB;
    // The rows here and in sizes must stand in the order of the store's part numbers, since part
    // also indexes keepSeconds and partMaxBytes.
    const std::array<std::pair<const char*, const std::optional<std::int64_t>*>, archive::kParts> days{
        {{"store_step_days", &options.StoreStepDays},
         {"store_minute_days", &options.StoreMinuteDays},
         {"store_hour_days", &options.StoreHourDays},
         {"store_process_days", &options.StoreProcessDays}}};
    const std::array<std::pair<const char*, const std::optional<std::int64_t>*>, archive::kParts> sizes{
        {{"store_step_max_mib", &options.StoreStepMaxMib},
         {"store_minute_max_mib", &options.StoreMinuteMaxMib},
         {"store_hour_max_mib", &options.StoreHourMaxMib},
         {"store_process_max_mib", &options.StoreProcessMaxMib}}};
    for (std::size_t part = 0; part < archive::kParts; ++part) {
        std::int64_t d = s.keepSeconds[part] / archive::kDay;
        HOSTPULSE_TRY(readRange(days[part].first, "days", *days[part].second, kMaxStoreDays, d));
        s.keepSeconds[part] = d * archive::kDay;
        // 0 after the read can only mean an absent key, as readRange accepts nothing below 1;
        // partMaxBytes then stays as it was.
        std::int64_t mib = 0;
        HOSTPULSE_TRY(readRange(sizes[part].first, "MiB", *sizes[part].second, kMaxStoreMib, mib));
        if (mib > 0) s.partMaxBytes[part] = static_cast<std::uint64_t>(mib) * archive::kMiB;
    }
    HOSTPULSE_TRY(
        readRange("store_flush_seconds", "seconds", options.StoreFlushSeconds, kMaxStoreFlushSeconds, s.flushSeconds));
    // Tested last, so a bad value is reported even when the store is switched off.
    if (!options.Store.value_or(true)) return Out::of(std::nullopt);
    return Out::of(std::move(s));
}

Result<std::optional<archive::StoreSettings>> readStoreSettings() {
    HOSTPULSE_TRY_ASSIGN(const std::string text, os::readWholeFile(kConfigPath));
    return storeSettingsFrom(text);
}

// The timer is set again only after a flush has returned, so a slow flush delays the next one and
// two never overlap in this loop. The first flush comes one full interval after the start. The
// store is held by reference and must outlive the coroutine.
asio::awaitable<void> flushStorePeriodically(archive::Store& store) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_after(std::chrono::seconds(store.settings.flushSeconds));
        co_await timer.async_wait(asio::use_awaitable);
        // A failure is the store's to log (once) and to retry next time.
        (void)archive::flushStore(store);
    }
}

} // namespace hostpulse
