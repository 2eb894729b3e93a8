#pragma once
// Buffers that connections and responses hand back when done with them, kept
// per thread, a few at most, for the next request on that thread. A connection
// waiting for a request still holds no buffer (it hands them back), and a busy
// thread reuses the same few instead of asking the heap for them at every
// request. Taking and handing back never waits, so a coroutine does either
// between two suspensions; a buffer taken on one thread may come back on
// another.
#include <cstddef>
#include <memory>
#include <string>

namespace hostpulse::http {

// A block of kSpareBlockSize bytes (a connection's input, a file's bytes on
// their way out), contents undefined.
inline constexpr std::size_t kSpareBlockSize = 4096;
std::unique_ptr<char[]> takeBlock();
void giveBlock(std::unique_ptr<char[]> block);

// An empty string with room for at least `capacity` bytes.
std::string takeString(std::size_t capacity);
// Kept when its room is at most kSpareStringMax bytes; freed otherwise.
inline constexpr std::size_t kSpareStringMax = 4096;
void giveString(std::string&& s);
// Gives `s` room for at least `capacity` bytes at once, from a spare where
// there is one, keeping what it holds.
void reserveFromSpares(std::string& s, std::size_t capacity);

} // namespace hostpulse::http
