// The names of security copies, as the real program writes, keeps and finds them. One row per
// template of the naming rule (single, numbered with two digits and over the names with one
// digit that earlier versions wrote, dated, file date, in the file's folder, sub-folder,
// separate folder, root, root by date, by drive), each over three backups of a small tree with
// a changed file, then six columns: the copies a backup writes, those a synchronised backup
// keeps, cleanup of only the security copies, cleanup of the files with the copies kept, and a
// restore without and with the copies. Checked: the files on disk with their contents, the exit
// code and the log.
//
// A column that fails only through a fault in an engine fixed elsewhere carries that fault as
// its flag: it is still run, and the row ends skipped with the reason instead of failing.

#include "tests/app/ArcavelChild.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <sys/stat.h>

using namespace arcavel;

namespace {

enum TColumn { kBackup, kSync, kCleanOnlyCopies, kCleanKeepCopies, kRestoreWithout, kRestoreWith, kColumns };
const char *const kColumnNames[kColumns] = {"backup", "synchronised backup", "cleanup only security copies",
                                            "cleanup with copies kept", "restore without copies",
                                            "restore with copies"};

// Where the copies of the one source lie below the destination base B: Rel is the source's
// folder below B ("tmp/x/src"), Drive its first folder, Rest the remainder; Today the run's date.
struct TPlaces {
  QString Rel, Drive, Rest, Today;
  QString In(const QString &tail) const { return Rel + u'/' + tail; }
  QString InRest(const QString &tail) const { return Rest.isEmpty() ? tail : Rest + u'/' + tail; }
};

using TFiles = std::map<QString, QByteArray>;  // relative path -> contents

const QByteArray kV1 = "version one", kV2 = "version two, longer", kV3 = "version three, longer still";

struct TNamingRow {
  const char *Name;
  QStringList Task;  // the backup task's security-copy keys
  QString Suffix;    // the suffix as a restore or cleanup task names it ("bak-#")
  // The security copies of a.txt after the third run.
  std::function<TFiles(const TPlaces &)> Copies;
  // Files left at the destination after the first run by earlier versions of the program.
  std::function<TFiles(const TPlaces &)> Earlier;
};


std::vector<TNamingRow> Rows() {
  return {
      {"single", {"BakSuffix=bak"}, "bak",
       [](const TPlaces &p) { return TFiles{{p.In("a.bak.txt"), kV2}}; }, {}},
      // Two digits whatever the maximum.
      {"numbered", {"BakSuffix=bak-#3"}, "bak-#",
       [](const TPlaces &p) { return TFiles{{p.In("a.bak-01.txt"), kV2}, {p.In("a.bak-02.txt"), kV1}}; }, {}},
      // Copies 1 and 2 with one digit from an earlier version: they take their numbers'
      // places, and the history keeps three.
      {"numbered-one-digit", {"BakSuffix=bak#3"}, "bak#",
       [](const TPlaces &p) {
         return TFiles{{p.In("a.bak01.txt"), kV2}, {p.In("a.bak02.txt"), kV1}, {p.In("a.bak03.txt"), "earlier 1"}};
       },
       [](const TPlaces &p) { return TFiles{{p.In("a.bak1.txt"), "earlier 1"}, {p.In("a.bak2.txt"), "earlier 2"}}; }},
      // A one-digit 9 moves up to 10; with a maximum above nine as well.
      {"numbered-over-nine", {"BakSuffix=bak-#12"}, "bak-#",
       [](const TPlaces &p) {
         return TFiles{{p.In("a.bak-01.txt"), kV2}, {p.In("a.bak-02.txt"), kV1}, {p.In("a.bak-11.txt"), "earlier 9"}};
       },
       [](const TPlaces &p) { return TFiles{{p.In("a.bak-9.txt"), "earlier 9"}}; }},
      // The run's date: the second copy of the day replaces the first.
      {"dated", {"BakSuffix=old-%bdate%"}, "old-%bdate%",
       [](const TPlaces &p) { return TFiles{{p.In("a.old-" + p.Today + ".txt"), kV2}}; }, {}},
      // The old version's own time (UTC): one copy per version.
      {"file-date", {"BakSuffix=%fdate%"}, "%fdate%",
       [](const TPlaces &p) {
         return TFiles{{p.In("a.2020-06-01-10-00.txt"), kV2}, {p.In("a.2019-06-01-10-00.txt"), kV1}};
       },
       {}},
      {"in-file-folder", {"BakSecMode=0", "BakPrefix=~", "BakSuffix=bak"}, "bak",
       [](const TPlaces &p) { return TFiles{{p.In("a.bak.txt"), kV2}}; }, {}},
      {"sub-folder", {"BakSecMode=1", "BakPrefix=~", "BakSuffix=bak-#2"}, "bak-#",
       [](const TPlaces &p) { return TFiles{{p.In("~bak/a.bak-01.txt"), kV2}, {p.In("~bak/a.bak-02.txt"), kV1}}; },
       {}},
      {"separate-folder", {"BakSecMode=2", "BakPrefix=~", "BakSuffix=bak"}, "bak",
       [](const TPlaces &p) { return TFiles{{p.In("~bak/a.bak.txt"), kV2}}; }, {}},
      {"root", {"BakSecMode=3", "BakPrefix=~", "BakSuffix=bak"}, "bak",
       [](const TPlaces &p) { return TFiles{{"~bak/" + p.In("a.bak.txt"), kV2}}; }, {}},
      // Dated folders without a file suffix, kept one week: an older dated folder goes at the
      // end of the run, from where the run writes them.
      {"root-by-date", {"BakSecMode=4", "BakPrefix=~", "BakSuffix=/1/1"}, "",
       [](const TPlaces &p) {
         return TFiles{{p.Drive + "/~bak-" + p.Today + "/" + p.InRest("a.txt"), kV2}};
       },
       [](const TPlaces &p) { return TFiles{{p.Drive + "/~bak-2020-01-01/" + p.InRest("a.txt"), "expired"}}; }},
      {"root-by-drive", {"BakSecMode=5", "BakPrefix=~", "BakSuffix=bak"}, "bak",
       [](const TPlaces &p) { return TFiles{{p.Drive + "/~bak/" + p.InRest("a.bak.txt"), kV2}}; }, {}},
  };
}

void PrintTo(const TNamingRow &row, std::ostream *os) { *os << row.Name; }

class SecCopyNaming : public test::ArcavelChild, public ::testing::WithParamInterface<TNamingRow> {
 protected:
  // Sets a file's contents and its modification time (UTC).
  void Put(const QString &path, const QByteArray &data, const char *utc) {
    test::WriteFile(path, data);
    ASSERT_EQ(test::RunShell("TZ=UTC touch -d '" + std::string(utc) + "' '" + path.toStdString() + "'"), 0);
  }

  static std::string Show(const TFiles &files) {
    std::string s;
    for (const auto &[name, data] : files) s += "  " + name.toStdString() + " = \"" + data.toStdString() + "\"\n";
    return s;
  }

  // Runs the program; the exit code, the log in log.
  int Program(const QStringList &args, QByteArray &log) {
    QByteArray out;
    const int code = Run(args, &out);
    const QString lf = LogFileOf(out);
    log = lf.isEmpty() ? out : test::ReadFile(lf);
    return code;
  }

  QString JobTask(const QString &name, const QByteArray &section, const QStringList &lines) {
    QByteArray text = "[" + section + "]\r\nLogFile=3\r\nLogName=" + (root_ + "/" + name + ".log").toUtf8() + "\r\n";
    for (const QString &l : lines) text += l.toUtf8() + "\r\n";
    const QString path = root_ + "/" + name + (section == "Cleanup" ? ".cuj" : ".rsj");
    test::WriteFile(path, text);
    return path;
  }

  // One column's outcome.
  void Column(TColumn c, bool ok, const std::string &detail) {
    EXPECT_TRUE(ok) << GetParam().Name << " / " << kColumnNames[c] << "\n" << detail;
  }
};

TEST_P(SecCopyNaming, WrittenKeptAndFound) {
  const TNamingRow &row = GetParam();
  const QString src = root_ + "/src", plain = root_ + "/plain", synced = root_ + "/synced";
  Put(src + "/a.txt", kV1, "2019-06-01 10:00");
  Put(src + "/sub/c.dat", "c", "2019-06-01 10:00");
  const QStringList keys = QStringList{"BakFiles=1"} + row.Task;
  const QString plainTask = Task("plain", src, plain, 1, keys);
  const QString syncTask = Task("synced", src, synced, 1, QStringList(keys) << "SyncMode=1");

  TPlaces at;
  at.Rel = CopyPath(plain, src).mid(plain.size() + 1);
  at.Drive = at.Rel.section(u'/', 0, 0);
  at.Rest = at.Rel.section(u'/', 1);
  at.Today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));

  QByteArray plainLog, syncLog, secondLog;
  const auto backupBoth = [&](int run) {
    EXPECT_EQ(Program({plainTask, "-force", "-prompt:quiet"}, plainLog), 0) << "run " << run << "\n" << plainLog.constData();
    EXPECT_EQ(Program({syncTask, "-force", "-prompt:quiet"}, syncLog), 0) << "run " << run << "\n" << syncLog.constData();
  };
  backupBoth(1);
  if (row.Earlier)
    for (const auto &[name, data] : row.Earlier(at)) {
      Put(plain + "/" + name, data, "2019-01-01 10:00");
      Put(synced + "/" + name, data, "2019-01-01 10:00");
    }
  Put(src + "/a.txt", kV2, "2020-06-01 10:00");
  backupBoth(2);
  secondLog = plainLog;
  Put(src + "/a.txt", kV3, "2023-06-01 10:00");
  QFile::remove(src + "/sub/c.dat");
  backupBoth(3);

  const TFiles copies = row.Copies(at);
  TFiles files = copies;
  files[at.In("a.txt")] = kV3;
  files[at.In("sub/c.dat")] = "c";

  // The copies a backup writes, and a run without errors; the expired dated folder went at the
  // end of the run after it appeared.
  const TFiles plainFiles = CopiedFilesBelow(plain);
  const bool pruned = QString::fromUtf8(row.Name) != QStringLiteral("root-by-date") ||
                      (secondLog.contains("Directory was deleted") && secondLog.contains("~bak-2020-01-01"));
  Column(kBackup, plainFiles == files && !plainLog.contains("*** ") && pruned,
         "expected:\n" + Show(files) + "found:\n" + Show(plainFiles) + plainLog.toStdString() +
             (pruned ? "" : "second run:\n" + secondLog.toStdString()));

  // A synchronised backup deletes the file whose source is gone and keeps every copy.
  TFiles syncExpected = files;
  syncExpected.erase(at.In("sub/c.dat"));
  const TFiles syncFiles = CopiedFilesBelow(synced);
  Column(kSync, syncFiles == syncExpected && !syncLog.contains("*** "),
         "expected:\n" + Show(syncExpected) + "found:\n" + Show(syncFiles) + syncLog.toStdString());

  const QStringList secKeys = {"BakSuffix=" + row.Suffix, "BakPrefix=~bak"};
  const auto fresh = [&](const QString &name) {
    const QString d = root_ + "/" + name;
    EXPECT_EQ(test::RunShell("cp -a '" + plain.toStdString() + "' '" + d.toStdString() + "'"), 0);
    return d;
  };
  QByteArray log;

  // A cleanup of the copies ("Subject=2") or of the files with the copies kept ("Subject=0")
  // leaves exactly what it should.
  const auto cleanup = [&](const char *name, const char *subject, TColumn column, const TFiles &expected,
                           const char *logLine) {
    const QString d = fresh(name);
    const int code = Program({JobTask(name, "Cleanup",
                                      QStringList{"Directory=" + d, subject, "Mode=0", "TimeCount=1", "BakFiles=1",
                                                  "BakDirs=1"} + secKeys),
                              "-clean", "-quiet"},
                             log);
    const TFiles left = CopiedFilesBelow(d);
    Column(column, code == 0 && left == expected && log.contains(logLine),
           "exit " + std::to_string(code) + "\nexpected:\n" + Show(expected) + "found:\n" + Show(left) + log.toStdString());
  };
  TFiles filesAlone = files;
  for (const auto &c : copies) filesAlone.erase(c.first);
  cleanup("only", "Subject=2", kCleanOnlyCopies, filesAlone, "Delete security backups");
  cleanup("keep", "Subject=0", kCleanKeepCopies, copies, "Delete files");
  // A user's folder named like a copy folder ("~bakery" beside the copies, "~BAK" that differs
  // from the folder of old versions in case only) carries no mark of the backup: both restores
  // bring it back as the folder it is.
  Put(plain + "/" + at.In("~bakery/u.txt"), "u", "2020-01-01 10:00");
  Put(plain + "/" + at.In("~BAK/v.txt"), "v", "2020-01-01 10:00");
  const std::pair<QString, QByteArray> users = {at.In("~bakery/u.txt"), "u"};
  const std::pair<QString, QByteArray> usersInCase = {at.In("~BAK/v.txt"), "v"};
  // A restore that leaves the copies out brings back the files alone ("BakFiles=1": ignored).
  {
    const QString out = root_ + "/without";
    const int code = Program({JobTask("without", "Restore",
                                      QStringList{"Source=" + plain, "DestDir=" + out, "SecurityCopies=1", "BakFiles=1",
                                                  "BakDirs=1"} + secKeys),
                              "-restore", "-quiet"},
                             log);
    const TFiles expected = {{at.In("a.txt"), kV3}, {at.In("sub/c.dat"), "c"}, users, usersInCase};
    const TFiles back = CopiedFilesBelow(out);
    Column(kRestoreWithout, code == 0 && back == expected,
           "exit " + std::to_string(code) + "\nexpected:\n" + Show(expected) + "found:\n" + Show(back) + log.toStdString());
  }
  // A restore with the copies, of what was there before 2021: the newest copy older than that
  // comes back under the file's own name and in its own folder.
  {
    const QString out = root_ + "/with";
    const int code = Program({JobTask("with", "Restore",
                                      QStringList{"Source=" + plain, "DestDir=" + out, "SecurityCopies=1", "BakFiles=0",
                                                  "BakDirs=0", "Mode=1", "Date=2021-01-01"} + secKeys),
                              "-restore", "-quiet"},
                             log);
    const TFiles expected = {{at.In("a.txt"), kV2}, {at.In("sub/c.dat"), "c"}, users, usersInCase};
    const TFiles back = CopiedFilesBelow(out);
    Column(kRestoreWith, code == 0 && back == expected,
           "exit " + std::to_string(code) + "\nexpected:\n" + Show(expected) + "found:\n" + Show(back) + log.toStdString());
  }
}

INSTANTIATE_TEST_SUITE_P(Templates, SecCopyNaming, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<TNamingRow> &info) {
                           QString n = QString::fromUtf8(info.param.Name);
                           n.replace(u'-', u'_');
                           return n.toStdString();
                         });

}  // namespace
