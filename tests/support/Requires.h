#pragma once
// What a test needs of the machine. A tool that scripts/packages-test.txt installs must be
// there: without it the test fails, so that a check that could not run never passes as if it
// had. A privilege that a developer's machine may lack (root) skips the test, with the reason.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

// Fails the current test (and returns from the current function) when a tool is missing.
#define REQUIRE_TOOL(name) \
  ASSERT_TRUE(::arcavel::test::HaveTool(name)) << (name) << " is missing (scripts/packages-test.txt installs it)"

// Skips the current test when it does not run as root; why says what needs it. Checks made
// before it still count.
#define SKIP_UNLESS_ROOT(why) \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: " << (why)
