#pragma once
// Work to do when a thread ends: freeing what the thread kept for itself (a
// cache of buffers or open files).
//
// A C++ thread_local object with a destructor must not be used for this in
// code the Windows build runs: its toolchain keeps thread_local objects in
// memory of its own that it frees before it runs their destructors, so they
// run on freed memory. Keep a plain pointer in the thread_local and register
// what it points to here (threadOwn does both).
#include <memory>

namespace hostpulse::os {

using ThreadExitRelease = void (*)(void*);

// Calls `release(value)` on the calling thread when it ends, after everything
// of ours that thread runs; the latest registered first. `release` must not
// use the thread's thread_local variables: they may be gone. What threads
// still hold when the process ends may be left to the system. Returns false
// when it cannot be registered (no memory, no slot): the caller keeps nothing
// then.
bool atThreadExit(ThreadExitRelease release, void* value);

// The calling thread's own T: made on the first call with `make`, deleted when
// the thread ends. Null before that, or when it cannot be registered.
template <typename T>
T* threadOwn(bool make) {
    thread_local T* own = nullptr;
    thread_local bool cannot = false;
    if (own == nullptr && make && !cannot) {
        auto made = std::make_unique<T>();
        if (atThreadExit([](void* p) { delete static_cast<T*>(p); }, made.get())) {
            own = made.release();
        } else {
            cannot = true;
        }
    }
    return own;
}

// The platform's part (os/<platform>/thread_exit.cpp): a pointer of each
// thread's own that the system hands to runThreadExitList when the thread
// ends. Null until set; setting it fails when the system has no slot for it.
void* threadExitSlot();
bool setThreadExitSlot(void* value);
void runThreadExitList(void* list);

} // namespace hostpulse::os
