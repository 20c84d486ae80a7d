// The frame of a backup run with the real program: where it writes (a destination that is a
// source is refused before anything is written, relative paths are taken from the current
// folder, a tree deeper than one path call holds is copied whole), what it leaves at the end
// (the time-stamp file after each kind of error) and what it says (a program after the backup
// that is missing, a task argument that is a folder).

#include "base/SystemFunctions.h"
#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace arcavel;

namespace {

const char *const kRunFrameStamp = "$TimeStamp.arcavelu";

class RunFrame : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    x_ = root_ + "/x";
    test::WriteFile(x_ + "/src/a.txt", "alpha");
    test::WriteFile(x_ + "/src/sub/b.txt", "beta");
  }
  // A task file with the folder structure destMode, more [Global] lines, and one [DirNNN]
  // section per source.
  QString TaskOf(const QString &name, const QStringList &sources, const QString &dest, int destMode,
                 const QStringList &global = {}) {
    const QString path = Task(name, sources.value(0), dest, int(sources.size()), global);
    QByteArray text = test::ReadFile(path);
    text.replace("DestMode=1", "DestMode=" + QByteArray::number(destMode));
    for (qsizetype i = 1; i < sources.size(); ++i)
      text += QStringLiteral("[Dir%1]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%2\r\n")
                  .arg(i, 3, 10, QChar(u'0'))
                  .arg(sources[i])
                  .toUtf8();
    test::WriteFile(path, text);
    return path;
  }
  // The program run from the folder cwd.
  int RunIn(const QString &cwd, const QStringList &args, QByteArray *out) {
    return Run(args, out, {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", cwd});
  }
  // Every entry below dir with its content (folders as "/"), for "nothing changed".
  static QStringList TreeOf(const QString &dir) {
    QStringList all;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString p = it.next();
      all << p.mid(dir.size()) + (it.fileInfo().isDir() ? QStringLiteral("/") : "=" + QString::fromUtf8(test::ReadFile(p)));
    }
    all.sort();
    return all;
  }
  QStringList StampsBelow(const QString &dir) {
    QStringList found;
    QDirIterator it(dir, {QString::fromLatin1(kRunFrameStamp)}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
  }
  QString x_;
};

// A folder chain below base, made level by level (the whole path is longer than one call
// takes): levels folders of 200-byte names, each with a file, the last one with "last.txt".
// Returns the relative path of the deepest folder.
std::string MakeDeepTree(const QString &base, int levels) {
  int fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string rel;
  for (int i = 0; i < levels && fd >= 0; ++i) {
    const std::string name = (i < 10 ? "0" : "") + std::to_string(i) + std::string(198, 'd');
    const std::string file = "f" + std::to_string(i) + ".txt";
    const int f = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string data = "level " + std::to_string(i) + "\n";
    EXPECT_EQ(::write(f, data.data(), data.size()), ssize_t(data.size()));
    ::close(f);
    EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    rel += (rel.empty() ? "" : "/") + name;
  }
  const int f = ::openat(fd, "last.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_EQ(::write(f, "bottom\n", 7), 7);
  ::close(f);
  ::close(fd);
  return rel;
}

// The content of base/rel/name, read through the folders one level at a time.
QByteArray ReadDeep(const QString &base, const std::string &rel, const char *name) {
  int fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t pos = 0;
  while (fd >= 0 && pos < rel.size()) {
    size_t slash = rel.find('/', pos);
    if (slash == std::string::npos) slash = rel.size();
    const int next = ::openat(fd, rel.substr(pos, slash - pos).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    pos = slash + 1;
  }
  if (fd < 0) return "<missing folder>";
  const int f = ::openat(fd, name, O_RDONLY | O_CLOEXEC);
  ::close(fd);
  if (f < 0) return "<missing file>";
  QByteArray data(64, '\0');
  const ssize_t n = ::read(f, data.data(), size_t(data.size()));
  ::close(f);
  data.truncate(n < 0 ? 0 : n);
  return data;
}

}  // namespace

TEST_F(RunFrame, DestinationThatIsASourceIsRefusedBeforeAnythingIsWritten) {
  ASSERT_EQ(::symlink(QFile::encodeName(x_ + "/src").constData(), QFile::encodeName(x_ + "/link").constData()), 0);
  struct Case {
    const char *name, *dest;
    int destMode;
    bool relative;  // dest is taken from x_ as the current folder
  } cases[] = {
      {"same, full structure", "/src", 1, false},
      {"same, one folder", "/src", 2, false},
      {"trailing slashes", "/src//", 1, false},
      {"through a link", "/link", 1, false},
      {"through a dot-dot", "/src/sub/..", 1, false},
      {"relative", "src", 1, true},
      {"relative with dot", "./src/", 1, true},
  };
  const QStringList before = TreeOf(x_);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString dest = c.relative ? QString::fromUtf8(c.dest) : x_ + c.dest;
    const QString task = TaskOf(QString("same%1").arg(&c - cases), {x_ + "/src"}, dest, c.destMode, {"TimestampFile=1"});
    QByteArray out;
    EXPECT_EQ(RunIn(x_, {task, "-force"}, &out), 6) << out.constData();
    EXPECT_TRUE(out.contains("Invalid task configuration: Destination folder")) << out.constData();
    EXPECT_TRUE(out.contains("is the source folder \"" + QFile::encodeName(x_ + "/src") + "\"")) << out.constData();
    EXPECT_EQ(TreeOf(x_), before);
  }
}

TEST_F(RunFrame, RelativeSourceAndDestinationAreTakenFromTheCurrentFolder) {
  QDir().mkpath(root_ + "/work");
  struct Case {
    const char *name, *source, *dest;
  } cases[] = {
      {"relative source", "../x/src", "@/out1"},
      {"relative destination", "@/x/src", "out2"},
      {"both relative, with dots", "./../x/src/", "./out3/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto at = [this](const char *p) { return QString::fromUtf8(p).replace("@", root_); };
    const QString task = TaskOf(QString("rel%1").arg(&c - cases), {at(c.source)}, at(c.dest), 2);
    QByteArray out;
    EXPECT_EQ(RunIn(root_ + "/work", {task, "-force"}, &out), 0) << out.constData();
    QString dest = at(c.dest);
    if (!dest.startsWith(u'/')) dest = root_ + "/work/" + dest;
    EXPECT_EQ(test::ReadFile(dest + "/a.txt"), QByteArray("alpha")) << out.constData();
    EXPECT_EQ(test::ReadFile(dest + "/sub/b.txt"), QByteArray("beta"));
  }
}

TEST_F(RunFrame, TreeDeeperThanOnePathCallIsBackedUpWhole) {
  // 26 levels of about 200 bytes: the deepest file lies some 5,300 bytes below the source.
  QDir().mkpath(x_ + "/deep");
  const std::string rel = MakeDeepTree(x_ + "/deep", 26);
  ASSERT_GT(QFile::encodeName(x_).size() + qsizetype(rel.size()), PATH_MAX);
  struct Case {
    const char *name;
    QStringList global;
    const char *suffix;  // of the copies
    int destMode;
  } cases[] = {
      {"plain", {}, "", 2},
      {"gzip", {"Compress=1"}, ".gz", 2},
      {"zip", {"ZipName=deep"}, ".zip", 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString dest = root_ + "/out-" + QString::fromUtf8(c.name);
    const QString task = TaskOf(QString("deep-%1").arg(c.name), {x_ + "/deep"}, dest, c.destMode, c.global);
    QByteArray out;
    EXPECT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    const QString suffix = QString::fromLatin1(c.suffix);
    if (c.destMode == 4) {
      // An independent reader finds every file, the deepest with its content.
      REQUIRE_TOOL("python3");
      QProcess py;
      py.start("python3", {"-c",
                           "import sys,zipfile,glob\n"
                           "z=zipfile.ZipFile(glob.glob(sys.argv[1]+'/**/*.zip',recursive=True)[0])\n"
                           "n=[i for i in z.namelist() if not i.endswith('/')]\n"
                           "d=[i for i in n if i.endswith('last.txt')]\n"
                           "print(len(n), z.read(d[0]).decode().strip() if d else '-')",
                           dest});
      ASSERT_TRUE(py.waitForFinished(60000));
      EXPECT_EQ(py.readAllStandardOutput().trimmed(), QByteArray("27 bottom")) << py.readAllStandardError().constData();
    } else if (suffix.isEmpty()) {
      EXPECT_EQ(ReadDeep(dest, rel, "last.txt"), QByteArray("bottom\n"));
      EXPECT_EQ(ReadDeep(dest, rel.substr(0, rel.rfind('/')), "f25.txt"), QByteArray("level 25\n"));
      EXPECT_EQ(test::ReadFile(dest + "/f0.txt"), QByteArray("level 0\n"));
    } else {
      EXPECT_NE(ReadDeep(dest, rel, "last.txt.gz").left(2), QByteArray("<m"));
      EXPECT_EQ(ReadDeep(dest, rel, "last.txt.gz").left(2), QByteArray("\x1f\x8b", 2));
    }
    // Every file of the tree was copied: 26 levels with one file each, and the last one.
    EXPECT_TRUE(out.contains("Result: OK")) << out.constData();
    const QString log = LogFileOf(out);
    EXPECT_TRUE(test::ReadFile(log).contains("27 of 27 files copied")) << log.toStdString();
  }
}

TEST_F(RunFrame, TimeStampFileAfterEachKindOfError) {
  test::WriteFile(x_ + "/notafolder", "file");
  test::WriteFile(x_ + "/blocker", "a file where the destination's parent belongs");
  struct Case {
    const char *name;
    QStringList sources;
    const char *dest;
    int exitCode;
    bool stamp;  // the destination holds the time-stamp file afterwards
    bool folderStays = true;  // the destination folder is still there
  } cases[] = {
      {"clean run", {"/src"}, "/out1", 0, true},
      {"later source missing", {"/src", "/gone"}, "/out2", 3, true},
      {"later source not a folder", {"/src", "/notafolder"}, "/out3", 3, true},
      {"destination cannot be made", {"/src"}, "/blocker/out4", 2, false, false},
      {"destination is the source", {"/src"}, "/src", 6, false},
      // A destination the run left empty records no run; one named by placeholders goes.
      {"only source missing", {"/gone"}, "/out5", 3, false},
      {"only source missing, named by the user", {"/gone"}, "/out6-%user%", 3, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QStringList sources;
    for (const QString &s : c.sources) sources << x_ + s;
    const QString dest = x_ + c.dest;
    const QString made = QString(dest).replace("%user%", GetCurrentUserName());
    const QString task = TaskOf(QString("ts%1").arg(&c - cases), sources, dest, 2, {"TimestampFile=1"});
    QByteArray out;
    EXPECT_EQ(Run({task, "-force"}, &out), c.exitCode) << out.constData();
    EXPECT_EQ(QFileInfo(made).isDir(), c.folderStays) << made.toStdString();
    if (c.stamp) {
      EXPECT_EQ(test::ReadFile(made + "/" + kRunFrameStamp).size(), 8);
      EXPECT_EQ(test::ReadFile(made + "/a.txt"), QByteArray("alpha"));
      // All copies in one folder: the folder takes the run's start as its time, as the stamp does.
      EXPECT_EQ(QFileInfo(made).lastModified(), QFileInfo(made + "/" + kRunFrameStamp).lastModified());
    } else {
      EXPECT_FALSE(QFile::exists(made + "/" + kRunFrameStamp));
      EXPECT_EQ(StampsBelow(x_ + "/src"), QStringList());
    }
  }
}

TEST_F(RunFrame, MissingExternalProgramOnlyMarksTheStatus) {
  struct Case {
    const char *name;
    QStringList global;
  } cases[] = {
      {"before", {"PreCommand=/nonexistent/arcavel-missing-program", "PreWait=8192", "PreErrorLevel=1"}},
      {"after", {"PostCommand=/nonexistent/arcavel-missing-program", "PostWait=8192", "PostConditions=0"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString dest = root_ + "/ext-" + QString::fromUtf8(c.name);
    const QString task = TaskOf(QString("ext-%1").arg(c.name), {x_ + "/src"}, dest, 2, c.global);
    QByteArray out;
    EXPECT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    EXPECT_TRUE(out.contains("Result: OK (External program failed) (exit code 0)")) << out.constData();
    EXPECT_EQ(test::ReadFile(dest + "/a.txt"), QByteArray("alpha"));
  }
}

TEST_F(RunFrame, TaskArgumentThatIsAFolderIsAMissingTaskFile) {
  QDir().mkpath(root_ + "/folder.buj");
  struct Case {
    const char *name, *arg, *shown;
    int exitCode;
  } cases[] = {
      {"folder", "@/x", "\"@/x\" is a folder, not a task file", 1},
      {"folder with a slash", "@/x/", "\"@/x\" is a folder, not a task file", 1},
      {"folder named like a task", "@/folder.buj", "\"@/folder.buj\" is a folder, not a task file", 1},
      {"missing file", "@/missing", "File not found: @/missing.buj", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto at = [this](const char *p) { return QString::fromUtf8(p).replace("@", root_); };
    QByteArray out;
    EXPECT_EQ(Run({at(c.arg), "-force"}, &out), c.exitCode) << out.constData();
    EXPECT_TRUE(out.contains(at(c.shown).toUtf8())) << out.constData();
  }
  EXPECT_EQ(TreeOf(x_).size(), 4);
}
