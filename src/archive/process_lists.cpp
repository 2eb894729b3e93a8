#include "archive/process_lists.hpp"

#include <limits>

#include "archive/block_data.hpp"

namespace hostpulse::archive {
namespace {

// The layout's first byte; another value is a layout this build does not know.
constexpr char kLayout = 0;
// Memory figures move in whole 4096-byte pages: a change of whole pages is
// written in pages.
constexpr std::int64_t kPage = 4096;

std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
std::int64_t unzigzag(std::uint64_t u) { return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1); }

// A list: its length, then per process its pid, its name's id, the change of
// its CPU share from the process before it (the first from 0), and the change
// of its memory from the one before's: an even number is zigzag(pages) × 2, 1
// is a change that is no whole number of pages, its bytes zig-zagged after it.
// The lists are sorted by what they list, so both changes are small.
void putList(std::string& out, const std::vector<StoredProcess>& list) {
    putVarint(out, list.size());
    std::int64_t cpu = 0;
    std::uint64_t memory = 0;
    for (const StoredProcess& p : list) {
        putVarint(out, p.pid);
        putVarint(out, static_cast<std::uint64_t>(p.nameId));
        putVarint(out, zigzag(static_cast<std::int64_t>(static_cast<std::uint64_t>(p.cpuHundredths) -
                                                        static_cast<std::uint64_t>(cpu))));
        const auto change = static_cast<std::int64_t>(p.memoryBytes - memory);
        if (change % kPage == 0) {
            putVarint(out, zigzag(change / kPage) << 1);
        } else {
            putVarint(out, 1);
            putVarint(out, zigzag(change));
        }
        cpu = p.cpuHundredths;
        memory = p.memoryBytes;
    }
}

Status takeList(std::string_view& data, std::vector<StoredProcess>& list) {
    const auto cut = [] { return Status::fail("a minute's process lists are cut short"); };
    std::uint64_t n = 0;
    if (!takeVarint(data, n)) return cut();
    // Each process takes four bytes at least: a damaged length asks for no more than the bytes hold.
    if (n > data.size() / 4) return Status::fail("a minute's process list is longer than its bytes");
    list.reserve(static_cast<std::size_t>(n));
    std::int64_t cpu = 0;
    std::uint64_t memory = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint64_t pid = 0, name = 0, cpuChange = 0, memoryCode = 0;
        if (!takeVarint(data, pid) || !takeVarint(data, name) || !takeVarint(data, cpuChange) ||
            !takeVarint(data, memoryCode)) {
            return cut();
        }
        if (pid > std::numeric_limits<std::uint32_t>::max()) return Status::fail("a process id is over 32 bits");
        if (memoryCode == 1) {
            std::uint64_t bytes = 0;
            if (!takeVarint(data, bytes)) return cut();
            memory += static_cast<std::uint64_t>(unzigzag(bytes));
        } else if ((memoryCode & 1) == 0) {
            memory += static_cast<std::uint64_t>(unzigzag(memoryCode >> 1)) * static_cast<std::uint64_t>(kPage);
        } else {
            return Status::fail("a process's memory has an unknown code");
        }
        cpu = static_cast<std::int64_t>(static_cast<std::uint64_t>(cpu) +
                                        static_cast<std::uint64_t>(unzigzag(cpuChange)));
        list.push_back({static_cast<std::uint32_t>(pid), static_cast<std::int64_t>(name), cpu, memory});
    }
    return Status::ok();
}

} // namespace

std::string encodeProcessLists(const StoredLists& lists) {
    std::string out(1, kLayout);
    putList(out, lists.byCpu);
    putList(out, lists.byMemory);
    return out;
}

Status decodeProcessLists(std::string_view data, StoredLists& out) {
    out = {};
    if (data.empty() || data.front() != kLayout) {
        return Status::fail("a minute's process lists are in an unknown layout");
    }
    data.remove_prefix(1);
    HOSTPULSE_TRY(takeList(data, out.byCpu));
    HOSTPULSE_TRY(takeList(data, out.byMemory));
    if (!data.empty()) return Status::fail("a minute's process lists have bytes after them");
    return Status::ok();
}

} // namespace hostpulse::archive
