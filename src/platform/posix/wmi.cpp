#include "platform/wmi.hpp"

namespace hostpulse::platform::detail {

// Linux has no WMI: the query's answer comes from the PCI devices in sysfs.
Status queryVideoControllersNow(std::string_view, std::vector<Win32_VideoController>& rows) {
    return readPciDisplayControllers(PciSources{}, rows);
}

} // namespace hostpulse::platform::detail
