#include "os/crypto.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

namespace hostpulse::os {
namespace {

// What BCRYPT_SUCCESS says, without its C cast.
bool succeeded(NTSTATUS status) { return status >= 0; }

std::string statusText(const char* call, NTSTATUS status) {
    char hex[16];
    (void)std::snprintf(hex, sizeof hex, // ten characters always fit
                        "0x%08lX", static_cast<unsigned long>(status));
    return std::string(call) + " failed with status " + hex;
}

// The SHA-256 provider, opened once: opening is far dearer than a digest, and
// an algorithm handle may be used by several threads at once.
struct Sha256Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    NTSTATUS opened = 0;
    Sha256Provider() { opened = BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0); }
};

const Sha256Provider& sha256Provider() {
    static const Sha256Provider provider;
    return provider;
}

} // namespace

Result<Sha256Digest> sha256(std::string_view bytes) {
    const Sha256Provider& provider = sha256Provider();
    if (!succeeded(provider.opened)) {
        return Result<Sha256Digest>::fail("sha256: " + statusText("BCryptOpenAlgorithmProvider", provider.opened));
    }
    if (bytes.size() > ULONG_MAX) return Result<Sha256Digest>::fail("sha256: input too long");
    Sha256Digest digest{};
    // BCryptHash takes a non-const pointer but only reads the input.
    auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    const NTSTATUS hashed = BCryptHash(provider.handle, nullptr, 0, input, static_cast<ULONG>(bytes.size()),
                                       digest.data(), static_cast<ULONG>(digest.size()));
    if (!succeeded(hashed)) return Result<Sha256Digest>::fail("sha256: " + statusText("BCryptHash", hashed));
    return Result<Sha256Digest>::of(digest);
}

Status fillRandom(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(out.size() - filled, ULONG_MAX));
        const NTSTATUS made = BCryptGenRandom(nullptr, out.data() + filled, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!succeeded(made)) return Status::fail(statusText("BCryptGenRandom", made));
        filled += piece;
    }
    return Status::ok();
}

} // namespace hostpulse::os
