// Every public header, the window toolkit and every window folder included, in one translation
// unit (the list is made by CMake from the folders): a name declared by two of them fails the
// build here instead of in the first window that needs both.
#include "AllWindowHeaders.inc"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(AllHeaders, WindowFoldersIncludeTogether) {
  // The two progress styles are scoped, so a window may use both.
  EXPECT_NE(int(TNewProgressBarStyle::Continuous), int(TNewProgressBarStyle::Normal));
  EXPECT_EQ(int(TStepStyle::Continuous), int(TNewProgressBarStyle::Continuous));
}

}  // namespace
}  // namespace arcavel
