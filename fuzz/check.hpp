/*
 * Turns a broken property into an abort, which the fuzzing engine reports as a crash.
 */
#pragma once
// What the fuzz targets share: a check that ends the run as a finding, and
// the input as text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// The do-while makes the macro a single statement, usable as an unbraced if body. Unlike assert,
// it stays active under NDEBUG.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                              \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

// Nothing is copied: the view is valid only as long as the caller's bytes are.
inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}
