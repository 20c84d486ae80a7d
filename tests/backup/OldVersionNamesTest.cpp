/*
 * Checks the paths that kept old versions and duplicate copies get, comparing the results of the
 * name functions with literal strings. The tests share no state, and each runs a table of cases
 * through one loop. In the folder table only the mode varies, while prefix, suffix, date and paths
 * stay fixed.
 */
#include "backup/OldVersions.h"

#include <gtest/gtest.h>

using namespace arcavel;

TEST(OldVersionNames, SecurityFolderPerFolderMode) {
  TSecSettings sec;
  sec.DirPrefix = QStringLiteral("~");
  sec.DirSuffix = QStringLiteral("bak");
  const QString base = QStringLiteral("/b"), destRoot = QStringLiteral("/b/home/docs");
  const QString dDir = QStringLiteral("/b/home/docs/sub");
  const QDate day(2024, 5, 17);
  const struct {
    TSecDirMode Mode;
    const char *Folder;
  } cases[] = {
      {sdNone, "/b/home/docs/sub"},
      {sdSubDir, "/b/home/docs/sub/~bak"},
      {sdSepDir, "/b/home/docs/~bak/sub"},
      {sdRootDir, "/b/~bak/home/docs/sub"},
      {sdRootDate, "/b/home/~bak-2024-05-17/docs/sub"},
      {sdRootDrive, "/b/home/~bak/docs/sub"},
  };
  // The mode decides where ~bak enters /b/home/docs/sub: sdSubDir after sub, sdSepDir after the
  // destination root, sdRootDir after the base, sdRootDate and sdRootDrive after home, the first
  // folder below the base.
  for (const auto &c : cases) {
    sec.DirMode = c.Mode;
    EXPECT_EQ(SecurityFolderOf(sec, dDir, destRoot, base, day).toStdString(), c.Folder) << int(c.Mode);
  }
  // A source whose destination is the base folder itself (all into one folder): the root copy
  // folders lie in the base folder, not inside the backed-up tree, where the pruning finds them.
  sec.DirMode = sdRootDate;
  EXPECT_EQ(SecurityFolderOf(sec, "/b/sub", "/b", base, day).toStdString(), "/b/~bak-2024-05-17/sub");
  EXPECT_EQ(SecurityDriveRoot("/b", base).toStdString(), "/b");
  EXPECT_EQ(SecurityDriveRoot("/b/home/docs/", base).toStdString(), "/b/home");
  EXPECT_EQ(DatedSecurityFolderName(sec, day).toStdString(), "~bak-2024-05-17");
}

// A # in the suffix gives way to the number, zero-padded to Width, so 3 with width 2 becomes 03.
// Without a #, as in .old, the number does not appear.
TEST(OldVersionNames, NumberedAndPlainVersionNames) {
  const struct {
    const char *Suffix;
    int Number, Width;
    const char *Extension, *Name;
  } cases[] = {
      {".#", 3, 2, ".gz", "/f/a.03.txt.gz"},
      {".#", 3, 1, "", "/f/a.3.txt"},
      {".#", 12, 2, ".enc", "/f/a.12.txt.enc"},
      {".old", 1, 1, "", "/f/a.old.txt"},
      {".v#", 1, 1, ".gze", "/f/a.v1.txt.gze"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(VersionName(QStringLiteral("/f"), QStringLiteral("a.txt"), QString::fromUtf8(c.Suffix), c.Number, c.Width,
                          QString::fromUtf8(c.Extension))
                  .toStdString(),
              c.Name);
}

TEST(OldVersionNames, ReplacementNameKeepsTheCopyExtension) {
  const struct {
    const char *FinalName, *PlainName, *Extension, *Dup;
  } cases[] = {
      {"/d/a.txt.gz", "/d/a.txt", ".gz", "/d/a-dup.txt.gz"},
      {"/d/a.txt", "/d/a.txt", "", "/d/a-dup.txt"},
      {"/d/README.enc", "/d/README", ".enc", "/d/README-dup.enc"},
      {"/d/x.tar.gz.zip", "/d/x.tar.gz", ".zip", "/d/x.tar-dup.gz.zip"},
  };
  for (const auto &c : cases) {
    const QString e = QString::fromUtf8(c.FinalName), d = QString::fromUtf8(c.PlainName);
    // The plain name is needed to place -dup before the file's own extension: x.tar.gz.zip minus
    // .zip leaves x.tar.gz, which gives x.tar-dup.gz.zip.
    EXPECT_EQ(CopyExtension(e, d).toStdString(), c.Extension);
    EXPECT_EQ(DupName(e, d).toStdString(), c.Dup);
  }
}
