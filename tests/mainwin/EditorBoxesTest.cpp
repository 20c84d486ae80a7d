// The task editor's boxes and buttons of the task settings and "Other options", the file
// selection page and the desktop-shortcut dialog, each reached from the program window: the
// task opened with "Edit", the control found by its text or object, the task saved, read back,
// and a run from the window (or a start through the launcher) doing what the control says.
#include "app/ui/MainWindow.h"
#include "backup/ui/ProgressWindow.h"
#include "controls/HistoryList.h"
#include "editor/ui/BackgroundScan.h"
#include "editor/ui/DesktopIconDialog.h"
#include "editor/ui/FileConditionsPanel.h"
#include "editor/ui/FilesPage.h"
#include "editor/ui/MethodPage.h"
#include "editor/ui/SourcesPage.h"
#include "editor/ui/SwitchesPanel.h"
#include "editor/ui/TaskEditor.h"
#include "editor/ui/TimeSlotPanel.h"
#include "editor/ui/TypesPage.h"
#include "model/TaskFile.h"
#include "model/ui/ExternalProgramsDialog.h"
#include "model/ui/FilterDialog.h"
#include "net/ui/MailDialog.h"
#include "model/ui/SecCopyDialogs.h"
#include "model/ui/TimeCompareDialog.h"
#include "tests/controls/ModalDriver.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/BtrfsImage.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDirIterator>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <utime.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr int kWaitMs = 20000;

struct Fixture : TEditorWindowFixture {
  // A saved task backing up "src" (a.txt) into the folder "dest" without the source path, with
  // a long log; Prepare changes it before it is written. Listed in the window's task list.
  QString ListedTask(const std::function<void(TBackupTask &, Fixture &)> &prepare = nullptr) {
    WriteFile(root.file("src/a.txt"), "a");
    QDir().mkpath(root.file("dest"));
    TBackupTask task;
    task.Destination = root.file("dest");
    task.DestMode = bmOneFolder;
    task.TaskLogName = root.file("t.log");
    task.TaskProtMode = 2;
    task.Dirs.push_back(test::Folder(root.file("src")));
    if (prepare) prepare(task, *this);
    const QString file = root.file("t.buj");
    EXPECT_TRUE(SaveTaskFile(file, task));
    prefs.TaskLists[tlBackup] = {TTaskListEntry{"t.buj", false}};
    return file;
  }
  TBackupTask Saved() {
    TBackupTask back;
    EXPECT_EQ(LoadTaskFile(root.file("t.buj"), back, {}), tlOK);
    return back;
  }
};

// Shows the editor's page of this tab text.
void ShowPage(TTaskEditor *ed, const QString &text) {
  for (int i = 0; i < ed->Pages()->count(); ++i)
    if (ed->Pages()->tabText(i) == text) ed->Pages()->setCurrentIndex(i);
  ASSERT_EQ(ed->Pages()->tabText(ed->Pages()->currentIndex()), text);
}

void SetModified(const QString &path, int secondsAgo) {
  const time_t t = time(nullptr) - secondsAgo;
  utimbuf times{t, t};
  ASSERT_EQ(utime(path.toUtf8().constData(), &times), 0);
}

std::string Shell(const QString &command) {
  std::string out;
  const int rc = test::RunShell(command.toStdString() + " 2>&1", &out);
  return std::to_string(rc) + "\n" + out;
}

QString Quoted(const QString &path) { return u'\'' + path + u'\''; }

// An executable shell script that writes "ran" into the marker file.
QString MarkerScript(Fixture &fx, const QString &name) {
  const QString script = fx.root.file(name + ".sh");
  WriteFile(script, ("#!/bin/sh\necho ran > " + Quoted(fx.root.file(name + ".marker")) + "\n").toUtf8());
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return script;
}

void ZipWithPassword(TBackupTask &t, int encrypt, const QString &password) {
  t.DestMode = bmOneZip;
  t.UserZipName = QStringLiteral("arch");
  t.Encrypt = encrypt;
  t.FixPassword = true;
  t.CryptPwd = password;
}

// 7z's technical listing of the archive the run wrote.
std::string ArchiveListing(Fixture &fx, const QString &password) {
  return Shell("7z l -slt -p" + Quoted(password) + " " + Quoted(fx.root.file("dest/arch.zip")));
}

TSwitchesPanel *OtherOptions(TTaskEditor *ed) {
  ShowPage(ed, QStringLiteral("Other options"));
  return ed->Switches();
}

// A switch of "Task settings" or "Other options": the task before, the clicks on the control
// (and its dialog), the saved values, and what the run from the program window shows.
struct SwitchRow {
  const char *Name;
  std::function<void(TBackupTask &, Fixture &)> Prepare;
  std::function<void(TTaskEditor *, Fixture &, QTimer &)> Act;
  std::function<void(const TBackupTask &)> Saved;
  std::function<void(Fixture &)> AfterRun;  // null: no run
};

// The rows, grouped by the tests below (by words of their names).
std::vector<SwitchRow> SwitchRows() {
  using Row = SwitchRow;
  const auto keyRow = [](const char *name, int from, const QString &pwd, int click, const char *method) {
    return Row{name, [=](TBackupTask &t, Fixture &) { ZipWithPassword(t, from, pwd); },
               [=](TTaskEditor *ed, Fixture &, QTimer &) {
                 QRadioButton *key = OtherOptions(ed)->KeyButton(click);
                 ASSERT_TRUE(key->isEnabled());
                 key->click();
               },
               [=](const TBackupTask &t) { EXPECT_EQ(t.Encrypt, click); },
               [=](Fixture &fx) {
                 const std::string listing = ArchiveListing(fx, pwd);
                 EXPECT_NE(listing.find(method), std::string::npos) << listing;
               }};
  };
  const auto compareRow = [](const char *name, int mode, const char *kept) {
    return Row{name,
               [](TBackupTask &, Fixture &fx) {
                 // Same size as the source's "a", older: only a time comparison replaces it.
                 WriteFile(fx.root.file("dest/a.txt"), "z");
                 SetModified(fx.root.file("dest/a.txt"), 3600 * 24);
               },
               [=](TTaskEditor *ed, Fixture &, QTimer &poll) {
                 ActOnModal<TTimeCompareDialog>(poll, [=](TTimeCompareDialog *d) {
                   d->ModeButton(mode)->click();
                   d->DiffEdit()->setValue(10);
                   d->OkButton()->click();
                 });
                 QPushButton *b = OtherOptions(ed)->CompareButton();
                 ASSERT_EQ(b->text(), "Comparison settings");
                 b->click();
               },
               [=](const TBackupTask &t) {
                 EXPECT_EQ(t.CompareMode, mode);
                 EXPECT_EQ(t.DeltaTime, 10);
               },
               [=](Fixture &fx) { EXPECT_EQ(ReadFile(fx.root.file("dest/a.txt")), QByteArray(kept)); }};
  };
  // Synchronisation of "dest" with "src": a stale file there.
  const auto withSync = [](TBackupTask &t, Fixture &fx) {
    t.SyncMode = 1;
    WriteFile(fx.root.file("dest/stale.txt"), "s");
  };
  const auto syncWhenRow = [&](const char *name, bool before) {
    return Row{name,
               [=](TBackupTask &t, Fixture &fx) {
                 withSync(t, fx);
                 t.SyncBefore = !before;
               },
               [=](TTaskEditor *ed, Fixture &, QTimer &) {
                 TSwitchesPanel *sw = OtherOptions(ed);
                 QRadioButton *b = nullptr;
                 for (QRadioButton *r : sw->findChildren<QRadioButton *>())
                   if (r->text() == (before ? "Before backup" : "After backup")) b = r;
                 ASSERT_NE(b, nullptr);
                 ASSERT_TRUE(b->isEnabled());
                 b->click();
               },
               [=](const TBackupTask &t) { EXPECT_EQ(t.SyncBefore, before); },
               [=](Fixture &fx) {
                 EXPECT_EQ(FilesBelow(fx.root.file("dest")), QStringList({"a.txt"}));
                 // The log names the deletion before or after the copy.
                 const QString log = QString::fromUtf8(ReadFile(fx.root.file("t.log")));
                 const qsizetype stale = log.indexOf("stale.txt"), copied = log.indexOf("a.txt");
                 ASSERT_GE(stale, 0) << log.toStdString();
                 ASSERT_GE(copied, 0) << log.toStdString();
                 EXPECT_EQ(stale < copied, before) << log.toStdString();
               }};
  };
  const auto programRow = [](const char *name, int which) {  // 0 before, 1 after, 2 "Settings"
    return Row{name,
               [=](TBackupTask &t, Fixture &) {
                 if (which == 2) {
                   t.BuPreCmd.Command = QStringLiteral("/nonexistent/old");
                   t.BuPreCmd.Wait = 0x2000;
                 }
               },
               [=](TTaskEditor *ed, Fixture &fx, QTimer &poll) {
                 const QString script = MarkerScript(fx, which == 1 ? "post" : "pre");
                 ActOnModal<TAddProgramsDialog>(poll, [=](TAddProgramsDialog *d) {
                   (which == 1 ? d->Post() : d->Pre()).Command->setText(script);
                   d->OkButton()->click();
                 });
                 TSwitchesPanel *sw = OtherOptions(ed);
                 if (which == 2)
                   sw->ProgramsButton()->click();
                 else
                   (which == 1 ? sw->PostBox() : sw->PreBox())->click();
               },
               [=](const TBackupTask &t) {
                 const TExternalProg &p = which == 1 ? t.BuPostCmd : t.BuPreCmd;
                 EXPECT_TRUE(p.Wait & 0x2000);
                 EXPECT_TRUE(p.Command.endsWith(which == 1 ? "post.sh" : "pre.sh")) << p.Command.toStdString();
               },
               [=](Fixture &fx) {
                 EXPECT_EQ(ReadFile(fx.root.file(which == 1 ? "post.marker" : "pre.marker")), "ran\n");
                 EXPECT_EQ(FilesBelow(fx.root.file("dest")), QStringList({"a.txt"}));
               }};
  };
  const QString trashed = QStringLiteral("trashed-%1.txt").arg(QCoreApplication::applicationPid());
  return {
      keyRow("128 bit", 3, "pass word 1234567890", 2, "AES-128"),
      keyRow("256 bit", 2, "pass word 1", 3, "AES-256"),
      keyRow("Automatic, 15 characters", 3, "123456789012345", 1, "AES-128"),
      keyRow("Automatic, 16 characters", 2, "1234567890123456", 1, "AES-256"),
      {"Change password",
       [](TBackupTask &t, Fixture &) { ZipWithPassword(t, 3, "old pass 1"); },
       [](TTaskEditor *ed, Fixture &fx, QTimer &) {
         fx.prompts->PushPassword("old pass 1");  // the current one, to confirm
         fx.prompts->Push(TPromptAnswer{mrOk, {}, QStringLiteral("new pass 2"), false, {}});
         TSwitchesPanel *sw = OtherOptions(ed);
         ASSERT_TRUE(sw->PasswordButton()->isEnabled());
         sw->PasswordButton()->click();
       },
       [](const TBackupTask &t) { EXPECT_EQ(t.CryptPwd, "new pass 2"); },
       [](Fixture &fx) {
         EXPECT_EQ(Shell("7z t -p'new pass 2' " + Quoted(fx.root.file("dest/arch.zip"))).rfind("0\n", 0), 0u);
         EXPECT_NE(Shell("7z t -p'old pass 1' " + Quoted(fx.root.file("dest/arch.zip"))).rfind("0\n", 0), 0u);
       }},
      {"Change password, wrong current one",
       [](TBackupTask &t, Fixture &fx) {
         ZipWithPassword(t, 3, "old pass 1");
         fx.errorsExpected = true;
       },
       [](TTaskEditor *ed, Fixture &fx, QTimer &) {
         fx.prompts->PushPassword("not it");
         OtherOptions(ed)->PasswordButton()->click();
         EXPECT_EQ(fx.Errors(), QStringList({"The entered password is invalid!"}));
         EXPECT_EQ(ed->Session().Status(), esSaved);
       },
       [](const TBackupTask &t) { EXPECT_EQ(t.CryptPwd, "old pass 1"); }, nullptr},
      compareRow("Comparison: differing sizes only", 3, "z"),
      compareRow("Comparison: differing timestamps", 1, "a"),
      {"Copy file tags and comments",
       [](TBackupTask &, Fixture &fx) {
         const QByteArray src = fx.root.file("src/a.txt").toUtf8();
         ASSERT_EQ(setxattr(src.constData(), "user.xdg.comment", "note 1", 6, 0), 0);
       },
       [](TTaskEditor *ed, Fixture &, QTimer &) {
         ShowPage(ed, "Task settings");
         QCheckBox *box = EditorBox(ed, "Copy file tags and comments");
         ASSERT_NE(box, nullptr);
         ASSERT_TRUE(box->isEnabled());
         box->click();
       },
       [](const TBackupTask &t) { EXPECT_TRUE(t.CopySummary); },
       [](Fixture &fx) {
         char value[32] = {};
         const QByteArray dst = fx.root.file("dest/a.txt").toUtf8();
         EXPECT_EQ(getxattr(dst.constData(), "user.xdg.comment", value, sizeof value), 6);
         EXPECT_STREQ(value, "note 1");
       }},
      syncWhenRow("Synchronize before backup", true),
      syncWhenRow("Synchronize after backup", false),
      {"Move to trash",
       [=](TBackupTask &t, Fixture &fx) {
         t.SyncMode = 1;
         WriteFile(fx.root.file("dest/" + trashed), "s");
       },
       [](TTaskEditor *ed, Fixture &, QTimer &) {
         TSwitchesPanel *sw = OtherOptions(ed);
         ASSERT_TRUE(sw->TrashBox()->isEnabled());
         sw->TrashBox()->click();
       },
       [](const TBackupTask &t) { EXPECT_TRUE(t.UseRecycler); },
       [=](Fixture &fx) {
         EXPECT_EQ(FilesBelow(fx.root.file("dest")), QStringList({"a.txt"}));
         EXPECT_TRUE(FilesBelow(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files").contains(trashed));
       }},
      programRow("External program before backup", 0),
      programRow("External program after backup", 1),
      programRow("External programs: Settings", 2),
      {"Security copy during backup, with its Settings",
       [](TBackupTask &, Fixture &fx) {
         // A copy older than its source: "newer files only" replaces it and keeps it as the old
         // version.
         WriteFile(fx.root.file("dest/a.txt"), "older version");
         QFile copy(fx.root.file("dest/a.txt"));
         ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
         ASSERT_TRUE(copy.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime));
       },
       [](TTaskEditor *ed, Fixture &, QTimer &poll) {
         TSwitchesPanel *sw = OtherOptions(ed);
         ASSERT_TRUE(sw->KeepBakBox()->isEnabled());
         sw->KeepBakBox()->click();
         ActOnModal<TSuffixDialog>(poll, [](TSuffixDialog *d) {
           d->SuffixEdit()->selectAll();
           QTest::keyClicks(d->SuffixEdit(), QStringLiteral(".old"));
           d->OkButton()->click();
         });
         ASSERT_TRUE(sw->BakSettingsButton()->isEnabled());
         sw->BakSettingsButton()->click();
       },
       [](const TBackupTask &t) {
         EXPECT_TRUE(t.BakFiles);
         EXPECT_EQ(t.BakSec.FileSuffix, ".old");
       },
       [](Fixture &fx) {
         const QStringList files = FilesBelow(fx.root.file("dest"));
         ASSERT_EQ(files.size(), 2) << files.join(u'|').toStdString();
         EXPECT_EQ(ReadFile(fx.root.file("dest/a.txt")), "a");
         const QString copy = files[0] == "a.txt" ? files[1] : files[0];
         EXPECT_TRUE(copy.contains(".old")) << copy.toStdString();
         QString path;
         for (QDirIterator it(fx.root.file("dest"), {copy}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
           path = it.next();
         EXPECT_EQ(ReadFile(path), "older version");
       }},
      {"Security copy during synchronization, with its Settings", withSync,
       [](TTaskEditor *ed, Fixture &, QTimer &poll) {
         TSwitchesPanel *sw = OtherOptions(ed);
         ASSERT_TRUE(sw->KeepSyncBox()->isEnabled());
         sw->KeepSyncBox()->click();
         ActOnModal<TSyncSuffixDialog>(poll, [](TSyncSuffixDialog *d) {
           d->FileSuffixEdit()->selectAll();
           QTest::keyClicks(d->FileSuffixEdit(), QStringLiteral(".gone"));
           d->OkButton()->click();
         });
         ASSERT_TRUE(sw->SyncSettingsButton()->isEnabled());
         sw->SyncSettingsButton()->click();
       },
       [](const TBackupTask &t) {
         EXPECT_TRUE(t.SyncFiles);
         EXPECT_EQ(t.SyncSec.FileSuffix, "gone");  // kept without its dot
       },
       [](Fixture &fx) {
         const QStringList files = FilesBelow(fx.root.file("dest"));
         ASSERT_EQ(files.size(), 2) << files.join(u'|').toStdString();
         EXPECT_FALSE(files.contains("stale.txt"));
         EXPECT_TRUE(files[0].contains(".gone") || files[1].contains(".gone")) << files.join(u'|').toStdString();
       }},
  };
}

// Runs the rows whose names hold one of the words: each from its control, saved, read back by
// the editor opened again, and honoured by a run from the program window.
void RunSwitchRows(const QStringList &words) {
  int ran = 0;
  for (const SwitchRow &row : SwitchRows()) {
    const QString name = QString::fromLatin1(row.Name);
    if (std::none_of(words.begin(), words.end(), [&](const QString &w) { return name.contains(w); })) continue;
    ++ran;
    SCOPED_TRACE(row.Name);
    Fixture fx;
    fx.ListedTask(row.Prepare);
    fx.Open();
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    QTimer poll;
    row.Act(ed, fx, poll);
    poll.stop();
    ed->SaveButton()->click();
    row.Saved(fx.Saved());
    ed->reject();
    // Read back: the editor opened again shows the saved value.
    ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    row.Saved(ed->Session().Task);
    ed->reject();
    if (!row.AfterRun) continue;
    fx.RunFromWindow();
    row.AfterRun(fx);
  }
  EXPECT_GT(ran, 0);
}

TEST(EditorBoxes, EncryptionKeyLengthAndPasswordButton) {
  REQUIRE_TOOL("7z");
  RunSwitchRows({"bit", "Automatic", "password"});
}

TEST(EditorBoxes, ComparisonSettingsAndFileTags) { RunSwitchRows({"Comparison", "Copy file tags"}); }

TEST(EditorBoxes, SynchronizationBeforeAfterTrashAndSecurityCopies) {
  RunSwitchRows({"Synchronize", "trash", "Security copy"});
}

TEST(EditorBoxes, ExternalProgramsBeforeAfterAndSettings) { RunSwitchRows({"External program"}); }

// Waits for the editor's background work (counting a folder).
bool ScansDone() { return QTest::qWaitFor([] { return BackgroundScansRunning() == 0; }, kWaitMs); }

// A source folder of several types, sizes and ages.
void SelectionSource(TBackupTask &, Fixture &fx) {
  WriteFile(fx.root.file("src/c.txt"), "c");
  WriteFile(fx.root.file("src/old.txt"), "o");
  SetModified(fx.root.file("src/old.txt"), 30 * 24 * 3600);
  WriteFile(fx.root.file("src/mid.bin"), QByteArray(2048, 'm'));
  WriteFile(fx.root.file("src/big.bin"), QByteArray(8192, 'b'));
  WriteFile(fx.root.file("src/Notes.doc"), QByteArray(100, 'n'));
}

// The "Files" page of the shown folder, from the sources page.
TFilesPage *FilesPageOf(TTaskEditor *ed) {
  ShowPage(ed, "Directories to be backed up");
  ed->Sources()->Select(0);
  ed->Sources()->SubPages()->setCurrentWidget(ed->Sources()->Files());
  return ed->Sources()->Files();
}

// The file selection of a folder, each from its control on the "Files" page: the size range
// "Between" with its two edits, the time slot with "Apply settings", and the name filter of the
// text filter dialog ("Settings"). Saved, read back, and the run takes only what it lets
// through.
TEST(EditorBoxes, FileSelectionIsSavedAndHonouredByTheRun) {
  struct Row {
    const char *Name;
    std::function<void(TFilesPage *, QTimer &)> Act;
    std::function<void(const TExtensionList &)> Saved;
    QStringList Copied;
  };
  const Row rows[] = {
      {"Size between 1 KiB and 4 KiB",
       [](TFilesPage *p, QTimer &) {
         TFileConditionsPanel *c = p->Conditions();
         c->MaxEdit()->setText("4 KiB");
         c->SizeButton(szBetween)->click();
         ASSERT_TRUE(c->MinEdit()->isVisibleTo(c));
         ASSERT_TRUE(c->MaxEdit()->isVisibleTo(c));
         c->MinEdit()->setText("1 KiB");
         emit c->MinEdit()->editingFinished();
       },
       [](const TExtensionList &e) {
         EXPECT_EQ(e.SizeLimits.Mode, szBetween);
         EXPECT_EQ(e.SizeLimits.MinSize, 1024);
         EXPECT_EQ(e.SizeLimits.MaxSize, 4096);
       },
       {"mid.bin"}},
      {"Time slot: not older than 7 days",
       [](TFilesPage *p, QTimer &) {
         TTimeSlotPanel *t = p->TimeSlot();
         t->TimeSlotBox()->setCurrentIndex(5);
         emit t->TimeSlotBox()->activated(5);
         t->DaysEdit()->setValue(7);
         ASSERT_TRUE(t->ApplyButton()->isVisibleTo(t));
         t->ApplyButton()->click();
       },
       [](const TExtensionList &e) {
         EXPECT_EQ(e.TmPeriod.Mode, tmLastDays);
         EXPECT_EQ(e.TmPeriod.Days, 7);
       },
       {"Notes.doc", "a.txt", "big.bin", "c.txt", "mid.bin"}},
      {"Time slot: older than 7 days",
       [](TFilesPage *p, QTimer &) {
         TTimeSlotPanel *t = p->TimeSlot();
         t->TimeSlotBox()->setCurrentIndex(6);
         emit t->TimeSlotBox()->activated(6);
         t->DaysEdit()->setValue(7);
         t->ApplyButton()->click();
       },
       [](const TExtensionList &e) {
         EXPECT_EQ(e.TmPeriod.Mode, tmPrevDays);
         EXPECT_EQ(e.TmPeriod.Days, 7);
       },
       {"old.txt"}},
      {"Name filter: all matching",
       [](TFilesPage *p, QTimer &poll) {
         ActOnModal<TFilterDialog>(poll, [](TFilterDialog *d) {
           d->IncludeButton()->click();
           d->FilterCombo()->setEditText("*.doc|*.bin");
           d->OkButton()->click();
         });
         p->SettingsButton()->click();
       },
       [](const TExtensionList &e) {
         EXPECT_EQ(e.FFilter.Mode(), fmInclude);
         EXPECT_EQ(e.FFilter.Filter(), "*.doc|*.bin");
       },
       {"Notes.doc", "big.bin", "mid.bin"}},
      {"Name filter: all not matching, regular expression",
       [](TFilesPage *p, QTimer &poll) {
         ActOnModal<TFilterDialog>(poll, [](TFilterDialog *d) {
           d->ExcludeButton()->click();
           d->RegularBox()->click();
           d->FilterCombo()->setEditText("^[a-c]\\.txt$");
           d->OkButton()->click();
         });
         p->SettingsButton()->click();
       },
       [](const TExtensionList &e) {
         EXPECT_EQ(e.FFilter.Mode(), fmExclude);
         EXPECT_TRUE(e.FFilter.Regular());
       },
       {"Notes.doc", "big.bin", "mid.bin", "old.txt"}},
      {"Name filter dialog cancelled",
       [](TFilesPage *p, QTimer &poll) {
         ActOnModal<TFilterDialog>(poll, [](TFilterDialog *d) {
           d->IncludeButton()->click();
           d->FilterCombo()->setEditText("*.doc");
           d->reject();
         });
         p->SettingsButton()->click();
       },
       [](const TExtensionList &e) { EXPECT_EQ(e.FFilter.Mode(), fmOff); },
       {"Notes.doc", "a.txt", "big.bin", "c.txt", "mid.bin", "old.txt"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Name);
    Fixture fx;
    fx.ListedTask(SelectionSource);
    fx.Open();
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(ScansDone());
    QTimer poll;
    row.Act(FilesPageOf(ed), poll);
    poll.stop();
    ASSERT_TRUE(ScansDone());
    ed->SaveButton()->click();
    TBackupTask back = fx.Saved();
    ASSERT_EQ(back.Dirs.size(), 1u);
    row.Saved(back.Dirs[0]);
    ed->reject();
    ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(ScansDone());
    ASSERT_EQ(ed->Sources()->Dirs().size(), 1u);
    row.Saved(ed->Sources()->Dirs()[0]);
    ed->reject();
    fx.RunFromWindow();
    EXPECT_EQ(FilesBelow(fx.root.file("dest")), row.Copied);
  }
}

// The type lists of the "Types" page sort by the clicked column: "Type" by name first
// ascending, "Count" and "Size" by their numbers, the largest first; a second click reverses.
TEST(EditorBoxes, TypeListsSortByTheClickedColumn) {
  Fixture fx;
  fx.ListedTask(SelectionSource);
  fx.Open();
  TTaskEditor *ed = fx.EditListed();
  ASSERT_NE(ed, nullptr);
  ASSERT_TRUE(ScansDone());
  ShowPage(ed, "Directories to be backed up");
  ed->Sources()->Select(0);
  ed->Sources()->SubPages()->setCurrentWidget(ed->Sources()->Types());
  ed->Sources()->Types()->UpdateButton()->click();  // counts the folder's types
  ASSERT_TRUE(ScansDone());
  QTreeWidget *list = nullptr;
  const auto found = [&] {
    for (QTreeWidget *l : {ed->Sources()->Types()->IncludeList(), ed->Sources()->Types()->ExcludeList()})
      if (l->topLevelItemCount() == 3) list = l;
    return list != nullptr;
  };
  ASSERT_TRUE(QTest::qWaitFor(found, kWaitMs)) << ed->Sources()->Types()->IncludeList()->topLevelItemCount() << " "
                                              << ed->Sources()->Types()->ExcludeList()->topLevelItemCount();
  const auto order = [&] {
    QStringList types;
    for (int i = 0; i < list->topLevelItemCount(); ++i) types << list->topLevelItem(i)->text(0);
    return types.join(u' ').toLower();
  };
  const auto clickHeader = [&](const QString &title) {
    QHeaderView *h = list->header();
    int column = -1;
    for (int c = 0; c < list->columnCount(); ++c)
      if (list->headerItem()->text(c) == title) column = c;
    ASSERT_GE(column, 0) << title.toStdString();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
  };
  // .txt: three files of 1 byte; .bin: two of 2 and 8 KiB; .doc: one of 100 bytes.
  struct Step {
    const char *Header;
    const char *Order;
  };
  const Step steps[] = {{"Count", "txt bin doc"}, {"Count", "doc bin txt"}, {"Size", "bin doc txt"},
                        {"Size", "txt doc bin"},  {"Type", "bin doc txt"},  {"Type", "txt doc bin"}};
  list->resize(400, 200);
  list->show();
  for (const Step &s : steps) {
    SCOPED_TRACE(std::string(s.Header) + " -> " + s.Order);
    clickHeader(QString::fromLatin1(s.Header));
    EXPECT_EQ(order().remove(u'.'), QString::fromLatin1(s.Order));
  }
  // The count sorts as a number: ten files come after nine.
  for (int i = 0; i < 10; ++i) WriteFile(fx.root.file(QStringLiteral("src/n%1.ten").arg(i)), "t");
  for (int i = 0; i < 9; ++i) WriteFile(fx.root.file(QStringLiteral("src/n%1.nine").arg(i)), "n");
  ed->Sources()->Types()->UpdateButton()->click();
  ASSERT_TRUE(ScansDone());
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 5; }, kWaitMs));
  clickHeader("Count");
  if (list->header()->sortIndicatorOrder() == Qt::AscendingOrder) clickHeader("Count");
  EXPECT_EQ(order().remove(u'.'), "ten nine txt bin doc");
}

// The desktop-shortcut dialog opened with the editor's "Shortcut" button (and the task menu's
// "for several tasks ..."): each option reaches the launcher's Exec line, and a start through
// it runs the backup. "Run as administrator" puts pkexec before the program, which a test
// cannot answer: that launcher is read, not started.
TEST(EditorBoxes, ShortcutDialogOptionsReachTheLauncherAndItsStart) {
  REQUIRE_TOOL("sh");
  struct Row {
    const char *Name;
    bool Several;
    std::function<void(TDesktopIconDialog *)> Act;
    QStringList In, Out;  // parts the Exec line has and has not
    bool Start;
  };
  const Row rows[] = {
      {"defaults, status window not visible", false, [](TDesktopIconDialog *) {}, {" -prompt:quiet", " -hide"},
       {" -noaction", " -parallel", "pkexec"}, true},
      {"splash screen shown", false, [](TDesktopIconDialog *d) { d->SplashBox()->click(); }, {" -prompt:quiet"},
       {" -hide"}, true},
      {"action not changeable", false, [](TDesktopIconDialog *d) { d->ActionChangeableBox()->click(); },
       {" -noaction"}, {}, true},
      {"run as administrator", false,
       [](TDesktopIconDialog *d) {
         ASSERT_TRUE(d->RunAsBox()->isVisibleTo(d));
         d->RunAsBox()->click();
       },
       {"pkexec "}, {}, false},
      {"parallel processing of two tasks", true,
       [](TDesktopIconDialog *d) {
         ASSERT_TRUE(d->ParallelBox()->isVisibleTo(d));
         d->ParallelBox()->click();
         EXPECT_FALSE(d->ActionChangeableBox()->isVisibleTo(d));
       },
       {" -parallel"}, {" -noaction"}, true},
      {"two tasks one after the other", true, [](TDesktopIconDialog *) {}, {}, {" -parallel"}, true},
      {"automatic task 1", false,
       [](TDesktopIconDialog *d) {
         ASSERT_TRUE(d->AutoTaskButton()->isVisibleTo(d));
         ASSERT_EQ(d->AutoTaskBox()->count(), 4);  // heading, all "By request", task 1, "None"
         d->AutoTaskBox()->setCurrentIndex(2);
         emit d->AutoTaskBox()->activated(2);
         EXPECT_EQ(d->TasksEdit()->text(), "Automatic backup 1: t");
         EXPECT_EQ(d->AutoTask(), 1);
       },
       {"#1"}, {"t.buj"}, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Name);
    Fixture fx;
    const QString file = fx.ListedTask();
    fx.prefs.AutoTasks[0] = TAutoTask(file);
    fx.prefs.AutoTasks[0].TaskName = QStringLiteral("t");
    WriteFile(fx.root.file("second/b.txt"), "b");
    TBackupTask second;
    second.Destination = fx.root.file("dest2");
    second.DestMode = bmOneFolder;
    second.Dirs.push_back(test::Folder(fx.root.file("second")));
    ASSERT_TRUE(SaveTaskFile(fx.root.file("second.buj"), second));
    fx.Open();
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    ed->ShortcutFolder = fx.root.file("Desktop");
    ed->ShortcutProgram = QString::fromUtf8(ARCAVEL_BIN);
    ed->SelectTaskFiles = [&](const QString &, const QString &) {
      return QStringList({file, fx.root.file("second.buj")});
    };
    QTimer poll;
    ActOnModal<TDesktopIconDialog>(poll, [&](TDesktopIconDialog *d) {
      d->StatusButton(0)->click();  // "Not visible"
      row.Act(d);
      d->OkButton()->click();
    });
    if (row.Several) {
      ed->CreateMultiShortcut();
    } else {
      ed->ShortcutButton()->click();
    }
    poll.stop();
    const QStringList launchers = QDir(fx.root.file("Desktop")).entryList({"*.desktop"}, QDir::Files);
    ASSERT_EQ(launchers.size(), 1);
    const QString exec = ExecLine(fx.root.file("Desktop/" + launchers[0]));
    for (const QString &part : row.In) EXPECT_TRUE(exec.contains(part)) << part.toStdString() << " in " << exec.toStdString();
    for (const QString &part : row.Out) EXPECT_FALSE(exec.contains(part)) << part.toStdString() << " in " << exec.toStdString();
    if (!row.Start) continue;
    QString output;
    EXPECT_EQ(StartLauncher(fx.root, exec, &output), 0) << exec.toStdString() << "\n" << output.toStdString();
    EXPECT_EQ(FilesBelow(fx.root.file("dest")), QStringList({"a.txt"})) << exec.toStdString();
    EXPECT_EQ(FilesBelow(fx.root.file("dest2")), row.Several ? QStringList({"b.txt"}) : QStringList())
        << exec.toStdString();
  }
}

// "Delete source files after backup" ticked on "Task settings" asks "Files will be deleted at
// source after backup!" (with the box for emptied sub-folders) and, while synchronisation is
// on, whether to give it up; a refusal clears the box again. Accepted, the copies are
// verified, synchronisation is off, and the separate-files run removes exactly the sources
// whose copies are in place: a source whose copy failed stays, and so do its folders.
TEST(EditorBoxes, DeleteSourceFilesAsksAndTheRunRemovesOnlyCopiedSources) {
  struct Row {
    const char *Name;
    std::vector<TPromptAnswer> Answers;
    bool Deletes;
  };
  const Row rows[] = {
      {"No to the deletion", {TPromptAnswer{1}}, false},
      {"Yes, then No to giving up synchronisation", {TPromptAnswer{0}, TPromptAnswer{mrNo}}, false},
      {"Yes with emptied folders, then Yes", {TPromptAnswer{0, {}, {}, true}, TPromptAnswer{mrYes}}, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Name);
    Fixture fx;
    fx.ListedTask([](TBackupTask &t, Fixture &f) {
      t.SyncMode = 1;
      WriteFile(f.root.file("src/b.txt"), "b");
      WriteFile(f.root.file("src/sub/c.txt"), "c");
      WriteFile(f.root.file("src/sub/deep/d.txt"), "d");
      WriteFile(f.root.file("src/keep/e.txt"), "e");
      // b.txt cannot take its place: a folder of that name holds a file.
      WriteFile(f.root.file("dest/b.txt/inside"), "i");
      // Nor can keep/e.txt, so its folder stays too.
      WriteFile(f.root.file("dest/keep/e.txt/inside"), "i");
    });
    fx.Open();
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    ShowPage(ed, QStringLiteral("Task settings"));
    QCheckBox *box = EditorBox(ed, QStringLiteral("Delete source files after backup"));
    ASSERT_NE(box, nullptr);
    const size_t asked0 = fx.prompts->Asked().size();
    for (const TPromptAnswer &a : row.Answers) fx.prompts->Push(a);
    box->click();
    const std::vector<TPromptRequest> asked = fx.prompts->Asked();
    ASSERT_EQ(asked.size() - asked0, row.Answers.size());
    EXPECT_EQ(asked[asked0].Text, "Files will be deleted at source after backup!\r\nAre you sure you wish to do this?");
    EXPECT_EQ(asked[asked0].Option, "Delete also empty subdirectories at source");
    EXPECT_EQ(asked[asked0].Buttons, QStringList({"Yes", "No"}));
    if (row.Answers.size() > 1) {
      EXPECT_EQ(asked[asked0 + 1].Text, "Deleting of files at source and synchronization are incompatible!\r\n"
                                        "Synchronization will be disabled by the program - continue?");
    }
    EXPECT_EQ(box->isChecked(), row.Deletes);
    // Saving asks once more what the task will do.
    const size_t asked1 = fx.prompts->Asked().size();
    if (row.Deletes) fx.prompts->PushResult(mrYes);
    ed->SaveButton()->click();
    if (row.Deletes) {
      ASSERT_EQ(fx.prompts->Asked().size(), asked1 + 1);
      EXPECT_TRUE(fx.prompts->Asked()[asked1].Text.startsWith(
          "You selected the option \"Delete source files after backup\"!\r\nAfter a successful backup, the files "
          "will be deleted at source!\r\n"));
    }
    const TBackupTask saved = fx.Saved();
    EXPECT_EQ(saved.DeleteFile, row.Deletes);
    EXPECT_EQ(saved.SyncMode, row.Deletes ? 0 : 1);
    if (!row.Deletes) continue;
    EXPECT_TRUE(saved.Verify);
    EXPECT_EQ(saved.DelSourceDelDir, 1);
    ed->reject();
    fx.prompts->PushResult(mrYes);  // the start asks it too
    fx.RunFromWindow();
    // The copies are in place and whole; their sources and the emptied folders are gone.
    EXPECT_EQ(ReadFile(fx.root.file("dest/a.txt")), "a");
    EXPECT_EQ(ReadFile(fx.root.file("dest/sub/c.txt")), "c");
    EXPECT_EQ(ReadFile(fx.root.file("dest/sub/deep/d.txt")), "d");
    EXPECT_EQ(FilesBelow(fx.root.file("src")), QStringList({"b.txt", "e.txt"}));
    EXPECT_FALSE(QFileInfo::exists(fx.root.file("src/sub")));
    EXPECT_EQ(ReadFile(fx.root.file("src/b.txt")), "b");
    EXPECT_EQ(ReadFile(fx.root.file("src/keep/e.txt")), "e");
  }
}

// "Send mail after backup" ticked opens the mail settings; "Edit" opens them again with what
// was entered. Saved, the run from the program window mails its report to the SMTP server on
// 127.0.0.1, to the recipients and with the subject the dialogs set.
TEST(EditorBoxes, SendMailWithItsEditButtonMailsTheRunsReport) {
  REQUIRE_TOOL("/usr/bin/python3");
  TSmtpTestServer smtp;
  ASSERT_GT(smtp.Port, 0) << smtp.Process->Output().toStdString();
  Fixture fx;
  fx.ListedTask();
  fx.Open();
  TTaskEditor *ed = fx.EditListed();
  ASSERT_NE(ed, nullptr);
  TSwitchesPanel *sw = OtherOptions(ed);
  const auto recipient = [](TMailDialog *d, const QString &address) {
    auto *item = new QListWidgetItem(address, d->Recipients());
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  };
  QTimer poll;
  int shown = 0;
  ActOnModal<TMailDialog>(poll, [&](TMailDialog *d) {
    ++shown;
    d->ServerCombo()->setEditText(QStringLiteral("127.0.0.1"));
    d->PortEdit()->setValue(smtp.Port);
    d->UserCombo()->setEditText(QStringLiteral("mailer"));
    d->SenderCombo()->setEditText(QStringLiteral("backup@example.org"));
    recipient(d, QStringLiteral("ops@example.org"));
    d->SubjectCombo()->setEditText(QStringLiteral("first subject"));
    QTest::mouseClick(d->OkButton(), Qt::LeftButton);
  });
  sw->MailBox()->click();
  poll.stop();
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(sw->MailBox()->isChecked());
  // "Edit": the dialog shows what was entered; a second recipient and another subject.
  QString serverShown;
  QTimer poll2;
  ActOnModal<TMailDialog>(poll2, [&](TMailDialog *d) {
    ++shown;
    serverShown = d->ServerCombo()->currentText();
    recipient(d, QStringLiteral("boss@example.org"));
    d->SubjectCombo()->setEditText(QStringLiteral("Edited %taskname%"));
    QTest::mouseClick(d->OkButton(), Qt::LeftButton);
  });
  sw->MailEditButton()->click();
  poll2.stop();
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(serverShown, "127.0.0.1");
  ed->SaveButton()->click();
  const TBackupTask saved = fx.Saved();
  EXPECT_EQ(saved.MailMode, mmAlways);
  ed->reject();
  fx.RunFromWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return smtp.Count() >= 1; }, kWaitMs)) << ReadFile(fx.root.file("t.log")).constData();
  EXPECT_EQ(smtp.Count(), 1);
  QStringList to = smtp.Recipients(1);
  to.sort();
  EXPECT_EQ(to, QStringList({"boss@example.org", "ops@example.org"}));
  EXPECT_TRUE(ReadFile(smtp.Eml(1)).contains("Subject: Edited t")) << ReadFile(smtp.Eml(1)).left(2000).constData();
}

// The type lists draw a gauge of each type's byte sum before its size, read back from the
// pixels the list shows: green with a yellow level from the bottom up to 1 MiB, red above it
// with the yellow part from the top shrinking as the size grows.
TEST(EditorBoxes, TypeListsDrawTheSizeGaugeOfEachType) {
  struct Row {
    const char *Ext;
    int64_t Bytes;
    QColor Top, Bottom;  // colour near the top and near the bottom of the box
  };
  const QColor green(Qt::green), yellow(Qt::yellow), red(Qt::red);
  const Row rows[] = {
      {"zero", 0, green, green},                 // no level
      {"small", 51200, green, yellow},           // level 2 (2.5 rounds to even)
      {"mib", 1048576, yellow, yellow},          // level 10, still green
      {"over", 1048577, yellow, red},            // red, level 1
      {"huge", int64_t(300) << 20, red, red},    // red, level 10 (20 capped)
  };
  Fixture fx;
  fx.ListedTask([&](TBackupTask &, Fixture &f) {
    for (const Row &r : rows) {
      QFile file(f.root.file(QStringLiteral("src/x.") + QLatin1String(r.Ext)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      ASSERT_TRUE(file.resize(r.Bytes));  // sparse: the size is what counts
    }
  });
  fx.Open();
  TTaskEditor *ed = fx.EditListed();
  ASSERT_NE(ed, nullptr);
  ASSERT_TRUE(ScansDone());
  ShowPage(ed, "Directories to be backed up");
  ed->Sources()->Select(0);
  ed->Sources()->SubPages()->setCurrentWidget(ed->Sources()->Types());
  ed->Sources()->Types()->UpdateButton()->click();
  ASSERT_TRUE(ScansDone());
  QTreeWidget *list = nullptr;
  const int types = int(std::size(rows)) + 1;  // and "txt" of a.txt
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QTreeWidget *l : {ed->Sources()->Types()->IncludeList(), ed->Sources()->Types()->ExcludeList()})
          if (l->topLevelItemCount() == types) list = l;
        return list != nullptr;
      },
      kWaitMs));
  list->clearSelection();
  list->setCurrentItem(nullptr);
  list->resize(500, 300);
  list->header()->resizeSection(2, 160);
  const QImage shot = list->viewport()->grab().toImage();
  for (const Row &r : rows) {
    SCOPED_TRACE(r.Ext);
    QTreeWidgetItem *item = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0).remove(u'.').compare(QLatin1String(r.Ext), Qt::CaseInsensitive) == 0)
        item = list->topLevelItem(i);
    ASSERT_NE(item, nullptr);
    const QRect row = list->visualItemRect(item);
    const QRect cell(list->header()->sectionViewportPosition(2), row.top(), list->header()->sectionSize(2), row.height());
    const QRect box = TTypesPage::SizeGaugeRect(cell);
    const int x = box.center().x();
    EXPECT_EQ(QColor(shot.pixel(x, box.top() + 1)), r.Top);
    EXPECT_EQ(QColor(shot.pixel(x, box.bottom() - 1)), r.Bottom);
    EXPECT_EQ(QColor(shot.pixel(box.left(), box.center().y())), QColor(Qt::black));  // the frame
  }
}


// "Use a read-only snapshot of the source" on "Task settings" is offered for a source on
// btrfs; ticked and saved, the run started from the program window reads the source through a
// snapshot and removes it before it ends.
TEST(EditorBoxes, SnapshotBoxMakesTheRunReadASnapshotOfTheSource) {
  TTestMount fs = TTestMount::Btrfs();
  REQUIRE_MOUNT(fs);
  WriteFile(fs.File(QStringLiteral("doc.txt")), "doc");
  Fixture fx;
  fx.ListedTask([&](TBackupTask &t, Fixture &) {
    t.Dirs.clear();
    t.Dirs.push_back(test::Folder(fs.Path()));
  });
  fx.Open();
  TTaskEditor *ed = fx.EditListed();
  ASSERT_NE(ed, nullptr);
  ShowPage(ed, QStringLiteral("Task settings"));
  QCheckBox *box = EditorBox(ed, QStringLiteral("Use a read-only snapshot of the source"));
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->isEnabled(); }, kWaitMs));
  EXPECT_FALSE(box->isChecked());
  box->click();
  ed->SaveButton()->click();
  EXPECT_TRUE(fx.Saved().UseVss);
  ed->reject();
  fx.RunFromWindow();
  EXPECT_EQ(ReadFile(fx.root.file("dest/doc.txt")), "doc");
  const QString log = QString::fromUtf8(ReadFile(fx.root.file("t.log")));
  EXPECT_TRUE(log.contains("  ### Creating a snapshot of " + fs.Path())) << log.toStdString();
  EXPECT_TRUE(log.contains("  ### Deleting the snapshot of " + fs.Path())) << log.toStdString();
  EXPECT_TRUE(QDir(fs.File(QStringLiteral(".arcavel-snapshots"))).isEmpty());
}

}  // namespace
