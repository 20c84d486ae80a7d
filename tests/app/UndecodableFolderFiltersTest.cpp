// Folders whose names are not UTF-8 under the directory filters and the marked folders, run by
// the real program from a task file: each mode copies exactly what it says, checked on disk by
// the bytes of the names.

#include "model/TaskFile.h"
#include "platform/FileName.h"
#include "tests/app/ArcavelChild.h"
#include "tests/support/RawNames.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace arcavel;

namespace {

class UndecodableFolderFilters : public test::ArcavelChild {
 protected:
  // src/<name>/keep.txt and src/<name>/cache/b.txt for every name of the table, beside
  // src/plain/cache/c.txt and src/top.txt.
  void SetUp() override {
    ArcavelChild::SetUp();
    src_ = FileNameToBytes(root_ + "/src");
    for (const QByteArray &n : test::UndecodableNames()) {
      test::WriteRaw(src_ + '/' + n + "/keep.txt", "keep " + n);
      test::WriteRaw(src_ + '/' + n + "/cache/b.txt", "cache " + n);
    }
    test::WriteRaw(src_ + "/plain/cache/c.txt", "plain cache");
    test::WriteRaw(src_ + "/top.txt", "top");
  }

  // The files of the source that pass: relative path -> content.
  std::map<QByteArray, QByteArray> SourceFiles(const std::function<bool(const QByteArray &rel)> &passes) const {
    std::map<QByteArray, QByteArray> out;
    for (const auto &[rel, data] : test::FilesBelowRaw(src_))
      if (passes(rel)) out[rel] = data;
    return out;
  }

  QByteArray src_;
};

// The first folder of a relative path is one of the table's names.
bool InNamedFolder(const QByteArray &rel) {
  for (const QByteArray &n : test::UndecodableNames())
    if (rel.startsWith(n + '/')) return true;
  return false;
}

TEST_F(UndecodableFolderFilters, EachModeCopiesWhatItSays) {
  const QString src = FileNameFromBytes(src_);
  struct Case {
    const char *Name;
    QStringList DirMask;  // the task's directory filters on the folder
    bool HandMarks;       // every folder of the table marked by hand (written to the task file)
    bool IncludeDirs;     // "Tagged only" instead of "All except tagged"
    std::function<bool(const QByteArray &rel)> Copied;
  } cases[] = {
      {"filter excludes", {"cache"}, false, false, [](const QByteArray &r) { return !r.contains("cache/"); }},
      // Included folders alone: the files of the source folder itself are not taken.
      {"filter includes", {"cache"}, false, true, [](const QByteArray &r) { return r.contains("cache/"); }},
      {"marks exclude", {}, true, false, [](const QByteArray &r) { return !InNamedFolder(r); }},
      // A marked folder takes every folder below it along.
      {"marks include", {}, true, true, [](const QByteArray &r) { return InNamedFolder(r); }},
      // A mask that matches one of the names itself: that folder and everything below it.
      {"mask on the name", {"caf*"}, false, false, [](const QByteArray &r) { return !r.startsWith("caf\xe9/"); }},
      {"path pattern", {"*/cache/"}, false, true, [](const QByteArray &r) { return r.contains("/cache/"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString dest = root_ + "/dest-" + QString::number(&c - cases);
    TBackupTask task;
    task.Destination = dest;
    task.DestMode = bmFullPath;
    task.MaskExprs = c.DirMask;
    TExtensionList e;
    e.VPath = e.SPath = src;
    e.DirMask = c.DirMask;
    e.IncludeDirs = c.IncludeDirs;
    e.InclMode = buExclude;  // every file type
    if (c.HandMarks)
      for (const QByteArray &n : test::UndecodableNames()) e.SubDirList.Add(FileNameFromBytes(src_ + '/' + n + '/'));
    task.Dirs.push_back(e);
    const QString file = root_ + "/task.buj";
    QString error;
    ASSERT_TRUE(SaveTaskFile(file, task, {}, &error)) << error.toStdString();
    QByteArray out;
    ASSERT_EQ(Run({file, "-force"}, &out), 0) << out.constData();
    const auto expected = SourceFiles(c.Copied);
    ASSERT_FALSE(expected.empty());
    const auto copied = test::FilesBelowRaw(FileNameToBytes(CopyPath(dest, src)));
    std::set<std::string> want, got;
    for (const auto &[rel, data] : expected) want.insert(test::Printable(rel) + " = " + data.toStdString());
    for (const auto &[rel, data] : copied) got.insert(test::Printable(rel) + " = " + data.toStdString());
    EXPECT_EQ(got, want) << out.constData();
  }
}

}  // namespace
