/*
 * Reads the configuration file and hands out single values or the basic set of three. Each reader
 * opens the file again and decodes it into a struct that names only a few keys and holds their
 * defaults, so an absent key keeps its default and an edit shows at the next call. Range failures
 * carry the key and the value found, ready for a console line. Nothing is cached or shared between
 * the functions.
 */
#include "app/config.hpp"

#include "os/file_io.hpp"
#include "runtime/log.hpp"

namespace hostpulse {

// The values come back as decoded, without a range check; a key that is absent leaves its 0.
Result<Config> readConfig() {
    auto text = os::readWholeFile(kConfigPath);
    HOSTPULSE_TRY(text);
    Config config;
    Status decoded = json::read(text.value(), config);
    HOSTPULSE_TRY(decoded);
    return Result<Config>::of(config);
}

Result<std::int64_t> readHistoryMaxSamples() {
    HOSTPULSE_TRY_ASSIGN(const std::string text, os::readWholeFile(kConfigPath));
    HistoryOptions options;
    HOSTPULSE_TRY(json::read(text, options));
    if (options.HistoryMaxSamples < 0) {
        return Result<std::int64_t>::fail("history_max_samples is " + std::to_string(options.HistoryMaxSamples) +
                                          ", not a number of samples");
    }
    return Result<std::int64_t>::of(options.HistoryMaxSamples);
}

Result<std::int64_t> readReadingsStepSeconds() {
    HOSTPULSE_TRY_ASSIGN(const std::string text, os::readWholeFile(kConfigPath));
    ReadingsOptions options;
    HOSTPULSE_TRY(json::read(text, options));
    // Both ends pass: 1 and 3600 are accepted, 0 and 3601 refused.
    if (options.ReadingsStepSeconds < 1 || options.ReadingsStepSeconds > 3600) {
        return Result<std::int64_t>::fail("readings_step_seconds is " + std::to_string(options.ReadingsStepSeconds) +
                                          ", not a whole number of seconds from 1 to 3600");
    }
    return Result<std::int64_t>::of(options.ReadingsStepSeconds);
}

Result<std::int64_t> readServiceLogMaxBytes() {
    HOSTPULSE_TRY_ASSIGN(const std::string text, os::readWholeFile(kConfigPath));
    ServiceLogOptions options;
    HOSTPULSE_TRY(json::read(text, options));
    // 0 is refused here, while history_max_samples accepts it as no bound.
    if (options.ServiceLogMaxBytes < 1) {
        return Result<std::int64_t>::fail("service_log_max_bytes is " + std::to_string(options.ServiceLogMaxBytes) +
                                          ", not a number of bytes, 1 or more");
    }
    return Result<std::int64_t>::of(options.ServiceLogMaxBytes);
}

Result<std::int64_t> readStaticZeroCopyMinBytes() {
    HOSTPULSE_TRY_ASSIGN(const std::string text, os::readWholeFile(kConfigPath));
    StaticSiteConfig options;
    HOSTPULSE_TRY(json::read(text, options));
    if (options.StaticZeroCopyMinBytes < 0) {
        return Result<std::int64_t>::fail("static_zero_copy_min_bytes is " +
                                          std::to_string(options.StaticZeroCopyMinBytes) +
                                          ", not a number of bytes, 0 or more");
    }
    return Result<std::int64_t>::of(options.StaticZeroCopyMinBytes);
}

// The struct also holds readings_step_seconds, so a value of the wrong kind there fails the
// decoding and gives false too; one merely out of range does not.
bool readReadingsLog() {
    const auto text = os::readWholeFile(kConfigPath);
    if (!text) return false;
    ReadingsOptions options;
    if (!json::read(text.value(), options)) return false;
    return options.ReadingsLog;
}

std::string configFailureLine(const std::string& error) { return "Can't open config file: " + error + "\n"; }

std::string configValueFailureLine(const std::string& error) { return "Can't use config file: " + error + "\n"; }

// A failure is both printed and returned, so a caller that prints the returned message as well
// would show it twice.
Result<std::int64_t> readUpdateIntervalSeconds() {
    auto config = readConfig();
    if (!config) {
        console::print(configFailureLine(config.message()));
        return Result<std::int64_t>::fail(config.message());
    }
    return Result<std::int64_t>::of(config.value().UpdateIntervalSeconds);
}

} // namespace hostpulse
