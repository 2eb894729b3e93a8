/*
 * Renders the calling thread's stack as text, one line per frame, innermost first, 64 frames at
 * most.
 */
#include "os/stack_trace.hpp"

#include <cstdlib>
#include <execinfo.h>

namespace hostpulse::os {

std::string stackTrace(std::size_t maxBytes) {
    void* frames[64];
    int n = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, n);
    std::string out;
    for (int i = 0; i < n; ++i) {
        std::string line = symbols != nullptr ? symbols[i] : "?";
        line += '\n';
        // A line that would pass the limit is dropped whole.
        if (out.size() + line.size() > maxBytes) break;
        out += line;
    }
    std::free(symbols);
    return out;
}

} // namespace hostpulse::os
