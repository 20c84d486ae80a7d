// The program's one existence test and its questions of kind: what counts as there, as a file,
// a folder or a link, with links followed and without.

#include "platform/FileName.h"
#include "platform/PathQueries.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include <fcntl.h>
#include <sys/stat.h>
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

// A file, a folder, a link to each and a link to nothing: the entries both tables ask about.
void MakeFileFolderAndLinks(TempDir &tmp) {
  WriteFile(tmp.file("file"), "x");
  ASSERT_TRUE(QDir().mkpath(tmp.file("folder")));
  ASSERT_EQ(::symlink("file", PathBytes(tmp.file("to-file")).constData()), 0);
  ASSERT_EQ(::symlink("folder", PathBytes(tmp.file("to-folder")).constData()), 0);
  ASSERT_EQ(::symlink("gone", PathBytes(tmp.file("dangling")).constData()), 0);
}

TEST(VocabularyExistence, LinksCountByTheirTargetOnlyWhenFollowed) {
  TempDir tmp;
  ASSERT_NO_FATAL_FAILURE(MakeFileFolderAndLinks(tmp));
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

// One row of what each question answers. Entry, Folder, NonFolder: links followed / not followed.
struct TPathKindCase {
  const char *Name;
  QString Path;
  bool Entry[2], File, Folder[2], Link, NonFolder[2];
};

// A folder nested below dir deeper than the kernel takes in one call (made piece by piece
// through descriptors); its path.
QString DeepFolder(const QString &dir) {
  const QByteArray level(200, 'd');
  QByteArray path = PathBytes(dir);
  int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd >= 0 && path.size() < 4400) {
    if (::mkdirat(fd, level.constData(), 0700) != 0) break;
    const int next = ::openat(fd, level.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    path += '/' + level;
  }
  if (fd < 0 || path.size() < 4400) return QString();
  // Its file, folder and link to that folder, made relative to it.
  const int file = ::openat(fd, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const bool made = file >= 0 && ::mkdirat(fd, "folder", 0700) == 0 && ::symlinkat("folder", fd, "to-folder") == 0;
  if (file >= 0) ::close(file);
  ::close(fd);
  return made ? FileNameFromBytes(path) : QString();
}

TEST(VocabularyExistence, EachQuestionOfKindOnOneTable) {
  TempDir tmp;
  ASSERT_NO_FATAL_FAILURE(MakeFileFolderAndLinks(tmp));
  ASSERT_EQ(::mkfifo(PathBytes(tmp.file("fifo")).constData(), 0600), 0);
  const QByteArray oddBytes = PathBytes(tmp.path()) + "/odd-\xff\xfe";
  const int fd = ::open(oddBytes.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_EQ(::mkdir((oddBytes + "-folder").constData(), 0700), 0);
  const QString deep = DeepFolder(tmp.path());
  ASSERT_FALSE(deep.isEmpty());
  ASSERT_GT(FileNameToBytes(deep).size(), 4096);

  const bool T = true, F = false;
  const TPathKindCase cases[] = {
      // name              path                          entry   file folder  link nonfolder
      {"file", tmp.file("file"), {T, T}, T, {F, F}, F, {T, T}},
      {"folder", tmp.file("folder"), {T, T}, F, {T, T}, F, {F, F}},
      {"folder/", tmp.file("folder/"), {T, T}, F, {T, T}, F, {F, F}},
      {"link to file", tmp.file("to-file"), {T, T}, T, {F, F}, T, {T, T}},
      {"link to folder", tmp.file("to-folder"), {T, T}, F, {T, F}, T, {F, F}},
      {"dangling link", tmp.file("dangling"), {F, T}, F, {F, F}, T, {F, T}},
      // A pipe is something and no folder, but no file to read.
      {"fifo", tmp.file("fifo"), {T, T}, F, {F, F}, F, {T, T}},
      {"missing", tmp.file("missing"), {F, F}, F, {F, F}, F, {F, F}},
      {"below a file", tmp.file("file/below"), {F, F}, F, {F, F}, F, {F, F}},
      {"empty", QString(), {F, F}, F, {F, F}, F, {F, F}},
      {"not UTF-8", FileNameFromBytes(oddBytes), {T, T}, T, {F, F}, F, {T, T}},
      {"folder not UTF-8", FileNameFromBytes(oddBytes + "-folder"), {T, T}, F, {T, T}, F, {F, F}},
      {"deep file", deep + "/file", {T, T}, T, {F, F}, F, {T, T}},
      {"deep folder", deep + "/folder", {T, T}, F, {T, T}, F, {F, F}},
      {"deep link to folder", deep + "/to-folder", {T, T}, F, {T, F}, T, {F, F}},
      {"deep missing", deep + "/missing", {F, F}, F, {F, F}, F, {F, F}},
  };
  for (const TPathKindCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(EntryExists(c.Path, true), c.Entry[0]);
    EXPECT_EQ(EntryExists(c.Path, false), c.Entry[1]);
    EXPECT_EQ(PathIsFile(c.Path), c.File);
    EXPECT_EQ(PathIsFolder(c.Path), c.Folder[0]);
    EXPECT_EQ(PathIsFolder(c.Path, false), c.Folder[1]);
    EXPECT_EQ(PathIsLink(c.Path), c.Link);
    EXPECT_EQ(PathIsNonFolder(c.Path, true), c.NonFolder[0]);
    EXPECT_EQ(PathIsNonFolder(c.Path, false), c.NonFolder[1]);
  }
}

}  // namespace
}  // namespace arcavel
