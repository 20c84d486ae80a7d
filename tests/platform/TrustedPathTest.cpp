// The run's own folder opened from "/": links of root's or the runner's own are followed, a
// link that another user owns, or that lies in another user's folder, is refused and named.

#include "platform/ErrorCodes.h"
#include "platform/NoFollowFolder.h"
#include "platform/TrustedPath.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace arcavel;

namespace {

void Chown(const QString &path, uid_t uid) {
  ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, uid), 0) << path.toStdString();
}
void Link(const QString &target, const QString &at) {
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0) << at.toStdString();
}

}  // namespace

TEST(TrustedPath, LinksAreFollowedOnlyWhereTheyAndTheirFolderBelongToRootOrTheRunner) {
  SKIP_UNLESS_ROOT("links of another user are made with lchown");
  test::TempDir dir;
  ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
  test::WriteFile(dir.file("victim/secret.txt"), "root's");
  QDir().mkpath(dir.file("mine"));
  QDir().mkpath(dir.file("users"));
  Chown(dir.file("users"), 65534);
  // Root's own links in root's folders (an absolute one, a relative one, and a chain).
  Link(dir.file("victim"), dir.file("mine/abs"));
  Link("../victim", dir.file("mine/rel"));
  Link(dir.file("mine/rel"), dir.file("mine/chain"));
  // A link of the other user's in root's folder, and one of root's in the other user's folder.
  Link(dir.file("victim"), dir.file("mine/theirs"));
  Chown(dir.file("mine/theirs"), 65534);
  Link(dir.file("victim"), dir.file("users/roots"));
  // The other user's link in the other user's folder, reached through a trusted link first.
  Link(dir.file("victim"), dir.file("users/run"));
  Chown(dir.file("users/run"), 65534);
  Link(dir.file("users"), dir.file("mine/toUsers"));
  struct Case {
    const char *path;
    const char *refusedLink;  // nullptr: opened, and it is the victim folder
  } cases[] = {
      {"mine/abs", nullptr},
      {"mine/rel", nullptr},
      {"mine/chain/", nullptr},
      {"mine/abs/../victim", nullptr},
      {"mine/theirs", "mine/theirs"},
      {"users/roots", "users/roots"},
      {"users/run", "users/run"},
      {"mine/toUsers/run", "users/run"},
  };
  struct stat victim {};
  ASSERT_EQ(::stat(QFile::encodeName(dir.file("victim")).constData(), &victim), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    uint32_t error = 0;
    TRefusedLink refused;
    const int fd = OpenTrustedFolder(dir.file(c.path), error, &refused);
    if (!c.refusedLink) {
      ASSERT_GE(fd, 0) << error;
      struct stat st {};
      ASSERT_EQ(::fstat(fd, &st), 0);
      EXPECT_EQ(st.st_ino, victim.st_ino);
      ::close(fd);
      continue;
    }
    EXPECT_LT(fd, 0);
    EXPECT_EQ(error, uint32_t(ERROR_CANT_RESOLVE_FILENAME));
    EXPECT_EQ(refused.Link, dir.file(c.refusedLink));
    const QString text = RefusedLinkText(refused);
    EXPECT_TRUE(text.contains(dir.file(c.refusedLink)) && text.contains(QStringLiteral("65534"))) << text.toStdString();
    // A folder opened below such a root is refused the same way, and names the link.
    TNoFollowFolder f;
    EXPECT_EQ(f.Open(dir.file(c.path), QStringLiteral("sub"), true), uint32_t(ERROR_CANT_RESOLVE_FILENAME));
    EXPECT_EQ(f.RefusedLink().Link, dir.file(c.refusedLink));
  }
  EXPECT_FALSE(QFileInfo::exists(dir.file("victim/sub")));
  // Missing levels and a file in a folder's place.
  uint32_t error = 0;
  EXPECT_LT(OpenTrustedFolder(dir.file("mine/nothing/deeper"), error), 0);
  EXPECT_EQ(error, uint32_t(ERROR_PATH_NOT_FOUND));
  EXPECT_LT(OpenTrustedFolder(dir.file("victim/secret.txt/x"), error), 0);
  EXPECT_EQ(error, uint32_t(ERROR_DIRECTORY));
  QString message;
  EXPECT_EQ(CheckTrustedFolderToBe(dir.file("users/run/new/deeper"), message), uint32_t(ERROR_CANT_RESOLVE_FILENAME));
  EXPECT_TRUE(message.contains(dir.file("users/run"))) << message.toStdString();
  EXPECT_EQ(CheckTrustedFolderToBe(dir.file("mine/abs/new/deeper"), message), 0u);
}
