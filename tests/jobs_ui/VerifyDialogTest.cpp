// The verify dialog: switching the kind of backup, the question about unsaved changes, a
// failed save that leaves the task changed, and loading a task that asks nothing and gives the
// dialog's own settings back when it closes.
#include "jobs/ui/VerifyDialog.h"
#include "base/MemIniFile.h"
#include "backup/ui/ProgressWindow.h"
#include "tests/support/JobDialogFixture.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using TDialogFixture = test::TJobDialogFixture<TVerifyDialog>;

TEST(VerifyDialog, ModeSwitchShowsWhatTheKindOfBackupNeeds) {
  TDialogFixture f;
  TVerifyDialog &d = f.dlg;
  d.DecryptBox()->setChecked(true);
  d.SourceCombo()->setEditText(QStringLiteral("/nowhere/backup/set.zip"));
  QTest::mouseClick(d.ModeButton(vmSingleZip), Qt::LeftButton);
  EXPECT_FALSE(d.DecryptBox()->isChecked());  // hidden, so unchecked
  EXPECT_EQ(d.Task().VerifyMode, vmSingleZip);
  EXPECT_FALSE(d.FtpButton()->isEnabled());  // archives are verified in folders only
  EXPECT_FALSE(d.UnpackBox()->isVisibleTo(&d));
  EXPECT_FALSE(d.DecryptBox()->isVisibleTo(&d));
  EXPECT_FALSE(d.SecCopyGroup()->isVisibleTo(&d));
  EXPECT_FALSE(d.OriginButton()->isVisibleTo(&d));
  EXPECT_TRUE(d.SelectButton()->isChecked());
  EXPECT_EQ(f.archiveAsks, 1);  // the archive does not exist: it is asked for at once
  EXPECT_EQ(d.EditStatus(), esChanged);
  EXPECT_TRUE(d.SaveButton()->isEnabled());

  d.SourceCombo()->setEditText(QStringLiteral("/nowhere/backup/set.zip"));
  QTest::mouseClick(d.ModeButton(vmZipPerFolder), Qt::LeftButton);
  EXPECT_TRUE(d.OriginButton()->isVisibleTo(&d));  // per-folder archives may use the sources
  EXPECT_FALSE(d.UnpackBox()->isVisibleTo(&d));

  d.SourceCombo()->setEditText(QStringLiteral("/nowhere/backup/set.zip"));
  QTest::mouseClick(d.ModeButton(vmSeparate), Qt::LeftButton);
  const TVerifyTask t = d.Task();
  EXPECT_EQ(t.VerifyMode, vmSeparate);
  EXPECT_EQ(t.Source, QStringLiteral("/nowhere/backup"));  // a file name is cut to its folder
  EXPECT_TRUE(d.FtpButton()->isEnabled());
  EXPECT_TRUE(d.UnpackBox()->isVisibleTo(&d));
  EXPECT_TRUE(d.SecCopyGroup()->isVisibleTo(&d));

  // FTP settings cancelled: the local kind stays.
  QTest::mouseClick(d.FtpButton(), Qt::LeftButton);
  EXPECT_EQ(f.ftpAsks, 1);
  EXPECT_FALSE(d.Task().FtpBackup);
  EXPECT_FALSE(d.FtpButton()->isChecked());
}

TEST(VerifyDialog, SaveQuestionOnClose) {
  test::ExpectSaveQuestionOnClose<TVerifyDialog>(QStringLiteral("vfj"), QStringLiteral("Save verify task?"));
  // Unchanged: no question at all.
  TDialogFixture quiet;
  quiet.dlg.close();
  EXPECT_TRUE(quiet.Questions().isEmpty());
  EXPECT_FALSE(quiet.dlg.isVisible());
}

TEST(VerifyDialog, FailedSaveKeepsTheTaskChanged) {
  test::TempDir dir;
  TDialogFixture f;
  f.dlg.SourceCombo()->setEditText(dir.path());
  const QString bad = dir.file(QStringLiteral("missing/folder/task.vfj"));
  EXPECT_FALSE(f.dlg.SaveTask(bad));
  ASSERT_EQ(f.Errors().size(), 1);
  EXPECT_TRUE(f.Errors()[0].startsWith(QStringLiteral("Error saving task \"%1\"!").arg(bad)));
  EXPECT_EQ(f.dlg.EditStatus(), esChanged);
  EXPECT_FALSE(f.dlg.LoadedTask());
  EXPECT_TRUE(f.dlg.TaskFileName().isEmpty());
  // Closing still asks, since nothing was written.
  f.prompts->PushResult(mrCancel);
  f.dlg.close();
  EXPECT_EQ(f.Questions().size(), 1);
  EXPECT_TRUE(f.dlg.isVisible());
}

TEST(VerifyDialog, LoadingAsksNothingAndClosingBringsBackOwnSettings) {
  test::TempDir dir;
  TDialogFixture f;
  f.dlg.SourceCombo()->setEditText(QStringLiteral("/own/backup"));
  f.dlg.SetAgeMode(3, true);
  f.prompts->PushResult(mrNo);

  TVerifyTask task;
  task.VerifyMode = vmSingleZip;
  task.Source = dir.file(QStringLiteral("missing.zip"));  // not there: still no file dialog
  task.Origin = false;
  task.DestDir = QStringLiteral("/reference");
  task.AgeMode = 11;
  task.Date = QDate(2024, 3, 5);
  task.Password = QStringLiteral("secret");
  const QString file = dir.file(QStringLiteral("zip.vfj"));
  QString error;
  ASSERT_TRUE(SaveVerifyTask(file, task, QStringLiteral("1"), &error)) << error.toStdString();

  ASSERT_TRUE(f.dlg.LoadTask(file, &error)) << error.toStdString();
  EXPECT_EQ(f.archiveAsks, 0);
  EXPECT_EQ(f.ftpAsks, 0);
  EXPECT_EQ(f.dlg.EditStatus(), esSaved);
  const TVerifyTask shown = f.dlg.Task();
  EXPECT_EQ(shown.VerifyMode, vmSingleZip);
  EXPECT_EQ(shown.Source, task.Source);
  EXPECT_FALSE(shown.Origin);
  EXPECT_EQ(shown.AgeMode, 11);
  EXPECT_EQ(shown.Password, QStringLiteral("secret"));

  f.dlg.close();
  EXPECT_TRUE(f.Questions().isEmpty());
  const TVerifyTask own = f.dlg.Task();
  EXPECT_EQ(own.Source, QStringLiteral("/own/backup"));
  EXPECT_EQ(own.VerifyMode, vmSeparate);
  EXPECT_EQ(own.AgeMode, 3);
  EXPECT_TRUE(own.Password.isEmpty());
  EXPECT_FALSE(f.dlg.LoadedTask());

  // A file that cannot be read leaves the dialog as it was.
  EXPECT_FALSE(f.dlg.LoadTask(dir.file(QStringLiteral("none.vfj")), &error));
  EXPECT_FALSE(f.dlg.LoadedTask());
}

// The dialog's own section is written from its own settings, never from a loaded task.
TEST(VerifyDialog, OwnSettingsStayApartFromALoadedTask) {
  test::TempDir dir;
  const QString ini = dir.file(QStringLiteral("Arcavel.ini"));
  test::WriteFile(ini, "[Verify]\nSource=/own/backup\nTimeCount=4\nVerifyMode=2\nUnCompress=0\nBakSuffix=old\n");
  TDialogFixture f;
  f.dlg.Init(ini, TVerifyDefaults());
  TVerifyTask own = f.dlg.Task();
  EXPECT_EQ(own.Source, QStringLiteral("/own/backup"));
  EXPECT_EQ(own.VerifyMode, vmSeparate);  // not an archive name
  EXPECT_EQ(own.TimeCount, 4);
  EXPECT_FALSE(own.UnCompress);
  EXPECT_EQ(own.BakSec.FileSuffix, QStringLiteral("old"));

  TVerifyTask task;
  task.Source = QStringLiteral("/task/backup");
  task.TimeCount = 9;
  const QString file = dir.file(QStringLiteral("t.vfj"));
  QString error;
  ASSERT_TRUE(SaveVerifyTask(file, task, QStringLiteral("1"), &error));
  ASSERT_TRUE(f.dlg.LoadTask(file, &error));
  ASSERT_TRUE(f.dlg.SaveToIni(&error)) << error.toStdString();
  // The settings file is written as the program writes it (UTF-16 with its mark).
  const TMemIniFile written(ini);
  EXPECT_EQ(written.ReadString(QStringLiteral("Verify"), QStringLiteral("Source"), QString()), QStringLiteral("/own/backup"));
  EXPECT_EQ(written.ReadInteger(QStringLiteral("Verify"), QStringLiteral("TimeCount"), 0), 4);
}

TEST(VerifyDialog, F1OpensTheVerifyPage) { test::ExpectF1OpensPage<TVerifyDialog>(QStringLiteral("verify"), {}); }

// Start runs the task with the progress window; the dialog stays open and learns the end.
TEST(VerifyDialog, StartRunsTheTaskWithTheProgressWindow) {
  TDialogFixture f;
  test::TempDir dir;
  const QString backup = dir.file(QStringLiteral("backup")), reference = dir.file(QStringLiteral("reference"));
  test::WriteFile(backup + QStringLiteral("/a.txt"), "alpha");
  test::WriteFile(reference + QStringLiteral("/a.txt"), "alpha");
  test::WriteFile(backup + QStringLiteral("/b.txt"), "beta");
  test::WriteFile(reference + QStringLiteral("/b.txt"), "other");
  TScriptedPrompts prompts;
  TJobRunner runner;
  runner.Settings.Prompts = &prompts;
  runner.Settings.ShowFinalStatus = false;
  TProgressWindow *window = nullptr;
  runner.Settings.OnRunWindow = [&](TProgressWindow *w, const std::shared_ptr<TRunControl> &) { window = w; };
  std::vector<TRunEnd> ends;
  QObject::connect(&f.dlg, &TVerifyDialog::RunEnded, [&](const TRunEnd &end) { ends.push_back(end); });
  EXPECT_FALSE(f.dlg.StartButton()->isEnabled());
  f.dlg.Runner = &runner;
  TVerifyTask task = f.dlg.Task();
  task.Source = backup;
  task.Origin = false;
  task.DestDir = reference;
  f.dlg.PresetTask(task);
  ASSERT_TRUE(f.dlg.StartButton()->isEnabled());
  QTest::mouseClick(f.dlg.StartButton(), Qt::LeftButton);
  EXPECT_TRUE(f.dlg.Running());
  ASSERT_NE(window, nullptr);
  f.dlg.close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ends.empty(); }, 60000));
  EXPECT_TRUE(f.dlg.isVisible());
  EXPECT_FALSE(f.dlg.Running());
  // One copy differs from its reference.
  EXPECT_EQ(ends[0].ExitCode, ecRunErrors) << ends[0].StatusText.toStdString();
}

}  // namespace
}  // namespace arcavel
