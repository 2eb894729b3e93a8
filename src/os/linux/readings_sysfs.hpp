#pragma once
// The sysfs side of the wider readings, below a folder given by the caller
// (/sys/... in service, a fixture tree in the tests). Internal to the platform layer.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "os/disk_counters.hpp"
#include "os/net_counters.hpp"
#include "os/temperatures.hpp"

namespace hostpulse::os::procfs {

// Fills in up and loopback of each interface from its flags (SIOCGIFFLAGS;
// for a name the kernel does not know here, <sysClassNet>/<name>/flags and
// operstate), and virtualOrFilter from whether <sysClassNet>/<name>/device
// (real hardware behind it) is there. An interface gone meanwhile stays down.
void readInterfaceStates(const std::string& sysClassNet, std::vector<InterfaceCounters>& interfaces);

// Keeps the whole disks among `disks`: listed in <sysBlock> (partitions are
// not), not a virtual device (loop, zram, nbd... live under devices/virtual)
// and with a name mayBePhysicalDisk accepts; order kept.
void keepPhysicalDisks(const std::string& sysBlock, std::vector<DiskCounters>& disks);

// Whether block device major:minor, or the disk it is a partition of, is
// removable, from <sysDevBlock>/major:minor/; false when unknown.
bool isRemovableDevice(const std::string& sysDevBlock, std::uint32_t major, std::uint32_t minor);

// readTemperatures below <sysClass> (thermal/ and hwmon/).
Status readTemperaturesFrom(const std::string& sysClass, std::vector<TemperatureSensor>& out);

} // namespace hostpulse::os::procfs
