#pragma once
// The sysfs side of the wider readings, below a folder given by the caller
// (/sys/... in service, a fixture tree in the tests). Internal to the platform layer.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "os/disk_counters.hpp"
#include "os/net_counters.hpp"
#include "os/temperatures.hpp"

namespace hostpulse::os::procfs {

// What sysfs said of each name at the reads before, for a caller that reads
// every step: whether an interface has hardware behind it, whether a disk is a
// whole physical one. Neither changes while the name is there; a name missing
// from a read is forgotten, so one that comes back is looked at afresh.
struct NameFacts {
    struct Fact {
        bool value = false;
        bool seen = false; // in the read under way
    };
    std::unordered_map<std::string, Fact> known;
};

// Fills in up and loopback of each interface from its flags (SIOCGIFFLAGS;
// for a name the kernel does not know here, <sysClassNet>/<name>/flags and
// operstate), and virtualOrFilter from whether <sysClassNet>/<name>/device
// (real hardware behind it) is there, or from `memo` for a name it holds.
// An interface gone meanwhile stays down.
void readInterfaceStates(const std::string& sysClassNet, std::vector<InterfaceCounters>& interfaces,
                         NameFacts* memo = nullptr);

// Keeps the whole disks among `disks`: listed in <sysBlock> (partitions are
// not), not a virtual device (loop, zram, nbd... live under devices/virtual)
// and with a name mayBePhysicalDisk accepts; order kept. `memo` as above.
void keepPhysicalDisks(const std::string& sysBlock, std::vector<DiskCounters>& disks, NameFacts* memo = nullptr);

// The fact of `name`: from `memo` when it holds it, else found by `find` and
// kept there; the name counts as seen in the read under way.
template <class Find>
bool knownFact(NameFacts* memo, const std::string& name, Find find) {
    if (memo == nullptr) return find();
    auto [at, added] = memo->known.try_emplace(name);
    if (added) at->second.value = find();
    at->second.seen = true;
    return at->second.value;
}

// Ends a read: the names it did not see are forgotten, the rest wait for the next.
inline void forgetUnseen(NameFacts* memo) {
    if (memo == nullptr) return;
    for (auto at = memo->known.begin(); at != memo->known.end();) {
        if (!at->second.seen) {
            at = memo->known.erase(at);
        } else {
            at->second.seen = false;
            ++at;
        }
    }
}

// Whether block device major:minor, or the disk it is a partition of, is
// removable, from <sysDevBlock>/major:minor/; false when unknown.
bool isRemovableDevice(const std::string& sysDevBlock, std::uint32_t major, std::uint32_t minor);

// readTemperatures below <sysClass> (thermal/ and hwmon/).
Status readTemperaturesFrom(const std::string& sysClass, std::vector<TemperatureSensor>& out);

} // namespace hostpulse::os::procfs
