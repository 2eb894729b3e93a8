#pragma once
// SHA-256 digests and random bytes, from the platform's own cryptography
// (CNG on Windows, the nettle library on Linux): nothing of it is written here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.hpp"

namespace hostpulse::os {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The SHA-256 digest of `bytes`.
Result<Sha256Digest> sha256(std::string_view bytes);

// Fills `out` from the system's cryptographic random source.
Status fillRandom(std::span<std::uint8_t> out);

} // namespace hostpulse::os
