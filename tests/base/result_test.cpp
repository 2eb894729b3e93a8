/*
 * Checks Result and Status together with the macros that return early on failure. The helpers form
 * a chain: doubled() takes the value out of parsePositive(), checked() drops the value but puts a
 * prefix before an error, and chained() passes the error of checked() on as it is.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/result.hpp"

namespace hostpulse {
namespace {

Result<int> parsePositive(int n) {
    if (n <= 0) return Result<int>::fail("not positive: " + std::to_string(n));
    return Result<int>::of(n);
}

Result<int> doubled(int n) {
    // On failure this returns the error from doubled(), so the next line runs with a value in v.
    HOSTPULSE_TRY_ASSIGN(const int v, parsePositive(n));
    return Result<int>::of(2 * v);
}

Status checked(int n) {
    // Turns the failure of a Result<int> into a Status, with the prefix in front.
    HOSTPULSE_TRY_PREFIXED(parsePositive(n), "check: ");
    return Status::ok();
}

Result<std::string> chained(int n) {
    HOSTPULSE_TRY(checked(n));
    return Result<std::string>::of("fine");
}

TEST(Result, HoldsAValueOrAnError) {
    auto ok = parsePositive(3);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok.value(), 3);

    auto bad = parsePositive(-1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.message(), "not positive: -1");
    EXPECT_THROW((void)bad.value(), std::bad_variant_access); // no value stands beside an error
}

TEST(Result, TryPassesFailuresUpAndValuesOn) {
    struct Case {
        int input;
        bool ok;
        std::string doubled; // the value, or the error text
        std::string chained;
    } cases[] = {
        {4, true, "8", "fine"},
        {0, false, "not positive: 0", "check: not positive: 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto d = doubled(c.input);
        auto s = chained(c.input);
        ASSERT_EQ(d.isOk(), c.ok);
        ASSERT_EQ(s.isOk(), c.ok);
        // The conditional evaluates one side, so value() isn't called on an error, where it would
        // throw.
        EXPECT_EQ(c.ok ? std::to_string(d.value()) : d.message(), c.doubled);
        EXPECT_EQ(c.ok ? s.value() : s.message(), c.chained);
    }
}

TEST(Result, MovesItsValueOut) {
    auto r = Result<std::unique_ptr<int>>::of(std::make_unique<int>(7));
    // value() on an rvalue gives the pointer up; a unique_ptr can't be copied.
    std::unique_ptr<int> p = std::move(r).value();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 7);
}

} // namespace
} // namespace hostpulse
