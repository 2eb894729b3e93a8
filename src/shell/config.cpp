/*
 * Reads the whole file at kConfigPath and decodes it as JSON into a fresh Config; a failure of
 * either step is passed on as the result's message.
 */
#include "shell/config.hpp"

#include "platform/file_io.hpp"

namespace hostpulse {

Result<Config> readConfig() {
    auto text = platform::readWholeFile(kConfigPath);
    if (!text) return Result<Config>::fail(text.message());
    Config config;
    Status decoded = json::read(text.value, config);
    if (!decoded) return Result<Config>::fail(decoded.message());
    return Result<Config>::of(config);
}

std::string configFailureLine(const std::string& error) { return "Can't open config file: " + error + "\n"; }

} // namespace hostpulse
