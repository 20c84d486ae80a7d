// Old versions, synchronisation, restore, verify and cleanup run by the real program on a
// shallow tree and on one whose files lie deeper than one path call reaches (over 4,096 bytes):
// every kept version is there at either depth, and every file is handled or named in an error
// line. File times the copies carry: a source dated in the future and one dated before 1980
// still reach the backup after an edit.

#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include <QDir>

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace arcavel;

namespace {

// The folder base/rel opened level by level (rel may be longer than one call takes); -1 when
// a level is missing.
int OpenDeep(const QString &base, const std::string &rel, bool create = false) {
  int fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t pos = 0;
  while (fd >= 0 && pos < rel.size()) {
    size_t slash = rel.find('/', pos);
    if (slash == std::string::npos) slash = rel.size();
    const std::string name = rel.substr(pos, slash - pos);
    if (create) ::mkdirat(fd, name.c_str(), 0755);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    pos = slash + 1;
  }
  return fd;
}

// Writes base/rel/name with data and the modification time mtime (seconds since 1970).
void WriteDeep(const QString &base, const std::string &rel, const char *name, const QByteArray &data, time_t mtime) {
  QDir().mkpath(base);
  const int dir = OpenDeep(base, rel, true);
  ASSERT_GE(dir, 0) << rel;
  const int f = ::openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(f, 0) << name;
  EXPECT_EQ(::write(f, data.constData(), size_t(data.size())), ssize_t(data.size()));
  const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  EXPECT_EQ(::futimens(f, times), 0);
  ::close(f);
  ::close(dir);
}

void RemoveDeep(const QString &base, const std::string &rel, const char *name) {
  const int dir = OpenDeep(base, rel);
  ASSERT_GE(dir, 0) << rel;
  EXPECT_EQ(::unlinkat(dir, name, 0), 0) << name;
  ::close(dir);
}

// Every file below dir with its content, as python3 reads it through folder handles (so at any
// depth): "path/below/dir=content", with the deep folder chain written as "<deep>".
std::map<std::string, std::string> FilesBelow(const QString &dir, const std::string &chain) {
  std::string out;
  const int rc = test::RunShell("python3 -c '\n"
                                "import os,sys\n"
                                "for top,dirs,files,fd in os.fwalk(sys.argv[1]):\n"
                                "  for f in sorted(files):\n"
                                "    with open(os.open(f,os.O_RDONLY,dir_fd=fd),\"rb\") as h:\n"
                                "      print(os.path.relpath(os.path.join(top,f),sys.argv[1])+\"=\"+h.read().decode())\n"
                                "' '" + dir.toStdString() + "'",
                                &out);
  EXPECT_EQ(rc, 0) << out;
  std::map<std::string, std::string> files;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    if (!chain.empty())
      for (size_t at; (at = line.find(chain)) != std::string::npos;) line.replace(at, chain.size(), "<deep>");
    const size_t eq = line.find('=');
    if (eq != std::string::npos) files[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return files;
}

class DeepVersions : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    REQUIRE_TOOL("python3");
  }
  // Runs the program; the exit code, with its output and its log in out.
  int RunLogged(const QStringList &args, QByteArray &out) {
    const int code = Run(args, &out);
    const QString log = LogFileOf(out);
    if (!log.isEmpty()) {
      out += test::ReadFile(log);
      QFile::remove(log);
    }
    return code;
  }
  QString Job(const QString &kind, const QString &name, const QStringList &lines) {
    QByteArray text = "[" + kind.toUtf8() + "]\r\nLogFile=3\r\nLogName=" + (root_ + "/" + name + ".log").toUtf8() + "\r\n";
    for (const QString &l : lines) text += l.toUtf8() + "\r\n";
    const QString path = root_ + "/" + name + (kind == "Restore" ? ".rsj" : kind == "Verify" ? ".vfj" : ".cuj");
    test::WriteFile(path, text);
    return path;
  }
};

// A chain of levels folders of 200-byte names.
std::string Chain(int levels) {
  std::string rel;
  for (int i = 0; i < levels; ++i) rel += (rel.empty() ? "" : "/") + std::string(i < 10 ? "0" : "") + std::to_string(i) + std::string(198, 'd');
  return rel;
}

}  // namespace

TEST_F(DeepVersions, EveryVersionAndEveryFileAtEachDepth) {
  struct Case {
    const char *name;
    int levels;
  } cases[] = {{"shallow", 2}, {"deep", 22}};
  const time_t t0 = 1600000000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString src = root_ + "/src-" + c.name, dest = root_ + "/dest-" + c.name;
    const std::string chain = Chain(c.levels);
    ASSERT_EQ(QFile::encodeName(src).size() + qsizetype(chain.size()) > PATH_MAX, c.levels > 20);
    WriteDeep(src, "", "top.txt", "top", t0);
    WriteDeep(src, chain, "sync.txt", "synced away", t0);
    WriteDeep(src, chain, "clean.txt", "cleaned away", t0);
    // Mode 2: the source's folder itself is the destination.
    const QString task = Task(QString("t-%1").arg(c.name), src, dest, 1, {"BakFiles=1", "BakSuffix=bak-#3"});
    {
      QByteArray text = test::ReadFile(task);
      test::WriteFile(task, text.replace("DestMode=1", "DestMode=2"));
    }
    // Four runs, each after an edit of f.txt.
    for (int run = 1; run <= 4; ++run) {
      WriteDeep(src, chain, "f.txt", "v" + QByteArray::number(run), t0 + run * 1000);
      QByteArray out;
      EXPECT_EQ(RunLogged({task, "-force", "-prompt:quiet"}, out), 0) << run << out.constData();
      EXPECT_TRUE(out.contains("Result: OK")) << run << out.constData();
      EXPECT_FALSE(out.contains("File was deleted")) << run << out.constData();
    }
    const std::map<std::string, std::string> kept{
        {"top.txt", "top"},
        {"<deep>/f.txt", "v4"},
        {"<deep>/f.bak-01.txt", "v3"},
        {"<deep>/f.bak-02.txt", "v2"},
        {"<deep>/f.bak-03.txt", "v1"},
        {"<deep>/sync.txt", "synced away"},
        {"<deep>/clean.txt", "cleaned away"},
    };
    EXPECT_EQ(FilesBelow(dest, chain), kept);

    // Verify: every copy of a source file matches it (the old versions have none).
    QByteArray out;
    EXPECT_EQ(RunLogged({Job("Verify", QString("v-%1").arg(c.name), {"Source=" + dest, "Origin=0", "DestDir=" + src, "BakSuffix=bak-#"}),
                         "-verify"},
                        out),
              0)
        << out.constData();
    EXPECT_TRUE(out.contains("Status: OK (4 files verified)")) << out.constData();

    // Restore: every file comes back (the versions under their own names).
    const QString back = root_ + "/back-" + c.name;
    EXPECT_EQ(RunLogged({Job("Restore", QString("r-%1").arg(c.name), {"Source=" + dest, "DestDir=" + back}), "-restore",
                         "-quiet"},
                        out),
              0)
        << out.constData();
    EXPECT_TRUE(out.contains("Status: OK (7 files restored)")) << out.constData();
    EXPECT_EQ(FilesBelow(back, chain), kept);

    // Cleanup against the source: the copy whose source is gone goes, the versions stay.
    RemoveDeep(src, chain, "clean.txt");
    EXPECT_EQ(RunLogged({Job("Cleanup", QString("c-%1").arg(c.name),
                             {"Directory=" + dest, "Mode=0", "TimeCount=1", "Sync=2", "SyncDir=" + src, "BakFiles=1",
                              "BakSuffix=bak-#"}),
                         "-clean", "-quiet"},
                        out),
              0)
        << out.constData();
    std::map<std::string, std::string> left = kept;
    left.erase("<deep>/clean.txt");
    EXPECT_EQ(FilesBelow(dest, chain), left) << out.constData();

    // Synchronisation: the copy of a deleted source file goes, the versions stay.
    RemoveDeep(src, chain, "sync.txt");
    const QString syncTask = Task(QString("s-%1").arg(c.name), src, dest, 1, {"BakFiles=1", "BakSuffix=bak-#3", "SyncMode=1"});
    {
      QByteArray text = test::ReadFile(syncTask);
      test::WriteFile(syncTask, text.replace("DestMode=1", "DestMode=2"));
    }
    EXPECT_EQ(RunLogged({syncTask, "-force", "-prompt:quiet"}, out), 0) << out.constData();
    EXPECT_TRUE(out.contains("File was deleted")) << out.constData();
    left.erase("<deep>/sync.txt");
    EXPECT_EQ(FilesBelow(dest, chain), left) << out.constData();
  }
}

// A source dated two days ahead gives its copy the present (else every later edit would look
// older than the copy and never reach the backup); one dated before 1980, below the ZIP date
// range, loses no edit either.
TEST_F(DeepVersions, EditAfterABackupOfAnOddlyDatedSourceReachesTheBackup) {
  struct Case {
    const char *name;
    time_t mtime;
    QStringList global;
    int destMode;
  } cases[] = {
      {"future plain", ::time(nullptr) + 2 * 86400, {}, 2},
      {"future gzip", ::time(nullptr) + 2 * 86400, {"Compress=1"}, 2},
      {"future zip", ::time(nullptr) + 2 * 86400, {"ZipName=odd"}, 4},
      {"1975 plain", 165000000, {}, 2},
      {"1975 zip", 165000000, {"ZipName=odd"}, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromLatin1(c.name).replace(' ', '-');
    const QString src = root_ + "/src-" + name, dest = root_ + "/dest-" + name;
    WriteDeep(src, "", "f.txt", "first", c.mtime);
    QByteArray text = test::ReadFile(Task("t-" + name, src, dest, 1, c.global));
    test::WriteFile(root_ + "/t-" + name + ".buj", text.replace("DestMode=1", "DestMode=" + QByteArray::number(c.destMode)));
    QByteArray out;
    EXPECT_EQ(RunLogged({root_ + "/t-" + name + ".buj", "-force", "-prompt:quiet"}, out), 0) << out.constData();
    // The edit, an hour later (beyond the compare tolerance, well before the future date).
    WriteDeep(src, "", "f.txt", "second edit", ::time(nullptr) + 3600);
    EXPECT_EQ(RunLogged({root_ + "/t-" + name + ".buj", "-force", "-prompt:quiet"}, out), 0) << out.constData();
    // The backup as an independent reader sees it.
    std::string content;
    const std::string d = dest.toStdString();
    if (c.destMode == 4)
      test::RunShell("python3 -c 'import sys,zipfile,glob\n"
                     "z=zipfile.ZipFile(glob.glob(sys.argv[1]+\"/**/*.zip\",recursive=True)[0])\n"
                     "print(z.read([n for n in z.namelist() if n.endswith(\"f.txt\")][-1]).decode())' '" + d + "'",
                     &content);
    else if (c.global.contains("Compress=1"))
      test::RunShell("gzip -dc '" + d + "/f.txt.gz'", &content);
    else
      content = test::ReadFile(dest + "/f.txt").toStdString();
    EXPECT_EQ(QByteArray::fromStdString(content).trimmed(), QByteArray("second edit")) << out.constData();
  }
}
