// The parts of the process launcher that do not depend on the platform.
#include <cstdio>

#include "os/process.hpp"

namespace hostpulse::os {

std::string execError(std::string_view name, std::string_view what) {
    std::string text = "exec: \"";
    text += name;
    text += "\": ";
    text += what;
    return text;
}

std::string windowsCommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty()) line.push_back(' ');
        if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += arg;
            continue;
        }
        line.push_back('"');
        std::size_t backslashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes are literal unless a quote follows them: then each
            // one is doubled and the quote itself escaped.
            line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            backslashes = 0;
            line.push_back(c);
        }
        // Trailing backslashes precede the closing quote, so they are doubled.
        line.append(2 * backslashes, '\\');
        line.push_back('"');
    }
    return line;
}

std::string exitStatusText(unsigned long code) {
    char buf[40]; // holds either form of any unsigned long, so the count needs no check
    if (code < 65536) {
        (void)std::snprintf(buf, sizeof buf, "exit status %lu", code);
    } else {
        (void)std::snprintf(buf, sizeof buf, "exit status 0x%lx", code);
    }
    return buf;
}

std::string limitText(std::chrono::milliseconds limit) {
    const long long ms = limit.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
}

} // namespace hostpulse::os
