#pragma once
// What a test needs of the machine. A tool that scripts/packages-test.txt installs must be
// there: without it the test fails, so that a check that could not run never passes as if it
// had. A privilege that a developer's machine may lack (root) skips the test, with the reason.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <unistd.h>

// Fails the current test (and returns from the current function) when a tool is missing.
#define REQUIRE_TOOL(name) \
  ASSERT_TRUE(::arcavel::test::HaveTool(name)) << (name) << " is missing (scripts/packages-test.txt installs it)"

// Skips the current test when it does not run as root; why says what needs it. Checks made
// before it still count.
#define SKIP_UNLESS_ROOT(why) \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: " << (why)

namespace arcavel::test {

// The cases of a table that need root. Leave(name) is true, and notes the case, when the test
// does not run as root; after the other cases ran, SKIP_LEFT_OUT_CASES skips the test naming
// them, so that a green run says what it did not run. Checks made before it still count.
class TRootCases {
 public:
  explicit TRootCases(std::string why) : why_(std::move(why)) {}
  bool Leave(const std::string &name) {
    if (::geteuid() == 0) return false;
    left_ += (left_.empty() ? "" : ", ") + name;
    return true;
  }
  bool Any() const { return !left_.empty(); }
  std::string Reason() const { return "needs root: " + why_ + " (not run: " + left_ + ")"; }

 private:
  std::string why_, left_;
};

}  // namespace arcavel::test

#define SKIP_LEFT_OUT_CASES(cases) \
  if ((cases).Any()) GTEST_SKIP() << (cases).Reason()
