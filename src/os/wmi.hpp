#pragma once
// The machine's video controllers, as the WMI class Win32_VideoController
// describes them. Windows asks WMI; Linux reads the PCI display controllers
// from sysfs.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace hostpulse::os {

// One row, its fields named after the WMI properties that fill them.
struct Win32_VideoController {
    std::string Name;
    std::uint32_t AdapterRAM = 0;
    std::string DriverVersion;
};

// Runs the WQL query `wql` (on Linux: lists the PCI display controllers) and
// appends its rows to `rows`. One query runs at a time in the process; a query
// that has not ended within `limit` (waiting for its turn included) yields
// "wmi: query timed out after 10s" and leaves `rows` alone. A property missing
// from a row, or of a kind its field cannot take, fails the query after every
// row has been read:
//   wmi: cannot load field "Name" into a "Win32_VideoController": <reason>
Status queryVideoControllers(std::string_view wql, std::vector<Win32_VideoController>& rows,
                             std::chrono::milliseconds limit);

// The serialisation and bound of the query above, for any job: runs `job` on a
// thread of its own once no other job runs, and yields its status, or the
// timeout error when it has not ended within `limit`. A job that overruns goes
// on to its end in the background and keeps the turn until then.
Status runWmiJob(std::chrono::milliseconds limit, std::function<Status()> job);

// "wmi: query timed out after 10s", the timeout error of both functions above.
std::string wmiTimeoutText(std::chrono::milliseconds limit);

// Where the Linux back end looks; tests point it at a fake tree.
struct PciSources {
    std::filesystem::path devices = "/sys/bus/pci/devices";
    std::filesystem::path modules = "/sys/module";
    std::vector<std::filesystem::path> idDatabases = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
};

// The display controllers (PCI class 0x03xxxx) under `sources.devices`, in
// address order: Name from the first PCI ID database found ("vendor:device" in
// hexadecimal without one), DriverVersion the bound driver's module version
// (empty when it has none), AdapterRAM 0.
Status readPciDisplayControllers(const PciSources& sources, std::vector<Win32_VideoController>& rows);

namespace detail {
// The back end's query itself, unbounded; called under the process-wide turn.
Status queryVideoControllersNow(std::string_view wql, std::vector<Win32_VideoController>& rows);
} // namespace detail

} // namespace hostpulse::os
