// The life of an edited task without a window: status changes, the quit query, save and save
// as (read-only file, overwrite password, schedules that follow the new name), export with a
// fixed password, a full disk, and the questions before a direct start.

#include "editor/EditSession.h"
#include "model/TaskFile.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include "base/UserPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Drives a TEditSession through scripted prompts and file choosers and checks its status, the
// bytes on disk and the questions asked. The session works on the fixture's prompts and dialogs,
// so answers and file names have to be queued before the call that takes them, and they are taken
// in order. Fill gives the task one source folder and reports the change; Save then takes a name
// from SaveNames while the task has none and writes to the kept name afterwards. A second session
// in the same test shares these queues and the record of questions.
class EditSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src = dir.file(QStringLiteral("src"));
    WriteFile(src + QStringLiteral("/a.txt"), "abc");
    dest = dir.file(QStringLiteral("dest"));
  }
  // A complete new task in the session.
  void Fill(TEditSession &s) {
    s.Task.Dirs = {test::Folder(src)};
    s.Task.Destination = dest;
    s.Task.DestMode = bmFullPath;
    // Assigning to the fields of Task runs no code of the session, so the edit has to be reported
    // by hand before Status can answer esChanged.
    s.SetChanged();
  }
  TempDir dir;
  QString src, dest;
  TScriptedPrompts prompts;
  test::ScriptedEditorDialogs dialogs;
};

TEST_F(EditSessionTest, StatusAndSavedBytes) {
  TEditSession s(prompts, dialogs);
  EXPECT_EQ(s.Status(), esNew);
  Fill(s);
  EXPECT_EQ(s.Status(), esChanged);
  const QString file = dir.file(QStringLiteral("t.buj"));
  // A task without a name makes Save open the chooser. With this queue empty the scripted chooser
  // answers false, the same as a cancelled dialog.
  dialogs.SaveNames.push_back(file);
  ASSERT_TRUE(s.Save());
  EXPECT_EQ(s.Status(), esSaved);
  EXPECT_EQ(s.TaskName(), file);
  EXPECT_EQ(s.Registered, std::vector<QString>{file});
  // The file is what the task file writer makes of the same value.
  TBackupTask same = s.Task;
  // The copy is taken after Save, so it holds whatever Save did to the task. Equal bytes under two
  // names also mean that the file name is no part of the content.
  ASSERT_TRUE(SaveTaskFile(dir.file(QStringLiteral("same.buj")), same));
  EXPECT_EQ(ReadFile(file), ReadFile(dir.file(QStringLiteral("same.buj"))));

  TEditSession other(prompts, dialogs);
  ASSERT_TRUE(other.Open(file));
  EXPECT_EQ(other.Status(), esSaved);
  EXPECT_EQ(other.Task.Destination, dest);
  QString error;
  EXPECT_FALSE(other.Open(dir.file(QStringLiteral("none.buj")), &error));
  EXPECT_TRUE(error.contains(QStringLiteral("not found")));
  EXPECT_EQ(other.TaskName(), file);  // a failed open keeps the task
  other.Reset();
  EXPECT_EQ(other.Status(), esNew);
  EXPECT_TRUE(other.TaskName().isEmpty());
}

TEST_F(EditSessionTest, QuitQuery) {
  const QString file = dir.file(QStringLiteral("q.buj"));
  struct Case {
    bool named;
    int answer;
    TQuitAnswer result;
    TEditStatus after;
    // Whether the bytes on disk change. No leaves them alone in both kinds of task, but a task
    // with a name ends as esSaved and qaHandled, while one without a name stays esChanged and
    // gives qaDiscarded.
    bool written;
  } cases[] = {
      {false, mrNo, qaDiscarded, esChanged, false}, {false, mrCancel, qaCancelled, esChanged, false},
      {false, mrYes, qaHandled, esSaved, true},     {true, mrNo, qaHandled, esSaved, false},
      {true, mrCancel, qaCancelled, esChanged, false}, {true, mrYes, qaHandled, esSaved, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.named << " " << c.answer);
    // The cases share one path, so the file left by the case before must go, or an unnamed task
    // would start with a file that isn't its own.
    QFile::remove(file);
    TEditSession s(prompts, dialogs);
    Fill(s);
    if (c.named) {
      dialogs.SaveNames.push_back(file);
      ASSERT_TRUE(s.Save());
      s.Task.TaskNote = QStringLiteral("changed");
      s.SetChanged();
    } else {
      dialogs.SaveNames.push_back(file);
    }
    const QByteArray before = QFileInfo::exists(file) ? ReadFile(file) : QByteArray();
    prompts.PushResult(c.answer);
    EXPECT_EQ(s.QuerySaveChanges(), c.result);
    EXPECT_EQ(s.Status(), c.after);
    const QByteArray after = QFileInfo::exists(file) ? ReadFile(file) : QByteArray();
    EXPECT_EQ(after != before, c.written);
    dialogs.SaveNames.clear();
  }
  // Nothing changed: no question.
  TEditSession s(prompts, dialogs);
  // The loop's questions are still on record, so the check compares counts and not emptiness.
  const size_t asked = prompts.Asked().size();
  EXPECT_EQ(s.QuerySaveChanges(), qaHandled);
  EXPECT_EQ(prompts.Asked().size(), asked);
}

TEST_F(EditSessionTest, ReadOnlyFileLeadsToSaveAs) {
  TEditSession s(prompts, dialogs);
  Fill(s);
  const QString file = dir.file(QStringLiteral("ro.buj"));
  dialogs.SaveNames.push_back(file);
  ASSERT_TRUE(s.Save());
  QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup);
  const QByteArray before = ReadFile(file);
  s.Task.TaskNote = QStringLiteral("new note");
  s.SetChanged();
  const QString other = dir.file(QStringLiteral("other.buj"));
  dialogs.SaveNames.push_back(other);
  // No answer is queued for the read only message, and the save still goes on to the chooser and
  // takes the second name.
  ASSERT_TRUE(s.Save());
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_EQ(s.TaskName(), other);
  EXPECT_TRUE(prompts.Asked().front().Text.contains(QStringLiteral("read only")));
}

TEST_F(EditSessionTest, OverwritePassword) {
  TEditSession s(prompts, dialogs);
  Fill(s);
  s.Task.TaskPwd = QStringLiteral("guard");
  const QString file = dir.file(QStringLiteral("p.buj"));
  dialogs.SaveNames.push_back(file);
  ASSERT_TRUE(s.Save());  // a new file asks for no password
  const QByteArray before = ReadFile(file);
  s.Task.TaskNote = QStringLiteral("x");
  s.SetChanged();
  // Differs from the password only in its capital letter: the comparison is case-sensitive.
  prompts.PushPassword(QStringLiteral("Guard"));
  EXPECT_FALSE(s.Save());
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_TRUE(prompts.Asked().back().Text.contains(QStringLiteral("Unauthorized")));
  prompts.PushPassword(QStringLiteral("guard"));
  EXPECT_TRUE(s.Save());
  EXPECT_NE(ReadFile(file), before);
}

TEST_F(EditSessionTest, SaveAsMovesSchedulesAndDropsTheOverwritePassword) {
  std::array<TAutoTask, kAutoTaskCount> autoTasks;
  TEditSession s(prompts, dialogs);
  s.AutoTasks = &autoTasks;
  Fill(s);
  const QString file = dir.file(QStringLiteral("old.buj"));
  dialogs.SaveNames.push_back(file);
  ASSERT_TRUE(s.Save());
  autoTasks[1].TaskPath = file;
  autoTasks[4].TaskPath = file;
  s.Task.TaskPwd = QStringLiteral("guard");
  const QString renamed = dir.file(QStringLiteral("new.buj"));
  dialogs.SaveNames.push_back(renamed);
  prompts.PushResult(mrYes);
  ASSERT_TRUE(s.SaveAs());
  // The question counts schedules from 1: indexes 1 and 4 of the array appear as 2 and 5.
  EXPECT_TRUE(prompts.Asked().back().Text.contains(QStringLiteral(" 2,5.")));
  EXPECT_EQ(autoTasks[1].TaskPath, renamed);
  EXPECT_EQ(autoTasks[4].TaskName, QStringLiteral("new"));
  TBackupTask back;
  ASSERT_EQ(LoadTaskFile(renamed, back, {}), tlOK);
  // The session's task carried the password when SaveAs ran, and the file under the new name is
  // written without it.
  EXPECT_TRUE(back.TaskPwd.isEmpty());
  EXPECT_EQ(back.BackupCount, 1);
}

TEST_F(EditSessionTest, ExportAppliesThePasswordChoiceToTheCopyOnly) {
  TEditSession s(prompts, dialogs);
  Fill(s);
  s.Task.Dirs.push_back(test::Folder(dir.file(QStringLiteral("second"))));
  s.Task.Encrypt = 1;
  s.Task.FixPassword = true;
  s.Task.CryptPwd = QStringLiteral("secret");
  const QString named = dir.file(QStringLiteral("task.buj"));
  dialogs.SaveNames.push_back(named);
  ASSERT_TRUE(s.Save());
  const QString out = dir.file(QStringLiteral("export.buj"));
  dialogs.SaveNames.push_back(out);
  prompts.Push(TPromptAnswer{2, {}, {}, false, {}});  // "Clear"
  // The argument picks sources by index from 0, so {1} exports the second folder alone. Answer 2
  // above is counted the same way and is the third button.
  ASSERT_TRUE(s.Export({1}));
  EXPECT_EQ(s.Task.CryptPwd, QStringLiteral("secret"));
  EXPECT_TRUE(s.Task.FixPassword);
  EXPECT_EQ(s.Status(), esSaved);
  EXPECT_EQ(s.TaskName(), named);
  TBackupTask exported;
  ASSERT_EQ(LoadTaskFile(out, exported, {}), tlOK);
  EXPECT_TRUE(exported.CryptPwd.isEmpty());
  EXPECT_FALSE(exported.FixPassword);
  ASSERT_EQ(exported.Dirs.size(), 1u);
  EXPECT_EQ(exported.Dirs[0].SPath, dir.file(QStringLiteral("second")));
}

TEST_F(EditSessionTest, FullDiskKeepsTheOldFile) {
  SKIP_UNLESS_ROOT("mounting a small tmpfs");
  const QString mnt = dir.file(QStringLiteral("small"));
  QDir().mkpath(mnt);
  if (test::RunShell("mount -t tmpfs -o size=64k tmpfs '" + mnt.toStdString() + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  // The destructor unmounts on each way out after this point, a failed ASSERT_TRUE included, and
  // before the fixture's temporary folder is destroyed.
  struct Unmount {
    QString m;
    ~Unmount() { test::RunShell("umount '" + m.toStdString() + "'"); }
  } unmount{mnt};
  TEditSession s(prompts, dialogs);
  Fill(s);
  const QString file = mnt + QStringLiteral("/t.buj");
  dialogs.SaveNames.push_back(file);
  ASSERT_TRUE(s.Save());
  const QByteArray before = ReadFile(file);
  // Fill the rest of the file system.
  test::RunShell("dd if=/dev/zero of='" + mnt.toStdString() + "/fill' bs=1k count=100 2>/dev/null");
  // Makes the text to be written longer by 4000 characters, at a time when dd has asked for 100
  // KiB on a 64 KiB file system and used up the room.
  s.Task.TaskNote = QString(4000, u'n');
  s.SetChanged();
  EXPECT_FALSE(s.Save());
  EXPECT_EQ(s.Status(), esChanged);
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_EQ(prompts.Asked().back().Type, mdtError);
}

TEST_F(EditSessionTest, DirectStartQuestions) {
  // Cancel at "Save new backup task?" asks nothing more.
  TEditSession s(prompts, dialogs);
  Fill(s);
  s.Task.DestMode = bmOneZip;
  s.Task.UserZipName.clear();
  TBackupTask run;
  prompts.PushResult(mrCancel);
  EXPECT_FALSE(s.PrepareStart(run));
  // Titles gets an entry from each call of the save and open choosers, so an empty list means
  // neither was opened.
  EXPECT_TRUE(dialogs.Titles.isEmpty());
  // No: the run goes on unsaved; an empty archive name is asked and goes to the run only.
  prompts.PushResult(mrNo);
  dialogs.ZipNames.push_back(QStringLiteral("Daily"));
  ASSERT_TRUE(s.PrepareStart(run));
  EXPECT_EQ(run.UserZipName, QStringLiteral("Daily"));
  EXPECT_TRUE(s.Task.UserZipName.isEmpty());
  // An existing archive is replaced only when confirmed.
  s.Task.UserZipName = QStringLiteral("Daily");
  WriteFile(dest + QStringLiteral("/Daily.zip"), "old");
  // Two answers in order: the first declines saving the changed task, the second declines
  // replacing Daily.zip.
  prompts.PushResult(mrNo);
  prompts.PushResult(mrNo);
  EXPECT_FALSE(s.PrepareStart(run));
  EXPECT_TRUE(prompts.Asked().back().Text.contains(QStringLiteral("already exists")));
}

}  // namespace
}  // namespace arcavel
