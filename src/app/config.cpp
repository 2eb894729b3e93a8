#include "app/config.hpp"

#include "os/file_io.hpp"
#include "runtime/log.hpp"

namespace hostpulse {

Result<Config> readConfig() {
    auto text = os::readWholeFile(kConfigPath);
    if (!text) return Result<Config>::fail(text.message());
    Config config;
    Status decoded = json::read(text.value, config);
    if (!decoded) return Result<Config>::fail(decoded.message());
    return Result<Config>::of(config);
}

std::string configFailureLine(const std::string& error) { return "Can't open config file: " + error + "\n"; }

Result<std::int64_t> readUpdateIntervalSeconds() {
    auto config = readConfig();
    if (!config) {
        console::print(configFailureLine(config.message()));
        return Result<std::int64_t>::fail(config.message());
    }
    return Result<std::int64_t>::of(config.value.UpdateIntervalSeconds);
}

} // namespace hostpulse
