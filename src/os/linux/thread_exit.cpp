#include "os/thread_exit.hpp"

#include <pthread.h>

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace hostpulse::os {
namespace {

// The thread's registrations, held under a key of the thread library's: its
// destructor runs when the thread ends, after the thread's thread_local
// destructors.
using ExitList = std::vector<std::pair<ThreadExitRelease, void*>>;

void runExitList(void* value) {
    auto* list = static_cast<ExitList*>(value);
    while (!list->empty()) {
        const auto [release, item] = list->back();
        list->pop_back();
        release(item);
    }
    delete list;
}

struct ExitKey {
    pthread_key_t key{};
    bool made = pthread_key_create(&key, runExitList) == 0;
};

const ExitKey& exitKey() {
    static const ExitKey k;
    return k;
}

} // namespace

bool atThreadExit(ThreadExitRelease release, void* value) {
    const ExitKey& k = exitKey();
    if (!k.made) return false;
    auto* list = static_cast<ExitList*>(pthread_getspecific(k.key));
    try {
        if (list == nullptr) {
            auto fresh = std::make_unique<ExitList>();
            if (pthread_setspecific(k.key, fresh.get()) != 0) return false;
            list = fresh.release();
        }
        list->emplace_back(release, value);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace hostpulse::os
