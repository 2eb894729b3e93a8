#include "http/spare_buffers.hpp"

#include <array>
#include <utility>

namespace hostpulse::http {
namespace {

// Enough for the buffers of a few responses under way on one thread.
constexpr std::size_t kKept = 8;

// Set once the thread's spares are destroyed at its end: a buffer handed back
// later (a connection ended by static destruction) is then simply freed.
thread_local bool sparesGone = false;

template <typename T>
struct Spares {
    std::array<T, kKept> items{};
    std::size_t count = 0;

    Spares() = default;
    Spares(const Spares&) = delete;
    Spares& operator=(const Spares&) = delete;
    ~Spares() { sparesGone = true; }

    bool take(T& out) {
        if (sparesGone || count == 0) return false;
        out = std::move(items[--count]);
        return true;
    }
    void give(T&& item) {
        T kept = std::move(item); // freed here when there are enough
        if (!sparesGone && count < kKept) items[count++] = std::move(kept);
    }
};

thread_local Spares<std::unique_ptr<char[]>> blocks;
thread_local Spares<std::string> strings;

} // namespace

std::unique_ptr<char[]> takeBlock() {
    std::unique_ptr<char[]> block;
    if (!blocks.take(block)) block = std::make_unique_for_overwrite<char[]>(kSpareBlockSize);
    return block;
}

void giveBlock(std::unique_ptr<char[]> block) {
    if (block) blocks.give(std::move(block));
}

std::string takeString(std::size_t capacity) {
    std::string s;
    if (strings.take(s)) s.clear();
    if (s.capacity() < capacity) s.reserve(capacity);
    return s;
}

void reserveFromSpares(std::string& s, std::size_t capacity) {
    if (s.capacity() >= capacity) return;
    std::string room = takeString(capacity);
    room.append(s);
    s.swap(room);
    giveString(std::move(room));
}

void giveString(std::string&& s) {
    if (s.capacity() > kSpareStringMax || s.capacity() < 64) {
        std::string().swap(s);
        return;
    }
    strings.give(std::move(s));
}

} // namespace hostpulse::http
