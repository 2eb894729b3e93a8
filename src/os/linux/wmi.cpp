#include "os/wmi.hpp"

namespace hostpulse::os::detail {

// Linux has no WMI: the query's answer comes from the PCI devices in sysfs.
Status queryVideoControllersNow(std::string_view, std::vector<Win32_VideoController>& rows) {
    return readPciDisplayControllers(PciSources{}, rows);
}

} // namespace hostpulse::os::detail
