/*
 * Checks how exit codes of programs run before and after a task are judged, and when the later one
 * runs at all.
 */
#include "model/ExternalProg.h"


#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(ExternalProg, ExitCodesAndConditions) {
  TExternalProg pre;
  // The level 4 is the first code that counts as an error: 3 is accepted, 4 fails, and so does -1.
  ResetExternalProg(pre, 4);
  EXPECT_TRUE(pre.Command.isEmpty());
  EXPECT_EQ(pre.Wait, 0);
  EXPECT_EQ(PreProgramExitVerdict(pre, 0), TExitCodeVerdict::Success);
  EXPECT_EQ(PreProgramExitVerdict(pre, 3), TExitCodeVerdict::Accepted);
  EXPECT_EQ(PreProgramExitVerdict(pre, 4), TExitCodeVerdict::Error);
  EXPECT_EQ(PreProgramExitVerdict(pre, -1), TExitCodeVerdict::Error);

  // Wait holds the enabled flag and the seconds together, so the flag must be masked off before
  // converting.
  TExternalProg post{QStringLiteral("cleanup.sh"), epSkipIfCancelled | epSkipIfNothingCopied, epEnabled | 3600};
  EXPECT_EQ(ExternalProgTimeoutMs(post), 3600000);
  EXPECT_EQ(PostProgramExitVerdict(post, 2), TExitCodeVerdict::Error);
  post.ErrorLevel |= epIgnoreExitCode;
  EXPECT_EQ(PostProgramExitVerdict(post, 2), TExitCodeVerdict::Accepted);
  EXPECT_FALSE(PostProgramRuns(post, true, false, false));
  EXPECT_TRUE(PostProgramRuns(post, false, true, false));
  EXPECT_FALSE(PostProgramRuns(post, false, false, true));
  post.Wait &= ~epEnabled;
  EXPECT_FALSE(PostProgramRuns(post, false, false, false));
}

}  // namespace
}  // namespace arcavel
