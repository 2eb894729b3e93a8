/*
 * Binds each reading source to the platform function that supplies it, with the units of the raw
 * core and process times beside them. The two GPU entries share one library handle: openGpus fills
 * it and gpus reads through it, so opening has to succeed first.
 */
#include "app/readings_wiring.hpp"

#include <memory>

#include "os/core_times.hpp"
#include "os/disk_counters.hpp"
#include "os/memory.hpp"
#include "os/net_counters.hpp"
#include "os/nvidia.hpp"
#include "os/process_table.hpp"
#include "os/temperatures.hpp"
#include "os/uptime.hpp"
#include "os/volumes.hpp"
#include "runtime/log.hpp"

namespace hostpulse {

readings::ReadingSources machineReadingSources() {
    readings::ReadingSources s;
    s.coreTimes = os::readCoreTimes;
    s.coreUnitsPerSecond = os::coreTimeUnitsPerSecond();
    s.interfaces = os::readInterfaceCounters;
    s.disks = os::readDiskCounters;
    s.volumes = os::readVolumes;
    s.uptimeMilliseconds = os::readUptimeMilliseconds;
    s.memory = os::readMemoryStatus;
    s.processes = os::readProcessTable;
    s.processUnitsPerSecond = os::processTimeUnitsPerSecond();
    s.temperatures = os::readTemperatures;
    // Loaded once; read by each step on the collector's thread.
    auto library = std::make_shared<os::nvidia::LibraryHandle>();
    s.openGpus = [library]() -> Status {
        auto loaded = os::nvidia::loadLibrary();
        // On failure the shared handle keeps its previous state.
        if (!loaded) return Status::fail(loaded.message());
        *library = std::move(loaded.value());
        return Status::ok();
    };
    s.gpus = [library](std::vector<os::nvidia::Gpu>& out) -> Status {
        // Reached when openGpus has not run or has failed; the dereference below needs a filled
        // handle.
        if (!*library) return Status::fail("the library is not loaded");
        return os::nvidia::readGpus(**library, out);
    };
    s.log = [](std::string_view line) { log::print(line); };
    return s;
}

} // namespace hostpulse
