#include "os/thread_exit.hpp"

#include <pthread.h>

namespace hostpulse::os {
namespace {

// A key of the thread library's: its destructor runs when a thread ends,
// after the thread's thread_local destructors.
struct ExitKey {
    pthread_key_t key{};
    bool made = pthread_key_create(&key, runThreadExitList) == 0;
};

const ExitKey& exitKey() {
    static const ExitKey k;
    return k;
}

} // namespace

void* threadExitSlot() {
    const ExitKey& k = exitKey();
    return k.made ? pthread_getspecific(k.key) : nullptr;
}

bool setThreadExitSlot(void* value) {
    const ExitKey& k = exitKey();
    return k.made && pthread_setspecific(k.key, value) == 0;
}

} // namespace hostpulse::os
