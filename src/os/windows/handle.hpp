#pragma once
// The one owner of a Windows kernel handle: closed once, when the owner goes.
// Internal to the platform layer.
#include <windows.h>

namespace hostpulse::os::windows {

struct Handle {
    HANDLE h = nullptr;

    Handle() = default;
    explicit Handle(HANDLE x) : h(x) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : h(o.h) { o.h = nullptr; }
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            h = o.h;
            o.h = nullptr;
        }
        return *this;
    }

    // Whether it holds a handle (CreateFile's failure value counts as none).
    bool valid() const { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    void reset() {
        if (valid()) CloseHandle(h);
        h = nullptr;
    }
};

} // namespace hostpulse::os::windows
