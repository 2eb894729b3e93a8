#pragma once
// The optional "alert_command" key of json/config.json: a program and its
// arguments (["curl", "-sS", "--data-binary", "@-", "https://…"]), run for
// each alert change with the event's JSON on its standard input, never through
// a shell; "alert_command_timeout_seconds" (10 when absent) bounds each run.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alerts/command_queue.hpp"
#include "alerts/monitor.hpp"
#include "base/result.hpp"

namespace hostpulse::alerts {

struct AlertCommand {
    std::string program; // a path, or a bare name looked up in PATH
    std::vector<std::string> args;
    std::chrono::milliseconds timeout{10000};
};

// The command a configuration text asks for, nothing when it asks for none;
// fails with "alert_command…" for a value that cannot be used.
Result<std::optional<AlertCommand>> alertCommandFromConfig(std::string_view configText);

// Runs `command` for each change of `monitor`, the event's JSON (eventJson) on
// its standard input, one at a time on `queue`'s thread, which this starts;
// `log` gets the line of a run that failed or timed out, or of a dropped event.
void runCommandOnEvents(Monitor& monitor, CommandQueue& queue, const AlertCommand& command,
                        std::function<void(const std::string&)> log);

} // namespace hostpulse::alerts
