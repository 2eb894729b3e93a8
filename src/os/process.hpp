#pragma once
// Starting other programs by their bare name: looked up the way the platform's
// shell would, refused when the only candidates are reached through the working
// directory or a relative PATH entry (a planted file there must never run).
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace hostpulse::os {

// Runs `name` with `args`, standard input the null device, standard output and
// standard error one pipe (so the two interleave in the order written), in the
// service's working directory and environment; waits for it to end and yields
// everything it wrote. Errors:
//   exec: "NAME": executable file not found in %PATH%   ($PATH on Linux)
//   exec: "NAME": cannot run executable found relative to current directory
//   fork/exec PATH: <system message>
//   exit status N                       (N >= 65536 as 0x + lower-case hex)
//   exec: "NAME": timed out after 10s   (the child, and what it started, ended)
// A non-positive `limit` waits without bound.
Result<std::string> runAndCollect(std::string_view name, const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit);

// Runs `name` with `args`, `input` on its standard input (closed after it),
// standard output and error the null device, in a process group (a job on
// Windows) of its own; waits for it to end. Same lookup and errors as
// runAndCollect: at `limit` the child, and what it started, are ended.
Status runWithInput(std::string_view name, const std::vector<std::string>& args, std::string_view input,
                    std::chrono::milliseconds limit);

// Starts `name` with `args` and does not wait for it: standard input the null
// device, standard output and error the service's own. Same lookup and errors.
Status startDetached(std::string_view name, const std::vector<std::string>& args);

// The command line that hands `argv` over unchanged to a program that splits its
// command line the usual Windows way (backslashes count only before a quote).
std::string windowsCommandLine(const std::vector<std::string>& argv);

// 'exec: "NAME": WHAT', the launcher's wording for a program it could not run.
std::string execError(std::string_view name, std::string_view what);

// "exit status N" as both back ends word it.
std::string exitStatusText(unsigned long code);

// "10s" for whole seconds, else "1500ms".
std::string limitText(std::chrono::milliseconds limit);

} // namespace hostpulse::os
