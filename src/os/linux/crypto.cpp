#include "os/crypto.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <sys/random.h>

#include <openssl/evp.h>

namespace hostpulse::os {

Result<Sha256Digest> sha256(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        return Result<Sha256Digest>::fail("sha256: libcrypto could not make the digest");
    }
    return Result<Sha256Digest>::of(digest);
}

Status fillRandom(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::fail(std::string("getrandom: ") + std::generic_category().message(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
    return Status::ok();
}

} // namespace hostpulse::os
