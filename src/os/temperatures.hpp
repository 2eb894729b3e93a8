#pragma once
// Temperature sensors the system exposes without a driver of ours.
#include <string>
#include <vector>

#include "base/result.hpp"

namespace hostpulse::os {

struct TemperatureSensor {
    std::string name; // Linux: "<hwmon name> <label>" or the thermal zone's type; Windows: the zone's instance name
    double celsius = 0;
};

// Every sensor found; `out` is replaced. No sensor at all is success with an
// empty list; a failure means the source itself could not be asked.
Status readTemperatures(std::vector<TemperatureSensor>& out);

} // namespace hostpulse::os
