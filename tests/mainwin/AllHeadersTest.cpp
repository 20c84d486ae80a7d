// Every header of the three programs, the window toolkit and every window folder included, in
// one translation unit (the list is made by CMake from the folders): a name declared by two of
// them fails the build here instead of in the first window that needs both.
#include "AllWindowHeaders.inc"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(AllHeaders, WindowFoldersIncludeTogether) {
  // The two progress styles are scoped, so a window may use both.
  EXPECT_NE(int(TNewProgressBarStyle::Continuous), int(TNewProgressBarStyle::Normal));
  EXPECT_EQ(int(TStepStyle::Continuous), int(TNewProgressBarStyle::Continuous));
}

TEST(AllHeaders, LikeNamedEnumerationsKeepTheirStoredValues) {
  // Restore tasks and device tasks store their overwrite rules as ordinals, in other orders.
  EXPECT_EQ(int(owAll), 0);
  EXPECT_EQ(int(owNone), 2);
  EXPECT_EQ(int(TOverwriteRule::owOlder), 0);
  EXPECT_EQ(int(TOverwriteRule::owAll), 1);
  EXPECT_EQ(int(TOverwriteRule::owNone), 2);
  // A device object's content type indexes the window's icon table; the mail's is its own.
  EXPECT_EQ(int(ctImage), 3);
  EXPECT_EQ(int(TMailContentType::ctUtf8), 2);
}

}  // namespace
}  // namespace arcavel
