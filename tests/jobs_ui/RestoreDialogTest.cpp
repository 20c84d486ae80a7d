// The restore dialog: options that travel through the task file, the rules that show and
// uncheck options by source and mode, input that a run would refuse, and runs started from the
// dialog (restored into an empty folder, cancelled without touching existing files, a drive
// that is not mounted), with the real engine, progress window and a confirmation answered here.
#include "backup/RunControl.h"
#include "backup/ui/ProgressWindow.h"
#include "jobs/ui/RestoreDialog.h"
#include "base/MemIniFile.h"
#include "jobs/ui/JobRunner.h"
#include "tests/support/JobDialogFixture.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using TDialogFixture = test::TJobDialogFixture<TRestoreDialog>;

// A click on the indicator: a radio button's wide cell is not all of it clickable.
void Click(QAbstractButton *button) {
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// The names of every file below root (relative), for "nothing else was written".
QStringList FilesBelow(const QString &root) {
  QStringList out;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
  out.sort();
  return out;
}

TEST(RestoreDialog, OptionsTravelThroughTheTaskFile) {
  test::TempDir dir;
  TRestoreTask task;
  task.Source = dir.path() + QStringLiteral("/backup");
  task.DestDir = QStringLiteral("/restore/here");
  task.Origin = false;
  task.Overwrite = owOlder;
  task.AgeMode = 6;  // newer than ... weeks
  task.TimeCount = 3;
  task.Date = QDate(2024, 3, 5);
  task.UnCompress = 2;
  task.NoDecrypt = true;
  task.EmptyDirs = true;
  task.ArchBit = true;
  task.SyncMode = true;
  task.CopyPermissions = true;
  task.AllowJunctions = true;
  task.SecurityCopies = true;
  task.BakSec.Selection = TSecSelections{ssFiles};
  task.DriveIdent = QStringLiteral("Disk?");
  task.DeltaTime = 7;
  task.DstIgnore = true;
  task.Password = QStringLiteral("secret");
  task.Filter = QStringLiteral("*.txt");
  task.FilterMode = fmInclude;
  QDir().mkpath(task.Source);
  const QString file = dir.file(QStringLiteral("in.rsj"));
  QString error;
  ASSERT_TRUE(SaveRestoreTask(file, task, QStringLiteral("1"), &error)) << error.toStdString();

  TDialogFixture f;
  ASSERT_TRUE(f.dlg.LoadTask(file, &error)) << error.toStdString();
  EXPECT_EQ(f.archiveAsks + f.ftpAsks, 0);  // loading asks nothing
  EXPECT_EQ(f.dlg.EditStatus(), esSaved);
  EXPECT_FALSE(f.dlg.CreationTimeBox()->isVisibleTo(&f.dlg));  // Linux cannot set creation times
  // Saved again unchanged and read back: every option is the same.
  const QString out = dir.file(QStringLiteral("out.rsj"));
  ASSERT_TRUE(f.dlg.SaveTask(out));
  TRestoreTask back;
  ASSERT_TRUE(LoadRestoreTask(out, back, TRestoreDefaults(), &error)) << error.toStdString();
  struct Check {
    const char *what;
    bool same;
  } checks[] = {
      {"Source", back.Source == task.Source},
      {"DestDir", back.DestDir == task.DestDir},
      {"Origin", back.Origin == task.Origin},
      {"Overwrite", back.Overwrite == task.Overwrite},
      {"AgeMode", back.AgeMode == task.AgeMode},
      {"TimeCount", back.TimeCount == task.TimeCount},
      {"Date", back.Date == task.Date},
      {"UnCompress", back.UnCompress == task.UnCompress},
      {"NoDecrypt", back.NoDecrypt == task.NoDecrypt},
      {"EmptyDirs", back.EmptyDirs == task.EmptyDirs},
      {"ArchBit", back.ArchBit == task.ArchBit},
      {"SyncMode", back.SyncMode == task.SyncMode},
      {"CopyPermissions", back.CopyPermissions == task.CopyPermissions},
      {"AllowJunctions", back.AllowJunctions == task.AllowJunctions},
      {"SecurityCopies", back.SecurityCopies == task.SecurityCopies},
      {"BakSec", back.BakSec.Selection == task.BakSec.Selection},
      {"DriveIdent", back.DriveIdent == task.DriveIdent},
      {"DeltaTime", back.DeltaTime == task.DeltaTime},
      {"DstIgnore", back.DstIgnore == task.DstIgnore},
      {"Password", back.Password == task.Password},
      {"Filter", back.Filter == task.Filter && back.FilterMode == task.FilterMode},
  };
  for (const Check &c : checks) EXPECT_TRUE(c.same) << c.what;

  // Changed in the dialog and saved: the file holds what the controls show.
  f.dlg.GzBox()->setChecked(true);
  f.dlg.OverwriteButton(owAll)->click();
  f.dlg.SyncBox()->click();
  f.dlg.OriginButton()->click();
  EXPECT_EQ(f.dlg.EditStatus(), esChanged);
  ASSERT_TRUE(f.dlg.SaveTask(out));
  ASSERT_TRUE(LoadRestoreTask(out, back, TRestoreDefaults(), &error));
  EXPECT_EQ(back.UnCompress, 3);
  EXPECT_EQ(back.Overwrite, owAll);
  EXPECT_FALSE(back.SyncMode);
  EXPECT_TRUE(back.Origin);
}

TEST(RestoreDialog, ModeAndSourceKindShowWhatTheBackupNeeds) {
  TDialogFixture f;
  TRestoreDialog &d = f.dlg;
  d.JunctionsBox()->setChecked(true);
  d.SyncBox()->setChecked(true);
  d.SourceCombo()->setEditText(QStringLiteral("/nowhere/backup"));
  // A ZIP mode with a folder as location asks for the archive at once; cancelled: no location.
  Click(d.ModeButton(rmZipPerFolder));
  EXPECT_EQ(f.archiveAsks, 1);
  EXPECT_TRUE(d.SourceCombo()->currentText().isEmpty());
  EXPECT_FALSE(d.GzBox()->isVisibleTo(&d));
  EXPECT_FALSE(d.SyncBox()->isVisibleTo(&d));
  EXPECT_FALSE(d.SyncBox()->isChecked());
  EXPECT_FALSE(d.JunctionsBox()->isChecked());  // disabled, so unchecked
  EXPECT_FALSE(d.FtpButton()->isEnabled());
  EXPECT_TRUE(d.OriginButton()->isVisibleTo(&d));
  EXPECT_TRUE(d.SelectButton()->isChecked());
  Click(d.ModeButton(rmSingleZip));
  EXPECT_FALSE(d.OriginButton()->isVisibleTo(&d));

  // Back to separated files with an archive as location: its folder stays.
  d.SourceCombo()->setEditText(QStringLiteral("/nowhere/backup/set.zip"));
  Click(d.ModeButton(rmSeparate));
  EXPECT_EQ(d.Task().Source, QStringLiteral("/nowhere/backup"));
  EXPECT_TRUE(d.FtpButton()->isEnabled());
  EXPECT_TRUE(d.SecCopyGroup()->isVisibleTo(&d));
  EXPECT_TRUE(d.JunctionsBox()->isEnabled());

  // FTP settings cancelled: the local kind stays, "Reset archive state" as it was.
  Click(d.FtpButton());
  EXPECT_EQ(f.ftpAsks, 1);
  EXPECT_FALSE(d.Task().FtpBackup);
  EXPECT_FALSE(d.ArchiveBox()->isChecked());
  // Confirmed: FTP, archive bit checked, no ZIP modes, no security copies or sync shown.
  f.ftpAnswer = true;
  Click(d.FtpButton());
  EXPECT_TRUE(d.Task().FtpBackup);
  EXPECT_EQ(d.Task().FtpPar.Host, QStringLiteral("ftp.example.org"));
  EXPECT_TRUE(d.ArchiveBox()->isChecked());
  EXPECT_FALSE(d.ModeButton(rmSingleZip)->isEnabled());
  EXPECT_FALSE(d.SecCopyGroup()->isVisibleTo(&d));
  EXPECT_FALSE(d.DecryptBox()->isVisibleTo(&d));
  EXPECT_FALSE(d.PermsBox()->isEnabled());
  // Back to local: unchecked again.
  Click(d.LocalButton());
  EXPECT_FALSE(d.Task().FtpBackup);
  EXPECT_FALSE(d.ArchiveBox()->isChecked());
  EXPECT_TRUE(d.ModeButton(rmSingleZip)->isEnabled());
}

TEST(RestoreDialog, PropertiesFollowTheSourceFileSystem) {
  struct Case {
    TFileSystem fs;
    bool perms, xattrs;
  } cases[] = {{fsExt4, true, true},    {fsBTRFS, true, true},     {fsFat, false, false},
               {fsExtFat, false, false}, {fsRemote, true, false}, {fsNotAvail, true, true}};
  for (const Case &c : cases) {
    EXPECT_EQ(SourceKeepsPermissions(c.fs), c.perms) << int(c.fs);
    EXPECT_EQ(SourceKeepsXattrs(c.fs), c.xattrs) << int(c.fs);
  }
}

TEST(RestoreDialog, SaveQuestionAndDriveIdentifier) {
  test::TempDir dir;
  test::ExpectSaveQuestionOnClose<TRestoreDialog>(QStringLiteral("rsj"), QStringLiteral("Save restore task?"));
  // The drive identifier is no change of the task (a "?" is added when missing).
  TDialogFixture drive;
  drive.dlg.EditDriveIdent = [](QString &text) {
    text = QStringLiteral("Disk");
    return true;
  };
  drive.dlg.DriveIdButton()->click();
  EXPECT_EQ(drive.dlg.Task().DriveIdent, QStringLiteral("Disk?"));
  EXPECT_FALSE(drive.dlg.SaveButton()->isEnabled());
  EXPECT_NE(drive.dlg.EditStatus(), esChanged);

  // A failed save shows why and the task stays changed.
  TDialogFixture bad;
  bad.dlg.SourceCombo()->setEditText(dir.path());
  EXPECT_FALSE(bad.dlg.SaveTask(dir.file(QStringLiteral("no/such/folder/t.rsj"))));
  ASSERT_EQ(bad.Errors().size(), 1);
  EXPECT_TRUE(bad.Errors()[0].startsWith(QStringLiteral("Error saving task")));
  EXPECT_EQ(bad.dlg.EditStatus(), esChanged);
}

// The dialog's own section is written from its own settings, never from a loaded task, and
// closing brings them back.
TEST(RestoreDialog, OwnSettingsStayApartFromALoadedTask) {
  test::TempDir dir;
  const QString ini = dir.file(QStringLiteral("Arcavel.ini"));
  test::WriteFile(ini, "[Restore]\nSource=/own/backup\nTimeCount=4\nOverwrite=0\nRestoreMode=2\nUnCompress=2\n");
  TDialogFixture f;
  f.dlg.Init(ini, TRestoreDefaults());
  const TRestoreTask own = f.dlg.Task();
  EXPECT_EQ(own.Source, QStringLiteral("/own/backup"));
  EXPECT_EQ(own.RestoreMode, rmSeparate);  // not an archive name
  EXPECT_EQ(own.Overwrite, owOlder);       // a fresh start overwrites only older files
  EXPECT_EQ(own.TimeCount, 4);
  EXPECT_EQ(own.UnCompress, 2);

  TRestoreTask task;
  task.Source = QStringLiteral("/task/backup");
  task.TimeCount = 9;
  task.SyncMode = true;
  task.Password = QStringLiteral("pw");
  const QString file = dir.file(QStringLiteral("t.rsj"));
  QString error;
  ASSERT_TRUE(SaveRestoreTask(file, task, QStringLiteral("1"), &error));
  ASSERT_TRUE(f.dlg.LoadTask(file, &error));
  ASSERT_TRUE(f.dlg.SaveToIni(&error)) << error.toStdString();
  // The settings file is written as the program writes it (UTF-16 with its mark).
  const TMemIniFile written(ini);
  EXPECT_EQ(written.ReadString(QStringLiteral("Restore"), QStringLiteral("Source"), QString()), QStringLiteral("/own/backup"));
  EXPECT_NE(written.ReadInteger(QStringLiteral("Restore"), QStringLiteral("TimeCount"), 0), 9);
  f.dlg.close();
  const TRestoreTask after = f.dlg.Task();
  EXPECT_EQ(after.Source, QStringLiteral("/own/backup"));
  EXPECT_EQ(after.TimeCount, 4);
  EXPECT_FALSE(after.SyncMode);
  EXPECT_TRUE(after.Password.isEmpty());
  EXPECT_FALSE(f.dlg.LoadedTask());
}

TEST(RestoreDialog, StartRefusesMissingInputAndAsksForNothingElse) {
  TDialogFixture f;
  test::TempDir dir;
  TScriptedPrompts prompts;
  TJobRunner runner;
  runner.Settings.Prompts = &prompts;
  runner.Settings.ShowFinalStatus = false;
  int runs = 0;
  QObject::connect(&runner, &TJobRunner::RunEnded, [&] { ++runs; });
  f.dlg.Runner = &runner;
  f.dlg.SourceCombo()->setEditText(QString());
  f.dlg.SelectButton()->click();
  f.dlg.DestCombo()->setEditText(dir.file(QStringLiteral("dest")));
  f.dlg.StartRestore();
  ASSERT_EQ(f.Errors().size(), 1);
  EXPECT_EQ(f.Errors()[0], QStringLiteral("Please select the location from which to restore files!"));
  f.dlg.SourceCombo()->setEditText(dir.file(QStringLiteral("backup")));
  f.dlg.DestCombo()->setEditText(QString());
  f.dlg.StartRestore();
  ASSERT_EQ(f.Errors().size(), 2);
  EXPECT_EQ(f.Errors()[1], QStringLiteral("Please specify the directory you want to restore"));
  EXPECT_FALSE(f.dlg.Running());
  EXPECT_EQ(runner.Launcher().Running(), 0);

  // A new task that ran can be saved afterwards.
  TDialogFixture fresh;
  fresh.dlg.Runner = &runner;
  fresh.dlg.SourceCombo()->setEditText(dir.file(QStringLiteral("backup")));
  fresh.dlg.SelectButton()->setChecked(true);
  fresh.dlg.DestCombo()->setEditText(dir.file(QStringLiteral("dest")));
  fresh.dlg.PresetTask(fresh.dlg.Task());
  ASSERT_EQ(fresh.dlg.EditStatus(), esNew);
  EXPECT_FALSE(fresh.dlg.SaveButton()->isEnabled());
  fresh.dlg.StartRestore();
  EXPECT_TRUE(fresh.dlg.SaveButton()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fresh.dlg.Running(); }, 20000));
  EXPECT_EQ(runs, 1);
}

// Runs from the dialog through the real engine and progress window.
struct TRunFixture : TDialogFixture {
  test::TempDir dir;
  QString backup, dest;
  TJobRunner runner;
  TJobWindowSettings &settings = runner.Settings;
  std::shared_ptr<TRunControl> control;
  std::vector<TRunEnd> ends;
  std::function<bool(TFileTransferList &)> confirm = [](TFileTransferList &) { return true; };
  int confirms = 0;

  TRunFixture() {
    backup = dir.file(QStringLiteral("backup"));
    dest = dir.file(QStringLiteral("dest"));
    test::WriteFile(backup + QStringLiteral("/a.txt"), "alpha");
    test::WriteFile(backup + QStringLiteral("/with blank/b c.txt"), "blank");
    test::WriteFile(backup + QStringLiteral("/sub/deep/d.dat"), QByteArray(70000, 'd'));
    settings.ShowFinalStatus = false;
    settings.Confirm = [this](TFileTransferList &list, int) {
      ++confirms;
      return confirm(list);
    };
    settings.OnRunWindow = [this](TProgressWindow *, const std::shared_ptr<TRunControl> &c) { control = c; };
    dlg.Runner = &runner;
    QObject::connect(&dlg, &TRestoreDialog::RunEnded, [this](const TRunEnd &end) { ends.push_back(end); });
    dlg.SourceCombo()->setEditText(backup);
    dlg.SelectButton()->click();
    dlg.DestCombo()->setEditText(dest);
    // The host sets its calls before the dialog shows.
    dlg.hide();
    dlg.show();
  }

  // Start, then the events run until the dialog learns the run's end.
  void Start() {
    const size_t before = ends.size();
    QTest::mouseClick(dlg.StartButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ends.size() > before; }, 60000));
    EXPECT_FALSE(dlg.Running());
  }
};

TEST(RestoreDialog, RunFromTheDialogRestoresIntoAnEmptyFolder) {
  TRunFixture f;
  TProgressWindow *window = nullptr;
  f.settings.OnRunWindow = [&](TProgressWindow *w, const std::shared_ptr<TRunControl> &c) {
    window = w;
    f.control = c;
  };
  QTest::mouseClick(f.dlg.StartButton(), Qt::LeftButton);
  // The run goes on beside the dialog, followed by its progress window.
  EXPECT_TRUE(f.dlg.Running());
  EXPECT_FALSE(f.dlg.StartButton()->isEnabled());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.ends.empty(); }, 60000));
  EXPECT_EQ(f.ends[0].ExitCode, ecSuccess);
  EXPECT_TRUE(f.dlg.StartButton()->isEnabled());
  EXPECT_TRUE(f.Errors().isEmpty()) << f.Errors().join(u'\n').toStdString();
  EXPECT_EQ(f.confirms, 1);
  EXPECT_EQ(FilesBelow(f.dest), FilesBelow(f.backup));
  EXPECT_EQ(test::ReadFile(f.dest + QStringLiteral("/with blank/b c.txt")), "blank");
  EXPECT_EQ(test::ReadFile(f.dest + QStringLiteral("/sub/deep/d.dat")), QByteArray(70000, 'd'));
  EXPECT_EQ(QFileInfo(f.dest + QStringLiteral("/a.txt")).lastModified(),
            QFileInfo(f.backup + QStringLiteral("/a.txt")).lastModified());
  EXPECT_TRUE(f.dlg.isVisible());
}

// Questions of the run go through the prompts: a log that cannot be opened is shown, and the
// run goes on without it.
TEST(RestoreDialog, LogThatCannotBeOpenedIsShownAndTheRunGoesOn) {
  TRunFixture f;
  TScriptedPrompts prompts;
  f.settings.Prompts = &prompts;
  TRestoreTask t = f.dlg.Task();
  t.ProtMode = 1;
  t.LogName = f.dir.file(QStringLiteral("a-file/log.txt"));
  test::WriteFile(f.dir.file(QStringLiteral("a-file")), "no folder");
  f.dlg.PresetTask(t);
  f.Start();
  bool shown = false;
  for (const TPromptRequest &r : prompts.Asked()) shown |= r.Text.startsWith(QStringLiteral("Error opening log file!"));
  EXPECT_TRUE(shown);
  EXPECT_EQ(FilesBelow(f.dest), FilesBelow(f.backup));
}

TEST(RestoreDialog, DialogStaysOpenWhileItsRunGoesOn) {
  TRunFixture f;
  bool closedDuringRun = true;
  f.confirm = [&](TFileTransferList &) {
    // The confirmation comes from the run; the user closes the dialog meanwhile.
    QMetaObject::invokeMethod(
        &f.dlg,
        [&] {
          f.dlg.close();
          closedDuringRun = !f.dlg.isVisible();
        },
        Qt::BlockingQueuedConnection);
    return true;
  };
  f.Start();
  EXPECT_EQ(f.confirms, 1);
  EXPECT_FALSE(closedDuringRun);
  EXPECT_EQ(FilesBelow(f.dest), FilesBelow(f.backup));
}

TEST(RestoreDialog, CancelledRunLeavesExistingFilesAsTheyWere) {
  struct Case {
    const char *name;
    bool cancelInRun;  // true: cancel through the run's control after "Yes"; false: answer "No"
  } cases[] = {{"answer no", false}, {"cancel after yes", true}};
  for (const Case &c : cases) {
    TRunFixture f;
    test::WriteFile(f.dest + QStringLiteral("/a.txt"), "mine");
    test::WriteFile(f.dest + QStringLiteral("/sub/deep/d.dat"), "also mine");
    f.dlg.OverwriteButton(owAll)->click();
    f.confirm = [&](TFileTransferList &) {
      if (!c.cancelInRun) return false;
      f.control->Cancel(false);
      return true;
    };
    f.Start();
    EXPECT_EQ(f.confirms, 1) << c.name;
    EXPECT_TRUE(f.Errors().isEmpty()) << c.name << ": " << f.Errors().join(u'\n').toStdString();  // a cancel is no error
    EXPECT_EQ(test::ReadFile(f.dest + QStringLiteral("/a.txt")), "mine") << c.name;
    EXPECT_EQ(test::ReadFile(f.dest + QStringLiteral("/sub/deep/d.dat")), "also mine") << c.name;
    EXPECT_EQ(FilesBelow(f.dest), QStringList({QStringLiteral("a.txt"), QStringLiteral("sub/deep/d.dat")})) << c.name;
  }
}

TEST(RestoreDialog, DriveThatIsNotMountedIsAClearErrorAndWritesNothing) {
  TRunFixture f;
  // A backup split into drive folders, whose drive is nowhere mounted.
  const QString split = f.dir.file(QStringLiteral("split"));
  test::WriteFile(split + QStringLiteral("/Drvarcavel-no-such-volume/docs/x.txt"), "x");
  TRestoreTask t = f.dlg.Task();
  t.Source = split;
  t.Origin = true;
  t.DriveIdent = QStringLiteral("Drv?");
  f.dlg.PresetTask(t);
  const QStringList before = FilesBelow(f.dir.path());
  f.Start();
  ASSERT_EQ(f.Errors().size(), 1);
  EXPECT_TRUE(f.Errors()[0].contains(QStringLiteral("not mounted"))) << f.Errors()[0].toStdString();
  EXPECT_FALSE(f.Errors()[0].endsWith(QStringLiteral(" (S)")));
  EXPECT_EQ(f.confirms, 0);
  EXPECT_EQ(FilesBelow(f.dir.path()), before);
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/arcavel-no-such-volume")));
}

// A preset from a backup into ZIP archives on a server keeps the archive layout; the dialog
// says where it tells where files go that such archives are restored from a local folder only,
// and Start gives the reason with the server's folder, before any other question and without a
// run.
TEST(RestoreDialog, ArchivesOnAServerAreRefusedWithTheReason) {
  for (const int mode : {int(rmSingleZip), int(rmZipPerFolder)}) {
    TRunFixture f;
    TRestoreTask t = f.dlg.Task();
    t.FtpBackup = true;
    t.FtpPar.Host = QStringLiteral("127.0.0.1");
    t.FtpPar.Port = 2121;
    t.FtpPar.Directory = QStringLiteral("/zip");
    t.RestoreMode = mode;
    t.Source = QStringLiteral("/zip/ARCAVEL.zip");
    t.Origin = true;
    t.DestDir.clear();
    f.dlg.PresetTask(t);
    EXPECT_EQ(f.dlg.Task().RestoreMode, mode);
    EXPECT_EQ(f.dlg.DestHint()->text(), QStringLiteral("ZIP archives on an FTP server are restored from a local folder only"));
    const QStringList before = FilesBelow(f.dir.path());
    QTest::mouseClick(f.dlg.StartButton(), Qt::LeftButton);
    ASSERT_EQ(f.Errors().size(), 1);
    EXPECT_TRUE(f.Errors()[0].startsWith(QStringLiteral(
        "The backup on the FTP server consists of ZIP archives (\"ftp://127.0.0.1:2121/zip\")")))
        << f.Errors()[0].toStdString();
    EXPECT_FALSE(f.dlg.Running());
    EXPECT_TRUE(f.ends.empty());
    EXPECT_EQ(FilesBelow(f.dir.path()), before);
  }
}

TEST(RestoreDialog, F1OpensTheRestorePage) {
  test::ExpectF1OpensPage<TRestoreDialog>(QStringLiteral("restore#the-restore-dialog"), "## The restore dialog");
}

}  // namespace
}  // namespace arcavel
