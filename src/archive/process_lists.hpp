#pragma once
// A minute's process lists as the file keeps them: both lists in one blob of
// a process_lists row (docs/store.md, "Schema"), each process's name as the id
// of its process_names row. A minute in one row of about 150 bytes, where a
// row per process took about 27.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace hostpulse::archive {

struct StoredProcess {
    std::uint32_t pid = 0;
    std::int64_t nameId = 0;
    std::int64_t cpuHundredths = 0; // the CPU share in hundredths of a percent
    std::uint64_t memoryBytes = 0;

    bool operator==(const StoredProcess&) const = default;
};

struct StoredLists {
    std::vector<StoredProcess> byCpu, byMemory;

    bool operator==(const StoredLists&) const = default;
};

std::string encodeProcessLists(const StoredLists& lists);

// Fails, on bytes that are not one minute's lists in this layout.
Status decodeProcessLists(std::string_view data, StoredLists& out);

} // namespace hostpulse::archive
