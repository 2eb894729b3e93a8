/*
 * Turns the calling thread's stack, at most 64 frames, into text with one line per frame, giving
 * each address also as an offset into its module, which doesn't depend on where the module was
 * loaded.
 */
#include "os/stack_trace.hpp"

#include <windows.h>

#include <cstdio>

namespace hostpulse::os {

std::string stackTrace(std::size_t maxBytes) {
    void* frames[64];
    USHORT n = RtlCaptureStackBackTrace(0, 64, frames, nullptr);
    std::string out;
    for (USHORT i = 0; i < n; ++i) {
        char line[64];
        HMODULE module = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(frames[i]), &module);
        // An address in no module leaves module null, so the offset equals the address.
        auto offset = reinterpret_cast<std::uintptr_t>(frames[i]) - reinterpret_cast<std::uintptr_t>(module);
        (void)std::snprintf(line, sizeof line, // a longer line is cut, still terminated
                            "  #%u %p (module %p + 0x%llx)\n", static_cast<unsigned>(i), frames[i],
                            static_cast<void*>(module), static_cast<unsigned long long>(offset));
        // Only whole lines go in, so the text never exceeds maxBytes.
        if (out.size() + std::char_traits<char>::length(line) > maxBytes) break;
        out += line;
    }
    return out;
}

} // namespace hostpulse::os
