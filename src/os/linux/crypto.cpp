/*
 * Hashes bytes with Nettle's SHA-256 and fills buffers with random bytes from the kernel.
 */
#include "os/crypto.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <tuple>
#include <sys/random.h>

#include <nettle/sha2.h>

namespace hostpulse::os {

Result<Sha256Digest> sha256(std::string_view bytes) {
    // sha256_digest writes digest.size() bytes, so a digest type of another length must not
    // compile.
    static_assert(SHA256_DIGEST_SIZE == std::tuple_size_v<Sha256Digest>);
    sha256_ctx context{};
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    Sha256Digest digest{};
    sha256_digest(&context, digest.size(), digest.data());
    return Result<Sha256Digest>::of(digest);
}

Status fillRandom(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // getrandom may deliver less than asked, so the loop goes on behind what is filled; with
        // flags 0 it waits until the kernel's generator is seeded.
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
