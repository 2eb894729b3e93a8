#include "os/process_io.hpp"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace hostpulse::os {

void prepareProcessIO() {
    // msvcrt would turn every "\n" into "\r\n"; the service's lines end in "\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

} // namespace hostpulse::os
