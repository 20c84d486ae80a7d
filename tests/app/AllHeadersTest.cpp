// Every public header of platform, base, copyengine, model, backup and app in one translation
// unit (the list is made by CMake from the folders): a name declared by two of them fails
// the build here instead of in the first window that needs both.
#include "AllHeaders.inc"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(AllHeaders, IncludeTogetherAndKeepTheirValues) {
  // Values that files and exit codes carry are unchanged by the scoping.
  EXPECT_EQ(int(coVerify), 2);
  EXPECT_EQ(int(ecSuccess), 0);
  EXPECT_EQ(ecError, 0x100);
  QString value;
  EXPECT_EQ(MatchCmdOption(QStringLiteral("verify"), value), TCmdOption::Verify);
}

}  // namespace
}  // namespace arcavel
