// The whole-task archive while files of many folders are deflated at once: every folder entry
// stands before what lies in it, empty folders go or stay as the task says, and every file
// arrives whole (python3 zipfile reads it back).
#include "backup/BackupEngine.h"
#include "base/Drives.h"

#include "tests/backup/RunFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UserStateEnv.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Text that deflates slowly enough to hold the queue up: 3 MiB, several pieces.
QByteArray SlowText(int seed) {
  QByteArray b;
  for (int i = 0; b.size() < 3 * 1024 * 1024; ++i) b += QByteArray::number(i * 7919 + seed) + " lorem ipsum\n";
  return b;
}

}  // namespace

TEST(ZipEntryOrder, FolderEntriesPrecedeTheirContentsWhileFilesAreDeflatedTogether) {
  for (const bool emptyDirs : {false, true}) {
    SCOPED_TRACE(emptyDirs);
    TRunFixture fx;
    TUserStateEnv env{fx.root.path()};
    WriteFile(fx.src + "/a/big.txt", SlowText(1));
    QDir().mkpath(fx.src + "/a/empty/inner");
    for (int i = 0; i < 40; ++i) WriteFile(fx.src + QStringLiteral("/b/f%1.txt").arg(i), QByteArray::number(i));
    WriteFile(fx.src + "/b/c/big.txt", SlowText(2));
    QDir().mkpath(fx.src + "/d");
    WriteFile(fx.src + "/top.txt", "top");
    fx.task.DestMode = bmOneZip;
    fx.task.UserZipName = QStringLiteral("Backup");
    fx.task.EmptyDirs = emptyDirs;
    ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();

    const QString prefix = QDir(ExtractDrive(fx.src)).relativeFilePath(fx.src) + u'/';
    WriteFile(fx.root.file("check.py"), QByteArrayLiteral(R"PY(import os, sys, zipfile
z = zipfile.ZipFile(sys.argv[1]); pre = sys.argv[2]; tree = sys.argv[3]; empty_dirs = sys.argv[4] == "1"
assert z.testzip() is None
# The source folder's own entry names nothing below the prefix.
names = [n[len(pre):] for n in z.namelist() if n != pre]
for i, n in enumerate(names):
    parent = n.rstrip("/").rpartition("/")[0]
    if parent:
        assert parent + "/" in names[:i], (n, names)
files = {n: z.read(pre + n) for n in names if not n.endswith("/")}
want = {}
for d, _, fs in os.walk(tree):
    for f in fs:
        want[os.path.relpath(os.path.join(d, f), tree)] = open(os.path.join(d, f), "rb").read()
assert files == want, sorted(files)
folders = {n for n in names if n.endswith("/")}
expected = {"a/", "b/", "b/c/"} | (set() if empty_dirs else {"a/empty/", "a/empty/inner/", "d/"})
assert folders == expected, sorted(folders)
)PY"));
    std::string out;
    EXPECT_EQ(RunShell("/usr/bin/python3 " + ShellQuoted(fx.root.file("check.py")) + " " + ShellQuoted(fx.dest + "/Backup.zip") + " " +
                           ShellQuoted(prefix) + " " + ShellQuoted(fx.src) + (emptyDirs ? " 1" : " 0"),
                       &out),
              0)
        << out;
  }
}
