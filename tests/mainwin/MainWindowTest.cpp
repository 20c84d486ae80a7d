// The program window on the offscreen platform: tasks written by SaveTaskFile in its list,
// a backup started from it, task files deleted from its menu, and its interface to the parts
// around it.
#include "app/ui/MainWindow.h"
#include "app/ui/ToolsControl.h"
#include "backup/ui/ProgressWindow.h"
#include "jobs/RestoreTask.h"
#include "jobs/ui/RestoreDialog.h"
#include "base/MemIniFile.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "model/TaskTexts.h"
#include "model/ui/HelpWindow.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"
#include "tests/mainwin/ProgramWindowFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QCheckBox>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "tests/controls/BoxAnswerer.h"

#include <condition_variable>
#include <unistd.h>
#include <mutex>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr int kWaitMs = 20000;

class RecordingSink : public IRunStatusSink {
 public:
  void RunStarted(const QString &name) override { started << name; }
  void RunProgress(int, const QString &) override {}
  void RunEnded(bool ok, const QString &) override { ended << ok; }
  QStringList started;
  QList<bool> ended;
};

// The window's questions: each answer is pushed by the test, in the order they are asked
// (an error message takes one too); unanswered ones get the passive answer.
struct WindowFixture : TProgramWindowFixture<TScriptedPrompts> {
  void Open() {
    OpenWindow();
    window->show();
  }
  // A task of three small files in src<name>, copied to dest<name>.
  QString MakeTask(const QString &name, const QString &note = QString(), bool missingSource = false) {
    TBackupTask task = BackupOf(name, 3, 1024);
    task.TaskNote = note;
    if (missingSource) {
      TExtensionList gone;
      gone.SPath = gone.VPath = root.file("gone" + name);
      task.Dirs.push_back(gone);
    }
    task.TaskProtMode = 1;
    return SaveBackup(name, task);
  }
  QStringList Errors() const { return test::AskedTexts(*prompts, mdtError); }
  QStringList Questions() const { return test::AskedTexts(*prompts, mdtConfirm); }
  QStringList ListTexts() const {
    QStringList out;
    for (int i = 0; i < window->BackupList()->ListWidget()->count(); ++i) out << window->BackupList()->ListWidget()->item(i)->text();
    return out;
  }
  void Select(std::initializer_list<int> rows) {
    window->BackupList()->ListWidget()->clearSelection();
    for (int r : rows) window->BackupList()->ListWidget()->item(r)->setSelected(true);
  }
};

int CountFiles(const QString &dir) {
  int n = 0;
  for (QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next()) ++n;
  return n;
}

}  // namespace

TEST(MainWindow, OpensDescribesSortsMovesAndRemovesTasks) {
  WindowFixture fx;
  const QString b = fx.MakeTask("b", "First \"line\"\nsecond");
  const QString a = fx.MakeTask("a");
  const QString c = fx.MakeTask("c");
  fx.Open();
  EXPECT_TRUE(fx.window->BackupList()->CurrentTask().isEmpty());
  EXPECT_FALSE(fx.window->BackupList()->SelectCurrentTask());

  // Several files: they go to the top in the order chosen; the first becomes current.
  fx.window->Dialogs.OpenTaskFiles = [&] { return QStringList{b, a, c}; };
  fx.window->BackupList()->OpenTasks();
  EXPECT_EQ(fx.ListTexts(), (QStringList{"b.buj", "a.buj", "c.buj"}));
  EXPECT_EQ(fx.window->BackupList()->CurrentTask(), b);
  EXPECT_EQ(fx.window->BackupList()->NameLabel()->text(), "b");
  EXPECT_EQ(fx.window->BackupList()->Description()->toPlainText(), "First \"line\"\nsecond");
  EXPECT_EQ(fx.window->BackupList()->ScheduleList()->item(0)->text(), "No schedule configured for this task");
  EXPECT_TRUE(fx.window->BackupList()->StartButton()->isEnabled());

  fx.prompts->PushResult(mrYes);
  fx.window->BackupList()->SortList();
  EXPECT_EQ(fx.ListTexts(), (QStringList{"a.buj", "b.buj", "c.buj"}));
  EXPECT_EQ(fx.Questions().last(), "Sort tasks alphabetically?");
  EXPECT_EQ(fx.window->BackupList()->CurrentTask(), b);  // the current task stays current

  fx.Select({2});
  fx.window->BackupList()->MoveSelection(true);
  EXPECT_EQ(fx.ListTexts(), (QStringList{"a.buj", "c.buj", "b.buj"}));
  EXPECT_TRUE(fx.window->BackupList()->ListWidget()->item(1)->isSelected());
  fx.Select({0, 1});
  fx.window->BackupList()->MoveSelection(true);  // already at the top: nothing moves
  EXPECT_EQ(fx.ListTexts(), (QStringList{"a.buj", "c.buj", "b.buj"}));

  // Removing leaves the task files and makes the next entry current.
  fx.Select({1});
  fx.window->BackupList()->ListWidget()->setCurrentRow(1, QItemSelectionModel::NoUpdate);
  fx.prompts->PushResult(mrYes);
  fx.window->BackupList()->RemoveSelected();
  EXPECT_EQ(fx.ListTexts(), (QStringList{"a.buj", "b.buj"}));
  EXPECT_EQ(fx.window->BackupList()->CurrentTask(), b);
  EXPECT_TRUE(QFileInfo::exists(c));
  // The preferences hold the list the window shows.
  ASSERT_EQ(fx.prefs.TaskLists[tlBackup].size(), 2);
  EXPECT_EQ(fx.prefs.TaskLists[tlBackup][1].Text, "b.buj");

  // A click on an entry whose file has gone shows an empty panel.
  QFile::remove(a);
  fx.window->BackupList()->ListWidget()->setCurrentRow(0);
  EXPECT_TRUE(fx.window->BackupList()->CurrentTask().isEmpty());
  EXPECT_TRUE(fx.window->BackupList()->NameLabel()->text().isEmpty());
}

TEST(MainWindow, StartRunsTheTaskWithTheProgressWindowAndShowsTheNewBackupTime) {
  WindowFixture fx;
  const QString task = fx.MakeTask("photos");
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"photos.buj", false}};
  fx.Open();
  RecordingSink sink;
  fx.window->SetRunStatusSink(&sink);
  ASSERT_EQ(fx.window->BackupList()->CurrentTask(), task);
  EXPECT_TRUE(fx.window->BackupList()->LastBackupLabel()->text().isEmpty());

  fx.window->BackupList()->StartButton()->click();
  ASSERT_NE(fx.window->ProgressWindow(), nullptr);
  EXPECT_TRUE(fx.window->IsRunning());
  EXPECT_FALSE(fx.window->RunTasks({task}));  // one run at a time
  // The run ends in its final status, which waits for the user.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fx.window->ProgressWindow()->InFinalStatus(); }, kWaitMs));
  EXPECT_TRUE(fx.window->ProgressWindow()->isVisible());
  fx.window->ProgressWindow()->CancelButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.window->IsRunning() && !sink.ended.isEmpty(); }, kWaitMs));
  EXPECT_EQ(CountFiles(fx.root.file("destphotos")), 3);
  EXPECT_EQ(sink.started, QStringList{"photos"});
  EXPECT_EQ(sink.ended, QList<bool>{true});
  EXPECT_TRUE(fx.window->BackupList()->LastBackupLabel()->text().startsWith("Last backed up: ")) << fx.window->BackupList()->LastBackupLabel()->text().toStdString();
  EXPECT_TRUE(fx.Errors().isEmpty()) << fx.Errors().join(u'|').toStdString();
}

TEST(MainWindow, DeletingTaskFilesKeepsScheduledTasksAndComparesNamesExactly) {
  WindowFixture fx;
  const QString scheduled = fx.MakeTask("s");
  const QString lower = fx.MakeTask("a");
  const QString upper = fx.MakeTask("A");
  const QString other = fx.root.file("notes.txt");
  WriteFile(other, "x");
  fx.prefs.AutoTasks[4] = TAutoTask(scheduled);
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"s.buj", false}, TTaskListEntry{"a.buj", false},
                                  TTaskListEntry{"A.buj", false}};
  fx.Open();
  fx.window->Dialogs.FilesToDelete = [&] { return QStringList{scheduled, lower, other}; };
  for (const int answer : {int(mrCancel), int(mrYes), int(mrYes)}) fx.prompts->PushResult(answer);  // closed, yes, yes
  fx.window->BackupList()->DeleteTaskFiles();

  ASSERT_EQ(fx.Errors().size(), 1);
  EXPECT_TRUE(fx.Errors()[0].endsWith(scheduled)) << fx.Errors()[0].toStdString();
  EXPECT_TRUE(fx.Errors()[0].startsWith("The following selected backup tasks have associated time schedules"));
  ASSERT_EQ(fx.Questions().size(), 2);
  EXPECT_EQ(fx.Questions()[0], "Delete Backup task\r\n\"" + lower + "\"?");
  EXPECT_EQ(fx.Questions()[1], "Delete File\r\n\"" + other + "\"?");
  EXPECT_TRUE(QFileInfo::exists(scheduled));
  EXPECT_FALSE(QFileInfo::exists(lower));
  EXPECT_TRUE(QFileInfo::exists(upper));
  EXPECT_FALSE(QFileInfo::exists(other));
  EXPECT_EQ(fx.ListTexts(), (QStringList{"s.buj", "A.buj"}));

  // Answered No: nothing goes.
  fx.prompts->PushResult(mrNo);
  fx.window->Dialogs.FilesToDelete = [&] { return QStringList{upper}; };
  fx.window->BackupList()->DeleteTaskFiles();
  EXPECT_TRUE(QFileInfo::exists(upper));
  EXPECT_EQ(fx.ListTexts(), (QStringList{"s.buj", "A.buj"}));
}

TEST(MainWindow, ControlSelectsHidesAndQuits) {
  WindowFixture fx;
  const QString a = fx.MakeTask("a");
  const QString b = fx.MakeTask("b");
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"a.buj", false}};
  fx.Open();
  IMainWindowControl &control = *fx.window;
  // An unknown task, named relative to the task folder, goes on top and becomes current.
  control.SelectTask("b");
  EXPECT_EQ(fx.ListTexts(), (QStringList{"b.buj", "a.buj"}));
  EXPECT_EQ(fx.window->BackupList()->CurrentTask(), b);
  control.SelectTask(a);
  EXPECT_EQ(fx.ListTexts(), (QStringList{"b.buj", "a.buj"}));
  EXPECT_EQ(fx.window->BackupList()->CurrentTask(), a);

  // Hiding hides, with a notification icon or without one (a second start brings it back).
  control.HideWindow();
  EXPECT_FALSE(fx.window->isVisible());
  control.SetTrayAvailable(true);
  control.ShowWindow();
  EXPECT_TRUE(fx.window->isVisible());
  control.HideWindow();
  EXPECT_FALSE(fx.window->isVisible());
  // "Keep running in background": closing hides.
  fx.prefs.SysTray = true;
  control.ShowWindow();
  fx.window->close();
  EXPECT_FALSE(fx.window->isVisible());

  // Quit saves the preferences: the list and the current task come back.
  int ended = 0;
  fx.window->EndProgram = [&] { ++ended; };
  control.QuitProgram();
  EXPECT_EQ(ended, 1);
  TPreferences again;
  again.Env.CmdTaskDir = fx.root.path();
  again.LoadSettings(fx.prefs.IniName);
  ASSERT_EQ(again.TaskLists[tlBackup].size(), 2);
  EXPECT_EQ(again.TaskLists[tlBackup][0].Text, "b.buj");
  EXPECT_EQ(again.CurrentTasks[tlBackup], "a.buj");
  EXPECT_EQ(again.FormPos.w, fx.window->width());  // the window's place is kept
  EXPECT_EQ(fx.window->ContextHelpTopic(), "arcavel-panel");
}

// The destination's state line lies on the panel's colour: a free-space text long enough to wrap
// keeps to the panel instead of a white strip, and shows every line.
TEST(MainWindow, StateLineWrapsOnThePanelColour) {
  WindowFixture fx;
  const QString task = fx.MakeTask(QStringLiteral("a-destination-folder-with-a-long-name-that-wraps-the-state-line"));
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{QFileInfo(task).fileName(), false}};
  fx.prefs.CurrentTasks[tlBackup] = QFileInfo(task).fileName();
  fx.Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fx.window.get()));
  fx.window->SelectMainPage(0);
  fx.window->BackupList()->ListWidget()->setCurrentRow(0);
  QLabel *state = fx.window->BackupList()->StateLabel();
  // Far wider than the panel: the text takes several lines.
  state->setText(state->text() + u' ' + state->text() + u' ' + state->text());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
  ASSERT_FALSE(state->text().isEmpty());
  EXPECT_GT(state->height(), 2 * state->fontMetrics().lineSpacing()) << state->text().toStdString();
  EXPECT_GE(state->height(), state->heightForWidth(state->width()));
  const QColor base = state->palette().color(QPalette::Base);
  ASSERT_NE(base, state->palette().color(QPalette::Window));
  const QImage image = state->grab().toImage();
  int baseCount = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).rgb() == base.rgb()) ++baseCount;
  EXPECT_EQ(baseCount, 0);
}

TEST(MainWindow, FreeSpaceOfAShareArrivesLateAndAStaleAnswerIsDropped) {
  WindowFixture fx;
  fx.MakeTask("a");
  fx.MakeTask("b");
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"a.buj", false}, TTaskListEntry{"b.buj", false}};
  fx.Open();
  // The query waits until the test lets it answer, as an unreachable server would.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> answered{0};
  };
  auto gate = std::make_shared<Gate>();
  fx.window->SpaceQuery = [gate](const QString &) {
    std::unique_lock<std::mutex> l(gate->m);
    gate->cv.wait(l, [&] { return gate->open; });
    ++gate->answered;
    return std::pair<int64_t, int64_t>(1024, 4096);
  };
  auto release = [gate] {
    std::lock_guard<std::mutex> l(gate->m);
    gate->open = true;
    gate->cv.notify_all();
  };
  const QString before = fx.window->BackupList()->StateLabel()->text();
  fx.window->BackupList()->AskFreeSpace("/srv/share");
  EXPECT_EQ(fx.window->BackupList()->StateLabel()->text(), before);  // the window never waits for it
  release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fx.window->BackupList()->StateLabel()->text().startsWith("Backup destination on server ("); }, kWaitMs));
  EXPECT_TRUE(fx.window->BackupList()->StateLabel()->text().contains(" free of "));

  // Another task shown before the answer came: the answer is not shown for it.
  gate->open = false;
  fx.window->BackupList()->AskFreeSpace("/srv/share");
  fx.window->BackupList()->ListWidget()->setCurrentRow(1);
  const QString shown = fx.window->BackupList()->StateLabel()->text();
  // The window has let go of the old question: its answer has nowhere to go.
  EXPECT_FALSE(fx.window->BackupList()->FreeSpaceAwaited());
  release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate->answered.load() == 2; }, kWaitMs));
  QCoreApplication::processEvents();
  EXPECT_EQ(fx.window->BackupList()->StateLabel()->text(), shown);

  // A query that never answers does not hold the window's end.
  gate->open = false;
  fx.window->BackupList()->AskFreeSpace("/srv/share");
  fx.window.reset();
  release();
  EXPECT_TRUE(QTest::qWaitFor([&] { return gate->answered.load() == 3; }, kWaitMs));
}

TEST(MainWindow, SeveralTasksRunInOneChildOrInParallelChildrenWithDashOptions) {
  WindowFixture fx;
  const QString a = fx.MakeTask("a");
  const QString b = fx.MakeTask("b");
  // A stand-in program that writes its arguments, one per line, into a file of its own.
  const QString program = fx.root.file("child.sh");
  WriteFile(program, "#!/bin/sh\nout=\"$0.$$.args\"\nprintf '%s\\n' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"a.buj", false}, TTaskListEntry{"#c", true}, TTaskListEntry{"b.buj", false}};
  fx.Open();
  fx.window->ProgramFile = program;
  auto argFiles = [&] { return QDir(fx.root.path()).entryList({"child.sh.*.args"}, QDir::Files); };
  auto argsOf = [&](const QString &name) {
    return QString::fromUtf8(ReadFile(fx.root.file(name))).split(u'\n', Qt::SkipEmptyParts);
  };
  const QStringList base{"-force", "-noaction", "-prompt:delay", "-ini:" + fx.prefs.IniName, "-hide"};

  fx.prompts->Push(TPromptAnswer{0, {}, {}, true, {}});  // in sequence, close automatically
  fx.Select({0, 1, 2});
  fx.window->StartSelected();
  ASSERT_TRUE(QTest::qWaitFor([&] { return argFiles().size() == 1; }, kWaitMs));
  ASSERT_EQ(fx.prompts->Asked().size(), 1u);
  const TPromptRequest choice = fx.prompts->Asked()[0];
  EXPECT_EQ(choice.Kind, TPromptKind::Choice);
  EXPECT_EQ(choice.Text, "3 backup tasks selected\r\nChoose how to run the backups:");
  EXPECT_EQ(choice.Buttons, (QStringList{"In sequence", "In parallel"}));
  EXPECT_EQ(choice.Option, "Status window: Close automatically");
  EXPECT_EQ(argsOf(argFiles().first()), (base + QStringList{a, b}));
  QFile::remove(fx.root.file(argFiles().first()));

  fx.prompts->Push(TPromptAnswer{1, {}, {}, false, {}});  // in parallel, wait
  fx.window->StartSelected();
  ASSERT_TRUE(QTest::qWaitFor([&] { return argFiles().size() == 2 && !fx.window->IsRunning(); }, kWaitMs));
  QStringList lasts;
  for (const QString &f : argFiles()) {
    const QStringList args = argsOf(f);
    ASSERT_EQ(args.size(), 7);
    EXPECT_TRUE(args[5].startsWith("-xinst:"));  // the runner numbers its instances
    EXPECT_EQ(args.mid(0, 5), (QStringList{"-force", "-noaction", "-prompt:wait", "-ini:" + fx.prefs.IniName, "-hide"}));
    lasts << args.last();
  }
  lasts.sort();
  EXPECT_EQ(lasts, (QStringList{a, b}));

  // Cancelled: nothing starts.
  fx.prompts->Push(TPromptAnswer{-1, {}, {}, false, {}});
  for (const QString &f : argFiles()) QFile::remove(fx.root.file(f));
  fx.window->StartSelected();
  EXPECT_TRUE(argFiles().isEmpty());
  EXPECT_FALSE(fx.window->IsRunning());
}

TEST(MainWindow, HelpTopicsOfThePagesAreHeadingsOfTheManual) {
  const QString saved = HelpFolder();
  SetHelpFolder(SourceDir() + "/docs/manual/");
  THelpWindow help;
  struct Case {
    QString topic, heading;
  } cases[] = {
      {HelpTopicPage(0), "The control panel"},   {HelpTopicPage(3), "Restore tasks"},
      {HelpTopicPage(4), "Verify tasks"},        {HelpTopicPage(5), "Cleanup tasks"},
      {"arcavel-info#license", "License"},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(help.ShowTopic(HelpTargetOf(c.topic))) << c.topic.toStdString();
    if (HelpTargetOf(c.topic).Anchor.isEmpty()) continue;
    EXPECT_EQ(help.CurrentHeading(), c.heading) << c.topic.toStdString();
  }
  SetHelpFolder(saved);
}

TEST(MainWindow, KeysOfTheTableReachTheBackupList) {
  WindowFixture fx;
  fx.MakeTask("a");
  fx.MakeTask("b");
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"a.buj", false}, TTaskListEntry{"b.buj", false}};
  fx.Open();
  fx.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(fx.window.get()));
  fx.Select({0});
  QTest::keyClick(fx.window->BackupList()->ListWidget(), Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(fx.ListTexts(), (QStringList{"b.buj", "a.buj"}));
  QTest::keyClick(fx.window->BackupList()->ListWidget(), Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(fx.ListTexts(), (QStringList{"a.buj", "b.buj"}));
}

TEST(MainWindow, ErrorSignOffersTheErrorLogAndResetsTheCount) {
  for (const int choice : {0, 1, -1}) {
    SCOPED_TRACE(choice);
    WindowFixture fx;
    fx.prefs.ErrorCount = 2;
    fx.Open();
    EXPECT_TRUE(fx.window->BackupList()->ErrorSign()->isVisible());
    QStringList viewed;
    fx.prompts->PushResult(choice);
    fx.window->Dialogs.ViewLog = [&](const QString &log) { viewed << log; };
    fx.window->BackupList()->ErrorSignClicked();
    const TPromptRequest asked = fx.prompts->Asked().at(0);
    EXPECT_EQ(asked.Text, "Errors have occurred during backups!\r\nDo you want to display the error log?");
    EXPECT_EQ(asked.Buttons, (QStringList{"Yes", "Ignore"}));
    // "Ignore" resets as "Yes" does; only a cancelled question keeps the sign.
    EXPECT_EQ(fx.prefs.ErrorCount, choice < 0 ? 2 : 0);
    EXPECT_EQ(fx.window->BackupList()->ErrorSign()->isVisible(), choice < 0);
    if (choice == 0) {
      // The error log, or the message that there is none yet.
      const QStringList told = viewed + fx.Errors();
      ASSERT_EQ(told.size(), 1);
      EXPECT_TRUE(told[0].endsWith("ArcavelErrors.log"));
    } else {
      EXPECT_TRUE(fx.Errors().isEmpty());
    }
  }
}

TEST(MainWindow, RepeatInTheFinalStatusRunsTheTaskAgain) {
  WindowFixture fx;
  // A source folder that has gone: the run ends with an error, so its final status offers "Repeat".
  fx.MakeTask("docs", QString(), true);
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"docs.buj", false}};
  fx.Open();
  TBoxAnswerer boxes;  // the run shows the missing folder as an error and waits for it
  fx.window->BackupList()->StartButton()->click();
  TProgressWindow *progress = fx.window->ProgressWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress->InFinalStatus(); }, kWaitMs));
  ASSERT_EQ(boxes.Texts.size(), 1);
  EXPECT_TRUE(boxes.Texts[0].contains("not found")) << boxes.Texts[0].toStdString();
  ASSERT_TRUE(progress->RepeatBox()->isVisible());
  progress->RepeatBox()->setChecked(true);
  progress->CancelButton()->click();
  // The second run reaches its own final status (the box is cleared for it).
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress->InFinalStatus() && !progress->RepeatBox()->isChecked(); }, kWaitMs));
  progress->CancelButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.window->IsRunning(); }, kWaitMs));
  // Two runs, two sections in the task's log.
  const QString log = QString::fromUtf8(ReadFile(fx.root.file("docs.log")));
  EXPECT_EQ(log.count(QRegularExpression("^Arcavel -", QRegularExpression::MultilineOption)), 2) << log.toStdString();
}

TEST(MainWindow, GoesWhileARunWaitsInItsFinalStatus) {
  WindowFixture fx;
  fx.MakeTask("x", QString(), true);
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"x.buj", false}};
  fx.Open();
  TBoxAnswerer boxes;
  fx.window->BackupList()->StartButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fx.window->ProgressWindow()->InFinalStatus(); }, kWaitMs));
  fx.window.reset();  // neither waits forever nor ends the process
}

// The window goes while its run still copies: the run is cancelled, its final status (shown
// after the window's end began) is closed when it shows, and the end waits for the run's own
// end event.
TEST(MainWindow, GoesWhileItsRunStillCopies) {
  WindowFixture fx;
  fx.SaveBackup("many", fx.BackupOf("many", 400, 4096));
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"many.buj", false}};
  fx.Open();
  fx.window->BackupList()->StartButton()->click();
  ASSERT_TRUE(fx.window->IsRunning());
  fx.window.reset();  // returns once the run has ended: neither waits forever nor ends the process
}

TEST(MainWindow, EditedDescriptionKeepsItsDoubleQuotesInTheTaskFile) {
  WindowFixture fx;
  const QString task = fx.MakeTask("n", "old");
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"n.buj", false}};
  fx.Open();
  QString title;
  fx.window->Dialogs.EditNote = [&](const QString &t, QString &text) {
    title = t;
    EXPECT_EQ(text, "old");
    text = "\"Say \"\"hi\"\"\",second";  // comma text: one item with quotes, then "second"
    return true;
  };
  QTest::mouseDClick(fx.window->BackupList()->Description()->viewport(), Qt::LeftButton);
  EXPECT_EQ(title, "Backup task: n");
  EXPECT_EQ(fx.window->BackupList()->Description()->toPlainText(), "Say \"hi\"\nsecond");
  // Stored with "#" for each double quote, read back with them.
  EXPECT_FALSE(TMemIniFile(task).ReadString("Global", "Note", "").contains(u'"'));
  fx.window->SelectTask(task);
  EXPECT_EQ(fx.window->BackupList()->Description()->toPlainText(), "Say \"hi\"\nsecond");
}

TEST(MainWindow, CommentLinesAndRemovingAll) {
  WindowFixture fx;
  fx.MakeTask("a");
  fx.MakeTask("b");
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"a.buj", false}, TTaskListEntry{"b.buj", false}};
  fx.Open();
  QString asked;
  fx.window->Dialogs.InputLine = [&](const QString &title, QString &text) {
    asked = title + '|' + text;
    text = "==> Weekly";
    return true;
  };
  fx.window->BackupList()->ListWidget()->setCurrentRow(1);
  fx.window->BackupList()->InsertComment();  // before the current entry
  EXPECT_EQ(asked, "Insert comment line|==> ");
  EXPECT_EQ(fx.ListTexts(), (QStringList{"a.buj", "==> Weekly", "b.buj"}));
  EXPECT_TRUE(fx.prefs.TaskLists[tlBackup][1].Comment);
  EXPECT_TRUE(fx.window->BackupList()->ListWidget()->item(1)->font().bold());

  // A double click on a comment line edits it; it stays a comment line.
  fx.window->Dialogs.InputLine = [&](const QString &title, QString &text) {
    asked = title + '|' + text;
    text = "==> Monthly";
    return true;
  };
  fx.window->BackupList()->ListWidget()->setCurrentRow(1);
  const QRect rect = fx.window->BackupList()->ListWidget()->visualItemRect(fx.window->BackupList()->ListWidget()->item(1));
  // A view takes a double click only on the item its press went to.
  QTest::mousePress(fx.window->BackupList()->ListWidget()->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseRelease(fx.window->BackupList()->ListWidget()->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseDClick(fx.window->BackupList()->ListWidget()->viewport(), Qt::LeftButton, {}, rect.center());
  EXPECT_EQ(asked, "Edit comment|==> Weekly");
  EXPECT_EQ(fx.ListTexts(), (QStringList{"a.buj", "==> Monthly", "b.buj"}));
  EXPECT_TRUE(fx.prefs.TaskLists[tlBackup][1].Comment);
  // Its panel is empty: a comment line is no task.
  EXPECT_TRUE(fx.window->BackupList()->CurrentTask().isEmpty());

  // "Remove all": only "Yes" with the box ticked empties the list.
  for (const TPromptAnswer &answer : {TPromptAnswer{0, {}, {}, false, {}}, TPromptAnswer{-1, {}, {}, true, {}}}) {
    fx.prompts->Push(answer);
    fx.window->BackupList()->RemoveAll();
    EXPECT_EQ(fx.ListTexts().size(), 3);
  }
  fx.prompts->Push(TPromptAnswer{0, {}, {}, true, {}});
  fx.window->BackupList()->RemoveAll();
  const TPromptRequest removeAll = fx.prompts->Asked().back();
  EXPECT_EQ(removeAll.Caption, "My backup tasks");
  EXPECT_EQ(removeAll.Text, "Remove all items from list?\r\nAre you sure you wish to do this?");
  EXPECT_EQ(removeAll.Buttons, QStringList{"Yes"});
  EXPECT_EQ(removeAll.Option, "Check to confirm this action");
  EXPECT_TRUE(fx.ListTexts().isEmpty());
  EXPECT_TRUE(fx.window->BackupList()->CurrentTask().isEmpty());
  EXPECT_FALSE(fx.window->BackupList()->SelectCurrentTask());
}

TEST(MainWindow, RestoreTaskOpensTheRestoreDialogAndAnUnreadableOneSaysWhy) {
  WindowFixture f;
  f.Open();
  TRestoreTask task;
  task.Source = f.root.file("backup");
  task.DestDir = f.root.file("back");
  QDir().mkpath(task.Source);
  const QString file = f.root.file("Back.rsj");
  QString error;
  ASSERT_TRUE(SaveRestoreTask(file, task, QStringLiteral("1"), &error)) << error.toStdString();
  f.window->EditTask(file);
  TRestoreDialog *dlg = f.window->findChild<TRestoreDialog *>();
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->Task().Source, task.Source);
  EXPECT_EQ(dlg->Task().DestDir, task.DestDir);
  EXPECT_TRUE(f.Errors().isEmpty());
  dlg->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // A task file that cannot be read opens nothing and the reason is shown.
  EXPECT_EQ(f.window->Tools()->OpenRestoreTask(f.root.file("Missing.rsj")), nullptr);
  EXPECT_EQ(f.window->findChild<TRestoreDialog *>(), nullptr);
  EXPECT_EQ(f.Errors().size(), 1);
}

TEST(MainWindow, MountChangeReadsTheDestinationStateAgain) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  WindowFixture fx;
  const QString task = fx.MakeTask("usb");
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"usb.buj", false}};
  const QString dest = fx.root.file("destusb");
  QDir().mkpath(dest);
  fx.Open();
  ASSERT_EQ(fx.window->BackupList()->CurrentTask(), task);
  const QString before = fx.window->BackupList()->StateLabel()->text();
  // A small drive is mounted at the destination: the state line tells its room.
  if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=8m", "tmpfs", dest}) != 0)
    GTEST_SKIP() << "this machine does not let a test mount";
  fx.window->MountsChanged();
  const QString after = fx.window->BackupList()->StateLabel()->text();
  QProcess::execute("umount", {dest});
  EXPECT_NE(after, before);
  EXPECT_TRUE(after.contains("8.00 MiB")) << after.toStdString();
}
