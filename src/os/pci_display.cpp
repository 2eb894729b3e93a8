// The Linux back end of the video-controller query: PCI display controllers in
// a sysfs tree. Plain file reading, so tests can run it against a fake tree.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "os/wmi.hpp"

namespace hostpulse::os {
namespace {

namespace fs = std::filesystem;

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

Result<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec(errno, std::generic_category());
        return Result<std::string>::fail("wmi: cannot read " + path.string() + ": " + ec.message());
    }
    std::ostringstream text;
    text << in.rdbuf();
    return Result<std::string>::of(trimmed(text.str()));
}

// "0x8086" -> "8086".
std::string hexId(const std::string& value) {
    std::string id = value.rfind("0x", 0) == 0 ? value.substr(2) : value;
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return id;
}

// The vendor's and the device's names in a pci.ids file (empty when absent).
// Vendors start at the line's beginning, their devices one tab in; the class
// list that closes the file starts with "C ".
void lookUpNames(std::istream& db, const std::string& vendor, const std::string& device, std::string& vendorName,
                 std::string& deviceName) {
    auto idMatches = [](const std::string& line, std::size_t at, const std::string& id) {
        if (line.size() < at + id.size() + 2 || line.compare(at + id.size(), 2, "  ") != 0) return false;
        for (std::size_t i = 0; i < id.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(line[at + i])) != id[i]) return false;
        }
        return true;
    };
    std::string line;
    bool inVendor = false;
    while (std::getline(db, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] != '\t') {
            if (inVendor || line.rfind("C ", 0) == 0) return;
            if (idMatches(line, 0, vendor)) {
                vendorName = line.substr(vendor.size() + 2);
                inVendor = true;
            }
        } else if (inVendor && line.size() > 1 && line[1] != '\t' && idMatches(line, 1, device)) {
            deviceName = line.substr(device.size() + 3);
            return;
        }
    }
}

std::string controllerName(const PciSources& sources, const std::string& vendor, const std::string& device) {
    for (const fs::path& path : sources.idDatabases) {
        std::ifstream db(path, std::ios::binary);
        if (!db) continue;
        std::string vendorName;
        std::string deviceName;
        lookUpNames(db, vendor, device, vendorName, deviceName);
        if (vendorName.empty()) break;
        return vendorName + " " + (deviceName.empty() ? "Device " + device : deviceName);
    }
    return vendor + ":" + device;
}

// The version of the module behind the bound driver, if it declares one.
std::string driverVersion(const PciSources& sources, const fs::path& deviceDir) {
    Result<std::string> uevent = readFile(deviceDir / "uevent");
    if (!uevent) return {};
    std::istringstream lines(uevent.value());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("DRIVER=", 0) != 0) continue;
        std::string module = line.substr(7);
        std::replace(module.begin(), module.end(), '-', '_');
        Result<std::string> version = readFile(sources.modules / module / "version");
        return version ? version.value() : std::string();
    }
    return {};
}

} // namespace

Status readPciDisplayControllers(const PciSources& sources, std::vector<Win32_VideoController>& rows) {
    std::vector<fs::path> devices;
    std::error_code ec;
    for (fs::directory_iterator it(sources.devices, ec), end; !ec && it != end; it.increment(ec)) {
        devices.push_back(it->path());
    }
    if (ec) return Status::fail("wmi: cannot read " + sources.devices.string() + ": " + ec.message());
    // Names are domain:bus:device.function in fixed-width hexadecimal, so their
    // order is the address order.
    std::sort(devices.begin(), devices.end());
    for (const fs::path& dir : devices) {
        Result<std::string> pciClass = readFile(dir / "class");
        HOSTPULSE_TRY(pciClass);
        if (hexId(pciClass.value()).rfind("03", 0) != 0 || hexId(pciClass.value()).size() != 6) continue;
        Result<std::string> vendor = readFile(dir / "vendor");
        HOSTPULSE_TRY(vendor);
        Result<std::string> device = readFile(dir / "device");
        HOSTPULSE_TRY(device);
        Win32_VideoController row;
        row.Name = controllerName(sources, hexId(vendor.value()), hexId(device.value()));
        row.DriverVersion = driverVersion(sources, dir);
        rows.push_back(std::move(row));
    }
    return Status::ok();
}

} // namespace hostpulse::os
