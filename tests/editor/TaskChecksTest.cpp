// The checks before saving or starting a task, in the Linux path model: the destination text,
// the root of a source's mount, the source drives a method allows, source and destination
// overlap and the questions about options that delete data.

#include "editor/TaskChecks.h"
#include "tests/editor/EditorTestSupport.h"

#include "base/UserPrompts.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::FakeDrive;
using test::Folder;

TEST(TaskChecks, DestinationTexts) {
  struct Case {
    // In "/media/d/Backup //Data/" the space after Backup is trimmed, the empty component between
    // the slashes becomes NewDir and the last slash goes. Such a text still counts as valid since
    // it can be repaired. Texts with an illegal character are returned as they are.
    const char *in, *valid;
    bool ok;
  } cases[] = {
      {"/media/d/Backup //Data/", "/media/d/Backup/NewDir/Data", true},
      {"/", "/", true},
      {"/media/d/", "/media/d", true},
      {":USB stick:/Backup/", ":USB stick:/Backup", true},
      {":US|B:/Backup", ":US|B:/Backup", false},
      {"/media/d/a|b", "/media/d/a|b", false},
      {"/media/d/what?", "/media/d/what?", false},
      {"/home/u/C:x", "/home/u/C:x", false},
      {"", "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(IsValidDestPath(QString::fromUtf8(c.in)), c.ok);
    EXPECT_EQ(MakeValidDestPath(QString::fromUtf8(c.in)), QString::fromUtf8(c.valid));
  }
}

// One row of the table below: a task reduced to method, destination and folders, with the outcome
// expected from the whole check.
struct CheckCase {
  const char *name;
  int method;
  const char *dest;
  std::vector<TExtensionList> dirs;
  const char *error;  // part of the error shown; empty: passes
};

TEST(TaskChecks, CheckTable) {
  // Rows come in pairs that differ in one condition. The labels "A" and "B" make two drives, while
  // "Stick" and "stick" count as one medium because case is ignored. Method 4 is refused inside a
  // source but may hold one: /home/u passes for /home/u/data, whereas method 1 is refused at /home
  // for the same folder.
  const CheckCase cases[] = {
      {"root of a source mount", 1, "/media/d",
       {Folder("/home/u/a"), Folder("/media/d/data")}, "root directory of the source drive"},
      {"root allowed for method 0", 0, "/media/d", {Folder("/media/d/data")}, ""},
      // Method 6 may write to the root, but a source below the destination still overlaps.
      {"root for method 6", 6, "/media/d/", {Folder("/media/d/data")}, "Overlapping"},
      {"root for method 6 beside the source", 6, "/media/d/", {Folder("/home/u/data")}, ""},
      {"two mounts for method 1", 1, "/media/e/b",
       {Folder("/media/c/x", sdmNormal, "A"), Folder("/media/d/y", sdmNormal, "B")}, "more than one source drive"},
      {"one medium under two mounts", 1, "/media/e/b",
       {Folder("/media/c/x", sdmNormal, "Stick"), Folder("/media/d/y", sdmNormal, "stick")}, ""},
      {"two mounts for method 0", 0, "/media/e/b", {Folder("/media/c/x"), Folder("/media/d/y")}, ""},
      {"last names differ in case only", 3, "/media/e/b", {Folder("/home/a/Docs"), Folder("/home/b/docs")},
       "unique names"},
      {"one zip inside a source", 4, "/home/u/data/zips", {Folder("/home/u/data")}, "Overlapping"},
      {"one zip holding a source", 4, "/home/u", {Folder("/home/u/data")}, ""},
      {"inside an individual-files folder", 1, "/home/u/data/b", {Folder("/home/u/data", sdmFiles)}, ""},
      {"source inside the destination", 1, "/home", {Folder("/home/u/data")}, "Overlapping"},
      {"component prefix is no overlap", 1, "/home/u/data2", {Folder("/home/u/data")}, ""},
      {"illegal character", 1, "/media/e/a*b", {Folder("/home/u/data")}, "Illegal character"},
      {"no folder", 1, "/media/e/b", {}, "at least one directory"},
  };
  for (const CheckCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Task, prompts and environment are new for each row, as the check can rewrite the destination
    // and the prompts keep a record of what was asked.
    TBackupTask task;
    task.DestMode = TBackupMethod(c.method);
    task.Destination = QString::fromUtf8(c.dest);
    task.Dirs = c.dirs;
    TScriptedPrompts prompts;
    test::ScriptedEditorDialogs dialogs;
    TCheckEnv env;
    // Drives come from the fake lookup, so the result does not depend on what is mounted on the
    // machine running the test.
    env.DriveOf = FakeDrive;
    const bool ok = CheckTaskSettings(task, prompts, dialogs, QStringLiteral("Save?"), env);
    const QString expected = QString::fromUtf8(c.error);
    // An empty error text in the row means that the check has to pass.
    EXPECT_EQ(ok, expected.isEmpty());
    if (!expected.isEmpty()) {
      // Exactly one message is expected: the check stops at the first error. It also guards the
      // access to the first entry below.
      ASSERT_EQ(prompts.Asked().size(), 1u);
      EXPECT_TRUE(prompts.Asked()[0].Text.contains(expected)) << prompts.Asked()[0].Text.toStdString();
    }
  }
}

TEST(TaskChecks, NormalisesTheDestination) {
  TBackupTask task;
  task.DestMode = bmFullPath;
  // The text needs repair but no question: the check writes the repaired path back into the task
  // and reports it through Changed, so a caller can tell that the task is no longer what it passed
  // in.
  task.Destination = QStringLiteral("/media/e/Backup //Data/");
  task.Dirs = {Folder("/home/u/data")};
  TScriptedPrompts prompts;
  test::ScriptedEditorDialogs dialogs;
  TCheckEnv env;
  env.DriveOf = FakeDrive;
  EXPECT_TRUE(CheckTaskSettings(task, prompts, dialogs, QString(), env));
  EXPECT_EQ(task.Destination, QStringLiteral("/media/e/Backup/NewDir/Data"));
  EXPECT_TRUE(env.Changed);
}

TEST(TaskChecks, ChosenDestinationIsTestedForOverlap) {
  // The empty destination is completed in the folder chooser; a folder inside the source is
  // refused like a typed one, and declining the question stops.
  struct Case {
    // The answer goes to the question about the missing destination; mrOk leads on to the folder
    // chooser.
    int answer;
    const char *chosen;
    bool ok;
  } cases[] = {{mrOk, "/home/u/data/backup", false}, {mrOk, "/media/e/backup", true}, {mrCancel, "", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.chosen);
    TBackupTask task;
    task.DestMode = bmFullPath;
    task.Dirs = {Folder("/home/u/data")};
    TScriptedPrompts prompts;
    // The answer and the chosen folder have to be queued before the check runs, since it takes
    // them while it is running.
    prompts.PushResult(c.answer);
    test::ScriptedEditorDialogs dialogs;
    dialogs.Destinations.push_back(QString::fromUtf8(c.chosen));
    TCheckEnv env;
    env.DriveOf = FakeDrive;
    EXPECT_EQ(CheckTaskSettings(task, prompts, dialogs, QString(), env), c.ok);
    EXPECT_EQ(prompts.Asked()[0].Type, mdtConfirmError);
    if (c.answer == mrOk) {
      // The chosen folder is stored in the task before the overlap test, so it is there even in
      // the first case, where the check then fails.
      EXPECT_EQ(task.Destination, QString::fromUtf8(c.chosen));
    }
  }
}

TEST(TaskChecks, DestructiveOptionsAreConfirmed) {
  struct Case {
    bool deleteFiles, clear;
    int method;
    // Answers are used in the order of the questions. With both options on, Yes to the first and
    // No to the second refuses the task after two questions.
    std::vector<int> answers;
    bool ok;
    // Clearing the destination asks nothing for method 4, so that case passes with no answer
    // queued.
    size_t asked;
  } cases[] = {
      {true, false, 1, {mrYes}, true, 1},     {true, false, 1, {mrNo}, false, 1},
      {false, true, 1, {mrYes}, true, 1},     {false, true, 4, {}, true, 0},
      {true, true, 0, {mrYes, mrNo}, false, 2}, {false, false, 0, {}, true, 0},
  };
  for (const Case &c : cases) {
    TBackupTask task;
    task.DeleteFile = c.deleteFiles;
    task.ClearDest = c.clear;
    task.DestMode = TBackupMethod(c.method);
    TScriptedPrompts prompts;
    for (int a : c.answers) prompts.PushResult(a);
    EXPECT_EQ(ConfirmDestructiveOptions(task, prompts, QStringLiteral("Do you really want to save this task?")), c.ok);
    // The count has to match before the first prompt is read; a case without questions has no
    // entry to look at.
    ASSERT_EQ(prompts.Asked().size(), c.asked);
    if (c.asked) {
      // The caller's own question closes the text, so the same warning can serve both saving and
      // starting.
      EXPECT_TRUE(prompts.Asked()[0].Text.endsWith(QStringLiteral("Do you really want to save this task?")));
    }
  }
}

TEST(TaskChecks, OverlappingEntries) {
  TBackupTask task;
  // The result is the index of the entry that overlaps, or -1 for none. The second entry takes
  // individual files, so a folder below it does not collide with it.
  task.Dirs = {Folder("/d/x/sub"), Folder("/d/files", sdmFiles), Folder("/d/y/d/x")};
  EXPECT_EQ(FindOverlappingEntry(task, QStringLiteral("/d/x"), true, -1), 0);   // holds an entry
  EXPECT_EQ(FindOverlappingEntry(task, QStringLiteral("/d/x/sub/z"), false, -1), 0);  // inside one
  EXPECT_EQ(FindOverlappingEntry(task, QStringLiteral("/d/files/z"), false, -1), -1);  // files hold nothing
  // The last argument names an entry to leave out. With 0, the path is not compared with its own
  // entry, which would otherwise match; -1 leaves none out.
  EXPECT_EQ(FindOverlappingEntry(task, QStringLiteral("/d/x/sub"), true, 0), -1);
  // "/d/x/su" is the beginning of "/d/x/sub" as text but a different folder, so paths have to be
  // compared by whole components.
  EXPECT_EQ(FindOverlappingEntry(task, QStringLiteral("/d/x/su"), true, -1), -1);
}

}  // namespace
}  // namespace arcavel
