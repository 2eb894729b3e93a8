#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "http/access/tokens.hpp"
#include "os/crypto.hpp"

using hostpulse::http::access::digestHex;

// The platform's SHA-256 against the published test vectors (FIPS 180-2 and
// the NIST example messages), on both builds.
TEST(Crypto, Sha256MatchesTheKnownVectors) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "stu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Bytes that are not text hash like any other (digest from Python's hashlib).
        {std::string("\0\xff", 2), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
    };
    for (const auto& c : cases) {
        auto digest = hostpulse::os::sha256(c.input);
        ASSERT_TRUE(digest) << digest.message();
        EXPECT_EQ(digestHex(digest.value()), c.digest) << "input of " << c.input.size() << " bytes";
    }
}

TEST(Crypto, RandomBytesDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        std::array<std::uint8_t, 32> bytes{};
        ASSERT_TRUE(hostpulse::os::fillRandom(bytes));
        seen.emplace(bytes.begin(), bytes.end());
    }
    EXPECT_EQ(seen.size(), 8u) << "the random source repeated itself";
    // A longer run uses every byte value's neighbourhood: not all zeros, not one value.
    std::array<std::uint8_t, 4096> many{};
    ASSERT_TRUE(hostpulse::os::fillRandom(many));
    EXPECT_GT(std::set<std::uint8_t>(many.begin(), many.end()).size(), 200u);
}
