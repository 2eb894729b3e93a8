#include <gtest/gtest.h>

#include "e2e/harness.hpp"

TEST(Harness, RunsTheBinaryInAWorkDirAndCapturesItsExit) {
    e2e::WorkDir dir;
    e2e::Process p;
    e2e::start(p, dir);
    auto status = p.wait(e2e::startLimit());
    ASSERT_TRUE(status.has_value()) << "the binary did not end";
    EXPECT_EQ(*status, 0);
}
