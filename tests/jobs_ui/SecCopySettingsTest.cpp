// The "Settings" of the security copies in the restore, verify and cleanup dialogs: the button
// opens the security-copy dialog for its kind of task, and what OK there edits ends up in the
// task file the dialog saves; Cancel changes nothing.
#include "base/UnicodeIniFile.h"
#include "jobs/ui/CleanupDialog.h"
#include "jobs/ui/RestoreDialog.h"
#include "jobs/ui/VerifyDialog.h"
#include "model/ui/SecCopyDialogs.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Clicks Button and acts on the security-copy dialog it opens; false when none opened.
bool OnSecCopyDialog(QPushButton *button, const std::function<void(TRestBakDialog *)> &act) {
  // The action is armed before the click because shown is read as soon as click() returns, so the
  // dialog has to open, be acted on and close within that call. Each act passed in therefore ends
  // with a click on OK or Cancel.
  QTimer poll;
  bool shown = false;
  test::ActOnModal<TRestBakDialog>(poll, [&](TRestBakDialog *dlg) {
    shown = true;
    act(dlg);
  });
  button->click();
  return shown;
}

// One dialog goes through two passes: a cancelled one first, which must leave the task alone, then
// a confirmed one whose result is saved and loaded again. The order matters, since the cancel
// check compares with the task as it was before any edit.
TEST(SecCopySettings, RestoreDialogSavesWhatTheSettingsEdit) {
  test::TempDir dir;
  const QString backupTask = dir.file(QStringLiteral("daily.buj"));
  {
    // The import below reads these two values. "old" is expected back as the folder prefix
    // "oldbak", and "v-#3/2/1" as the file suffix "v-#", without the numbers behind the #. The
    // inner block ends the ini object before the dialog uses the file.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(backupTask, true);
    ini.WriteString(QStringLiteral("Global"), QStringLiteral("BakPrefix"), QStringLiteral("old"));
    ini.WriteString(QStringLiteral("Global"), QStringLiteral("BakSuffix"), QStringLiteral("v-#3/2/1"));
  }
  TRestoreDialog dlg;
  dlg.Prompts = std::make_shared<TScriptedPrompts>();
  dlg.BackupTaskFile = backupTask;
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  EXPECT_FALSE(dlg.SecCopyButton()->isEnabled());  // only while the copies are taken into account
  dlg.SecCopyBox()->click();
  ASSERT_TRUE(dlg.SecCopyButton()->isEnabled());
  EXPECT_EQ(dlg.SecCopyButton()->toolTip(),
            QStringLiteral("Settings to exclude security copies created at backup and/or synchronization"));
  const TRestoreTask before = dlg.Task();

  // Cancel, also after an import, leaves the task.
  ASSERT_TRUE(OnSecCopyDialog(dlg.SecCopyButton(), [&](TRestBakDialog *d) {
    // Stands in for the file chooser by accepting the path it is offered. The suffix expected
    // after the import shows that this path is the BackupTaskFile set above.
    d->ChooseTaskFile = [&](const QString &start) { return start; };
    d->ImportButton()->click();
    EXPECT_EQ(d->SuffixEdit(0)->text(), QStringLiteral("v-#"));
    d->CancelButton()->click();
  }));
  EXPECT_EQ(dlg.Task().BakSec, before.BakSec);
  EXPECT_EQ(dlg.Task().SyncSec, before.SyncSec);

  ASSERT_TRUE(OnSecCopyDialog(dlg.SecCopyButton(), [&](TRestBakDialog *d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Take security copies into account on restore"));
    EXPECT_TRUE(d->FilesChoice(0)->isVisible());
    d->ChooseTaskFile = [&](const QString &start) { return start; };
    d->ImportButton()->click();
    // Index 1 is the side saved as SyncSec and index 0 the one saved as BakSec. Both includes are
    // clicked for index 1, so SyncSec ends with folders and files.
    d->IncludeFilesButton(1)->click();
    d->IncludeDirsButton(1)->click();
    // The other choice is found by elimination, as any radio button of the group that is not the
    // include button. Only the folders of index 0 are switched off; its files choice is left as it
    // stands, which gives BakSec just ssFiles.
    for (QRadioButton *b : d->DirsChoice(0)->findChildren<QRadioButton *>())
      if (b != d->IncludeDirsButton(0)) b->click();  // "Ignore"
    d->OkButton()->click();
  }));
  EXPECT_EQ(dlg.EditStatus(), esChanged);

  const QString saved = dir.file(QStringLiteral("restore.rsj"));
  ASSERT_TRUE(dlg.SaveTask(saved));
  // Loading into a fresh task makes the checks below test what the file holds, not what the dialog
  // still has in memory.
  TRestoreTask back;
  ASSERT_TRUE(LoadRestoreTask(saved, back, {}, nullptr));
  EXPECT_TRUE(back.SecurityCopies);
  EXPECT_EQ(back.BakSec.DirPrefix, QStringLiteral("oldbak"));
  EXPECT_EQ(back.BakSec.FileSuffix, QStringLiteral("v-#"));
  EXPECT_EQ(back.BakSec.Selection, (TSecSelections{ssFiles}));
  EXPECT_EQ(back.SyncSec.Selection, (TSecSelections{ssDirs, ssFiles}));
}

TEST(SecCopySettings, VerifyAndCleanupOpenTheirKindOfDialog) {
  TVerifyDialog verify;
  verify.Prompts = std::make_shared<TScriptedPrompts>();
  verify.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&verify));
  ASSERT_TRUE(OnSecCopyDialog(verify.SecCopyButton(), [&](TRestBakDialog *d) {
    EXPECT_EQ(d->windowTitle(), verify.SecCopyGroup()->title());
    EXPECT_FALSE(d->FilesChoice(0)->isVisible());  // a verify only leaves copies out
    d->PrefixEdit(0)->setText(QStringLiteral("~old"));
    d->OkButton()->click();
  }));
  EXPECT_EQ(verify.Task().BakSec.DirPrefix, QStringLiteral("~old"));
  EXPECT_EQ(verify.EditStatus(), esChanged);

  TCleanupDialog cleanup;
  cleanup.Prompts = std::make_shared<TScriptedPrompts>();
  cleanup.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cleanup));
  ASSERT_TRUE(OnSecCopyDialog(cleanup.SecCopyButton(), [&](TRestBakDialog *d) {
    EXPECT_EQ(d->windowTitle(), cleanup.PreserveGroup()->title());
    EXPECT_EQ(d->HintLine()->text(), QStringLiteral("Specify the same settings used for the backup to be cleaned up."));
    d->SuffixEdit(0)->setText(QStringLiteral("%bdate%_v"));
    d->OkButton()->click();
  }));
  EXPECT_EQ(cleanup.Task().BakSec.FileSuffix, QStringLiteral("%bdate%_v"));
  // The separator is the character right after %bdate%, here the underscore of "%bdate%_v", while
  // FileSuffix keeps the whole text.
  EXPECT_EQ(cleanup.Task().BakSec.BDateSeparator, QChar(u'_'));
  EXPECT_EQ(cleanup.EditStatus(), esChanged);
}

}  // namespace
}  // namespace arcavel
