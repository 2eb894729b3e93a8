#pragma once
// The folder the running executable lives in, which holds json/, Website/ and
// Trayicon/ whoever starts it (the service manager, an installer's action).
#include "base/result.hpp"

namespace hostpulse::os {

// Makes the executable's folder the working directory.
Status enterExecutableFolder();

} // namespace hostpulse::os
