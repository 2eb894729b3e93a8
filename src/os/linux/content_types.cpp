#include "os/content_types.hpp"

#include <fstream>
#include <sstream>

namespace hostpulse::os {

// Lines of /etc/mime.types: a type, then the extensions (without dot) that
// carry it; "#" starts a comment.
std::vector<std::pair<std::string, std::string>> registeredContentTypes() {
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in("/etc/mime.types");
    std::string line;
    while (std::getline(in, line)) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::string type, ext;
        if (!(fields >> type)) continue;
        while (fields >> ext) out.emplace_back("." + ext, type);
    }
    return out;
}

} // namespace hostpulse::os
