#pragma once
// The command line: none (serve), --new-token, or what an installer runs:
// --configure KEY=VALUE..., --remove-data and --stop-service [NAME]
// (app/install_settings.hpp).
#include <optional>
#include <span>
#include <string>

namespace hostpulse {

// Exit status of a command line the program does not know.
inline constexpr int kUsageStatus = 2;

// For a command line with arguments: does what they ask (prints a new token
// and its digest) or says what is wrong on standard error, and returns the exit
// status. nullopt when there are none: the caller serves.
std::optional<int> runArguments(std::span<char* const> arguments);

// The two lines naming a token and its digest, and the two that say where each goes.
std::string newTokenText(const std::string& token, const std::string& digestHex);

} // namespace hostpulse
