// Placeholders of a destination and of source folders as a backup run expands them: the copies
// lie in the folders the values name.

#include "tests/app/PlaceholderChild.h"

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

class PlaceholderDestination : public PlaceholderChild {};

}  // namespace

// Each placeholder of a destination gives its value: the copy lies in the expanded folder.
TEST_F(PlaceholderDestination, EachPlaceholderGivesItsValue) {
  const QString src = root_ + "/src";
  WriteFile(src + "/a.txt", "a");
  struct Case {
    const char *label;
    QString dest;  // with {name} for %name%
  };
  const Case cases[] = {
      {"date group", root_ + "/d1/{date}_{yaw}_{dow}_{ldow}_{dnw}_{day}_{week}_{dom}_{wom}_{month}_{lmonth}_{year}"},
      {"names, mode and cycles on the first run",
       root_ + "/d2/{user}/{computer}/{username}/{computername}/{evar(ARCAVEL_PH_SHELF)}/v{volume}v/{mode}/"
               "{v#3}-{d#7}-{w#2}-{m#12}-{y#4}"},
      {"documents folder and time", "{perspath}/d3/{hour}-{minute}/{time}"},
  };
  std::map<QString, QString> fixed = fixed_;
  fixed["perspath"] = home_ + "/Dokumente";
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const QString task =
        PhTask(QStringLiteral("dest%1").arg(n++), {"Destination=" + PhWritten(c.dest), "DestMode=1"}, {src});
    QByteArray out;
    ASSERT_EQ(RunTimed(task, &out), 0) << out.constData();
    const QString found = FoundAtRunTime(
        [&](const QDateTime &t) { return CopyPath(PhExpected(c.dest, t, fixed), src) + "/a.txt"; });
    EXPECT_FALSE(found.isEmpty()) << "expected below " << PhExpected(c.dest, before_, fixed).toStdString() << "\n"
                                  << out.constData();
  }
}

// "/srv/backup/%user%" keeps each user's backup apart: the folder bears the user's name, never
// an empty level that merges it into the parent.
TEST_F(PlaceholderDestination, UserAndComputerNameTheirFolders) {
  const QString src = root_ + "/src";
  WriteFile(src + "/a.txt", "a");
  const QString task = PhTask("userdest", {"Destination=" + root_ + "/backup/%user%@%COMPUTER%", "DestMode=1"}, {src});
  QByteArray out;
  ASSERT_EQ(RunPh({task, "-force"}, &out), 0) << out.constData();
  const QString folder = root_ + "/backup/" + PhUserName() + "@" + PhHostName();
  EXPECT_TRUE(QFile::exists(CopyPath(folder, src) + "/a.txt")) << out.constData();
  EXPECT_FALSE(QFile::exists(CopyPath(root_ + "/backup", src))) << "the copy went into the parent folder";
}

// Source folders named by the user's XDG folders and by %user% are found and backed up.
TEST_F(PlaceholderDestination, SourceFoldersNameTheUsersFolders) {
  struct Case {
    QString source;  // as written in the task
    QString path;    // the folder it names
  };
  const Case cases[] = {
      {"%perspath%/s", home_ + "/Dokumente/s"},
      {"%desktop%/s", home_ + "/Schreibtisch/s"},
      {"%public%/s", home_ + "/Geteilt/s"},
      {"%profile%/s1", home_ + "/s1"},
      {"%userprofile%/s2", home_ + "/s2"},
      {"%appdata%/s", root_ + "/config/s"},
      {"%apppath%/s3", root_ + "/config/s3"},
      {"%localappdata%/s", root_ + "/data/s"},
      {root_ + "/u-%user%", root_ + "/u-" + PhUserName()},
  };
  QStringList sources;
  for (const Case &c : cases) {
    WriteFile(c.path + "/f.txt", c.path.toUtf8());
    sources << c.source;
  }
  const QString dest = root_ + "/dest";
  const QString task = PhTask("sources", {"Destination=" + dest, "DestMode=1"}, sources);
  QByteArray out;
  ASSERT_EQ(RunPh({task, "-force"}, &out), 0) << out.constData();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source.toStdString());
    EXPECT_EQ(ReadFile(CopyPath(dest, c.path) + "/f.txt"), c.path.toUtf8()) << out.constData();
  }
}

// Favourites are no folder on Linux: a source named by them is reported by its written name
// and ends the run as a missing source, never as the parent folder.
TEST_F(PlaceholderDestination, FavouritesSourceIsReportedByItsName) {
  WriteFile(home_ + "/f.txt", "home");
  const QString task = PhTask("fav", {"Destination=" + root_ + "/dest", "DestMode=1"}, {"%favorites%"});
  QByteArray out;
  EXPECT_EQ(RunPh({task, "-force"}, &out), 3) << out.constData();
  const QByteArray log = ReadFile(LogFileOf(out));
  EXPECT_TRUE(log.contains("%favorites%")) << log.constData();
  EXPECT_FALSE(QFile::exists(CopyPath(root_ + "/dest", home_) + "/f.txt"));
}
