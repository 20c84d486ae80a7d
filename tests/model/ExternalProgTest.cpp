#include "model/ExternalProg.h"

#include "base/UnicodeIniFile.h"
#include "model/StoredPassword.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::TempDir;

const QString kGlobal = QStringLiteral("Global");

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

TEST(ExternalProg, TaskFileKeysPlainAndEnciphered) {
  TempDir dir;
  const QString file = dir.file(QStringLiteral("t.buj"));
  const TExternalProg pre{QStringLiteral("\"/opt/my tools/mount.sh\" --label \"Backup #1\""), 4,
                          epEnabled | epShowConsole | 10};
  const TExternalProg post{QStringLiteral("/usr/bin/umount /mnt/x"), epSkipIfCancelled | epIgnoreExitCode,
                           epEnabled | epIgnoreTimeout | 3600};
  for (int32_t enc : {0, 1}) {
    {
      TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, true);
      WriteExternalPrograms(ini, kGlobal, pre, post, enc);
    }
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
    const QString stored = ini.ReadString(kGlobal, QStringLiteral("PreCommand"), QString());
    if (enc == 0) {
      // Quotes are kept as "#", so a "#" typed by the user comes back as a quote.
      EXPECT_EQ(stored, QStringLiteral("#/opt/my tools/mount.sh# --label #Backup #1#"));
    } else {
      EXPECT_EQ(DecryptStoredCommand(stored), pre.Command);
    }
    TExternalProg a, b;
    int32_t e = -1;
    ReadExternalPrograms(ini, kGlobal, a, b, e);
    EXPECT_EQ(e, enc);
    TExternalProg expectPre = pre;
    if (enc == 0) expectPre.Command.replace(u'#', u'"');
    EXPECT_EQ(a, expectPre);
    EXPECT_EQ(b, post);
    EXPECT_EQ(ini.ReadInteger(kGlobal, QStringLiteral("PostConditions"), 0), post.ErrorLevel);
  }
  // Missing keys: both levels 1, nothing enabled.
  TUnicodeIniFile empty = TUnicodeIniFile::CreateForRead(dir.file(QStringLiteral("none.buj")));
  TExternalProg a{QStringLiteral("x"), 9, 9}, b;
  int32_t e = 5;
  ReadExternalPrograms(empty, kGlobal, a, b, e);
  EXPECT_EQ(a, (TExternalProg{QString(), 1, 0}));
  EXPECT_EQ(b, (TExternalProg{QString(), 1, 0}));
  EXPECT_EQ(e, 0);
}

}  // namespace
}  // namespace arcavel
