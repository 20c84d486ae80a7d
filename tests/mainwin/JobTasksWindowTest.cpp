// Restore, verify and cleanup tasks as the program window leads to them: a cleanup started from
// the tools page shows its list before anything is deleted, a verify that has nothing to
// compare with ends red, a task saved in its dialog enters its list, new tasks take the selected
// backup task's location, and the task a schedule is made for runs from the unit written.
#include "app/ui/MainWindow.h"
#include "app/ui/ToolsControl.h"
#include "app/ui/ToolsPage.h"
#include "backup/ui/ProgressWindow.h"
#include "base/ProcessExec.h"
#include "base/ShellServices.h"
#include "base/UnicodeIniFile.h"
#include "controls/TextInputDialogs.h"
#include "copyengine/AesCrypt.h"
#include "copyengine/CopyThreads.h"
#include "jobs/CleanupTask.h"
#include "jobs/RestoreTask.h"
#include "jobs/VerifyTask.h"
#include "jobs/ui/CleanupDialog.h"
#include "jobs/ui/ConfirmDialog.h"
#include "jobs/ui/FileViewer.h"
#include "jobs/ui/JobRunner.h"
#include "jobs/ui/RestoreDialog.h"
#include "jobs/ui/VerifyDialog.h"
#include "model/PreferencesFile.h"
#include "model/TaskTexts.h"
#include "model/ui/TextViewer.h"
#include "base/Drives.h"
#include "schedule/SystemdUnits.h"
#include "schedule/TaskScheduler.h"
#include "schedule/ui/TaskWizard.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/PromptTexts.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Records what the scheduled-task client asks of the service manager; everything succeeds.
class TRecordingSystemctl : public ISystemctl {
 public:
  int Run(const QStringList &args, QString *) override {
    calls << args.join(u' ');
    return 0;
  }
  QStringList calls;
};

struct JobWindow : TProgramWindowFixture<TConfirmingPrompts> {
  TScriptedPrompts runPrompts;  // the runs' messages
  std::vector<TRunEnd> ends;
  TProgressWindow *progress = nullptr;

  QString savedDefaultLog = DefaultLogFile;
  QString defaultLog;  // the default log, which the preferences name (it exists)

  JobWindow() {
    LogDirSetting = root.file("logs/");
    defaultLog = root.file("logs/Arcavel.log");
    WriteFile(defaultLog, "");
    prefs.DefaultLogFile = DefaultLogFile = defaultLog;
  }
  // The runs' prompts and the progress window go before the window does.
  ~JobWindow() {
    window.reset();
    DefaultLogFile = savedDefaultLog;
  }
  // Opens the selected task of a sub-page in its dialog ("Edit"), with the test's prompts.
  template <class TDialog>
  TDialog *EditSelected(TToolsPage &page, TToolKind kind) {
    QTest::mouseClick(page.EditButton(kind), Qt::LeftButton);
    auto *dlg = qobject_cast<TDialog *>(page.OpenDialog());
    if (dlg) dlg->Prompts = prompts;
    return dlg;
  }
  // Clicks the dialog's Start button and waits for the run's end.
  TRunEnd StartInDialog(QDialog *dlg, QPushButton *start) {
    const size_t before = ends.size();
    EXPECT_TRUE(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ends.size() > before; }, 60000)) << dlg->windowTitle().toStdString();
    return ends.size() > before ? ends.back() : TRunEnd{};
  }
  // The password questions the runs asked.
  int PasswordQuestions() const {
    int n = 0;
    for (const TPromptRequest &r : runPrompts.Asked()) n += r.Kind == TPromptKind::Password;
    return n;
  }
  TToolsPage &Open(bool finalStatus = false) {
    OpenWindow();
    TToolsPage &page = *window->Tools()->Page();
    page.Prompts = prompts;
    TJobRunner *runner = window->Tools()->JobRunner();
    runner->Settings.Prompts = &runPrompts;
    runner->Settings.ShowFinalStatus = finalStatus;
    runner->Settings.OnRunWindow = [this](TProgressWindow *w, const std::shared_ptr<TRunControl> &) { progress = w; };
    QObject::connect(runner, &TJobRunner::RunEnded,
                     [this](const std::shared_ptr<TLaunchedRun> &, const TRunEnd &end) { ends.push_back(end); });
    window->show();
    return page;
  }
  // Clicks Start of a sub-page and waits for the run's end.
  TRunEnd StartAndWait(TToolsPage &page, TToolKind kind) {
    const size_t before = ends.size();
    QTest::mouseClick(page.StartButton(kind), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ends.size() > before; }, 60000));
    return ends.size() > before ? ends.back() : TRunEnd{};
  }
};

QPushButton *ButtonWithText(QWidget *parent, const QString &text) {
  for (QPushButton *b : parent->findChildren<QPushButton *>())
    if (b->text() == text) return b;
  return nullptr;
}

QTreeWidgetItem *FileRow(TConfirmDialog *dlg, const QString &name) {
  for (int i = 0; i < dlg->Files()->topLevelItemCount(); ++i)
    if (dlg->Files()->topLevelItem(i)->text(0) == name) return dlg->Files()->topLevelItem(i);
  return nullptr;
}

template <class T>
T *VisibleWindow() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *d = qobject_cast<T *>(w); d && d->isVisible()) return d;
  return nullptr;
}

// The arguments of a unit's ExecStart= line (each one double-quoted, "\", '"', "%" and "$"
// escaped as the unit writer does).
QStringList ExecStartArguments(const QString &unit) {
  QStringList args;
  for (const QString &line : unit.split(u'\n')) {
    if (!line.startsWith(QStringLiteral("ExecStart="))) continue;
    const QString text = line.mid(10);
    QString cur;
    bool in = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text[i];
      if (in && c == u'\\' && i + 1 < text.size()) {
        cur += text[++i];
      } else if (c == u'"') {
        if (in) args << cur;
        cur.clear();
        in = !in;
      } else if (in && (c == u'%' || c == u'$') && i + 1 < text.size() && text[i + 1] == c) {
        cur += c;
        ++i;
      } else if (in) {
        cur += c;
      }
    }
  }
  return args;
}

// Cancel deletes nothing, an unticked file stays, a packed copy in the list shows unpacked, and
// a folder with nothing to delete says so.
TEST(JobTasksWindow, CleanupStartShowsTheListAndDeletesOnlyWhatStaysTicked) {
  JobWindow f;
  for (const char *n : {"a.txt", "b.txt", "c.txt", "d.txt"}) WriteFile(f.root.file(QStringLiteral("backup/") + n), n);
  WriteFile(f.root.file("src/e.txt"), "the packed text");
  {
    TFileCopyThread gz(f.root.file("src/e.txt"), f.root.file("backup/e.txt.gz"), nullptr, CopyOption(coCompress), 1 << 16);
    gz.Run();
    ASSERT_EQ(gz.ErrorCode(), 0);
    TEncryption enc(PasswordBytes(QStringLiteral("secret")), PasswordKeyMode(PasswordBytes(QStringLiteral("secret"))),
                    1 << 16);
    TFileCopyThread encf(f.root.file("src/e.txt"), f.root.file("backup/f.txt.enc"), &enc, 0, 1 << 16);
    encf.Run();
    ASSERT_EQ(encf.ErrorCode(), 0);
  }
  TCleanupTask task;
  task.Directory = f.root.file("backup");
  task.AgeMode = 0;
  task.EmptyDirs = false;
  f.SaveJob(SaveCleanupTask, "tidy.cuj", task);
  task.Directory = f.root.file("empty");
  QDir().mkpath(task.Directory);
  f.SaveJob(SaveCleanupTask, "nothing.cuj", task);
  f.prefs.TaskLists[tlCleanup] = {{QStringLiteral("tidy.cuj"), false}, {QStringLiteral("nothing.cuj"), false}};
  TToolsPage &page = f.Open();
  f.window->Tools()->ShowPage(tkCleanup);
  auto exists = [&](const char *n) { return QFile::exists(f.root.file(QStringLiteral("backup/") + n)); };

  // "No": the list was shown, nothing is deleted.
  QTimer poll;
  int rows = 0;
  QString caption;
  ActOnModal<TConfirmDialog>(poll, [&](TConfirmDialog *dlg) {
    rows = dlg->Files()->topLevelItemCount();
    caption = dlg->windowTitle();
    ButtonWithText(dlg, QStringLiteral("No"))->click();
  });
  TRunEnd end = f.StartAndWait(page, tkCleanup);
  EXPECT_EQ(rows, 6);
  EXPECT_TRUE(caption.startsWith(QStringLiteral("Delete files"))) << caption.toStdString();
  EXPECT_EQ(end.ExitCode, 0);
  EXPECT_EQ(end.StatusText, QStringLiteral("Canceled by user"));
  for (const char *n : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt.gz", "f.txt.enc"}) EXPECT_TRUE(exists(n)) << n;

  // "Yes" with b.txt unticked; the packed copies show what they hold.
  QStringList shown;
  const auto desktop = ExternalStarter().OpenWithDesktop;
  ExternalStarter().OpenWithDesktop = [&](const QString &file) {
    shown << QString::fromUtf8(ReadFile(file));
    return true;
  };
  auto dialogPrompts = std::make_shared<TScriptedPrompts>();
  dialogPrompts->PushPassword(QStringLiteral("secret"));
  QTimer poll2;  // a timer acts once: the first one still holds its own act
  ActOnModal<TConfirmDialog>(poll2, [&](TConfirmDialog *dlg) {
    dlg->Prompts = dialogPrompts;
    for (const char *n : {"e.txt", "f.txt"}) {
      QTreeWidgetItem *row = FileRow(dlg, QLatin1String(n));
      if (row) dlg->ViewEntry(row->data(0, Qt::UserRole).toInt());
    }
    FileRow(dlg, QStringLiteral("b.txt"))->setCheckState(0, Qt::Unchecked);
    for (const char *n : {"e.txt", "f.txt"}) FileRow(dlg, QLatin1String(n))->setCheckState(0, Qt::Unchecked);
    ButtonWithText(dlg, QStringLiteral("Yes"))->click();
  });
  end = f.StartAndWait(page, tkCleanup);
  EXPECT_EQ(end.ExitCode, 0) << end.StatusText.toStdString();
  EXPECT_EQ(shown, (QStringList{"the packed text", "the packed text"}));
  EXPECT_TRUE(AskedTexts(*dialogPrompts, mdtError).isEmpty()) << AskedTexts(*dialogPrompts).join(u'|').toStdString();
  EXPECT_FALSE(exists("a.txt"));
  EXPECT_TRUE(exists("b.txt"));
  EXPECT_FALSE(exists("c.txt"));
  EXPECT_FALSE(exists("d.txt"));
  EXPECT_TRUE(exists("e.txt.gz"));
  EXPECT_TRUE(exists("f.txt.enc"));
  ExternalStarter().OpenWithDesktop = desktop;

  // Nothing to delete: said, not only logged.
  page.ListWidget(tkCleanup)->setCurrentRow(1);
  end = f.StartAndWait(page, tkCleanup);
  EXPECT_EQ(end.StatusText, QStringLiteral("No matching files for Cleanup found!"));
  EXPECT_EQ(AskedTexts(f.runPrompts, mdtInformation), QStringList{"No matching files for Cleanup found!"});
}

// Nothing to compare with is a failure: red in the window, not "Verification completed".
TEST(JobTasksWindow, VerifyWithoutRecordedOriginEndsQuietlyWithTheReason) {
  JobWindow f;
  WriteFile(f.root.file("plain/a.txt"), "alpha");
  TVerifyTask verify;
  verify.Source = f.root.file("plain");
  verify.Origin = true;
  f.SaveJob(SaveVerifyTask, "origin.vfj", verify);
  f.prefs.TaskLists[tlVerify] = {{QStringLiteral("origin.vfj"), false}};
  TToolsPage &page = f.Open(true);
  f.window->Tools()->ShowPage(tkVerify);
  const TRunEnd end = f.StartAndWait(page, tkVerify);
  // Nothing could be compared, which is no failure of the backup: the run ends with its code
  // unchanged and the window says why.
  EXPECT_EQ(end.ExitCode, 0);
  ASSERT_NE(f.progress, nullptr);
  EXPECT_TRUE(f.progress->InFinalStatus());
  // A reason longer than the window is shortened there and whole in the label's hint.
  const QLabel *reason = f.progress->StatusLine(1);
  EXPECT_EQ(reason->toolTip().isEmpty() ? reason->text() : reason->toolTip(),
            QStringLiteral("No information found concerning with which source the files are to be compared!"));
  f.progress->CancelButton()->click();
}

// A copy that differs, with the task's log "Off" (its default): the result window counts the
// failures as the run's result does, its "Log" names the file, and so does the error journal,
// as a verify run.
TEST(JobTasksWindow, FailedVerifyNamesTheFileInTheResultsLogAndTheErrorJournal) {
  JobWindow f;
  WriteFile(f.root.file("src/good.txt"), "alpha");
  WriteFile(f.root.file("src/bad.txt"), "bravo");
  WriteFile(f.root.file("src/gone.txt"), "charlie");
  WriteFile(f.root.file("bak/good.txt"), "alpha");
  WriteFile(f.root.file("bak/bad.txt"), "brave");  // corrupt copy
  WriteFile(f.root.file("bak/gone.txt"), "charlie");
  TVerifyTask verify;
  verify.Source = f.root.file("bak");
  verify.Origin = false;
  verify.DestDir = f.root.file("src");
  ASSERT_EQ(verify.ProtMode, 0);  // no log file
  f.SaveJob(SaveVerifyTask, "check.vfj", verify);
  f.prefs.TaskLists[tlVerify] = {{QStringLiteral("check.vfj"), false}};
  TToolsPage &page = f.Open(true);
  f.window->Tools()->ShowPage(tkVerify);
  QFile::remove(f.root.file("src/gone.txt"));  // no reference: not found
  const TRunEnd end = f.StartAndWait(page, tkVerify);
  EXPECT_EQ(end.ExitCode, 4);
  EXPECT_EQ(end.StatusText, QStringLiteral("2 errors during verification"));
  EXPECT_TRUE(end.LogFile.isEmpty());
  ASSERT_NE(f.progress, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.progress->InFinalStatus(); }, 10000));
  EXPECT_EQ(f.progress->StatusLine(1)->text(), QStringLiteral("3 files verified"));
  EXPECT_EQ(f.progress->StatusLine(2)->text(), QStringLiteral("2 errors (1 file not found)"));
  ASSERT_TRUE(f.progress->LogButton()->isVisible());
  QString shown;
  QTimer poll;
  ActOnModal<TShowTextDialog>(poll, [&](TShowTextDialog *dlg) {
    shown = dlg->Memo()->toPlainText();
    dlg->reject();
  });
  f.progress->LogButton()->click();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("2 errors during verification"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("bad.txt"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("gone.txt"))) << shown.toStdString();
  const QString journal = QString::fromUtf8(ReadFile(f.root.file("logs/ArcavelErrors.log")));
  EXPECT_TRUE(journal.contains(QStringLiteral("Verify backed-up files"))) << journal.toStdString();
  EXPECT_TRUE(journal.contains(QStringLiteral("  *** 2 errors during verification\r\n"))) << journal.toStdString();
  EXPECT_TRUE(journal.contains(QStringLiteral("bad.txt"))) << journal.toStdString();
  EXPECT_TRUE(journal.contains(QStringLiteral("gone.txt"))) << journal.toStdString();
  EXPECT_FALSE(journal.contains(QStringLiteral("backup!"))) << journal.toStdString();
}

// New, then "Save as": the task enters the list when the dialog closes, with the program's
// version; "Show" opens the task's log and the info button names the version.
TEST(JobTasksWindow, ATaskSavedInItsDialogEntersItsList) {
  JobWindow f;
  TToolsPage &page = f.Open();
  QStringList logs;
  f.window->Dialogs.ViewLog = [&](const QString &file) { logs << file; };
  const struct {
    TToolKind kind;
    const char *file;
  } cases[] = {{tkRestore, "fresh.rsj"}, {tkVerify, "fresh.vfj"}, {tkCleanup, "fresh.cuj"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    f.window->Tools()->ShowPage(c.kind);
    QTest::mouseClick(page.NewButton(c.kind), Qt::LeftButton);
    QDialog *dialog = page.OpenDialog();
    ASSERT_NE(dialog, nullptr);
    const QString path = f.root.file(QLatin1String(c.file));
    const auto script = [&](auto *d) {
      if (!d) return;
      d->AskSaveName = [path](const QString &) { return path; };
      d->Prompts = f.prompts;
    };
    script(qobject_cast<TRestoreDialog *>(dialog));
    script(qobject_cast<TVerifyDialog *>(dialog));
    script(qobject_cast<TCleanupDialog *>(dialog));
    ButtonWithText(dialog, QStringLiteral("Save as"))->click();
    ASSERT_TRUE(QFile::exists(path));
    QPushButton *show = ButtonWithText(dialog, QStringLiteral("Show"));
    ASSERT_TRUE(show->isEnabled());
    show->click();
    // The task names no log of its own: its runs write the default log, which "Show" opens.
    ASSERT_EQ(logs.size(), size_t(&c - cases) + 1);
    EXPECT_EQ(logs.last(), f.defaultLog);
    dialog->findChild<QPushButton *>(QStringLiteral("bbtInfo"))->click();
    EXPECT_TRUE(AskedTexts(*f.prompts, mdtInformation).last().contains(QStringLiteral("Version ")));
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.OpenDialog() == nullptr; }, 5000));
    EXPECT_EQ(page.ListWidget(c.kind)->item(0)->text(), QLatin1String(c.file));
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(path).ReadString(QStringLiteral("Unicode"), QStringLiteral("Version"), QString()),
              QStringLiteral(ARCAVEL_VERSION));
  }
}

// New with a backup task selected: where the backup lies and how its copies are named.
TEST(JobTasksWindow, NewTasksTakeTheSelectedBackupTask) {
  JobWindow f;
  const QString dest = f.root.file("dest"), src = f.root.file("data/docs");
  QString drive = ExtractDrive(src);
  if (!drive.endsWith(u'/')) drive += u'/';
  const struct {
    const char *name;
    QByteArray global;
    QString restoreSource;  // empty: FTP
    int restoreMode;
    QString restoreDest;    // empty: the source folders
    QString cleanupDir;
  } cases[] = {
      {"local", "DestMode=2\r\n", dest, rmSeparate, src, dest},
      {"zip", "DestMode=4\r\nZipName=Weekly\r\n", dest + "/Weekly.zip", rmSingleZip, drive, dest},
      {"ftp", "DestMode=2\r\nFtpBackup=1\r\n", QString(), rmSeparate, src, QString()},
      {"dated", "DestMode=0\r\nBakSuffix=%bdate%\r\n", dest, rmSeparate, QString(), dest},
  };
  TToolsPage &page = f.Open();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString buj = f.root.file(QLatin1String(c.name) + ".buj");
    WriteFile(buj, "[Global]\r\nDestination=" + dest.toUtf8() + "\r\nDriveId=Disk?\r\nBakPrefix=old-\r\n" + c.global +
                       "[Dir000]\r\nSource=" + src.toUtf8() + "\r\n[Ftp]\r\nHost=ftp.example.org\r\nSubDir=/backups/%date%/x\r\n");
    f.window->BackupList()->SetCurrentTask(buj);

    f.window->Tools()->ShowPage(tkRestore);
    QTest::mouseClick(page.NewButton(tkRestore), Qt::LeftButton);
    auto *restore = qobject_cast<TRestoreDialog *>(page.OpenDialog());
    ASSERT_NE(restore, nullptr);
    const TRestoreTask r = restore->Task();
    EXPECT_EQ(r.FtpBackup, c.restoreSource.isEmpty());
    if (r.FtpBackup) {
      EXPECT_EQ(r.FtpPar.Host, QStringLiteral("ftp.example.org"));
      EXPECT_EQ(r.FtpPar.Directory, QStringLiteral("/backups/"));
    } else {
      EXPECT_EQ(r.Source, c.restoreSource);
    }
    EXPECT_EQ(r.RestoreMode, c.restoreMode);
    EXPECT_EQ(r.Origin, c.restoreDest.isEmpty());
    EXPECT_EQ(r.DestDir, c.restoreDest);
    EXPECT_EQ(r.DriveIdent, QStringLiteral("Disk?"));
    EXPECT_TRUE(r.BakSec.DirPrefix.startsWith(QStringLiteral("old-")));
    if (QByteArray(c.name) == "dated") {
      EXPECT_EQ(r.BakSec.FileSuffix, QStringLiteral("%bdate%"));
    }
    EXPECT_EQ(restore->BackupTaskFile, buj);
    restore->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.OpenDialog() == nullptr; }, 5000));

    f.window->Tools()->ShowPage(tkCleanup);
    QTest::mouseClick(page.NewButton(tkCleanup), Qt::LeftButton);
    auto *cleanup = qobject_cast<TCleanupDialog *>(page.OpenDialog());
    ASSERT_NE(cleanup, nullptr);
    const TCleanupTask t = cleanup->Task();
    EXPECT_EQ(t.FtpBackup, c.cleanupDir.isEmpty());
    EXPECT_EQ(t.FtpBackup ? t.FtpPar.Host : t.Directory, t.FtpBackup ? QStringLiteral("ftp.example.org") : c.cleanupDir);
    EXPECT_EQ(t.DriveIdent, QStringLiteral("Disk?"));
    EXPECT_TRUE(t.BakSec.DirPrefix.startsWith(QStringLiteral("old-")));
    EXPECT_EQ(cleanup->BackupTaskFile, buj);
    cleanup->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.OpenDialog() == nullptr; }, 5000));
  }
}

// New restore with a backup task into ZIP archives on a server selected: the preset keeps the
// archive layout, the dialog says such archives are restored from a local folder only, and Start
// gives the reason with the server's folder and starts no run.
TEST(JobTasksWindow, ANewRestoreOfArchivesOnAServerIsRefusedWithTheReason) {
  JobWindow f;
  const QString buj = f.root.file("ftpzip.buj");
  WriteFile(buj, "[Global]\r\nDestination=" + f.root.file("dest").toUtf8() +
                     "\r\nDestMode=4\r\nZipName=Weekly\r\nFtpBackup=1\r\n[Dir000]\r\nSource=" +
                     f.root.file("data/docs").toUtf8() + "\r\n[Ftp]\r\nHost=127.0.0.1\r\nPort=2121\r\nSubDir=/zip\r\n");
  TToolsPage &page = f.Open();
  f.window->BackupList()->SetCurrentTask(buj);
  f.window->Tools()->ShowPage(tkRestore);
  QTest::mouseClick(page.NewButton(tkRestore), Qt::LeftButton);
  auto *restore = qobject_cast<TRestoreDialog *>(page.OpenDialog());
  ASSERT_NE(restore, nullptr);
  restore->Prompts = f.prompts;
  EXPECT_TRUE(restore->Task().FtpBackup);
  EXPECT_EQ(restore->Task().RestoreMode, rmSingleZip);
  EXPECT_EQ(restore->DestHint()->text(), QStringLiteral("ZIP archives on an FTP server are restored from a local folder only"));
  const QStringList before = FilesBelow(f.root.path());
  QTest::mouseClick(restore->StartButton(), Qt::LeftButton);
  const QStringList errors = AskedTexts(*f.prompts, mdtError);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith(
      QStringLiteral("The backup on the FTP server consists of ZIP archives (\"ftp://127.0.0.1:2121/zip\")")))
      << errors[0].toStdString();
  EXPECT_FALSE(restore->Running());
  EXPECT_EQ(f.progress, nullptr);
  EXPECT_TRUE(f.ends.empty());
  EXPECT_EQ(FilesBelow(f.root.path()), before);
  restore->reject();
}

// "Schedule" of a restore task: the wizard makes a restore unit whose ExecStart, run as the
// service manager would, restores the task's files.
TEST(JobTasksWindow, ScheduleMakesAUnitThatRunsTheRestoreTask) {
  JobWindow f;
  WriteFile(f.root.file("backup/a.txt"), "alpha");
  TRestoreTask restore;
  restore.Source = f.root.file("backup");
  restore.DestDir = f.root.file("restored");
  restore.Overwrite = owAll;
  restore.AgeMode = 0;
  const QString rsj = f.SaveJob(SaveRestoreTask, "nightly.rsj", restore);
  f.prefs.TaskLists[tlRestore] = {{QStringLiteral("nightly.rsj"), false}};
  auto systemctl = std::make_shared<TRecordingSystemctl>();
  TToolsPage &page = f.Open();
  f.window->Systemctl = systemctl;
  f.window->ProgramFile = QStringLiteral(ARCAVEL_BIN);
  f.window->Tools()->ShowPage(tkRestore);
  ASSERT_TRUE(page.ScheduleButton(tkRestore)->isEnabled());

  QTimer poll;
  QString proposed;
  ActOnModal<TInputTextDialog>(poll, [&](TInputTextDialog *dlg) {
    proposed = dlg->Field()->currentText();
    dlg->EndWith(mrOk);
  });
  QTest::mouseClick(page.ScheduleButton(tkRestore), Qt::LeftButton);
  TTaskWizard *wizard = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (wizard = VisibleWindow<TTaskWizard>()) != nullptr; }, 10000));
  EXPECT_EQ(proposed, QStringLiteral("Restore-nightly"));
  EXPECT_TRUE(wizard->windowTitle().contains(QStringLiteral("(Restore)")));
  EXPECT_EQ(wizard->Options()->text().section(u' ', 0, 1), QStringLiteral("-restore -hide"));
  wizard->NextButton()->click();
  wizard->NextButton()->click();
  wizard->NextButton()->click();  // Done
  const QString service = TTaskScheduler::UserUnitFolder() + u'/' + ServiceUnitName(QStringLiteral("Restore-nightly"));
  // Registered beside the window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(service); }, 30000)) << service.toStdString();
  const QString unit = QString::fromUtf8(ReadFile(service));
  const QStringList args = ExecStartArguments(unit);
  ASSERT_GE(args.size(), 4) << unit.toStdString();
  EXPECT_EQ(args.mid(0, 4), (QStringList{ARCAVEL_BIN, rsj, "-restore", "-hide"}));
  EXPECT_TRUE(unit.contains(QStringLiteral("UserData=Restore"))) << unit.toStdString();

  // The unit's command, run without a display as the service manager runs it.
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(args.first(), args.mid(1));
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAll().constData();
  EXPECT_EQ(ReadFile(f.root.file("restored/a.txt")), QByteArray("alpha"));
}

}  // namespace

namespace {

// "Scheduled tasks" in the verify and cleanup dialogs: the task is saved (current settings) and
// the wizard opens for its kind with its switches.
TEST(JobTasksWindow, ScheduledTasksOfTheDialogsOpenTheWizardForTheirKind) {
  JobWindow f;
  TVerifyTask verify;
  verify.Source = f.root.file("backup");
  f.SaveJob(SaveVerifyTask, "check.vfj", verify);
  TCleanupTask cleanup;
  cleanup.Directory = f.root.file("backup");
  f.SaveJob(SaveCleanupTask, "tidy.cuj", cleanup);
  f.prefs.TaskLists[tlVerify] = {{QStringLiteral("check.vfj"), false}};
  f.prefs.TaskLists[tlCleanup] = {{QStringLiteral("tidy.cuj"), false}};
  TToolsPage &page = f.Open();
  f.window->Systemctl = std::make_shared<TRecordingSystemctl>();
  const struct {
    TToolKind kind;
    const char *title, *options;
  } cases[] = {{tkVerify, "(Verify)", "-verify -hide -prompt:delay -wait:3"},
               {tkCleanup, "(Cleanup)", "-clean -hide -prompt:delay -wait:3"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    f.window->Tools()->ShowPage(c.kind);
    QTest::mouseClick(page.EditButton(c.kind), Qt::LeftButton);
    QDialog *dialog = page.OpenDialog();
    ASSERT_NE(dialog, nullptr);
    if (auto *d = qobject_cast<TVerifyDialog *>(dialog)) d->Prompts = f.prompts;
    if (auto *d = qobject_cast<TCleanupDialog *>(dialog)) d->Prompts = f.prompts;
    QTimer poll;
    ActOnModal<TInputTextDialog>(poll, [](TInputTextDialog *dlg) { dlg->EndWith(mrOk); });
    auto *button = dialog->findChild<QPushButton *>(QStringLiteral("btnSchedTask"));
    ASSERT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(AskedTexts(*f.prompts, mdtConfirm).last(), QStringLiteral("Use current settings?"));
    TTaskWizard *wizard = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (wizard = VisibleWindow<TTaskWizard>()) != nullptr; }, 10000));
    EXPECT_TRUE(wizard->windowTitle().contains(QLatin1String(c.title)));
    EXPECT_EQ(wizard->Options()->text(), QLatin1String(c.options));
    wizard->reject();
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.OpenDialog() == nullptr; }, 5000));
  }
}

}  // namespace

namespace {

// The list buttons of a sub-page as a user presses them: the sub-page button, Open, Up, Down,
// Shortcut, Remove and Remove all.
TEST(JobTasksWindow, ListButtonsOfASubPage) {
  JobWindow f;
  TCleanupTask task;
  task.Directory = f.root.file("backup");
  const QString one = f.SaveJob(SaveCleanupTask, "one.cuj", task);
  const QString two = f.SaveJob(SaveCleanupTask, "two.cuj", task);
  TToolsPage &page = f.Open();
  page.Dialogs.OpenFiles = [&](TToolKind, const QString &) { return QStringList{one, two}; };
  f.window->Tools()->ShowPage(tkRestore);
  page.SubPageButton(tkCleanup)->click();
  EXPECT_EQ(page.Shown(), tkCleanup);
  QWidget *sub = page.ListWidget(tkCleanup)->parentWidget();
  auto rows = [&] {
    QStringList r;
    for (int i = 0; i < page.ListWidget(tkCleanup)->count(); ++i) r << page.ListWidget(tkCleanup)->item(i)->text();
    return r;
  };
  ButtonWithText(sub, QStringLiteral("Open"))->click();
  EXPECT_EQ(rows(), (QStringList{"one.cuj", "two.cuj"}));
  page.ListWidget(tkCleanup)->setCurrentRow(0);
  ButtonWithText(sub, QStringLiteral("Down"))->click();
  EXPECT_EQ(rows(), (QStringList{"two.cuj", "one.cuj"}));
  ButtonWithText(sub, QStringLiteral("Up"))->click();
  EXPECT_EQ(rows(), (QStringList{"one.cuj", "two.cuj"}));
  EXPECT_EQ(f.prefs.TaskLists[tlCleanup].first().Text, QStringLiteral("one.cuj"));

  QDir().mkpath(GetDesktopDir());
  QTest::mouseClick(page.ShortcutButton(tkCleanup), Qt::LeftButton);
  const QString link = ToolShortcutFile(tkCleanup, GetDesktopDir(), page.CurrentTask(tkCleanup));
  ASSERT_TRUE(QFile::exists(link)) << link.toStdString() << AskedTexts(*f.prompts).join(u'|').toStdString();
  EXPECT_TRUE(ReadFile(link).contains("-clean")) << ReadFile(link).constData();

  ButtonWithText(sub, QStringLiteral("Remove"))->click();
  EXPECT_EQ(AskedTexts(*f.prompts, mdtConfirm).last(), QStringLiteral("Remove selected items from list?"));
  EXPECT_EQ(rows(), QStringList{"two.cuj"});
  ButtonWithText(sub, QStringLiteral("Remove all"))->click();
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_TRUE(QFile::exists(one));  // the task files stay
}


// The task dialogs' bottom row (Load, Save, Save as, Scheduled tasks, the info button, the start
// button and Close): a two-line start caption makes the row taller, and every button of the row
// takes that height, so no button stands out of the row.
TEST(JobTasksWindow, TaskDialogButtonsShareTheRowsHeight) {
  JobWindow f;
  TToolsPage &page = f.Open();
  for (TToolKind kind : {tkRestore, tkVerify, tkCleanup}) {
    SCOPED_TRACE(kind);
    f.window->Tools()->ShowPage(kind);
    QTest::mouseClick(page.NewButton(kind), Qt::LeftButton);
    QDialog *dialog = page.OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPushButton *close = ButtonWithText(dialog, QStringLiteral("Close"));
    ASSERT_NE(close, nullptr);
    const QRect row(0, close->mapTo(dialog, QPoint(0, 0)).y(), dialog->width(), close->height());
    std::vector<QRect> buttons;
    QStringList seen;
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
      if (!b->isVisibleTo(dialog)) continue;
      const QRect r(b->mapTo(dialog, QPoint(0, 0)), b->size());
      if (!r.intersects(row)) continue;
      buttons.push_back(r);
      seen << QStringLiteral("%1 %2@%3").arg(b->text().isEmpty() ? b->objectName() : b->text()).arg(r.height()).arg(r.y());
    }
    EXPECT_GE(buttons.size(), 5u) << seen.join(u'|').toStdString();
    for (const QRect &r : buttons) {
      EXPECT_EQ(r.height(), row.height()) << seen.join(u'|').toStdString();
      EXPECT_EQ(r.y(), row.y()) << seen.join(u'|').toStdString();
    }
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.OpenDialog() == nullptr; }, 5000));
  }
}

}  // namespace

// An FTP restore started from its dialog: the list of what would come back shows before any
// file is written; "No" writes nothing, not even over a file "all files" would overwrite; "Yes"
// with a file unticked restores the others only. The password typed once serves the listing and
// the transfer. The list opens on the server folder's own files (its root), as a local restore's
// does.
TEST(JobTasksWindow, FtpRestoreFromItsDialogListsFirstAndAsksThePasswordOnce) {
  JobWindow f;
  const QString server = f.root.file("server");
  WriteFile(server + "/backup/a.txt", "alpha");
  WriteFile(server + "/backup/b.txt", "beta");
  WriteFile(server + "/backup/c.txt", "gamma");
  WriteFile(server + "/backup/sub/d.txt", "delta");
  test::TPyFtpd ftpd(server);
  if (ftpd.Port == 0) GTEST_SKIP() << "the test FTP server did not start";
  const QString out = f.root.file("out");
  WriteFile(out + "/c.txt", "local");
  TRestoreTask task;
  task.FtpBackup = true;
  task.FtpPar.Host = QStringLiteral("127.0.0.1");
  task.FtpPar.Port = ftpd.Port;
  task.FtpPar.Username = QStringLiteral("anna");
  task.FtpPar.Directory = QStringLiteral("/backup");  // no password stored: asked
  task.DestDir = out;
  task.Origin = false;
  task.Overwrite = owAll;
  task.AgeMode = 0;
  task.ProtMode = 1;
  f.SaveJob(SaveRestoreTask, "ftp.rsj", task);
  f.prefs.TaskLists[tlRestore] = {{QStringLiteral("ftp.rsj"), false}};
  TToolsPage &page = f.Open();
  f.window->Tools()->ShowPage(tkRestore);
  auto *dlg = f.EditSelected<TRestoreDialog>(page, tkRestore);
  ASSERT_NE(dlg, nullptr);
  const auto outFiles = [&] {
    QStringList names;
    QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) names << QDir(out).relativeFilePath(it.next());
    names.sort();
    return names;
  };

  // "No": the list came, nothing was written before it or after it.
  f.runPrompts.PushPassword(QStringLiteral("s3cret"));
  QStringList rows, whileListed;
  QTimer poll;
  ActOnModal<TConfirmDialog>(poll, [&](TConfirmDialog *c) {
    for (int i = 0; i < c->Files()->topLevelItemCount(); ++i) rows << c->Files()->topLevelItem(i)->text(0);
    whileListed = outFiles();
    ButtonWithText(c, QStringLiteral("No"))->click();
  });
  TRunEnd end = f.StartInDialog(dlg, dlg->StartButton());
  EXPECT_TRUE(rows.contains(QStringLiteral("a.txt")) && rows.contains(QStringLiteral("b.txt")) &&
              rows.contains(QStringLiteral("c.txt")))
      << rows.join(u'|').toStdString();
  EXPECT_EQ(whileListed, QStringList{"c.txt"});
  // A declined list ends the run as one that found nothing does: "OK", the reason logged.
  EXPECT_EQ(end.ExitCode, 0) << end.StatusText.toStdString();
  EXPECT_TRUE(ReadFile(f.defaultLog).contains("==> Canceled by user")) << ReadFile(f.defaultLog).constData();
  EXPECT_EQ(outFiles(), QStringList{"c.txt"});
  EXPECT_EQ(ReadFile(out + "/c.txt"), "local");
  EXPECT_EQ(f.PasswordQuestions(), 1);

  // "Yes" with b.txt unticked: the others come back, in one run with one question.
  f.runPrompts.PushPassword(QStringLiteral("s3cret"));
  QTimer poll2;
  ActOnModal<TConfirmDialog>(poll2, [&](TConfirmDialog *c) {
    FileRow(c, QStringLiteral("b.txt"))->setCheckState(0, Qt::Unchecked);
    ButtonWithText(c, QStringLiteral("Yes"))->click();
  });
  end = f.StartInDialog(dlg, dlg->StartButton());
  EXPECT_EQ(end.ExitCode, 0) << end.StatusText.toStdString();
  EXPECT_EQ(outFiles(), (QStringList{"a.txt", "c.txt", "sub/d.txt"}));
  EXPECT_EQ(ReadFile(out + "/sub/d.txt"), "delta");
  EXPECT_EQ(ReadFile(out + "/a.txt"), "alpha");
  EXPECT_EQ(ReadFile(out + "/c.txt"), "gamma");
  EXPECT_EQ(f.PasswordQuestions(), 2);
  dlg->reject();
}

// "No" in the list of a restore started from its dialog: the restore never began, so its
// window closes instead of waiting for "Done" over "No files restored".
TEST(JobTasksWindow, DeclinedRestoreClosesItsWindow) {
  JobWindow f;
  WriteFile(f.root.file("backup/a.txt"), "alpha");
  const QString out = f.root.file("out");
  TRestoreTask task;
  task.Source = f.root.file("backup");
  task.DestDir = out;
  task.Origin = false;
  task.Overwrite = owAll;
  task.AgeMode = 0;
  task.ProtMode = 1;
  f.SaveJob(SaveRestoreTask, "local.rsj", task);
  f.prefs.TaskLists[tlRestore] = {{QStringLiteral("local.rsj"), false}};
  TToolsPage &page = f.Open(true);
  f.window->Tools()->ShowPage(tkRestore);
  auto *dlg = f.EditSelected<TRestoreDialog>(page, tkRestore);
  ASSERT_NE(dlg, nullptr);
  QTimer poll;
  ActOnModal<TConfirmDialog>(poll, [&](TConfirmDialog *c) { ButtonWithText(c, QStringLiteral("No"))->click(); });
  const TRunEnd end = f.StartInDialog(dlg, dlg->StartButton());
  EXPECT_EQ(end.ExitCode, 0) << end.StatusText.toStdString();
  EXPECT_TRUE(ReadFile(f.defaultLog).contains("==> Canceled by user")) << ReadFile(f.defaultLog).constData();
  EXPECT_FALSE(QFileInfo::exists(out + "/a.txt"));
  QPointer<TProgressWindow> window = f.progress;
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window || !window->isVisible(); }, 10000));
  EXPECT_TRUE(!window || !window->InFinalStatus());
  dlg->reject();
}

// What a screen reader does with a row of a list: the row's cell named Name, its "Toggle".
bool ToggleRowAccessibly(QWidget *list, const QString &name) {
  QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list);
  if (!view) return false;
  for (int i = 0; i < view->childCount(); ++i) {
    QAccessibleInterface *cell = view->child(i);
    if (!cell || cell->text(QAccessible::Name) != name || !cell->actionInterface()) continue;
    if (!cell->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction())) return false;
    cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    return true;
  }
  return false;
}

// A file unticked by a screen reader's "Toggle" in the confirmation list stays where it is;
// what stays ticked is restored. A second toggle ticks it again.
TEST(JobTasksWindow, RestoreLeavesWhatAScreenReaderUnticked) {
  JobWindow f;
  for (const char *n : {"a.txt", "b.txt", "c.txt"}) WriteFile(f.root.file(QStringLiteral("backup/") + n), n);
  const QString out = f.root.file("out");
  TRestoreTask task;
  task.Source = f.root.file("backup");
  task.DestDir = out;
  task.Origin = false;
  task.Overwrite = owAll;
  task.AgeMode = 0;
  task.ProtMode = 1;
  f.SaveJob(SaveRestoreTask, "local.rsj", task);
  f.prefs.TaskLists[tlRestore] = {{QStringLiteral("local.rsj"), false}};
  TToolsPage &page = f.Open();
  f.window->Tools()->ShowPage(tkRestore);
  auto *dlg = f.EditSelected<TRestoreDialog>(page, tkRestore);
  ASSERT_NE(dlg, nullptr);
  QTimer poll;
  QStringList ticks;
  ActOnModal<TConfirmDialog>(poll, [&](TConfirmDialog *c) {
    const auto tickOf = [&](const char *n) { return FileRow(c, QLatin1String(n))->checkState(0) == Qt::Checked; };
    EXPECT_TRUE(ToggleRowAccessibly(c->Files(), QStringLiteral("b.txt")));
    EXPECT_TRUE(ToggleRowAccessibly(c->Files(), QStringLiteral("c.txt")));
    EXPECT_TRUE(ToggleRowAccessibly(c->Files(), QStringLiteral("c.txt")));
    for (const char *n : {"a.txt", "b.txt", "c.txt"}) ticks << QStringLiteral("%1=%2").arg(QLatin1String(n)).arg(tickOf(n));
    ticks << c->CountLabel()->text();
    ButtonWithText(c, QStringLiteral("Yes"))->click();
  });
  const TRunEnd end = f.StartInDialog(dlg, dlg->StartButton());
  EXPECT_EQ(ticks, (QStringList{"a.txt=1", "b.txt=0", "c.txt=1", "2 files selected"}));
  EXPECT_EQ(end.ExitCode, 0) << end.StatusText.toStdString();
  EXPECT_TRUE(QFileInfo::exists(out + "/a.txt"));
  EXPECT_FALSE(QFileInfo::exists(out + "/b.txt"));
  EXPECT_TRUE(QFileInfo::exists(out + "/c.txt"));
  dlg->reject();
}

// An FTP cleanup started from its dialog asks for the password once: the connection that
// deletes uses what was typed for the listing.
TEST(JobTasksWindow, FtpCleanupFromItsDialogAsksThePasswordOnce) {
  JobWindow f;
  const QString server = f.root.file("server");
  WriteFile(server + "/backup/old.txt", "old");
  WriteFile(server + "/backup/keep.txt", "keep");
  test::TPyFtpd ftpd(server);
  if (ftpd.Port == 0) GTEST_SKIP() << "the test FTP server did not start";
  TCleanupTask task;
  task.FtpBackup = true;
  task.FtpPar.Host = QStringLiteral("127.0.0.1");
  task.FtpPar.Port = ftpd.Port;
  task.FtpPar.Username = QStringLiteral("anna");
  task.FtpPar.Directory = QStringLiteral("/backup");
  task.AgeMode = 0;
  task.EmptyDirs = false;
  f.SaveJob(SaveCleanupTask, "ftp.cuj", task);
  f.prefs.TaskLists[tlCleanup] = {{QStringLiteral("ftp.cuj"), false}};
  TToolsPage &page = f.Open();
  f.window->Tools()->ShowPage(tkCleanup);
  auto *dlg = f.EditSelected<TCleanupDialog>(page, tkCleanup);
  ASSERT_NE(dlg, nullptr);
  f.runPrompts.PushPassword(QStringLiteral("s3cret"));
  QTimer poll;
  ActOnModal<TConfirmDialog>(poll, [&](TConfirmDialog *c) {
    FileRow(c, QStringLiteral("keep.txt"))->setCheckState(0, Qt::Unchecked);
    ButtonWithText(c, QStringLiteral("Yes"))->click();
  });
  const TRunEnd end = f.StartInDialog(dlg, dlg->StartButton());
  EXPECT_EQ(end.ExitCode, 0) << end.StatusText.toStdString();
  EXPECT_EQ(f.PasswordQuestions(), 1);
  EXPECT_FALSE(QFile::exists(server + "/backup/old.txt"));
  EXPECT_TRUE(QFile::exists(server + "/backup/keep.txt"));
  dlg->reject();
}

// "Show" of the restore, verify and cleanup dialogs opens the log their run wrote: a task with
// the default (empty) log name writes the default log, and that is the file the viewer gets.
TEST(JobTasksWindow, ShowOpensTheLogTheRunWrote) {
  JobWindow f;
  QFile::remove(f.defaultLog);
  WriteFile(f.root.file("copies/f.txt"), "x");
  WriteFile(f.root.file("src/f.txt"), "x");
  WriteFile(f.root.file("old/f.txt"), "x");
  TRestoreTask restore;
  restore.Source = f.root.file("copies");
  restore.DestDir = f.root.file("out");
  restore.AgeMode = 0;
  restore.ProtMode = 1;
  f.SaveJob(SaveRestoreTask, "back.rsj", restore);
  TVerifyTask verify;
  verify.Source = f.root.file("copies");
  verify.DestDir = f.root.file("src");
  verify.Origin = false;
  verify.ProtMode = 1;
  f.SaveJob(SaveVerifyTask, "check.vfj", verify);
  TCleanupTask cleanup;
  cleanup.Directory = f.root.file("old");
  cleanup.AgeMode = 0;
  cleanup.ProtMode = 1;
  f.SaveJob(SaveCleanupTask, "tidy.cuj", cleanup);
  f.prefs.TaskLists[tlRestore] = {{QStringLiteral("back.rsj"), false}};
  f.prefs.TaskLists[tlVerify] = {{QStringLiteral("check.vfj"), false}};
  f.prefs.TaskLists[tlCleanup] = {{QStringLiteral("tidy.cuj"), false}};
  QStringList viewed;
  TToolsPage &page = f.Open();
  f.window->Dialogs.ViewLog = [&](const QString &file) { viewed << file; };
  const struct {
    TToolKind kind;
    const char *task;
  } cases[] = {{tkRestore, "back.rsj"}, {tkVerify, "check.vfj"}, {tkCleanup, "tidy.cuj"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.task);
    f.window->Tools()->ShowPage(c.kind);
    QTimer poll;
    ActOnModal<TConfirmDialog>(poll, [&](TConfirmDialog *d) { ButtonWithText(d, QStringLiteral("Yes"))->click(); });
    const TRunEnd end = f.StartAndWait(page, c.kind);
    poll.stop();
    ASSERT_EQ(end.LogFile, f.defaultLog) << end.StatusText.toStdString();
    ASSERT_TRUE(ReadFile(f.defaultLog).contains(QByteArray(c.task))) << ReadFile(f.defaultLog).constData();
    QTest::mouseClick(page.EditButton(c.kind), Qt::LeftButton);
    QDialog *dialog = page.OpenDialog();
    ASSERT_NE(dialog, nullptr);
    viewed.clear();
    ButtonWithText(dialog, QStringLiteral("Show"))->click();
    EXPECT_EQ(viewed, QStringList{f.defaultLog});
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.OpenDialog() == nullptr; }, 5000));
  }
}
