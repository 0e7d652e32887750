/*
 * Starts the program with an empty argument list and expects status 0.
 */
#include <gtest/gtest.h>

#include "test_support.h"

TEST(Smoke, ExecutableRuns) {
    testsupport::RunResult r = testsupport::runKestrune({});
    EXPECT_EQ(r.status, 0);
}
