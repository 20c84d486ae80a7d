#pragma once
// Another user's folder that the user swaps for a link to a folder of root's while a run (as
// root) works in it: the tests of every engine that changes files below a root use it. The
// swap is made as uid 65534 at a seam of the run (no timing), so that the run meets the link
// exactly where it would change a file.

#include "platform/OwnTemporaries.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel::test {

struct FolderSwap {
  QString Victim;  // root's folder the link leads to
  QString Folder;  // the user's folder, swapped for the link
  QStringList Names;
  int Swaps = 0;

  // Victim: count files of root's; Folder (and its parent) owned by uid 65534, holding files of
  // the same names when userFiles. Every folder on the way must be open to others (0755).
  void Prepare(const QString &victim, const QString &folder, int count, bool userFiles = true) {
    Victim = victim;
    Folder = folder;
    for (int i = 0; i < count; ++i) Names << QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0'));
    for (const QString &n : Names) {
      WriteFile(victim + u'/' + n, "root's");
      if (userFiles) WriteFile(folder + u'/' + n, "user's");
    }
    QDir().mkpath(folder);
    Own(QFileInfo(folder).path());
    Own(folder);
    for (const QString &n : Names)
      if (userFiles) Own(folder + u'/' + n);
  }
  static void Own(const QString &path) {
    const QByteArray p = QFile::encodeName(path);
    if (::chown(p.constData(), 65534, 65534) != 0) ADD_FAILURE() << "chown " << p.constData();
  }
  // As uid 65534: the folder goes to Folder + ".away" and a link to Victim takes its place.
  void Swap() {
    ++Swaps;
    const QByteArray f = QFile::encodeName(Folder), away = QFile::encodeName(Folder + ".away"),
                     v = QFile::encodeName(Victim);
    const int rc = RunAsNobody([&] {
      if (::rename(f.constData(), away.constData()) != 0) return 1;
      return ::symlink(v.constData(), f.constData()) == 0 ? 0 : 2;
    });
    ASSERT_EQ(rc, 0) << "the swap as uid 65534 failed";
  }
  // Victim holds its files, unchanged, and nothing else.
  void ExpectVictimUntouched() const {
    EXPECT_EQ(QDir(Victim).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), Names);
    for (const QString &n : Names) EXPECT_EQ(ReadFile(Victim + u'/' + n), "root's") << n.toStdString();
  }
};

// As uid 65534: each of the program's own temporaries in Folder gives way to a link to Target,
// as a user who owns the folder can do while a copy is written. How many gave way.
inline int SwapOwnTemporariesForLinks(const QByteArray &folder, const QByteArray &target) {
  return RunAsNobody([&] {
    DIR *d = ::opendir(folder.constData());
    if (!d) return 0;
    int swapped = 0;
    while (const dirent *e = ::readdir(d)) {
      if (!IsOwnTempName(e->d_name)) continue;
      const QByteArray p = folder + '/' + e->d_name;
      if (::unlink(p.constData()) == 0 && ::symlink(target.constData(), p.constData()) == 0) ++swapped;
    }
    ::closedir(d);
    return swapped;
  });
}

}  // namespace arcavel::test
