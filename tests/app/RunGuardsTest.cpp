// The real program refuses a task whose settings would make a run destroy its own backups or
// write outside its destination, and keeps what it must protect: archives and copies are no
// more readable than their sources, and a source whose volume is gone never empties its
// backup while an empty folder that is there is backed up as empty.

#include "model/StoredPassword.h"
#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include <sys/stat.h>

using namespace arcavel;

namespace {

class RunGuards : public test::ArcavelChild {
 protected:
  // A task of several source folders; global: extra [Global] lines.
  QString MultiTask(const QString &name, const QStringList &sources, const QString &dest, int destMode,
                    const QStringList &global = {}) {
    QByteArray text = "[Global]\r\nDestination=" + dest.toUtf8() + "\r\nDestMode=" + QByteArray::number(destMode) +
                      "\r\nLogFile=2\r\nDirCount=" + QByteArray::number(sources.size()) + "\r\n";
    for (const QString &line : global) text += line.toUtf8() + "\r\n";
    for (int i = 0; i < sources.size(); ++i)
      text += QStringLiteral("[Dir%1]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%2\r\n")
                  .arg(i, 3, 10, QLatin1Char('0'))
                  .arg(sources[i])
                  .toUtf8();
    const QString path = root_ + "/" + name + ".buj";
    test::WriteFile(path, text);
    return path;
  }

  // Every file below dir (relative name -> contents).
  static std::map<QString, QByteArray> Files(const QString &dir) {
    std::map<QString, QByteArray> out;
    for (QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();) {
      const QString f = it.next();
      out[QDir(dir).relativeFilePath(f)] = test::ReadFile(f);
    }
    return out;
  }

  static unsigned ModeOf(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 07777;
  }
};

}  // namespace

// Each hostile task ends with exit code 6 and names its reason, and nothing of the sources, of
// the earlier backup or beside the destination changes; the control rows run.
TEST_F(RunGuards, TasksTheEditorRefusesEndBeforeTheyTouchAnything) {
  struct Case {
    const char *name;
    int destMode;
    QStringList sources;  // below root/x
    QStringList global;
    const char *reason;  // empty: the run is allowed
  } cases[] = {
      {"root-folders-same-name-sync", 3, {"a/Photos", "b/Photos"}, {"SyncMode=1"}, "unique names of the last subdirectory"},
      {"zip-per-source-same-name", 5, {"a/Photos", "b/Photos"}, {"ZipName=Backup-x"}, "unique names of the last subdirectory"},
      {"delete-at-source-and-sync", 1, {"a/Photos"}, {"DeleteFile=1", "SyncMode=1"}, "Deleting of files at source and synchronization are incompatible!"},
      {"zip-name-climbs-out", 4, {"a/Photos"}, {"ZipName=../other/notes"}, "does not name a file in the destination folder"},
      {"zip-name-absolute", 4, {"a/Photos"}, {"ZipName=" + root_ + "/other/notes"}, "does not name a file in the destination folder"},
      {"zip-per-source-name-climbs-out", 5, {"a/Photos"}, {"ZipName=Backup-/../../other/notes"}, "does not name a file in the destination folder"},
      {"control-root-folders-sync", 3, {"a/Photos", "b/Music"}, {"SyncMode=1"}, ""},
      {"control-zip-name", 4, {"a/Photos"}, {"ZipName=notes"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString x = root_ + "/" + c.name;
    QStringList sources;
    for (const QString &s : c.sources) {
      sources << x + "/" + s;
      test::WriteFile(x + "/" + s + "/pic.txt", s.toUtf8());
    }
    // What an earlier run left: the backup in the destination, an archive beside it.
    const QString dest = x + "/dest";
    test::WriteFile(dest + "/Photos/earlier.txt", "earlier");
    test::WriteFile(dest + "/Photos.zip", "earlier archive");
    test::WriteFile(x + "/other/notes.zip", "not ours");
    const auto sourcesBefore = Files(x + "/a");
    const auto destBefore = Files(dest);
    const QStringList entriesBefore = QDir(x).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QByteArray out;
    const int code = Run({MultiTask(c.name, sources, dest, c.destMode, c.global), "-force"}, &out);
    const QByteArray log = test::ReadFile(LogFileOf(out));
    EXPECT_EQ(Files(x + "/other"), (std::map<QString, QByteArray>{{"notes.zip", "not ours"}})) << out.constData();
    EXPECT_EQ(Files(x + "/a"), sourcesBefore);
    if (*c.reason) {
      EXPECT_EQ(code, 6) << out.constData();
      EXPECT_TRUE(out.contains("Result: Invalid task configuration: ")) << out.constData();
      EXPECT_TRUE(out.contains(c.reason)) << out.constData();
      EXPECT_TRUE(log.contains("  *** Invalid task configuration: ") && log.contains(c.reason)) << log.constData();
      EXPECT_EQ(Files(dest), destBefore);
      EXPECT_EQ(QDir(x).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entriesBefore)
          << "nothing new beside the destination";
      if (c.sources.size() > 1) {
        EXPECT_EQ(Files(x + "/b"), (std::map<QString, QByteArray>{{c.sources[1].mid(2) + "/pic.txt", c.sources[1].toUtf8()}}));
      }
    } else {
      EXPECT_EQ(code, 0) << out.constData();
      EXPECT_FALSE(out.contains("Invalid task configuration")) << out.constData();
      if (c.destMode == 3) {
        EXPECT_EQ(test::ReadFile(dest + "/Music/pic.txt"), QByteArray("b/Music"));
        EXPECT_EQ(test::ReadFile(dest + "/Photos/pic.txt"), QByteArray("a/Photos"));
      } else {
        EXPECT_TRUE(QFileInfo::exists(dest + "/notes.zip")) << out.constData();
      }
    }
  }
}

// Nobody reads through a backup what they cannot read at the source: an archive gets the
// permission its files share (a private file makes it private), and compressed and encrypted
// copies keep their source's mode as plain copies do.
TEST_F(RunGuards, BackupsAreNoMoreReadableThanTheirSources) {
  REQUIRE_TOOL("python3");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const QString mixed = root_ + "/perm/mixed", open = root_ + "/perm/open";
  test::WriteFile(mixed + "/secret.txt", "secret");
  test::WriteFile(mixed + "/open.txt", "open");
  test::WriteFile(open + "/open.txt", "open");
  ::chmod(QFile::encodeName(mixed + "/secret.txt").constData(), 0600);
  ::chmod(QFile::encodeName(mixed + "/open.txt").constData(), 0644);
  ::chmod(QFile::encodeName(open + "/open.txt").constData(), 0644);
  const QString pwd = "Password=" + EncryptStoredPassword("s3cret");
  struct Case {
    const char *name;
    QString source;
    int destMode;
    QStringList global;
    const char *file;  // the copy or archive checked, below the destination (any depth)
    unsigned mode;
  } cases[] = {
      {"zip-with-private-file", mixed, 4, {"ZipName=bk"}, "bk.zip", 0600u & ~mask},
      {"zip-per-folder-private", mixed, 7, {"ZipName=bk"}, "bk.zip", 0600u & ~mask},
      {"zip-of-open-files", open, 4, {"ZipName=bk"}, "bk.zip", 0644u & ~mask},
      {"gzip-copy", mixed, 1, {"Compress=1"}, "secret.txt.gz", 0600u},
      {"encrypted-copy", mixed, 1, {"Compress=0", "Encrypt=1", "FixPassword=1", pwd}, "secret.txt.enc", 0600u},
      {"plain-copy", mixed, 1, {}, "secret.txt", 0600u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString dest = root_ + "/perm/dest-" + c.name;
    const QString task = Task(c.name, c.source, dest, 1, c.global);
    if (c.destMode != 1) test::WriteFile(task, test::ReadFile(task).replace("DestMode=1", "DestMode=" + QByteArray::number(c.destMode)));
    QByteArray out;
    ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    QStringList found;
    for (QDirIterator it(dest, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
      const QString f = it.next();
      if (QFileInfo(f).fileName() == c.file) found << f;
    }
    ASSERT_EQ(found.size(), 1) << out.constData();
    EXPECT_EQ(ModeOf(found[0]), c.mode) << found[0].toStdString();
    if (QString(c.file).endsWith(".zip")) {
      // The archive is whole to an independent reader, with every file the source holds.
      std::string names;
      EXPECT_EQ(test::RunShell("/usr/bin/python3 -c 'import sys, zipfile; print(sorted(n.split(\"/\")[-1] for n in "
                               "zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith(\"/\")))' '" +
                                   found[0].toStdString() + "'",
                               &names),
                0);
      EXPECT_EQ(QString::fromStdString(names).trimmed(), c.source == open ? "['open.txt']" : "['open.txt', 'secret.txt']");
    }
  }
}

// Whether a source is on its volume is told by the mount table, not by the folder being empty.
// In a scratch mount namespace: a medium (tmpfs) is backed up and synchronised, then taken away
// with a stray file left in its mount folder: the next run refuses the folder (exit 3, the line
// that says so) and the backup keeps every file; with the medium back the run goes on. An empty
// folder that is there is backed up as empty.
TEST_F(RunGuards, SourceVolumeIsToldByTheMountTableNotByEmptiness) {
  // Root makes the namespace without a user namespace of its own, which the kernel refuses
  // inside a chroot.
  const QString unshare = ::geteuid() == 0 ? "-m" : "-rm";
  if (test::RunShell("unshare " + unshare.toStdString() + " true 2>/dev/null") != 0)
    GTEST_SKIP() << "needs a scratch mount namespace (unshare -rm): not available on this machine";
  // An empty folder that is there: backed up (nothing to copy), no error.
  {
    const QString empty = root_ + "/Music";
    QDir().mkpath(empty);
    QByteArray out;
    EXPECT_EQ(Run({Task("empty", empty, root_ + "/dest-empty", 1, {"SyncMode=1"}), "-force"}, &out), 0)
        << out.constData();
    EXPECT_FALSE(out.contains("not mounted")) << out.constData();
  }
  const QString medium = root_ + "/medium", dest = root_ + "/dest-medium";
  QDir().mkpath(medium);
  const QString task = Task("medium", medium, dest, 1, {"SyncMode=1"});
  test::WriteFile(task, test::ReadFile(task).replace("DestMode=1", "DestMode=2"));
  const QString script = root_ + "/medium.sh";
  // Every run writes its console into root/<n>.txt; the script prints the three exit codes.
  test::WriteFile(script,
                  "bin=$1; shift\n"
                  "m='" + QFile::encodeName(medium) + "'; o='" + QFile::encodeName(root_) + "'\n"
                  "fill() { mount -t tmpfs none \"$m\" && echo one > \"$m/one.txt\" && echo two > \"$m/two.txt\"; }\n"
                  "fill || exit 90\n"
                  "\"$bin\" \"$@\" > \"$o/1.txt\" 2>&1; a=$?\n"
                  "umount \"$m\" || exit 91\n"
                  "echo stray > \"$m/stray.txt\"\n"
                  "\"$bin\" \"$@\" > \"$o/2.txt\" 2>&1; b=$?\n"
                  "fill || exit 92\n"
                  "\"$bin\" \"$@\" > \"$o/3.txt\" 2>&1; c=$?\n"
                  "echo \"codes: $a $b $c\"\n");
  QByteArray out;
  EXPECT_EQ(Run({task, "-force"}, &out, {"unshare", unshare, "sh", script}), 0) << out.constData();
  const QByteArray second = test::ReadFile(root_ + "/2.txt");
  EXPECT_TRUE(out.contains("codes: 0 3 0")) << out.constData() << test::ReadFile(root_ + "/1.txt").constData()
                                            << second.constData() << test::ReadFile(root_ + "/3.txt").constData();
  // The first run recorded where the medium was mounted.
  // (The task file is rewritten as UTF-16.)
  const QByteArray raw = test::ReadFile(task);
  const QString taskText =
      raw.startsWith("\xff\xfe")
          ? QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData() + 2), (raw.size() - 2) / 2)
          : QString::fromUtf8(raw);
  EXPECT_TRUE(taskText.contains("MountPoint=" + medium + "\r\n")) << taskText.toStdString();
  const QByteArray log = test::ReadFile(LogFileOf(second));
  EXPECT_TRUE(log.contains("The volume of directory \"" + QFile::encodeName(medium) + "\" is not mounted at \"" +
                           QFile::encodeName(medium) + "\"!"))
      << log.constData() << second.constData();
  // Nothing of the backup went, and the stray file was not copied.
  EXPECT_EQ(test::ReadFile(dest + "/one.txt"), QByteArray("one\n"));
  EXPECT_EQ(test::ReadFile(dest + "/two.txt"), QByteArray("two\n"));
  EXPECT_FALSE(QFileInfo::exists(dest + "/stray.txt"));
}

// The source changes while the walk reads it: the medium is unmounted (a stray file left in its
// mount folder), or the folder is emptied. The moment is a lease the test holds on the last
// file: the run's open of it waits until the lease is given up, and the change is made in that
// wait. The synchronisation after the backup deletes nothing and the run ends with exit 3.
TEST_F(RunGuards, SourceLostDuringTheRunEmptiesNoBackup) {
  const QString unshare = ::geteuid() == 0 ? "-m" : "-rm";
  if (test::RunShell("unshare " + unshare.toStdString() + " true 2>/dev/null") != 0)
    GTEST_SKIP() << "needs a scratch mount namespace (unshare -rm): not available on this machine";
  const QString holder = root_ + "/hold.py";
  // hold.py <folder> <row> <program> [arguments]: runs the program and changes the folder once
  // the program opens zz-held.txt.
  test::WriteFile(holder,
                  "import fcntl, os, signal, subprocess, sys\n"
                  "m, row, cmd = sys.argv[1], sys.argv[2], sys.argv[3:]\n"
                  "signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGIO])\n"
                  "fd = os.open(m + '/zz-held.txt', os.O_RDONLY)\n"
                  "fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_WRLCK)\n"
                  "p = subprocess.Popen(cmd, preexec_fn=lambda: signal.pthread_sigmask(signal.SIG_UNBLOCK, [signal.SIGIO]))\n"
                  "if signal.sigtimedwait([signal.SIGIO], 120) is None:\n"
                  "    print('the run never opened the held file')\n"
                  "if row == 'unmounted':\n"
                  "    subprocess.run(['umount', '-l', m], check=True)\n"
                  "    open(m + '/stray.txt', 'w').write('stray\\n')\n"
                  "else:\n"
                  "    for n in ('one.txt', 'two.txt', 'zz-held.txt'): os.unlink(m + '/' + n)\n"
                  "fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)\n"
                  "os.close(fd)\n"
                  "sys.exit(p.wait())\n");
  for (const char *row : {"unmounted", "emptied"}) {
    SCOPED_TRACE(row);
    const QString medium = root_ + "/medium-" + row, dest = root_ + "/dest-" + row;
    QDir().mkpath(medium);
    const QString task = Task(QString("lost-") + row, medium, dest, 1, {"SyncMode=1"});
    test::WriteFile(task, test::ReadFile(task).replace("DestMode=1", "DestMode=2"));
    const QString script = root_ + "/lost-" + row + ".sh";
    const QByteArray m = QFile::encodeName(medium), o = QFile::encodeName(root_) + "/" + row;
    test::WriteFile(script,
                    "bin=$1; shift\n"
                    "m='" + m + "'; o='" + o + "'\n"
                    "mount -t tmpfs none \"$m\" || exit 90\n"
                    "echo one > \"$m/one.txt\"; echo two > \"$m/two.txt\"; echo held > \"$m/zz-held.txt\"\n"
                    "\"$bin\" \"$@\" > \"$o-1.txt\" 2>&1; a=$?\n"
                    "echo 'held, changed' > \"$m/zz-held.txt\"; touch -d '+1 hour' \"$m/zz-held.txt\"\n"
                    "python3 '" + QFile::encodeName(holder) + "' \"$m\" " + row + " \"$bin\" \"$@\" > \"$o-2.txt\" 2>&1; b=$?\n"
                    "echo \"codes: $a $b\"\n");
    QByteArray out;
    EXPECT_EQ(Run({task, "-force"}, &out, {"unshare", unshare, "sh", script}), 0) << out.constData();
    const QByteArray second = test::ReadFile(root_ + "/" + row + "-2.txt");
    EXPECT_TRUE(out.contains("codes: 0 3")) << out.constData() << second.constData();
    const QByteArray log = test::ReadFile(LogFileOf(second));
    EXPECT_FALSE(QString::fromUtf8(log).contains(QRegularExpression("(1 file|\\d+ files) deleted"))) << log.constData();
    EXPECT_TRUE(log.contains(QByteArray(row) == "unmounted" ? "\" is not mounted at \"" + m + "\"!"
                                                            : "\"" + m + "\" is empty or its volume is not mounted!"))
        << log.constData() << second.constData();
    // Every copy stays; the stray file is no source file.
    EXPECT_EQ(test::ReadFile(dest + "/one.txt"), QByteArray("one\n"));
    EXPECT_EQ(test::ReadFile(dest + "/two.txt"), QByteArray("two\n"));
    EXPECT_TRUE(QFileInfo::exists(dest + "/zz-held.txt"));
    EXPECT_FALSE(QFileInfo::exists(dest + "/stray.txt"));
  }
}
