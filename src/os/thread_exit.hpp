#pragma once
// Work to do when a thread ends: freeing what the thread kept for itself (a
// cache of buffers or open files).
//
// A C++ thread_local object with a destructor must not be used for this in
// code the Windows build runs: its toolchain keeps thread_local objects in
// memory of its own that it frees before it runs their destructors, so they
// run on freed memory. Keep a plain pointer in the thread_local and register
// what it points to here.
namespace hostpulse::os {

using ThreadExitRelease = void (*)(void*);

// Calls `release(value)` on the calling thread when it ends, after everything
// of ours that thread runs; the latest registered first. `release` must not
// use the thread's thread_local variables: they may be gone. What threads still hold when the
// process ends may be left to the system. Returns false when it
// cannot be registered (no memory, no slot): the caller keeps nothing then.
bool atThreadExit(ThreadExitRelease release, void* value);

} // namespace hostpulse::os
