// The task editor opened from the program window: a new task is made, saved through scripted
// choosers and started; the run shows its progress, ends, writes its statistics into the task
// file, and the window's description shows the new backup time. A first start with an empty
// list offers a new task.
#include "app/ui/MainWindow.h"
#include "backup/ui/ProgressWindow.h"
#include "editor/ui/MethodPage.h"
#include "editor/ui/SourcesPage.h"
#include "editor/ui/TaskEditor.h"
#include "base/UnicodeIniFile.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "model/TaskTexts.h"
#include "platform/Exception.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include "base/UserPrompts.h"

#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr int kWaitMs = 20000;

struct Fixture {
  TempDir root;
  QString savedFolder = TaskFolder;
  TPreferences prefs;
  std::unique_ptr<TMainWindow> window;
  std::shared_ptr<TScriptedPrompts> prompts = std::make_shared<TScriptedPrompts>();
  ScriptedEditorDialogs dialogs;
  bool errorsExpected = false;
  Fixture() {
    TaskFolder = root.path() + u'/';
    prefs.TaskFolder = TaskFolder;
    prefs.IniName = root.file("Arcavel.ini");
  }
  ~Fixture() {
    // An error message no test expects fails the test.
    if (!errorsExpected) {
      EXPECT_TRUE(Errors().isEmpty()) << Errors().join(u'|').toStdString();
    }
    window.reset();
    TaskFolder = savedFolder;
  }
  QStringList Errors() const { return test::AskedTexts(*prompts, mdtError); }
  // A saved task backing up "src" (one file) to "dest", listed in the window's task list.
  QString ListedTask(const QString &name) {
    const QString src = root.file("src");
    WriteFile(src + "/a.txt", "a");
    TBackupTask task;
    task.Destination = root.file("dest");
    TExtensionList dir;
    dir.SPath = dir.VPath = src;
    task.Dirs.push_back(dir);
    const QString file = root.file(name);
    EXPECT_TRUE(SaveTaskFile(file, task));
    prefs.TaskLists[tlBackup] = {TTaskListEntry{name, false}};
    return file;
  }
  void Open(bool offer = false) {
    window = std::make_unique<TMainWindow>(prefs, prefs.IniName);
    window->Prompts = prompts;
    window->EditorDialogs = &dialogs;
    window->OfferNewTask = offer;
    window->show();
  }
};

TEST(EditorStart, NewTaskSavedStartedAndRecorded) {
  Fixture fx;
  const QString src = fx.root.file("src");
  for (int i = 0; i < 3; ++i) WriteFile(src + QStringLiteral("/f%1.dat").arg(i), QByteArray(512, char('a' + i)));
  fx.Open();
  TTaskEditor *ed = fx.window->NewBackupTask();
  ASSERT_NE(ed, nullptr);
  bool added = false;
  ed->Sources()->AddDirectory(src, sdmNormal, [&](bool ok) { added = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return added; }, kWaitMs));
  QTest::keyClicks(ed->Destination(), fx.root.file("dest"));
  ed->Method()->MethodButton(2)->click();

  // "Save new backup task?" Yes, saved under the scripted name, then the run.
  const QString file = fx.root.file("made.buj");
  fx.dialogs.SaveNames.push_back(file);
  fx.prompts->PushResult(mrYes);
  ed->StartButton()->click();
  EXPECT_EQ(fx.window->CurrentTask(), file);
  ASSERT_NE(fx.window->ProgressWindow(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fx.window->ProgressWindow()->InFinalStatus(); }, kWaitMs));
  fx.window->ProgressWindow()->CancelButton()->click();
  // The window takes the end on its own thread: then the editor shows the new statistics.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.window->IsRunning() && ed->Session().Task.BackupCount == 2; }, kWaitMs));
  int copied = 0;
  for (QDirIterator it(fx.root.file("dest"), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next()) ++copied;
  EXPECT_EQ(copied, 3);
  TBackupTask back;
  ASSERT_EQ(LoadTaskFile(file, back, {}), tlOK);
  EXPECT_EQ(back.BackupCount, 2);
  EXPECT_GT(back.LastBackupTime, 0);
  EXPECT_TRUE(fx.window->LastBackupLabel()->text().startsWith("Last backed up: "))
      << fx.window->LastBackupLabel()->text().toStdString();
  // The editor shows the statistics the run wrote and still counts as saved.
  EXPECT_EQ(ed->Session().Task.BackupCount, 2);
  EXPECT_EQ(ed->Session().Status(), esSaved);
  ASSERT_GE(fx.prompts->Asked().size(), 1u);
  EXPECT_EQ(fx.prompts->Asked()[0].Text, QStringLiteral("Save new backup task?"));
}

TEST(EditorStart, FirstStartOffersANewTask) {
  Fixture fx;
  fx.prompts->PushResult(mrYes);
  fx.Open(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.prompts->Asked().empty(); }, kWaitMs));
  TTaskEditor *ed = fx.window->findChild<TTaskEditor *>();
  ASSERT_NE(ed, nullptr);
  EXPECT_TRUE(ed->isVisible());
  EXPECT_TRUE(ed->Session().TaskName().isEmpty());
}

TEST(EditorStart, EditorLayoutKeptWithThePreferencesAndWriteErrorsShown) {
  Fixture fx;
  fx.Open();
  fx.errorsExpected = true;
  fx.window->EndProgram = [] {};
  TTaskEditor *ed = fx.window->NewBackupTask();
  ASSERT_NE(ed, nullptr);
  ed->resize(ed->minimumSizeHint().expandedTo(QSize(720, 540)) + QSize(20, 10));
  const QSize kept = ed->size();
  ed->reject();  // nothing changed: it closes without a question
  EXPECT_TRUE(fx.prompts->Asked().empty());
  fx.window->QuitProgram();
  EXPECT_TRUE(fx.Errors().isEmpty()) << fx.Errors().join(u'|').toStdString();
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fx.prefs.IniName);
  EXPECT_EQ(ini.ReadInteger("MainWindow", "Width", 0), kept.width());
  EXPECT_EQ(ini.ReadInteger("MainWindow", "Height", 0), kept.height());

  // A preferences file that cannot be written: the error is shown, not swallowed.
  WriteFile(fx.root.file("plain"), "x");
  fx.prefs.IniName = fx.root.file("plain/Arcavel.ini");
  fx.window->QuitProgram();
  EXPECT_EQ(fx.Errors().size(), 1);
}

TEST(EditorStart, EditOpensTheCurrentTask) {
  Fixture fx;
  const QString file = fx.ListedTask("t.buj");
  fx.Open();
  fx.window->EditTask(file);
  TTaskEditor *ed = fx.window->findChild<TTaskEditor *>();
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(ed->Session().TaskName(), file);
  EXPECT_EQ(ed->Destination()->text(), fx.root.file("dest"));
  EXPECT_TRUE(fx.prompts->Asked().empty());
}

TEST(EditorStart, AlternatingScheduleTasksAreNotStartedByHand) {
  Fixture fx;
  fx.errorsExpected = true;  // the refusal is an error message
  const QString file = fx.ListedTask("alt.buj");
  fx.prefs.AutoTasks[1] = TAutoTask(file);
  fx.prefs.AutoTasks[1].BuProcess = asLogon;
  fx.prefs.AutoTasks[1].SchedProps.StepMode = 1;
  fx.Open();
  const QString refusal =
      "This backup task is in use as automatic task for alternating schedules!\r\nStarting manually is not allowed!";
  fx.window->StartSelected();
  EXPECT_FALSE(fx.window->IsRunning());
  ASSERT_EQ(fx.prompts->Asked().size(), 1u);
  EXPECT_EQ(fx.prompts->Asked()[0].Text, refusal);
  fx.window->EditTask(file);
  TTaskEditor *ed = fx.window->findChild<TTaskEditor *>();
  ASSERT_NE(ed, nullptr);
  ed->StartButton()->click();
  EXPECT_FALSE(fx.window->IsRunning());
  ASSERT_EQ(fx.prompts->Asked().size(), 2u);
  EXPECT_EQ(fx.prompts->Asked()[1].Text, refusal);
}

}  // namespace
