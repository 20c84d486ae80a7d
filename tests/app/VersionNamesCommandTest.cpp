// Old versions of files whose names are awkward for a name suffix (a leading dot, no extension,
// a trailing dot, names of 250-255 bytes in ASCII, multibyte UTF-8 and bytes that are no
// UTF-8), run by the real program: with versions kept, with the synchronisation after and
// before the backup, and to an FTP server (pyftpdlib on 127.0.0.1). Each run must leave the
// current version under the file's name, every old version that has a name, no temporary, and
// a restore with the copies included finds the old versions again. Also: the stored suffix
// forms a restore reads, the "-dup" file a run writes, and an empty suffix in a task file.

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/RawNames.h"

#include "model/SecCopyNames.h"
#include "model/StoredPassword.h"
#include "platform/FileName.h"

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace arcavel::test {
namespace {

using TRawFiles = std::map<QByteArray, QByteArray>;

const QByteArray kV1 = "version one", kV2 = "version two, longer", kV3 = "version three, longer still";

struct TNameRow {
  const char *Label;
  QByteArray Name;
  QByteArray Copy1, Copy2;  // the names of versions 1 and 2 of "bak-#3"; empty: none can be made
  bool Ftp = true;          // also through the FTP server
};

QByteArray Repeat(const QByteArray &unit, int n) {
  QByteArray s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// The cut name of a long file's n-th version: the stem cut to fit and marked with a digest of
// the whole name, so that long names sharing their first bytes never share versions.
QByteArray Cut(const QByteArray &name, int n) {
  return FileNameToBytes(SecCopyFileName(FileNameFromBytes(name), QStringLiteral(".bak-0%1").arg(n)));
}

std::vector<TNameRow> NameRows() {
  const QByteArray ascii = Repeat("n", 251), utf8 = Repeat("\xc3\xa9", 125), raw = "ok-\xe9" + Repeat("x", 247);
  // A cut stem keeps what fits in 255 bytes beside "~", the suffix and the extension.
  return {
      {"leading_dot", ".bashrc", ".bak-01.bashrc", ".bak-02.bashrc"},
      {"no_extension", "README", "README.bak-01", "README.bak-02"},
      {"trailing_dot", "b.", "b.bak-01.", "b.bak-02."},
      {"ascii_255", ascii + ".txt", Cut(ascii + ".txt", 1), Cut(ascii + ".txt", 2)},
      {"utf8_254", utf8 + ".txt", Cut(utf8 + ".txt", 1), Cut(utf8 + ".txt", 2)},
      {"not_utf8_255", raw + ".txt", Cut(raw + ".txt", 1), Cut(raw + ".txt", 2), false},
      // A dotfile of 255 bytes has no stem to cut: its old versions cannot be kept.
      {"dotfile_255", "." + Repeat("d", 254), {}, {}},
  };
}

enum TWay { kVersions, kSyncAfter, kSyncBefore, kFtp };
const char *const kWayNames[] = {"versions", "sync_after", "sync_before", "ftp"};

struct TCase {
  TNameRow Row;
  TWay Way;
};

std::vector<TCase> Cases() {
  std::vector<TCase> out;
  for (const TNameRow &r : NameRows())
    for (const TWay w : {kVersions, kSyncAfter, kSyncBefore, kFtp})
      if (w != kFtp || r.Ftp) out.push_back({r, w});
  return out;
}

void PrintTo(const TCase &c, std::ostream *os) { *os << c.Row.Label << "/" << kWayNames[c.Way]; }

// Sets the modification time of a file named by its bytes.
void SetTime(const QByteArray &path, const QDateTime &utc) {
  timespec t[2];
  t[0].tv_sec = t[1].tv_sec = utc.toSecsSinceEpoch();
  t[0].tv_nsec = t[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), t, AT_SYMLINK_NOFOLLOW), 0) << Printable(path);
}

std::string Show(const TRawFiles &files) {
  std::string s;
  for (const auto &[name, data] : files) {
    // Long names by their ends and their length.
    const std::string shown = name.size() <= 40 ? Printable(name)
                                                : Printable(name.left(8)) + "...(" + std::to_string(name.size()) +
                                                      " bytes)..." + Printable(name.right(16));
    s += "  " + shown + " = \"" + data.toStdString() + "\"\n";
  }
  return s;
}

// The files of a folder without the backup's own (time stamp, run lock).
TRawFiles UserFiles(const QByteArray &folder) {
  TRawFiles all = FilesBelowRaw(folder), out;
  for (const auto &[name, data] : all)
    if (!name.endsWith("$TimeStamp.arcavelu") && !name.endsWith(".arcavel-run.lock")) out[name] = data;
  return out;
}

bool HasTemporary(const TRawFiles &files) {
  for (const auto &f : files)
    if (f.first.contains(".arcavel-") || f.first.endsWith(".tmp")) return true;
  return false;
}

class VersionNames : public ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    src_ = root_ + "/src";
    QDir().mkpath(src_);
  }

  // Runs a task or job; the exit code, stdout and the log in out.
  int Program(const QStringList &args, QByteArray &out) {
    const int code = Run(args, &out);
    const QString log = LogFileOf(out);
    if (!log.isEmpty()) out += ReadFile(log);
    return code;
  }

  QString FtpSection(uint16_t port, const QString &remoteDir) const {
    return "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QString::number(port) +
           "\r\nUsername=anna\r\nPassword=" + BuiltInStoredPasswordCipher().EncryptPassword("s3cret") +
           "\r\nSubDir=" + remoteDir + "\r\nChangeNames=0\r\nRetry=1\r\nConnTimeout=5000\r\nTimeout=10000\r\n";
  }

  // A restore of backup folder into out with the copies included, of what was there before
  // the given age filter ("Mode=1", "Date=..." or "Mode=3", "TimeCount=...").
  int RestoreWithCopies(const QString &backup, const QString &out, const QString &suffix, const QStringList &age,
                        QByteArray &log) {
    QByteArray text = "[Restore]\r\nLogFile=3\r\nLogName=" + (root_ + "/restore.log").toUtf8() + "\r\nSource=" +
                      backup.toUtf8() + "\r\nDestDir=" + out.toUtf8() +
                      "\r\nSecurityCopies=1\r\nBakFiles=0\r\nBakDirs=0\r\nBakPrefix=~bak\r\nBakSuffix=" +
                      suffix.toUtf8() + "\r\n";
    for (const QString &l : age) text += l.toUtf8() + "\r\n";
    const QString job = root_ + "/restore.rsj";
    WriteFile(job, text);
    QFile::remove(root_ + "/restore.log");
    const int code = Run({job, "-restore", "-quiet"}, &log);
    log += ReadFile(root_ + "/restore.log");
    return code;
  }

  QString src_;
};

class VersionNameForms : public VersionNames, public ::testing::WithParamInterface<TCase> {};

TEST_P(VersionNameForms, CurrentAndOldVersionsStayAndComeBack) {
  const TCase &c = GetParam();
  const QByteArray name = c.Row.Name;
  const QByteArray srcFile = src_.toUtf8() + "/" + name;
  std::unique_ptr<TServerProcess> server;
  QString task, dest;
  QStringList global{"BakFiles=1", "BakSuffix=bak-#3", "LogFile=3"};
  if (c.Way == kSyncAfter || c.Way == kFtp) global << "SyncMode=1";
  if (c.Way == kSyncBefore) global << "SyncMode=1" << "SyncBefore=1";
  if (c.Way == kFtp) {
    const QString serverRoot = root_ + "/server";
    QDir().mkpath(serverRoot);
    server = std::make_unique<TServerProcess>(
        QStringLiteral("/usr/bin/python3"),
        QStringList{NetServerScripts() + QStringLiteral("/pyftpd.py"), QStringLiteral("--root"), serverRoot});
    const uint16_t port = server->ReadPort();
    ASSERT_NE(port, 0);
    global << "FtpBackup=1" << "CopyTimeout=0";
    task = Task("ftp", src_, "/backup", 1, global);
    WriteFile(task, ReadFile(task) + FtpSection(port, "/backup").toUtf8());
    dest = serverRoot + CopyPath("/backup", src_);
  } else {
    task = Task("local", src_, root_ + "/dest", 1, global);
    dest = CopyPath(root_ + "/dest", src_);
  }
  const QByteArray destDir = dest.toUtf8();

  WriteRaw(src_.toUtf8() + "/notes.txt", "notes");
  SetTime(src_.toUtf8() + "/notes.txt", QDateTime::fromString(QStringLiteral("2019-01-01T10:00:00Z"), Qt::ISODate));
  const QByteArray versions[] = {kV1, kV2, kV3};
  const char *const times[] = {"2019-06-01T10:00:00Z", "2020-06-01T10:00:00Z", "2023-06-01T10:00:00Z"};
  QByteArray out;
  for (int run = 0; run < 3; ++run) {
    WriteRaw(srcFile, versions[run]);
    SetTime(srcFile, QDateTime::fromString(QString::fromLatin1(times[run]), Qt::ISODate));
    const int code = Program({task, "-force", "-prompt:quiet"}, out);
    ASSERT_EQ(code, 0) << "run " << run + 1 << "\n" << out.constData();
    ASSERT_FALSE(out.contains("File was deleted")) << "run " << run + 1 << "\n" << out.constData();
  }

  TRawFiles expected{{name, kV3}, {"notes.txt", "notes"}};
  if (!c.Row.Copy1.isEmpty()) {
    expected[c.Row.Copy1] = kV2;
    expected[c.Row.Copy2] = kV1;
  } else {
    EXPECT_TRUE(out.contains("the old version was not kept")) << out.constData();
  }
  const TRawFiles found = UserFiles(destDir);
  EXPECT_TRUE(found == expected) << "expected:\n" << Show(expected) << "found:\n" << Show(found) << out.constData();
  EXPECT_FALSE(HasTemporary(found)) << Show(found);
  if (c.Way == kFtp) return;  // the restore reads the same names from a local folder

  // The newest old version from before 2021 comes back under the file's own name.
  const QString back = root_ + "/back";
  const int code = RestoreWithCopies(root_ + "/dest", back, "bak-#3", {"Mode=1", "Date=2021-01-01"}, out);
  const QByteArray backDir = CopyPath(back, src_).toUtf8();
  TRawFiles restored{{"notes.txt", "notes"}};
  if (!c.Row.Copy1.isEmpty()) restored[name] = kV2;
  const TRawFiles got = UserFiles(backDir);
  EXPECT_EQ(code, 0) << out.constData();
  EXPECT_TRUE(got == restored) << "expected:\n" << Show(restored) << "found:\n" << Show(got) << out.constData();
}

INSTANTIATE_TEST_SUITE_P(Forms, VersionNameForms, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase> &info) {
                           return std::string(info.param.Row.Label) + "_" + kWayNames[info.param.Way];
                         });

// Restore with the copies included takes, of a file and its old versions, the newest one that
// passes the age filter, whatever form the suffix is stored in (with an age limit of one week
// the backup itself has removed the versions past it).
struct TSuffixRow {
  const char *Label;
  QString Stored;     // BakSuffix of the backup and of the restore
  int Days;           // the restore's "older than" days
  QByteArray Expect;  // what comes back as a.txt
};

class RestoreSuffixForms : public VersionNames, public ::testing::WithParamInterface<TSuffixRow> {};

TEST_P(RestoreSuffixForms, NewestCopyThatPassesTheAgeFilter) {
  const TSuffixRow &r = GetParam();
  const QString task = Task("t", src_, root_ + "/dest", 1, {"BakFiles=1", "BakSuffix=" + r.Stored});
  const QByteArray file = src_.toUtf8() + "/a.txt";
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QByteArray v[] = {"v1", "v2", "v3", "v4"};
  const int ages[] = {40, 20, 10, 0};
  QByteArray out;
  for (int i = 0; i < 4; ++i) {
    WriteRaw(file, v[i]);
    SetTime(file, now.addDays(-ages[i]).addSecs(-60));
    ASSERT_EQ(Program({task, "-force", "-prompt:quiet"}, out), 0) << out.constData();
  }
  const QString back = root_ + "/back";
  const int code =
      RestoreWithCopies(root_ + "/dest", back, r.Stored, {"Mode=3", "TimeCount=" + QString::number(r.Days)}, out);
  const TRawFiles got = UserFiles(CopyPath(back, src_).toUtf8());
  const TRawFiles expected{{"a.txt", r.Expect}};
  EXPECT_EQ(code, 0) << out.constData();
  EXPECT_TRUE(got == expected) << "expected:\n" << Show(expected) << "found:\n" << Show(got) << "backup:\n"
                           << Show(UserFiles(CopyPath(root_ + "/dest", src_).toUtf8())) << out.constData();
}

INSTANTIATE_TEST_SUITE_P(Stored, RestoreSuffixForms,
                         ::testing::Values(TSuffixRow{"single", "bak", 5, "v3"},
                                           TSuffixRow{"hash_alone", "bak#", 5, "v3"},
                                           TSuffixRow{"count", "bak#3", 15, "v2"},
                                           TSuffixRow{"count_age_min", "bak#3/1/0", 5, "v3"},
                                           TSuffixRow{"count_age_min_two", "bak-#3/4/2", 15, "v2"},
                                           TSuffixRow{"dated", "%fdate%", 15, "v2"}),
                         [](const ::testing::TestParamInfo<TSuffixRow> &info) { return std::string(info.param.Label); });

// The "-dup" file a run writes where a folder holds the file's name is kept by the same run's
// synchronisation. Off until the copy is placed at all there: its folder is taken for a
// replaced one ("Could not rename temporary file") before any "-dup" name is tried.
TEST_F(VersionNames, ReplacementFileOfTheRunStays) {
  WriteRaw(src_.toUtf8() + "/a.txt", "new");
  // Without the folder structure: the copy lies in the destination folder itself.
  // The replacement's line is written at the detailed log level.
  const QString task = Task("t", src_, root_ + "/dest", 1, {"SyncMode=1"});
  WriteFile(task, ReadFile(task).replace("DestMode=1", "DestMode=2").replace("LogFile=2", "LogFile=3"));
  const QByteArray destDir = (root_ + "/dest").toUtf8();
  QDir().mkpath(QString::fromUtf8(destDir) + "/a.txt");
  WriteRaw(destDir + "/a.txt/inner", "user");
  QByteArray out;
  const int code = Program({task, "-force", "-prompt:quiet"}, out);
  EXPECT_NE(code, 0) << out.constData();  // the replacement is reported as an error
  EXPECT_TRUE(out.contains("Copying to replacement file")) << out.constData();
  EXPECT_FALSE(out.contains("File was deleted: \"a-dup.txt\"")) << out.constData();
  EXPECT_EQ(ReadRaw(destDir + "/a-dup.txt"), "new") << out.constData();
  EXPECT_FALSE(HasTemporary(UserFiles(destDir))) << Show(UserFiles(destDir));
}

// A user's file that already holds the replacement's name is never taken over: the copy fails,
// named, and both the user's file and the folder stay (no synchronisation: it would remove
// both as entries the source does not hold).
TEST_F(VersionNames, ReplacementNameOfAUsersFileIsNotTaken) {
  WriteRaw(src_.toUtf8() + "/a.txt", "new");
  const QString task = Task("t", src_, root_ + "/dest", 1, {});
  WriteFile(task, ReadFile(task).replace("DestMode=1", "DestMode=2").replace("LogFile=2", "LogFile=3"));
  const QByteArray destDir = (root_ + "/dest").toUtf8();
  QDir().mkpath(QString::fromUtf8(destDir) + "/a.txt");
  WriteRaw(destDir + "/a.txt/inner", "user");
  WriteRaw(destDir + "/a-dup.txt", "the user's own");
  QByteArray out;
  const int code = Program({task, "-force", "-prompt:quiet"}, out);
  EXPECT_NE(code, 0) << out.constData();
  EXPECT_TRUE(out.contains("Could not rename temporary file")) << out.constData();
  EXPECT_EQ(ReadRaw(destDir + "/a-dup.txt"), "the user's own") << out.constData();
  EXPECT_EQ(ReadRaw(destDir + "/a.txt/inner"), "user") << out.constData();
  EXPECT_FALSE(HasTemporary(UserFiles(destDir))) << Show(UserFiles(destDir));
}

// A task file with an empty suffix keeps its old versions under the preferences' suffix, and
// its synchronisation finds them again.
TEST_F(VersionNames, EmptySuffixInTheTaskFile) {
  const QString task = Task("t", src_, root_ + "/dest", 1, {"BakFiles=1", "BakSuffix=", "SyncMode=1", "LogFile=3"});
  const QByteArray file = src_.toUtf8() + "/a.txt", destDir = CopyPath(root_ + "/dest", src_).toUtf8();
  QByteArray out;
  const char *const times[] = {"2019-06-01T10:00:00Z", "2020-06-01T10:00:00Z", "2023-06-01T10:00:00Z"};
  for (int i = 0; i < 3; ++i) {
    WriteRaw(file, "v" + QByteArray::number(i + 1));
    SetTime(file, QDateTime::fromString(QString::fromLatin1(times[i]), Qt::ISODate));
    ASSERT_EQ(Program({task, "-force", "-prompt:quiet"}, out), 0) << out.constData();
    EXPECT_FALSE(out.contains("File was deleted")) << out.constData();
  }
  const TRawFiles expected{{"a.txt", "v3"}, {"a.bak.txt", "v2"}};
  EXPECT_TRUE(UserFiles(destDir) == expected) << Show(UserFiles(destDir)) << out.constData();
}

}  // namespace
}  // namespace arcavel::test
