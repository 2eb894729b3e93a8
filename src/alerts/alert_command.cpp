/*
 * Turns the configuration text into an optional command and connects it to the monitor. The
 * options are read as optionals, so an absent key differs from a given one, and are checked before
 * a command is built from them. Once connected, each event goes as JSON from the monitor's
 * listener into the queue, and the queue's worker thread runs the program with it.
 */
#include "alerts/alert_command.hpp"

#include <cmath>
#include <cstdio>
#include <tuple>

#include "alerts/event_json.hpp"
#include "base/json/json.hpp"
#include "os/process.hpp"

namespace hostpulse::alerts {
namespace {

struct CommandOptions {
    std::optional<std::vector<std::string>> command;
    std::optional<double> timeoutSeconds;
};

constexpr auto jsonFields(const CommandOptions*) {
    return std::tuple{json::field("alert_command", &CommandOptions::command),
                      json::field("alert_command_timeout_seconds", &CommandOptions::timeoutSeconds)};
}

// A day: past that a hung command would hold every later event for good.
constexpr double kMaxTimeoutSeconds = 86400;

std::string numberText(double value) {
    char buf[32];
    (void)std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

} // namespace

Result<std::optional<AlertCommand>> alertCommandFromConfig(std::string_view configText) {
    using Answer = Result<std::optional<AlertCommand>>;
    CommandOptions options;
    HOSTPULSE_TRY(json::read(configText, options));
    // The accepted range is negated as a whole, so a NaN, which fails any comparison, is refused
    // too. This comes before the look at the command, so a bad timeout fails even without one.
    if (options.timeoutSeconds && !(*options.timeoutSeconds > 0 && *options.timeoutSeconds <= kMaxTimeoutSeconds)) {
        return Answer::fail("alert_command_timeout_seconds is " + numberText(*options.timeoutSeconds) +
                            ", not a number of seconds above 0 and up to 86400");
    }
    if (!options.command) return Answer::of(std::nullopt);
    const std::vector<std::string>& argv = *options.command;
    if (argv.empty() || argv.front().empty()) {
        return Answer::fail("alert_command needs a program: a list of strings, the program first");
    }
    AlertCommand command;
    command.program = argv.front();
    command.args.assign(argv.begin() + 1, argv.end());
    if (options.timeoutSeconds) {
        command.timeout = std::chrono::milliseconds(std::llround(*options.timeoutSeconds * 1000));
    }
    return Answer::of(std::move(command));
}

void runCommandOnEvents(Monitor& monitor, CommandQueue& queue, const AlertCommand& command,
                        std::function<void(const std::string&)> log) {
    // The command is captured by value, so the caller's object may go away. `run` and `log` are
    // set before the start because the worker reads them without the lock.
    queue.run = [command](const std::string& input) {
        return os::runWithInput(command.program, command.args, input, command.timeout);
    };
    queue.log = std::move(log);
    startCommandQueue(queue);
    // The queue is held by reference and must outlive the events the monitor still hands out.
    monitor.listeners.emplace_back([&queue](const AlertEvent& e, const Rule&) { enqueueCommand(queue, eventJson(e)); });
}

} // namespace hostpulse::alerts
