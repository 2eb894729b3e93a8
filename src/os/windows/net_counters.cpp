// Interface byte counters from the 64-bit interface table.
#include "os/net_counters.hpp"

#include <cstring>

#include "os/windows/interface_kind.hpp"
#include "os/windows/wide.hpp"

namespace hostpulse::os {
namespace windows {
namespace {

// Rows without an address never match, not even each other. The upper bound is tested before
// memcmp to keep the compare inside the fixed array.
bool samePhysicalAddress(const MIB_IF_ROW2& a, const MIB_IF_ROW2& b) {
    return a.PhysicalAddressLength > 0 && a.PhysicalAddressLength == b.PhysicalAddressLength &&
           a.PhysicalAddressLength <= IF_MAX_PHYS_ADDRESS_LENGTH &&
           std::memcmp(a.PhysicalAddress, b.PhysicalAddress, a.PhysicalAddressLength) == 0;
}

std::wstring_view aliasOf(const MIB_IF_ROW2& row) { return {row.Alias, wcsnlen(row.Alias, IF_MAX_STRING_SIZE + 1)}; }

// True when the row shares its address with a hardware adapter and its alias is that adapter's
// alias, a hyphen and more text. With an adapter "Ethernet", "Ethernet-Filter-0000" matches;
// "Ethernet 2" does not, as its ninth character is a space.
bool isFilterRowOfAnAdapter(const MIB_IF_ROW2& row, std::span<const MIB_IF_ROW2> table) {
    const std::wstring_view alias = aliasOf(row);
    for (const MIB_IF_ROW2& adapter : table) {
        if (&adapter == &row || !adapter.InterfaceAndOperStatusFlags.HardwareInterface ||
            adapter.InterfaceAndOperStatusFlags.FilterInterface || !samePhysicalAddress(adapter, row)) {
            continue;
        }
        const std::wstring_view name = aliasOf(adapter);
        // The + 1 asks for text after the hyphen: for "Ethernet" (8) the alias needs at least 10
        // characters, so alias[8] is in range.
        if (!name.empty() && alias.size() > name.size() + 1 && alias.substr(0, name.size()) == name &&
            alias[name.size()] == L'-') {
            return true;
        }
    }
    return false;
}

} // namespace

// The row's own flags and types decide first; the scan of the table runs only for a row they leave
// as plain hardware.
bool isVirtualOrFilter(const MIB_IF_ROW2& row, std::span<const MIB_IF_ROW2> table) {
    return row.InterfaceAndOperStatusFlags.FilterInterface || !row.InterfaceAndOperStatusFlags.HardwareInterface ||
           row.Type == IF_TYPE_TUNNEL || row.TunnelType != TUNNEL_TYPE_NONE || isFilterRowOfAnAdapter(row, table);
}

} // namespace windows

Status readInterfaceCounters(std::vector<InterfaceCounters>& out) {
    // GetIfTable2, not GetIfTable: the older table's counters are 32-bit and wrap.
    MIB_IF_TABLE2* table = nullptr;
    const DWORD error = GetIfTable2(&table);
    if (error != NO_ERROR) return Status::fail("GetIfTable2: " + windows::systemMessage(error));
    const std::span<const MIB_IF_ROW2> rows(table->Table, table->NumEntries);
    out.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const MIB_IF_ROW2& row = rows[i];
        InterfaceCounters& entry = out[i];
        entry.name = windows::narrow(windows::aliasOf(row));
        entry.receiveBytes = row.InOctets;
        entry.transmitBytes = row.OutOctets;
        entry.up = row.OperStatus == IfOperStatusUp;
        entry.loopback = row.Type == IF_TYPE_SOFTWARE_LOOPBACK;
        entry.virtualOrFilter = windows::isVirtualOrFilter(row, rows);
    }
    // rows only views the table's memory, so it is freed after the last row has been read.
    FreeMibTable(table);
    return Status::ok();
}

} // namespace hostpulse::os
