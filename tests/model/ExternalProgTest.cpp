#include "model/ExternalProg.h"


#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(ExternalProg, ExitCodesAndConditions) {
  TExternalProg pre;
  ResetExternalProg(pre, 4);
  EXPECT_TRUE(pre.Command.isEmpty());
  EXPECT_EQ(pre.Wait, 0);
  EXPECT_EQ(PreProgramExitVerdict(pre, 0), ecSuccess);
  EXPECT_EQ(PreProgramExitVerdict(pre, 3), ecAccepted);
  EXPECT_EQ(PreProgramExitVerdict(pre, 4), ecError);
  EXPECT_EQ(PreProgramExitVerdict(pre, -1), ecError);

  TExternalProg post{QStringLiteral("cleanup.sh"), epSkipIfCancelled | epSkipIfNothingCopied, epEnabled | 3600};
  EXPECT_EQ(ExternalProgTimeoutMs(post), 3600000);
  EXPECT_EQ(PostProgramExitVerdict(post, 2), ecError);
  post.ErrorLevel |= epIgnoreExitCode;
  EXPECT_EQ(PostProgramExitVerdict(post, 2), ecAccepted);
  EXPECT_FALSE(PostProgramRuns(post, true, false, false));
  EXPECT_TRUE(PostProgramRuns(post, false, true, false));
  EXPECT_FALSE(PostProgramRuns(post, false, false, true));
  post.Wait &= ~epEnabled;
  EXPECT_FALSE(PostProgramRuns(post, false, false, false));
}

}  // namespace
}  // namespace arcavel
