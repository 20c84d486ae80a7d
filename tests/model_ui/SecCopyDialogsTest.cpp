// The security-copy dialogs: what they show of a record, what the user's choices change, what
// OK writes, a refused OK that keeps the dialog open, and Cancel that leaves the record.
#include "base/UnicodeIniFile.h"
#include "model/ArcavelSettings.h"
#include "model/TaskTexts.h"
#include "model/ui/SecCopyDialogs.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"
#include "tests/support/SecCopySamples.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace arcavel {
namespace {

// Runs the three security-copy dialogs in their own modal loops and compares the records before
// and after. ExecuteWith queues the user's actions, then calls Execute, so the checks inside the
// first lambda see the open dialog and those after it see what was written. Questions and error
// messages are answered and recorded by prompts_. The fixture replaces the global ArcavelSettings
// with defaults for each test and puts the old value back afterwards. The records are passed to
// Execute and must change only when it returns true.
class SecCopyDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // ArcavelSettings is global, so without the copy the defaults set here would carry over into
    // tests that run later in the same program.
    saved_ = ArcavelSettings;
    SetDefaultSettings(ArcavelSettings, QStringLiteral("/tmp/Arcavel/"), QStringLiteral("Drv?"));
  }
  void TearDown() override { ArcavelSettings = saved_; }
  TArcavelSettings saved_;
  std::shared_ptr<TScriptedPrompts> prompts_ = std::make_shared<TScriptedPrompts>();
};

// Runs Execute with Act once the dialog's own loop runs; a dialog left open ends as not OK.
bool ExecuteWith(QDialog &dlg, const std::function<void()> &act, const std::function<bool()> &execute) {
  // Queued with no delay before Execute is called: it fires as soon as the dialog's loop handles
  // events, when the controls have been loaded and shown.
  QTimer::singleShot(0, &dlg, act);
  QTimer guard;
  guard.setSingleShot(true);
  // If the actions fail to close the dialog, this ends the loop after 20 seconds, so the test
  // fails instead of hanging. The timer is a local and dies on return, so it cannot fire into a
  // later run of the same dialog.
  QObject::connect(&guard, &QTimer::timeout, &dlg, [&dlg] { dlg.done(test::kLeftOpen); });
  guard.start(20000);
  return execute();
}

TEST_F(SecCopyDialogs, BackupDialogEditsAHistoryAndOkWritesIt) {
  TSuffixDialog dlg;
  dlg.Prompts = prompts_;
  TSecSettings s = SampleBackupHistory();
  const bool ok = ExecuteWith(
      dlg,
      [&] {
        EXPECT_EQ(dlg.SuffixEdit()->text(), QStringLiteral("bak"));
        EXPECT_EQ(dlg.MaxEdit()->value(), 5);
        EXPECT_EQ(dlg.MinEdit()->value(), 2);
        EXPECT_TRUE(dlg.MinEdit()->isEnabled());
        EXPECT_FALSE(dlg.PlaceholderButton(1)->isEnabled());  // a history takes no placeholder
        EXPECT_TRUE(dlg.LocationButton(slSubDir)->isChecked());
        EXPECT_EQ(dlg.DirSuffixField()->text(), QStringLiteral("bak"));
        EXPECT_FALSE(dlg.ByDateBox()->isVisible());
        // A single copy named by the backup date.
        dlg.MaxEdit()->setValue(1);
        EXPECT_TRUE(dlg.PlaceholderButton(1)->isEnabled());
        EXPECT_FALSE(dlg.MinEdit()->isEnabled());
        dlg.PlaceholderButton(1)->click();
        EXPECT_EQ(dlg.SuffixEdit()->text(), QStringLiteral("bak%bdate%"));
        // The cursor stands behind the inserted placeholder, so the user can type on from there.
        EXPECT_EQ(dlg.SuffixEdit()->cursorPosition(), dlg.SuffixEdit()->text().size());
        // A placeholder in the suffix and a history exclude each other, so the number of copies is
        // locked as long as "%bdate%" is there.
        EXPECT_FALSE(dlg.MaxEdit()->isEnabled());
        dlg.LocationButton(slSepDir)->click();
        EXPECT_TRUE(dlg.PrefixEdit()->isVisible());
        dlg.PrefixEdit()->clear();
        // Sent as key presses, so that the field reports an edit by the user, which setText does
        // not.
        QTest::keyClicks(dlg.PrefixEdit(), QStringLiteral("old-"));
        dlg.AgeEdit()->setValue(8);
        dlg.OkButton()->click();
      },
      [&] { return dlg.Execute(boDefault, false, s); });
  ASSERT_TRUE(ok);
  EXPECT_EQ(s.DirMode, sdSepDir);
  EXPECT_EQ(s.FileSuffix, QStringLiteral("bak%bdate%"));
  EXPECT_EQ(s.MaxHist, 1);
  EXPECT_EQ(s.AgeInWeeks, 8);
  EXPECT_EQ(s.DirPrefix, QStringLiteral("old-"));
  // The folder suffix was not edited and keeps the value it was loaded with.
  EXPECT_EQ(s.DirSuffix, QStringLiteral("bak"));
  EXPECT_TRUE(prompts_->Asked().empty());
}

TEST_F(SecCopyDialogs, BackupDialogSeparatedByDateHidesSuffixAndHistory) {
  TSuffixDialog dlg;
  TSecSettings s = SampleBackupHistory();
  ASSERT_TRUE(ExecuteWith(
      dlg,
      [&] {
        // The boxes for date and drive belong to the root folder and appear only with this choice.
        dlg.LocationButton(slRootDir)->click();
        EXPECT_TRUE(dlg.ByDateBox()->isVisible());
        EXPECT_TRUE(dlg.ByDriveBox()->isVisible());
        dlg.ByDateBox()->click();
        EXPECT_FALSE(dlg.SuffixGroup()->isVisible());
        EXPECT_FALSE(dlg.HistoryGroup()->isVisible());
        EXPECT_FALSE(dlg.ByDriveBox()->isEnabled());
        // Separation by date includes separation by drive: the box is checked by the dialog and
        // locked, so the user cannot undo it alone.
        EXPECT_TRUE(dlg.ByDriveBox()->isChecked());
        EXPECT_EQ(dlg.AgeGroup()->title(), QStringLiteral("Maximum age of backup"));
        dlg.OkButton()->click();
      },
      [&] { return dlg.Execute(boDefault, true, s); }));
  EXPECT_EQ(s.DirMode, sdRootDate);
  // The hidden groups do not keep their old values: the suffix "bak" is emptied and the history of
  // 5 goes down to 1.
  EXPECT_TRUE(s.FileSuffix.isEmpty());
  EXPECT_EQ(s.MaxHist, 1);
  EXPECT_EQ(s.AgeInWeeks, 4);
}

TEST_F(SecCopyDialogs, BackupDialogRefusesAnEmptySuffixInPlaceAndCancelLeavesTheRecord) {
  TSuffixDialog dlg;
  dlg.Prompts = prompts_;
  TSecSettings s = SampleBackupHistory();
  // A separate folder is not offered for FTP, so the dialog has to show another choice for it. The
  // copy "before" is taken after this line and holds sdSepDir.
  s.DirMode = sdSepDir;
  const TSecSettings before = s;
  const bool ok = ExecuteWith(
      dlg,
      [&] {
        // FTP: no age, no folders beyond a subfolder, no file time.
        EXPECT_TRUE(dlg.LocationButton(slSubDir)->isChecked());
        EXPECT_FALSE(dlg.LocationButton(slSepDir)->isVisible());
        EXPECT_FALSE(dlg.LocationButton(slRootDir)->isVisible());
        EXPECT_FALSE(dlg.AgeGroup()->isVisible());
        dlg.LocationButton(slOriginal)->click();
        dlg.MaxEdit()->setValue(1);
        // Selecting and deleting empties the field as a user would. With the original folder as
        // location, an empty suffix is not accepted.
        dlg.SuffixEdit()->selectAll();
        QTest::keyClick(dlg.SuffixEdit(), Qt::Key_Delete);
        dlg.OkButton()->click();
        // The refused OK must neither close the dialog nor move on: it stays visible with the
        // focus on the field to be corrected.
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.focusWidget(), dlg.SuffixEdit());
        // Ends the loop; otherwise the guard in ExecuteWith would have to do it after its 20
        // seconds.
        dlg.CancelButton()->click();
      },
      [&] { return dlg.Execute(boFTP, true, s); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(test::AskedTexts(*prompts_, mdtError), QStringList{QStringLiteral("Invalid suffix for backup copies!")});
  // The FTP run showed a subfolder instead of sdSepDir, but after Cancel the record still holds
  // sdSepDir.
  EXPECT_EQ(s, before);
}

TEST_F(SecCopyDialogs, SyncDialogOnFtpMirrorsThePrefixAndStoresTheSuffix) {
  TSyncSuffixDialog dlg;
  dlg.Prompts = prompts_;
  TSecSettings s;
  s.DirMode = sdSepDir;
  s.DirPrefix = QStringLiteral("_");
  s.FileSuffix = QStringLiteral("sync");
  const TSecSettings before = s;
  ASSERT_TRUE(ExecuteWith(
      dlg,
      [&] {
        EXPECT_TRUE(dlg.LocationButton(slSubDir)->isChecked());
        EXPECT_FALSE(dlg.LocationButton(slSepDir)->isVisible());
        // On FTP the first placeholder is locked for files and for folders, while the second stays
        // available.
        EXPECT_FALSE(dlg.FilePlaceholderButton(0)->isEnabled());
        EXPECT_FALSE(dlg.DirPlaceholderButton(0)->isEnabled());
        EXPECT_TRUE(dlg.FilePlaceholderButton(1)->isEnabled());
        EXPECT_EQ(dlg.FolderSuffixField()->text(), QStringLiteral("sync"));
        EXPECT_FALSE(dlg.DirPrefixEdit()->isVisible());
        dlg.LocationButton(slOriginal)->click();
        EXPECT_TRUE(dlg.DirPrefixEdit()->isVisible());
        EXPECT_FALSE(dlg.PrefixEdit()->isVisible());
        // The keys go in behind the loaded "_", giving "_del". The hidden prefix field of the
        // other locations follows, so both show the same value.
        QTest::keyClicks(dlg.DirPrefixEdit(), QStringLiteral("del"));
        EXPECT_EQ(dlg.PrefixEdit()->text(), QStringLiteral("_del"));
        dlg.DirPlaceholderButton(2)->click();
        dlg.FileSuffixEdit()->setText(QString());
        // The dot is typed on purpose: OK stores the suffix without it, as "gone".
        QTest::keyClicks(dlg.FileSuffixEdit(), QStringLiteral(".gone"));
        dlg.OkButton()->click();
      },
      [&] { return dlg.Execute(true, false, s); }));
  EXPECT_EQ(s.DirMode, sdNone);
  EXPECT_EQ(s.DirPrefix, QStringLiteral("_del"));
  EXPECT_EQ(s.DirSuffix, QStringLiteral("%btime%"));
  EXPECT_EQ(s.FileSuffix, QStringLiteral("gone"));

  // Cancel keeps the record; a prefix that would leave the folder is refused.
  TSecSettings kept = before;
  EXPECT_FALSE(ExecuteWith(
      dlg,
      [&] {
        dlg.LocationButton(slRootDir)->click();
        EXPECT_TRUE(dlg.ByDriveBox()->isVisible());
        dlg.ByDriveBox()->click();
        // Typed behind the "_", this makes "_/..", a prefix with a path separator and a step up,
        // which OK turns down.
        QTest::keyClicks(dlg.PrefixEdit(), QStringLiteral("/.."));
        dlg.OkButton()->click();
        EXPECT_TRUE(dlg.isVisible());
        dlg.CancelButton()->click();
      },
      [&] { return dlg.Execute(false, true, kept); }));
  EXPECT_EQ(kept, before);
  // One error for both runs together, so the first OK passed without a message.
  EXPECT_EQ(test::AskedTexts(*prompts_, mdtError), QStringList{QStringLiteral("Invalid prefix for backup copies!")});
}

TEST_F(SecCopyDialogs, RestoreDialogImportsNamesAndOkWritesBothRecords) {
  test::TempDir dir;
  const QString task = dir.file(QStringLiteral("daily.buj"));
  {
    // The block ends the writer before the dialog opens the task file for import.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(task, true);
    ini.WriteString(QStringLiteral("Global"), QStringLiteral("BakPrefix"), QStringLiteral("$"));
    // Only the part up to "#" shows in the suffix field after the import; "5/4/2" does not.
    ini.WriteString(QStringLiteral("Global"), QStringLiteral("BakSuffix"), QStringLiteral("old-#5/4/2"));
    ini.WriteString(QStringLiteral("Global"), QStringLiteral("SyncSuffix"), QStringLiteral("+gone"));
  }
  TSecSettings bak, sync;
  bak.DirPrefix = QStringLiteral("~bak");
  bak.FileSuffix = QStringLiteral("bak");
  // The sync record is given no selection, so its two include buttons start unchecked and a later
  // click shows up clearly.
  bak.Selection = {ssDirs, ssFiles};
  sync.DirPrefix = QStringLiteral("_sync");
  sync.FileSuffix = QStringLiteral("sync");
  const TSecSettings bakBefore = bak, syncBefore = sync;

  TRestBakDialog dlg;
  dlg.Prompts = prompts_;
  QString started;
  // Answers with the task file each time and notes where the chooser would have opened, which the
  // test checks after each run.
  dlg.ChooseTaskFile = [&](const QString &start) {
    started = start;
    return task;
  };
  // Cancel after an import leaves both records.
  EXPECT_FALSE(ExecuteWith(
      dlg,
      [&] {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Take security copies into account on restore"));
        EXPECT_EQ(dlg.HintLine()->text(), QStringLiteral("Specify the same settings used for the backup to be restored."));
        EXPECT_TRUE(dlg.IncludeDirsButton(0)->isChecked());
        EXPECT_FALSE(dlg.IncludeFilesButton(1)->isChecked());
        dlg.ImportButton()->click();
        // Index 0 is the backup record and index 1 the sync record. The imported "$" takes the
        // place of the "~" in "~bak".
        EXPECT_EQ(dlg.PrefixEdit(0)->text(), QStringLiteral("$bak"));
        EXPECT_EQ(dlg.SuffixEdit(0)->text(), QStringLiteral("old-#"));
        EXPECT_EQ(dlg.SuffixEdit(1)->text(), QStringLiteral("+gone"));
        dlg.CancelButton()->click();
      },
      [&] {
        return dlg.Execute(taRestore, QStringLiteral("Take security copies into account on restore"), bak, sync, task);
      }));
  EXPECT_EQ(started, task);
  // The import filled only the controls, so after Cancel neither record has changed.
  EXPECT_EQ(bak, bakBefore);
  EXPECT_EQ(sync, syncBefore);

  ASSERT_TRUE(ExecuteWith(
      dlg,
      [&] {
        // The second run loads the untouched records again, so the import has to be repeated to
        // get "$bak".
        dlg.ImportButton()->click();
        dlg.IncludeFilesButton(1)->click();
        dlg.SuffixEdit(0)->clear();
        QTest::keyClicks(dlg.SuffixEdit(0), QStringLiteral("v"));
        dlg.OkButton()->click();
      },
      [&] { return dlg.Execute(taCleanup, QStringLiteral("Preserve security copies"), bak, sync, QString()); }));
  // No task name was passed this time, so the chooser starts in the task folder.
  EXPECT_EQ(started, TaskFolder);
  EXPECT_EQ(bak.DirPrefix, QStringLiteral("$bak"));
  // The typed "v" replaces the imported suffix, while the imported prefix is stored as it came.
  EXPECT_EQ(bak.FileSuffix, QStringLiteral("v"));
  EXPECT_EQ(bak.Selection, (TSecSelections{ssDirs, ssFiles}));
  EXPECT_EQ(sync.FileSuffix, QStringLiteral("+gone"));
  // Only the files button was clicked for the sync record, so the folders stay out of its
  // selection.
  EXPECT_EQ(sync.Selection, (TSecSelections{ssFiles}));
}

TEST_F(SecCopyDialogs, RestoreDialogForVerifyKeepsTheSelections) {
  TSecSettings bak, sync;
  bak.Selection = {ssFiles};
  sync.Selection = {ssDirs};
  TRestBakDialog dlg;
  ASSERT_TRUE(ExecuteWith(
      dlg,
      [&] {
        // A verify run offers no choice of files or folders, so the controls are hidden for both
        // records.
        EXPECT_FALSE(dlg.FilesChoice(0)->isVisible());
        EXPECT_FALSE(dlg.DirsChoice(1)->isVisible());
        EXPECT_EQ(dlg.HintLine()->text(), QStringLiteral("Specify the same settings used for the backup to be verified."));
        QTest::keyClicks(dlg.PrefixEdit(1), QStringLiteral("_x"));
        dlg.OkButton()->click();
      },
      [&] { return dlg.Execute(taVerify, QStringLiteral("Exclude"), bak, sync, QString()); }));
  // OK must not write the state of the hidden buttons: each record keeps the selection it came
  // with, while the typed prefix is stored.
  EXPECT_EQ(bak.Selection, (TSecSelections{ssFiles}));
  EXPECT_EQ(sync.Selection, (TSecSelections{ssDirs}));
  EXPECT_EQ(sync.DirPrefix, QStringLiteral("_x"));
}

}  // namespace
}  // namespace arcavel
