// Monitoring tasks: which task files can be watched, what is read from them, and which changed
// files become pending.

#include "tests/support/TestSupport.h"
#include "tests/watchdog/WatchTestSupport.h"
#include "watchdog/MonTask.h"

#include <QDir>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Task files written into a temporary folder go through CheckTaskFile, which judges them, and
// ReadMonTask, which fills a TMonTask with settings and filters. PassesChangeRule then applies
// such a task's MonFilter to names relative to the watched folder. The match lists are tested on
// their own at the end. In destinations %hour% is accepted in any case, while a %date% anywhere
// makes the path unusable.
TEST(MonTask, DestinationPlaceholders) {
  struct Case {
    const char *dest;
    bool usable;
  } cases[] = {
      {"/backup/%hour%", true},   {"/backup/%HOUR%/x/%Hour%", true}, {"/backup/%date%", false},
      {"/b/%hour%/%date%", false}, {"/backup/50%", true},            {"/plain", true},
  };
  for (const Case &c : cases) EXPECT_EQ(DestinationPlaceholdersUsable(c.dest), c.usable) << c.dest;
}

TEST(MonTask, CheckTaskFileResults) {
  test::TempDir dir;
  const QString src = dir.file("src");
  QDir().mkpath(src);
  // Every variant starts from the same task, with one source that exists and one that does not;
  // edit may be empty and otherwise changes only the setting under test.
  const auto write = [&](const QString &name, std::function<void(TBackupTask &)> edit) {
    const QString f = dir.file(name);
    EXPECT_TRUE(test::WriteWatchTask(f, {{src, dir.file("gone")}, dir.file("dest"), 1, false, false, {}, edit}));
    return f;
  };
  QStringList dirs;
  EXPECT_EQ(CheckTaskFile(write("ok.buj", {}), &dirs), 0);
  EXPECT_EQ(dirs, QStringList{src});  // the missing source is left out
  // Result 1 means the file was read but asks for something that cannot be watched; 2, further
  // down, is a file that is not there.
  EXPECT_EQ(CheckTaskFile(write("ftp.buj", [](TBackupTask &t) { t.BuFtp = true; }), nullptr), 1);
  EXPECT_EQ(CheckTaskFile(write("enc.buj", [](TBackupTask &t) { t.Encrypt = 1; }), nullptr), 1);
  EXPECT_EQ(CheckTaskFile(write("mode2.buj", [](TBackupTask &t) { t.DestMode = bmOneFolder; }), nullptr), 1);
  EXPECT_EQ(CheckTaskFile(write("date.buj", [](TBackupTask &t) { t.Destination += "/%date%"; }), nullptr), 1);
  const QString none = write("nodirs.buj", [](TBackupTask &t) { t.Dirs.clear(); });
  // The same file without sources gives 0 or 1: missing folders count only when the caller asks
  // for the list.
  EXPECT_EQ(CheckTaskFile(none, nullptr), 0);
  EXPECT_EQ(CheckTaskFile(none, &dirs), 1);
  EXPECT_EQ(CheckTaskFile(dir.file("missing.buj"), nullptr), 2);
}

TEST(MonTask, ReadsSettingsFiltersAndReportsProblems) {
  test::TempDir dir;
  const QString src = dir.file("src");
  QDir().mkpath(src + "/Doc/x");
  const QString file = dir.file("t.buj");
  ASSERT_TRUE(test::WriteWatchTask(file, {{src}, dir.file("dest"), 0, true, true, {"jpg", "png"}, [&](TBackupTask &t) {
    TExtensionList &d = t.Dirs[0];
    d.InclMode = buInclude;
    d.Include.Add("TXT");
    d.IncludeDirs = true;
    d.SubDirList.Add(src + "/Doc/");
    d.DirMask = QStringList{"#^tmp", "cache"};
    d.FFilter.SetMode(fmExclude);
    d.FFilter.SetFilter("*.bak");
  }}));
  TMonTask task(file, src);
  QStringList log;
  ASSERT_EQ(ReadMonTask(task, [&](const QString &s) { log << s; }), 0);
  EXPECT_TRUE(log.isEmpty());
  EXPECT_EQ(task.DestDir, dir.file("dest") + "/");
  EXPECT_EQ(task.DrvId, "Drv?");
  EXPECT_EQ(task.Compress, 2);
  EXPECT_EQ(task.NoCompCommaText, "jpg,png");
  EXPECT_TRUE(task.MonFilter.IncludeExts);
  EXPECT_TRUE(task.MonFilter.ExtList.Contains("txt"));
  // The task holds the folder with its full path, the filter holds it relative to the watched
  // folder, which is the form PassesChangeRule compares with.
  EXPECT_EQ(task.MonFilter.SubDirList.Items(), QStringList{"Doc/"});
  // Both masks end up in one filter joined by |, and the leading # of the first is gone from the
  // text while the whole filter is regular.
  EXPECT_TRUE(task.MonFilter.SubDirFilter.Regular());
  EXPECT_EQ(task.MonFilter.SubDirFilter.Filter(), "^tmp|cache");

  // The file is valid but does not name this folder as a source. The log was empty until here, so
  // its single line belongs to this failure.
  TMonTask other(file, dir.file("elsewhere"));
  EXPECT_EQ(ReadMonTask(other, [&](const QString &s) { log << s; }), 2);
  EXPECT_EQ(other.MonStatus, mtInvalid);
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].startsWith("Directory \"" + dir.file("elsewhere") + "\" not specified in")) << log[0].toStdString();
}

TEST(MonTask, ChangeRule) {
  // One task serves all the cases, so each block takes its filter back before the next; a leftover
  // would mix two filters in one answer.
  TMonTask t("/t.buj", "/src");
  // Without filters every file is pending.
  EXPECT_TRUE(PassesChangeRule(t, "a.txt"));
  EXPECT_TRUE(PassesChangeRule(t, "x/y/noext"));
  // Only listed types, none listed: nothing.
  t.MonFilter.IncludeExts = true;
  EXPECT_FALSE(PassesChangeRule(t, "a.txt"));
  t.MonFilter.ExtList.Add("TXT");
  EXPECT_TRUE(PassesChangeRule(t, "a.txt"));
  // The same list now excludes: a.txt passed a moment ago and is held back here.
  t.MonFilter.IncludeExts = false;
  EXPECT_FALSE(PassesChangeRule(t, "a.txt"));
  t.MonFilter.ExtList.Clear();

  // A sub-folder entry covers its folder and below, never a folder that merely starts with it.
  t.MonFilter.SubDirList.Add("Doc/");
  t.MonFilter.IncludeSubDirs = true;
  struct Case {
    const char *name;
    bool pending;
  } cases[] = {{"Doc/a.txt", true}, {"Doc/x/y/a.txt", true}, {"Documents/a.txt", false}, {"a.txt", false}};
  for (const Case &c : cases) EXPECT_EQ(PassesChangeRule(t, c.name), c.pending) << c.name;
  t.MonFilter.IncludeSubDirs = false;
  // Turning the flag round turns every answer round, so Documents/a.txt becomes pending and
  // Doc/a.txt does not.
  for (const Case &c : cases) EXPECT_EQ(PassesChangeRule(t, c.name), !c.pending) << c.name;
  t.MonFilter.SubDirList.Clear();

  // The folder filter looks at every folder name of the path.
  t.MonFilter.SubDirFilter.SetMode(fmInclude);
  t.MonFilter.SubDirFilter.SetFilter("cache");
  // For this filter a match under fmInclude keeps the file out, unlike what the mode's name
  // suggests.
  EXPECT_FALSE(PassesChangeRule(t, "a/cache/b.txt"));
  EXPECT_TRUE(PassesChangeRule(t, "a/b.txt"));
  t.MonFilter.SubDirFilter.SetMode(fmOff);

  t.MonFilter.FileFilter.SetMode(fmExclude);
  t.MonFilter.FileFilter.SetFilter("*.bak");
  EXPECT_FALSE(PassesChangeRule(t, "x/a.bak"));
  EXPECT_TRUE(PassesChangeRule(t, "x/a.txt"));
}

TEST(MonTask, MatchListsKeepOrderAndCase) {
  // The flag tells whether case is ignored: false keeps "b" and "B" apart, true makes "JPG" a
  // duplicate of "jpg". Add returns false for a duplicate.
  TMatchList names(false);
  EXPECT_TRUE(names.Add("b"));
  EXPECT_TRUE(names.Add("B"));
  EXPECT_FALSE(names.Add("b"));
  names.Add("dir/x");
  names.Add("dir/y");
  names.Add("dirx/z");
  EXPECT_EQ(names.RemovePrefix("dir/"), 2);
  // Items come back sorted and not as added, so "B" stands before "b".
  EXPECT_EQ(names.Items(), (QStringList{"B", "b", "dirx/z"}));
  // Removing a folder's names keeps the rest whether few or most of the list go (most going
  // takes another way: the rest moves to a new tree).
  const struct {
    QStringList items;
    // The slash belongs to the prefix. "big0" sorts directly after the "big/" names, as 0 follows
    // / in ASCII, so it shows a removal that runs one entry too far.
    QString prefix;
    QStringList rest;
  } cases[] = {{{"a", "big/1", "big/2", "big/sub/3", "big0", "z"}, "big/", {"a", "big0", "z"}},
               {{"a", "b", "big/1", "bia", "bz", "c"}, "big/", {"a", "b", "bia", "bz", "c"}},
               {{"big/1", "big/2", "big/3", "big0"}, "big/", {"big0"}},
               {{"a", "big/1", "big/2"}, "big/", {"a"}},
               {{"big/1", "big/2"}, "big/", {}},
               {{"a", "b"}, "big/", {"a", "b"}}};
  for (const auto &c : cases) {
    TMatchList list(false);
    list.Assign(c.items);
    // Starts at a value no removal can give, so a count left unset fails even where 0 is expected.
    int gone = -1;
    list.Detach(c.prefix, gone);
    EXPECT_EQ(gone, c.items.size() - c.rest.size()) << c.items.join(' ').toStdString();
    EXPECT_EQ(list.Items(), c.rest) << c.items.join(' ').toStdString();
    // No list holds "big/1" by now, so adding it must succeed and raise the count by one, which
    // shows that the list still works after either way of removing.
    EXPECT_TRUE(list.Add("big/1")) << c.items.join(' ').toStdString();
    EXPECT_EQ(list.Count(), c.rest.size() + 1);
  }
  TMatchList exts(true);
  exts.Add("jpg");
  EXPECT_FALSE(exts.Add("JPG"));
  EXPECT_TRUE(exts.Contains("Jpg"));
}

}  // namespace
}  // namespace arcavel
