// The switches that check one another: key length, the fixed password (asked before it goes),
// the one-hour rule of the comparison, synchronisation against deleting source files, and the
// external programs' enabled flag.

#include "base/UserPrompts.h"
#include "editor/TaskSwitches.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(TaskSwitches, KeyMode) {
  struct Case {
    int encrypt;
    int pwdLength;
    int mode;
  } cases[] = {{1, 15, 1}, {1, 16, 3}, {1, 0, 1}, {2, 40, 1}, {3, 1, 3}};
  for (const Case &c : cases)
    EXPECT_EQ(EncryptionKeyMode(c.encrypt, QString(c.pwdLength, u'x')), c.mode) << c.encrypt << "/" << c.pwdLength;
}

TEST(TaskSwitches, EncryptionOnAndOff) {
  TScriptedPrompts prompts;
  TBackupTask t;
  EXPECT_EQ(EncryptionStates(t), (TEncryptionStates{false, false}));
  // On for an FTP destination with compression: size comparisons are not possible.
  t.BuFtp = t.Compress = true;
  t.CompareMode = 3;
  ASSERT_TRUE(SwitchEncryption(t, true, prompts));
  EXPECT_EQ(t.Encrypt, 1);
  EXPECT_EQ(t.CompareMode, 0);
  EXPECT_EQ(EncryptionStates(t), (TEncryptionStates{true, false}));
  // Off without a fixed password asks nothing.
  ASSERT_TRUE(SwitchEncryption(t, false, prompts));
  EXPECT_TRUE(prompts.Asked().empty());
  // Off with a fixed password: No keeps everything.
  t.Encrypt = 3;
  t.FixPassword = true;
  t.CryptPwd = QStringLiteral("secret");
  prompts.PushResult(mrNo);
  EXPECT_FALSE(SwitchEncryption(t, false, prompts));
  EXPECT_EQ(t.Encrypt, 3);
  EXPECT_EQ(t.CryptPwd, QStringLiteral("secret"));
  prompts.PushResult(mrYes);
  EXPECT_TRUE(SwitchEncryption(t, false, prompts));
  EXPECT_TRUE(t.CryptPwd.isEmpty());
  EXPECT_FALSE(t.FixPassword);
  // An archive task notes the change against the state it was loaded with.
  TBackupTask z;
  z.CompressAsZip = true;
  z.LastCrypt = false;
  SwitchEncryption(z, true, prompts);
  EXPECT_TRUE(z.EncChg);
  SwitchEncryption(z, false, prompts);
  EXPECT_FALSE(z.EncChg);
}

TEST(TaskSwitches, FixedPasswordAskedBeforeItChanges) {
  TScriptedPrompts prompts;
  TBackupTask t;
  t.Encrypt = 1;
  // Ticked: a new password, or the box goes back when it is cancelled.
  EXPECT_FALSE(ToggleFixedPassword(t, true, prompts, 6));
  EXPECT_FALSE(t.FixPassword);
  ASSERT_EQ(prompts.Asked().size(), 1u);
  EXPECT_EQ(prompts.Asked()[0].Kind, TPromptKind::NewPassword);
  EXPECT_EQ(prompts.Asked()[0].MinLength, 6);
  prompts.Push({mrOk, {}, QStringLiteral("secret1"), false, {}});
  EXPECT_TRUE(ToggleFixedPassword(t, true, prompts, 6));
  EXPECT_EQ(t.CryptPwd, QStringLiteral("secret1"));
  // Unticked: the current password first; a wrong one keeps it.
  prompts.PushPassword(QStringLiteral("wrong"));
  EXPECT_TRUE(ToggleFixedPassword(t, false, prompts, 6));
  EXPECT_EQ(t.CryptPwd, QStringLiteral("secret1"));
  EXPECT_EQ(prompts.Asked().back().Text, QStringLiteral("The entered password is invalid!"));
  prompts.PushPassword(QStringLiteral("secret1"));
  EXPECT_FALSE(ToggleFixedPassword(t, false, prompts, 6));
  EXPECT_TRUE(t.CryptPwd.isEmpty());
  EXPECT_FALSE(t.FixPassword);
  // The button: current password, then the new one.
  t.FixPassword = true;
  t.CryptPwd = QStringLiteral("old");
  prompts.PushPassword(QStringLiteral("old"));
  prompts.Push({mrOk, {}, QStringLiteral("newer"), false, {}});
  EXPECT_TRUE(ChangeFixedPassword(t, prompts, 0));
  EXPECT_EQ(t.CryptPwd, QStringLiteral("newer"));
}

TEST(TaskSwitches, OneHourRule) {
  struct Case {
    int dst;
    TFileSystem src, dst2;
    bool checked;
  } cases[] = {
      {2, fsExtFat, fsNtfs, true}, {2, fsExt4, fsExt4, false}, {2, fsFat, fsFat, false},
      {2, fsExt4, fsFat, true},    {0, fsExtFat, fsNtfs, false}, {1, fsExt4, fsExt4, true},
      {3, fsExt4, fsExt4, false},
  };
  for (const Case &c : cases) EXPECT_EQ(InitialDstIgnore(c.dst, c.src, c.dst2), c.checked) << c.dst;
}

TEST(TaskSwitches, SyncModeSideEffects) {
  struct Case {
    int from, to;
    bool ask;
    int answer;  // 0: no question expected
    int mode;
    bool resetCounters;
  } cases[] = {
      {0, 1, true, mrYes, 1, true},   // switched on after the question
      {0, 3, true, mrNo, 0, false},   // refused: stays off
      {0, 2, false, 0, 2, true},      // while loading: no question
      {1, 3, true, 0, 3, true},       // already on: no question, counters start again
      {2, 0, true, 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
    TScriptedPrompts prompts;
    TBackupTask t;
    t.SyncMode = c.from;
    t.SyncFiles = t.UseRecycler = true;
    t.Dirs.push_back(test::Folder(QStringLiteral("/a")));
    t.Dirs.push_back(test::Folder(QStringLiteral("/b")));
    for (TExtensionList &e : t.Dirs) e.SyncCount = 4;
    if (c.answer) prompts.PushResult(c.answer);
    SetSyncMode(t, c.to, c.ask, true, prompts);
    EXPECT_EQ(prompts.Asked().size(), c.answer ? 1u : 0u);
    EXPECT_EQ(t.SyncMode, c.mode);
    EXPECT_EQ(t.Dirs[1].SyncCount, c.resetCounters ? 0u : 4u);
    if (c.to == 0) {
      EXPECT_FALSE(t.SyncFiles || t.UseRecycler);
    }
  }
}

TEST(TaskSwitches, SyncAgainstDeletingSources) {
  TScriptedPrompts prompts;
  TBackupTask t;
  t.DeleteFile = true;
  prompts.PushResult(mrNo);
  EXPECT_FALSE(ConfirmSyncOverDelete(t, prompts));
  EXPECT_TRUE(t.DeleteFile);
  prompts.PushResult(mrYes);
  EXPECT_TRUE(ConfirmSyncOverDelete(t, prompts));
  EXPECT_FALSE(t.DeleteFile);
  // Deleting chosen while synchronising: refused keeps the sync; accepted stops it and verifies.
  t.SyncMode = 2;
  prompts.PushResult(mrNo);
  EXPECT_FALSE(ConfirmDeleteOverSync(t, prompts));
  EXPECT_EQ(t.SyncMode, 2);
  EXPECT_FALSE(t.DeleteFile);
  prompts.PushResult(mrYes);
  EXPECT_TRUE(ConfirmDeleteOverSync(t, prompts));
  EXPECT_EQ(t.SyncMode, 0);
  EXPECT_TRUE(t.DeleteFile && t.Verify);
}

TEST(TaskSwitches, ExternalProgramFlag) {
  TExternalProg p;
  p.Wait = 30 | 0x1000;  // 30 s, console output
  SetExternalProgEnabled(p, true);
  EXPECT_EQ(p.Wait, 30 | 0x1000 | 0x2000);
  p.Wait |= 0x4000 | 0x8000;  // ignore time-out, administrator
  SetExternalProgEnabled(p, false);
  EXPECT_EQ(p.Wait, 30 | 0x1000);
  EXPECT_FALSE(ExternalProgEnabled(p));
}

}  // namespace
}  // namespace arcavel
