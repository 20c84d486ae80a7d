// The program window's rules without a window: the backup list (sort by blocks, moves with
// limits, insert, remove, exact file names), the task description, the key table, the help
// topics and the menu captions.
#include "app/BackupListModel.h"
#include "app/MainCommands.h"
#include "model/TaskFile.h"
#include "model/TaskTexts.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// "#text" is a comment line, anything else a task entry.
QList<TTaskListEntry> Entries(const QStringList &texts) {
  // The "#" is a mark of this notation only and is cut off: "#note" becomes the text "note" with
  // Comment set.
  QList<TTaskListEntry> out;
  for (const QString &t : texts)
    out.push_back(t.startsWith(u'#') ? TTaskListEntry{t.mid(1), true} : TTaskListEntry{t, false});
  return out;
}

// The inverse of Entries, so results can be compared in the same notation as the input.
QStringList Texts(const QList<TTaskListEntry> &entries) {
  QStringList out;
  for (const TTaskListEntry &e : entries) out << (e.Comment ? u'#' + e.Text : e.Text);
  return out;
}

// Points the global TaskFolder at a temporary folder for one test. The old value is taken by the
// member initializer, before the constructor's body overwrites it, and is put back before dir is
// destroyed. The trailing slash is needed because the tests append bare file names to TaskFolder.
struct TaskFolderScope {
  TempDir dir;
  QString saved = TaskFolder;
  TaskFolderScope() { TaskFolder = dir.path() + u'/'; }
  ~TaskFolderScope() { TaskFolder = saved; }
};

}  // namespace

TEST(BackupList, SortsEachBlockAndKeepsCommentLinesInPlace) {
  struct Case {
    QStringList in, out;
  } cases[] = {
      {{"b", "a", "#note", "d", "c"}, {"a", "b", "#note", "c", "d"}},
      {{"#top", "B", "a", "C"}, {"#top", "a", "B", "C"}},  // without regard to case
      {{"z", "#1", "#2", "y", "x"}, {"z", "#1", "#2", "x", "y"}},
      {{}, {}},
  };
  for (const Case &c : cases) {
    QList<TTaskListEntry> e = Entries(c.in);
    // The temporary model sorts the caller's list itself, which is why e is read afterwards.
    // Comment lines divide the blocks: in z, #1, #2, y, x only y and x change places, and z stays
    // alone in its block.
    TBackupListModel(e).SortBlocks();
    EXPECT_EQ(Texts(e), c.out) << c.in.join(u',').toStdString();
  }
}

TEST(BackupList, MovesTheSelectionAndStopsAtTheEdges) {
  const QStringList five{"0", "1", "2", "3", "4"};
  // The vector now holds the new places in the order of the moves, ascending for up and descending
  // for down, whatever the order of the selection. Up with {0, 1, 3}: 0 and 1 are already at the
  // top and stay, 3 changes places with 2, giving {0, 1, 2}. Down with {3, 4}: 4 is at the end and
  // 3 is held by it, so nothing moves and the result is {4, 3}.
  struct Case {
    bool up;
    std::vector<int> selected;
    QStringList out;
    std::vector<int> now;
  } cases[] = {
      {true, {0, 1, 3}, {"0", "1", "3", "2", "4"}, {0, 1, 2}},
      {false, {4, 2}, {"0", "1", "3", "2", "4"}, {4, 3}},
      {true, {2}, {"0", "2", "1", "3", "4"}, {1}},
      {false, {3, 4}, {"0", "1", "2", "3", "4"}, {4, 3}},
      {true, {4, 0}, {"0", "1", "2", "4", "3"}, {0, 3}},
  };
  for (const Case &c : cases) {
    QList<TTaskListEntry> e = Entries(five);
    TBackupListModel m(e);
    const std::vector<int> now = c.up ? m.MoveUp(c.selected) : m.MoveDown(c.selected);
    EXPECT_EQ(Texts(e), c.out);
    EXPECT_EQ(now, c.now);
  }
}

TEST(BackupList, InsertsRemovesAndComparesFileNamesExactly) {
  TaskFolderScope scope;
  const QString a = TaskFolder + "a.buj", upperA = TaskFolder + "A.buj", b = TaskFolder + "b.buj";
  QList<TTaskListEntry> e = Entries({"#c", "a.buj", "/elsewhere/x.buj"});
  TBackupListModel m(e);
  // The comment at place 0 is passed over.
  EXPECT_EQ(m.FirstTask(), 1);
  // The full path finds the entry stored as "a.buj", since relative entries count from TaskFolder.
  EXPECT_EQ(m.IndexOfTask(a), 1);
  EXPECT_EQ(m.IndexOfTask(upperA), -1);  // another file
  EXPECT_EQ(m.FullPathAt(2), "/elsewhere/x.buj");
  // A comment line has no file, so its path is empty.
  EXPECT_EQ(m.FullPathAt(0), QString());

  EXPECT_EQ(m.InsertTaskName(upperA, 2), 2);  // new: at the place asked, stored relative
  EXPECT_EQ(Texts(e), (QStringList{"#c", "a.buj", "A.buj", "/elsewhere/x.buj"}));
  EXPECT_EQ(m.InsertTaskName(a, 3), 1);  // listed: stays
  EXPECT_EQ(m.InsertTaskName(a, -1), 0);  // listed, no place: to the top
  // Place -1 puts a new name at the top as well, ahead of a.buj, which the call before moved
  // there.
  EXPECT_EQ(m.InsertTaskName(b, -1), 0);
  EXPECT_EQ(Texts(e), (QStringList{"b.buj", "a.buj", "#c", "A.buj", "/elsewhere/x.buj"}));

  EXPECT_TRUE(m.RemoveTask(a));
  // The second call finds nothing left to remove and reports false.
  EXPECT_FALSE(m.RemoveTask(a));
  EXPECT_EQ(Texts(e), (QStringList{"b.buj", "#c", "A.buj", "/elsewhere/x.buj"}));
  // Place 1 is the comment "#c" and yields no path, so three places give two files.
  EXPECT_EQ(m.TaskPaths({0, 1, 2}), (QStringList{b, upperA}));

  // Removing: the entry now at the first removed place becomes current, else the last one.
  EXPECT_EQ(m.Remove({1, 2}), 1);
  EXPECT_EQ(Texts(e), (QStringList{"b.buj", "/elsewhere/x.buj"}));
  // Place 1 was the last one, so the entry before it becomes current.
  EXPECT_EQ(m.Remove({1}), 0);
  // The list is now empty and there is no entry to make current.
  EXPECT_EQ(m.Remove({0}), -1);
  EXPECT_EQ(m.InsertComment("==> x", -1), 0);
  // The list holds one comment and no task.
  EXPECT_EQ(m.FirstTask(), -1);
}

TEST(BackupList, DescribesATaskFile) {
  TaskFolderScope scope;
  const QString dest = scope.dir.path() + "/dest";
  QDir().mkpath(dest);
  TBackupTask task;
  task.Destination = dest;
  task.DestMode = bmOneZip;
  task.UserZipName = "x";
  task.TaskNote = "line \"one\"\nsecond";
  TExtensionList src;
  src.SPath = src.VPath = scope.dir.path();
  task.Dirs.push_back(src);
  const QString path = TaskFolder + "Photos.buj";
  QString error;
  ASSERT_TRUE(SaveTaskFile(path, task, {}, &error)) << error.toStdString();

  std::array<TAutoTask, kAutoTaskCount> schedules;
  // The array counts from 0 but the description counts from 1: index 2 is shown as (3) and index 6
  // as slot 7.
  schedules[2] = TAutoTask(path);
  schedules[2].BuProcess = asLogon;
  schedules[6] = TAutoTask(path);
  schedules[6].BuProcess = asByRequest;
  schedules[9] = TAutoTask(TaskFolder + "photos.buj");  // another file

  const TBackupTaskInfo info = ReadBackupTaskInfo(path, schedules);
  ASSERT_TRUE(info.Ok);
  EXPECT_EQ(info.Name, "Photos");
  // The note keeps its double quotes through the file's "#".
  EXPECT_EQ(info.NoteLines, (QStringList{"line \"one\"", "second"}));
  // In this mode the destination is the archive itself: the folder, then UserZipName "x" with
  // ".zip" added.
  EXPECT_EQ(info.Destination, dest + "/x.zip");
  EXPECT_EQ(info.DestTag, 1);
  EXPECT_EQ(info.DestState, 0);
  EXPECT_FALSE(info.AskFreeSpace);
  // Two of the three filled slots belong to this file. The number before the colon counts these
  // matches, the one in brackets is the slot.
  ASSERT_EQ(info.Schedules.size(), 2u);
  EXPECT_EQ(info.Schedules[0].Text, "1: Always on logon (3)");
  EXPECT_EQ(info.Schedules[1].Text, "2: By request (7)");
  EXPECT_EQ(info.Schedules[1].Slot, 7);
  EXPECT_TRUE(info.LastBackup.isEmpty());

  // A file that does not exist and an empty path both come back with Ok false.
  EXPECT_FALSE(ReadBackupTaskInfo(TaskFolder + "missing.buj", schedules).Ok);
  EXPECT_FALSE(ReadBackupTaskInfo(QString(), schedules).Ok);
}

TEST(BackupList, DescribesSchedulesAndSharesAndChildCommandLines) {
  TAutoTask t;
  struct Case {
    TAutoStart kind;
    QString text;
  } cases[] = {{asLogon, "Always on logon"}, {asDaily, "Once per day on logon"},
               {asByRequest, "By request"},  {asNone, "Deactivated"}};
  for (const Case &c : cases) {
    t.BuProcess = c.kind;
    EXPECT_EQ(ScheduleLineText(t), c.text);
  }
  t.BuProcess = asLogoff;
  // The time is a fraction of a day: 0.75 of 24 hours is 18 hours.
  t.NextTime = 0.75;  // 18:00
  EXPECT_EQ(ScheduleLineText(t), "On logoff not before 18:00");
  EXPECT_EQ(ServerSpaceText(false, 0, 0), "Backup destination on server (not connected)");
  // Only the beginning is compared, so the wording of the sizes is left open.
  EXPECT_TRUE(ServerSpaceText(true, 1024, 4096).startsWith("Backup destination on server ("));
  EXPECT_EQ(SequenceChildArgs(true, "/c/my prefs.ini"),
            (QStringList{"-force", "-noaction", "-prompt:delay", "-ini:/c/my prefs.ini", "-hide"}));
  // The flag chooses between "delay" and "wait", and an empty path leaves out the -ini argument
  // altogether. In the call above, the path with a space stays one list element without quotes.
  EXPECT_EQ(SequenceChildArgs(false, QString()), (QStringList{"-force", "-noaction", "-prompt:wait", "-hide"}));
}

TEST(MainCommands, KeyTableHelpTopicsAndMenu) {
  struct Case {
    // For ShowSchedule the argument is the slot counted from 1. The digit 0 stands for 10, and
    // Ctrl+Shift adds ten to the digit, so Ctrl+Shift+6 is slot 16. Several keys may lead to one
    // slot, as Ctrl+1 and Ctrl+A do.
    QString key;
    TMainCommand command;
    int arg;
  } cases[] = {
      {"Ctrl+1", TMainCommand::ShowSchedule, 1},    {"Ctrl+0", TMainCommand::ShowSchedule, 10},
      {"Ctrl+Num+0", TMainCommand::ShowSchedule, 10}, {"Ctrl+Shift+6", TMainCommand::ShowSchedule, 16},
      {"Alt+Num+1", TMainCommand::ShowSchedule, 11}, {"Ctrl+A", TMainCommand::ShowSchedule, 1},
      {"Alt+Up", TMainCommand::MoveUp, 0},          {"Alt+B", TMainCommand::StartBackup, 0},
      {"Ctrl+B", TMainCommand::BackupsPage, 0},     {"Ctrl+V", TMainCommand::ToolsPage, 1},
      {"Ctrl+C", TMainCommand::ToolsPage, 2},       {"F1", TMainCommand::ContextHelp, 0},
      {"F10", TMainCommand::OpenMainMenu, 0},       {"Esc", TMainCommand::CloseWindow, 0},
  };
  for (const Case &c : cases) {
    const TKeyBinding *b = CommandOfKey(c.key);
    // An unbound key gives a null pointer, so the test must stop here before b is used.
    ASSERT_NE(b, nullptr) << c.key.toStdString();
    EXPECT_EQ(b->Command, c.command) << c.key.toStdString();
    EXPECT_EQ(b->Arg, c.arg) << c.key.toStdString();
  }
  EXPECT_EQ(CommandOfKey("Ctrl+Q"), nullptr);
  // Every key once.
  QStringList keys;
  for (const TKeyBinding &b : MainKeyMap()) keys << b.Key;
  // removeDuplicates returns how many strings it took out, so 0 means that no key is bound twice.
  EXPECT_EQ(keys.removeDuplicates(), 0);

  const QString topics[] = {"arcavel-panel", "arcavel-auto", "arcavel-sched", "arcavel-panel#rest",
                            "arcavel-panel#verify", "arcavel-panel#cleanup", "arcavel-panel"};
  // Topics 3 to 5 are sections of the page that topics 0 and 6 open as a whole.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(HelpTopicPage(i), topics[i]);

  const std::vector<TMenuGroup> menu = MainMenuCaptions();
  // The size is asserted, not just expected, because the lines below index the groups directly.
  ASSERT_EQ(menu.size(), 6u);
  EXPECT_EQ(menu[0].Caption, "Actions");
  EXPECT_EQ(menu[0].Entries.first(), "Manage backup tasks");
  EXPECT_EQ(menu[0].Entries.last(), "Delete task files ...");
  EXPECT_EQ(menu[1].Entries, (QStringList{"Set to default position", "Set to default size"}));
  EXPECT_EQ(menu[2].Entries, (QStringList{"Export", "Import"}));
  ASSERT_EQ(menu[3].Entries.size(), 9);  // the nine pages of the preferences dialog
  EXPECT_EQ(menu[3].Entries[0], "View ...");
  EXPECT_EQ(menu[3].Entries[6], "Printer ...");
  EXPECT_EQ(menu[3].Entries[8], "Other ...");
  EXPECT_EQ(menu[4].Caption, "Language");
  // The Language group comes with a caption but no entries, so code that walks the menu must cope
  // with an empty group.
  EXPECT_TRUE(menu[4].Entries.isEmpty());
  EXPECT_EQ(menu[5].Caption, "Help");
  EXPECT_EQ(menu[5].Entries.first(), "Data backups");
}
