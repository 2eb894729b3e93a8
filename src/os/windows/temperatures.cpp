// Thermal zones as WMI reports them: the performance counters' class first,
// then the ACPI class of root\WMI, which often needs elevation.
#include "os/temperatures.hpp"

#include <windows.h>

#include <oleauto.h>

#include <memory>

#include "os/windows/wide.hpp"
#include "os/windows/wmi_query.hpp"
#include "os/wmi.hpp"

namespace hostpulse::os {
namespace {

using namespace std::chrono_literals;

// A hung WMI must not hold the caller's step for long.
constexpr std::chrono::milliseconds kLimit = 5s;

// Where one class keeps its zones and how its readings convert.
struct ZoneSource {
    const wchar_t* wmiNamespace; // empty: the default one
    const char* wql;
    const wchar_t* nameProperty;
    const wchar_t* temperatureProperty;
    double unitsPerKelvin;
};

const ZoneSource kCounters{L"", "SELECT Name, Temperature FROM Win32_PerfFormattedData_Counters_ThermalZoneInformation",
                           L"Name", L"Temperature", 1.0};
const ZoneSource kAcpi{L"root\\WMI", "SELECT InstanceName, CurrentTemperature FROM MSAcpi_ThermalZoneTemperature",
                       L"InstanceName", L"CurrentTemperature", 10.0};

constexpr double kZeroCelsiusInKelvin = 273.15;

// Appends the source's zones; a zone without a reading is left out.
Status readZones(const ZoneSource& source, std::vector<TemperatureSensor>& out) {
    return windows::queryWmiNow(source.wmiNamespace, source.wql, [&](IDispatch* row) {
        windows::Variant temperature;
        Result<bool> found = windows::readWmiProperty(row, source.temperatureProperty, temperature.v);
        if (!found) return Status::fail(found.message());
        // Unsigned 32-bit values reach the scripting interface as VT_I4 (small
        // ones read right), 64-bit ones as text: both convert.
        if (!found.value() || FAILED(VariantChangeType(&temperature.v, &temperature.v, 0, VT_R8))) return Status::ok();
        const double kelvin = temperature.v.dblVal / source.unitsPerKelvin;
        if (kelvin <= 0) return Status::ok(); // a zone that reads 0 K has no reading
        TemperatureSensor sensor;
        sensor.celsius = kelvin - kZeroCelsiusInKelvin;
        windows::Variant name;
        found = windows::readWmiProperty(row, source.nameProperty, name.v);
        if (!found) return Status::fail(found.message());
        if (found.value() && SUCCEEDED(VariantChangeType(&name.v, &name.v, 0, VT_BSTR)) && name.v.bstrVal != nullptr) {
            sensor.name = windows::narrow(std::wstring_view(name.v.bstrVal, SysStringLen(name.v.bstrVal)));
        }
        out.push_back(std::move(sensor));
        return Status::ok();
    });
}

} // namespace

Status readTemperatures(std::vector<TemperatureSensor>& out) {
    // The job fills a list of its own: after a timeout it may still be running.
    auto found = std::make_shared<std::vector<TemperatureSensor>>();
    Status status = runWmiJob(kLimit, [found] {
        Status counters = readZones(kCounters, *found);
        if (counters && !found->empty()) return counters;
        found->clear();
        Status acpi = readZones(kAcpi, *found);
        if (acpi) return acpi;
        found->clear();
        // One class answered without zones: there is no sensor to read, even
        // though the other could not be asked.
        if (counters) return counters;
        return Status::fail("temperatures: Win32_PerfFormattedData_Counters_ThermalZoneInformation: " +
                            counters.message() + "; MSAcpi_ThermalZoneTemperature: " + acpi.message());
    });
    if (!status) return status;
    out = std::move(*found);
    return Status::ok();
}

} // namespace hostpulse::os
