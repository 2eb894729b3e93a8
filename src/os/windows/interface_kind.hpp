#pragma once
// Which rows of the interface table are real links. Internal to the platform
// layer; declared apart so that tests can hand it rows of their own.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>

#include <span>

namespace hostpulse::os::windows {

// Whether `row` is a tunnel, a software interface or a filter: by its flags,
// or as one of the rows Windows lists beside an adapter for each lightweight
// filter bound to it ("Ethernet-WFP Native MAC Layer LightWeight Filter-0000":
// the adapter's alias, a dash, the filter; the adapter's physical address),
// which do not all carry the filter flag. `table` holds every row, `row` included.
bool isVirtualOrFilter(const MIB_IF_ROW2& row, std::span<const MIB_IF_ROW2> table);

} // namespace hostpulse::os::windows
