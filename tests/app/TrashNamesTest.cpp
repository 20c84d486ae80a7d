// Names of 250 to 255 bytes, UTF-8 and not, go to the trash from "Delete source files after
// backup" and from a cleanup into the trash, run by the real program: each file goes, under a
// name of its own that fits the file system beside its ".trashinfo" record, and the record's
// Path, once decoded, is the file's path byte for byte.

#include "tests/app/ArcavelChild.h"
#include "tests/support/RawNames.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <map>
#include <set>
#include <vector>

using namespace arcavel;

namespace {

// The names of the table: 250 to 255 bytes of a byte no UTF-8 begins with, and of characters
// of two bytes; a lead byte before 254 continuation bytes; characters of three and four bytes;
// UTF-8 that turns into Latin-1; a character cut short where the name must be cut; and two
// names that differ only past the cut.
std::vector<QByteArray> TrashTableNames() {
  std::vector<QByteArray> names;
  for (int length = 250; length <= 255; ++length) {
    names.push_back(QByteArray(length, '\x80'));
    QByteArray utf8 = QByteArray("\xc3\xa9").repeated(length / 2);
    if (length % 2) utf8 += 'x';
    names.push_back(utf8);
  }
  names.push_back("\xc3" + QByteArray(254, '\xa9'));
  names.push_back(QByteArray(252, '\xff'));
  names.push_back(QByteArray("\xe2\x82\xac").repeated(85));
  names.push_back(QByteArray("\xf0\x9f\x98\x80").repeated(63) + "abc");
  names.push_back(QByteArray("\xc3\xa9").repeated(100) + QByteArray(55, '\xe9'));
  names.push_back(QByteArray("\xc3\xa9").repeated(122) + "\xe2\x82" + QByteArray(9, 'z'));
  names.push_back(QByteArray(254, 'c') + '1');
  names.push_back(QByteArray(254, 'c') + '2');
  return names;
}

// A short printable form of a name: a run of one byte is written once with its count.
std::string Short(const QByteArray &name) {
  std::string out;
  for (qsizetype i = 0; i < name.size();) {
    qsizetype j = i;
    while (j < name.size() && name[j] == name[i]) ++j;
    out += test::Printable(name.mid(i, 1));
    if (j - i > 2) out += "{" + std::to_string(j - i) + "}";
    else if (j - i == 2) out += test::Printable(name.mid(i, 1));
    i = j;
  }
  return out;
}

struct TTrashed {
  std::set<QByteArray> Paths;     // the decoded Path of every record
  std::set<QByteArray> Contents;  // what the trashed files hold
  int Files = 0, Records = 0;
};

// The home trash, checked on the way: every record has its file, and its name fits.
TTrashed ReadTrash(const QByteArray &trash) {
  TTrashed t;
  const std::map<QByteArray, QByteArray> files = test::FilesBelowRaw(trash + "/files");
  const std::map<QByteArray, QByteArray> infos = test::FilesBelowRaw(trash + "/info");
  DIR *d = ::opendir((trash + "/files").constData());
  for (const dirent *e; d && (e = ::readdir(d));) t.Files += std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") ? 1 : 0;
  if (d) ::closedir(d);
  t.Records = int(infos.size());
  for (const auto &[info, record] : infos) {
    EXPECT_LE(info.size(), 255) << Short(info);
    EXPECT_TRUE(info.endsWith(".trashinfo")) << Short(info);
    EXPECT_TRUE(record.startsWith("[Trash Info]\nPath=")) << Short(record);
    const qsizetype at = record.indexOf("\nPath=") + 6;
    const QByteArray encoded = record.mid(at, record.indexOf('\n', at) - at);
    // Percent-encoded: nothing but ASCII, and no byte that needs encoding left bare.
    for (const char c : encoded) EXPECT_TRUE(uint8_t(c) > 0x20 && uint8_t(c) < 0x7f) << Short(encoded);
    t.Paths.insert(QByteArray::fromPercentEncoding(encoded));
    const QByteArray placed = info.chopped(qsizetype(sizeof(".trashinfo") - 1));
    // A file, or a folder that went whole (its one file "f.txt").
    const auto file = files.count(placed) ? files.find(placed) : files.find(placed + "/f.txt");
    if (file == files.end()) {
      ADD_FAILURE() << "no file for the record " << Short(info);
      continue;
    }
    t.Contents.insert(file->second);
  }
  return t;
}

std::string PrintableSet(const std::set<QByteArray> &set) {
  std::string out;
  for (const QByteArray &s : set) out += Short(s.mid(s.lastIndexOf('/') + 1)) + "\n";
  return out;
}

// The program with a trash and a staging folder of the test's own.
class TrashNames : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    savedData_ = qgetenv("XDG_DATA_HOME");
    hadData_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (root_ + "/data").toUtf8());
  }
  void TearDown() override {
    if (hadData_)
      qputenv("XDG_DATA_HOME", savedData_);
    else
      qunsetenv("XDG_DATA_HOME");
  }

  // Writes the table's files (or folders, each with its file "f.txt") into folder; the paths
  // written.
  static std::set<QByteArray> WriteTable(const QString &folder, bool folders = false) {
    std::set<QByteArray> paths;
    const QByteArray f = QFile::encodeName(folder);
    for (const QByteArray &n : TrashTableNames()) {
      test::WriteRaw(f + '/' + n + (folders ? "/f.txt" : ""), "data of " + n);
      paths.insert(f + '/' + n);
    }
    return paths;
  }

  void ExpectAllTrashed(const std::set<QByteArray> &paths, const QByteArray &log) {
    for (const QByteArray &p : paths) EXPECT_EQ(test::ReadRaw(p), "<missing>") << Short(p);
    const TTrashed t = ReadTrash(qgetenv("XDG_DATA_HOME") + "/Trash");
    EXPECT_EQ(t.Files, int(paths.size()));
    EXPECT_EQ(t.Records, int(paths.size()));
    EXPECT_EQ(PrintableSet(t.Paths), PrintableSet(paths));
    EXPECT_TRUE(t.Paths == paths) << "each record names its file's whole path";
    std::set<QByteArray> contents;
    for (const QByteArray &p : paths) contents.insert("data of " + p.mid(p.lastIndexOf('/') + 1));
    EXPECT_EQ(t.Contents, contents);
    EXPECT_EQ(log.count(" was moved to Trash: "), qsizetype(paths.size())) << log.constData();
    EXPECT_FALSE(log.contains("cannot find the file")) << log.constData();
  }

  QByteArray savedData_;
  bool hadData_ = false;
};

}  // namespace

// "Delete source files after backup": every copied source goes to the trash, the copies stand.
TEST_F(TrashNames, SourcesOfEveryLengthAndEncodingGoWithExactRecords) {
  const QString src = root_ + "/src", dest = root_ + "/dest";
  const std::set<QByteArray> paths = WriteTable(src);
  const QString task = Task("delete", src, dest, 1, {"DeleteFile=1"});
  test::WriteFile(task, test::ReadFile(task).replace("LogFile=2", "LogFile=3"));
  QByteArray out;
  ASSERT_EQ(Run({task, "-force", "-prompt:quiet"}, &out), 0) << out.constData();
  const QByteArray log = test::ReadFile(LogFileOf(out));
  const QByteArray copies = QFile::encodeName(CopyPath(dest, src));
  for (const QByteArray &p : paths) {
    const QByteArray name = p.mid(p.lastIndexOf('/') + 1);
    EXPECT_EQ(test::ReadRaw(copies + '/' + name), "data of " + name) << Short(name);
  }
  ExpectAllTrashed(paths, log);
}

// A cleanup into the trash takes the same names, as files and as whole root folders.
TEST_F(TrashNames, CleanupMovesEveryNameToTheTrash) {
  for (const bool folders : {false, true}) {
    SCOPED_TRACE(folders ? "root folders" : "files");
    // A trash of the case's own (the names in it are no UTF-8: QDir could not remove them).
    qputenv("XDG_DATA_HOME", (root_ + (folders ? "/data-folders" : "/data")).toUtf8());
    const QString backup = root_ + (folders ? "/backup-folders" : "/backup-files");
    const std::set<QByteArray> paths = WriteTable(backup, folders);
    const QString cuj = root_ + "/clean.cuj";
    test::WriteFile(cuj, "[Cleanup]\r\nLogFile=3\r\nLogName=" + (root_ + "/clean.log").toUtf8() + "\r\nDirectory=" +
                             backup.toUtf8() + "\r\nMode=0\r\nTimeCount=1\r\nUseRecycler=1\r\nEmptyDirs=1\r\nSubject=" +
                             (folders ? "1" : "0") + "\r\n");
    QFile::remove(root_ + "/clean.log");
    QByteArray out;
    EXPECT_EQ(Run({cuj, "-clean", "-quiet"}, &out), 0) << out.constData();
    ExpectAllTrashed(paths, test::ReadFile(root_ + "/clean.log"));
  }
}
