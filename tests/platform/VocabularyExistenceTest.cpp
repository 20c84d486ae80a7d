// The program's one existence test: what counts as there, with links followed and without.

#include "platform/FileName.h"
#include "platform/PathQueries.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include <fcntl.h>
#include <unistd.h>

namespace arcavel {
namespace {

using test::PathBytes;
using test::TempDir;
using test::WriteFile;

struct TVocabularyExistenceCase {
  const char *Name;
  bool Followed, NotFollowed;  // EntryExists(path, true), EntryExists(path, false)
};

TEST(VocabularyExistence, LinksCountByTheirTargetOnlyWhenFollowed) {
  TempDir tmp;
  WriteFile(tmp.file("file"), "x");
  ASSERT_TRUE(QDir().mkpath(tmp.file("folder")));
  ASSERT_EQ(::symlink("file", PathBytes(tmp.file("to-file")).constData()), 0);
  ASSERT_EQ(::symlink("folder", PathBytes(tmp.file("to-folder")).constData()), 0);
  ASSERT_EQ(::symlink("gone", PathBytes(tmp.file("dangling")).constData()), 0);
  // A name that is not UTF-8 is found like any other.
  const QByteArray oddBytes = PathBytes(tmp.path()) + "/odd-\xff\xfe";
  const int fd = ::open(oddBytes.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const QString odd = FileNameFromBytes(oddBytes);

  const TVocabularyExistenceCase cases[] = {
      {"file", true, true},          {"folder", true, true},    {"folder/", true, true},
      {"to-file", true, true},       {"to-folder", true, true}, {"dangling", false, true},
      {"missing", false, false},     {"file/below", false, false},
  };
  for (const TVocabularyExistenceCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(EntryExists(tmp.file(QString::fromUtf8(c.Name))), c.Followed);
    EXPECT_EQ(EntryExists(tmp.file(QString::fromUtf8(c.Name)), true), c.Followed);
    EXPECT_EQ(EntryExists(tmp.file(QString::fromUtf8(c.Name)), false), c.NotFollowed);
  }
  EXPECT_TRUE(EntryExists(odd));
  EXPECT_TRUE(EntryExists(odd, false));
  EXPECT_FALSE(EntryExists(QString()));
  EXPECT_FALSE(EntryExists(QString(), false));
}

}  // namespace
}  // namespace arcavel
