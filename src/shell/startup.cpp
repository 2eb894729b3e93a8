#include "shell/startup.hpp"

namespace hostpulse {

int runService() {
    return 0;
}

} // namespace hostpulse
