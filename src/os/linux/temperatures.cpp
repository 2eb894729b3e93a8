#include "os/temperatures.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <string>
#include <string_view>

#include "os/linux/read_file.hpp"
#include "os/linux/readings_parse.hpp"
#include "os/linux/readings_sysfs.hpp"

namespace hostpulse::os {
namespace procfs {
namespace {

// The numbers N of the entries "<prefix>N<suffix>" of a folder, ascending
// (readdir's order is the file system's own).
void numberedEntries(const std::string& folder, std::string_view prefix, std::string_view suffix,
                     std::vector<unsigned>& numbers) {
    numbers.clear();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
            name.substr(name.size() - suffix.size()) != suffix) {
            continue;
        }
        const char* const first = name.data() + prefix.size();
        const char* const last = name.data() + name.size() - suffix.size();
        unsigned number = 0;
        if (std::from_chars(first, last, number).ptr == last) numbers.push_back(number);
    }
    closedir(dir);
    std::sort(numbers.begin(), numbers.end());
}

// A small sysfs attribute without its trailing newline; empty when unreadable.
std::string_view attribute(const std::string& path, char* buffer, std::size_t size) {
    const long n = posix::readSmallFileAt(AT_FDCWD, path.c_str(), buffer, size);
    std::string_view text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

} // namespace

Status readTemperaturesFrom(const std::string& sysClass, std::vector<TemperatureSensor>& out) {
    out.clear();
    if (access(sysClass.c_str(), R_OK | X_OK) != 0) {
        return Status::fail("read " + sysClass + ": " + std::generic_category().message(errno));
    }
    std::vector<unsigned> numbers;
    std::vector<unsigned> inputs;
    std::string path;
    char text[128];

    // Thermal zones: "type" names the zone ("x86_pkg_temp", "acpitz"), "temp" in millidegrees.
    const std::string thermal = sysClass + "/thermal/thermal_zone";
    numberedEntries(sysClass + "/thermal", "thermal_zone", "", numbers);
    for (const unsigned zone : numbers) {
        const std::string folder = thermal + std::to_string(zone) + "/";
        const auto celsius = parseMillidegrees(attribute(path.assign(folder).append("temp"), text, sizeof text));
        if (!celsius) continue;
        const std::string_view type = attribute(path.assign(folder).append("type"), text, sizeof text);
        out.push_back({type.empty() ? "thermal_zone" + std::to_string(zone) : std::string(type), *celsius});
    }

    // hwmon chips: "name" names the chip ("coretemp", "nvme"), tempN_label the sensor when it has a label.
    numberedEntries(sysClass + "/hwmon", "hwmon", "", numbers);
    for (const unsigned chip : numbers) {
        std::string folder = sysClass + "/hwmon/hwmon" + std::to_string(chip);
        // The thermal core mirrors each zone as a hwmon chip below the zone: listed above already.
        char target[512];
        const ssize_t link = readlink(folder.c_str(), target, sizeof target);
        if (link > 0 &&
            std::string_view(target, static_cast<std::size_t>(link)).find("/thermal_zone") != std::string_view::npos) {
            continue;
        }
        folder += "/";
        std::string chipName(attribute(path.assign(folder).append("name"), text, sizeof text));
        if (chipName.empty()) {
            // Before Linux 3.13 most drivers kept their attributes in the device's folder.
            folder += "device/";
            chipName = attribute(path.assign(folder).append("name"), text, sizeof text);
            if (chipName.empty()) chipName = "hwmon" + std::to_string(chip);
        }
        numberedEntries(folder, "temp", "_input", inputs);
        for (const unsigned input : inputs) {
            const std::string sensor = folder + "temp" + std::to_string(input);
            const auto celsius = parseMillidegrees(attribute(path.assign(sensor).append("_input"), text, sizeof text));
            if (!celsius) continue;
            const std::string_view label = attribute(path.assign(sensor).append("_label"), text, sizeof text);
            out.push_back(
                {chipName + " " + (label.empty() ? "temp" + std::to_string(input) : std::string(label)), *celsius});
        }
    }
    return Status::ok();
}

} // namespace procfs

Status readTemperatures(std::vector<TemperatureSensor>& out) { return procfs::readTemperaturesFrom("/sys/class", out); }

} // namespace hostpulse::os
