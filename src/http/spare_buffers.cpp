/*
 * Keeps two small last-in, first-out stacks for each thread, one of blocks and one of strings.
 * Taking falls back to the heap when the thread has no spare, and handing back frees what cannot
 * be kept, so callers behave the same either way. Without shared stacks, no lock is needed.
 */
#include "http/spare_buffers.hpp"

#include <array>
#include <utility>

#include "os/thread_exit.hpp"

namespace hostpulse::http {
namespace {

// Enough for the buffers of a few responses under way on one thread.
constexpr std::size_t kKept = 8;

template <typename T>
struct Spares {
    std::array<T, kKept> items{};
    std::size_t count = 0;

    bool take(T& out) {
        if (count == 0) return false;
        out = std::move(items[--count]);
        return true;
    }
    void give(T&& item) {
        T kept = std::move(item); // freed here when there are enough
        if (count < kKept) items[count++] = std::move(kept);
    }
};

struct ThreadSpares {
    Spares<std::unique_ptr<char[]>> blocks;
    Spares<std::string> strings;
};

// This thread's spares (see os/thread_exit.hpp); none when they cannot be kept.
ThreadSpares* spares() { return os::threadOwn<ThreadSpares>(true); }

} // namespace

std::unique_ptr<char[]> takeBlock() {
    std::unique_ptr<char[]> block;
    ThreadSpares* kept = spares();
    if (kept == nullptr || !kept->blocks.take(block)) block = std::make_unique_for_overwrite<char[]>(kSpareBlockSize);
    return block;
}

void giveBlock(std::unique_ptr<char[]> block) {
    if (!block) return;
    if (ThreadSpares* kept = spares()) kept->blocks.give(std::move(block));
}

std::string takeString(std::size_t capacity) {
    std::string s;
    // A spare still holds its old text here; clear drops the text and leaves the room.
    if (ThreadSpares* kept = spares(); kept != nullptr && kept->strings.take(s)) s.clear();
    if (s.capacity() < capacity) s.reserve(capacity);
    return s;
}

void reserveFromSpares(std::string& s, std::size_t capacity) {
    if (s.capacity() >= capacity) return;
    std::string room = takeString(capacity);
    // Copied before the swap, so that afterwards `room` owns the old, smaller buffer and can hand
    // it back.
    room.append(s);
    s.swap(room);
    giveString(std::move(room));
}

void giveString(std::string&& s) {
    if (s.capacity() > kSpareStringMax || s.capacity() < 64) {
        // Swapping with an empty temporary frees the buffer at once, where clear would hold on to
        // it.
        std::string().swap(s);
        return;
    }
    if (ThreadSpares* kept = spares()) {
        kept->strings.give(std::move(s));
    } else {
        std::string().swap(s);
    }
}

} // namespace hostpulse::http
