#pragma once
// The content types that the system has registered for file extensions.
#include <string>
#include <utility>
#include <vector>

namespace hostpulse::os {

// (extension with its dot, content type) as the system lists them, unfiltered:
// on Windows the "Content Type" values of the ".xxx" keys under
// HKEY_CLASSES_ROOT, elsewhere the entries of /etc/mime.types. Empty when the
// source cannot be read.
std::vector<std::pair<std::string, std::string>> registeredContentTypes();

} // namespace hostpulse::os
