/*
 * Lifts the process's soft descriptor limit to its hard limit with getrlimit and setrlimit.
 */
#include "os/descriptors.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <sys/resource.h>

namespace hostpulse::os {

Status raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return Status::fail(std::string("getrlimit: ") + std::generic_category().message(errno));
    if (limit.rlim_cur == limit.rlim_max) return Status::ok();
    // The hard limit stays as read, so the call needs no privilege: 1,024 of 4,096 becomes 4,096
    // of 4,096.
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return Status::fail(std::string("setrlimit: ") + std::generic_category().message(errno));
    return Status::ok();
}

} // namespace hostpulse::os
