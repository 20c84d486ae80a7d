// A ZIP backup of files named in many scripts extracts under the very same names with every
// common Linux tool (UTF-8 locale), whole or split into segments, and our reader reads the
// same names and contents back.

#include "copyengine/ZipRead.h"
#include "platform/Streams.h"
#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"
#include "tests/support/UnzipTools.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace arcavel;

namespace {

// Relative source names -> contents.
std::map<std::string, std::string> SourceTree() {
  std::map<std::string, std::string> tree;
  for (const std::string &name : test::ZipTestNames()) {
    std::string content;
    for (int i = 0; i < 400; ++i) content += name + " " + std::to_string(i) + "\n";
    tree[name] = content;
  }
  return tree;
}

class ZipBackupNames : public test::ArcavelChild {
 protected:
  // Backs up the tree with destination mode 4 (one archive); the archive's path (its last part
  // for a split one).
  std::string Backup(const std::string &label, const QStringList &global) {
    const QString src = root_ + "/src-" + QString::fromStdString(label);
    for (const auto &[name, content] : SourceTree())
      test::WriteFile(src + "/" + QString::fromStdString(name), QByteArray::fromStdString(content));
    const QString dest = root_ + "/dest-" + QString::fromStdString(label);
    const QString task = Task(QString::fromStdString(label), src, dest, 1, global);
    test::WriteFile(task, test::ReadFile(task).replace("DestMode=1", "DestMode=4"));
    QByteArray out;
    EXPECT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dest.toStdString()))
      if (entry.path().extension() == ".zip") return entry.path().native();
    ADD_FAILURE() << "no archive: " << out.constData();
    return {};
  }

  // The files an extraction left, by their names below the source folder's copy (the archive
  // holds the source's path too).
  static std::map<std::string, std::string> BelowPlain(const std::map<std::string, std::string> &tree) {
    std::string prefix;
    for (const auto &[name, content] : tree)
      if (name == "plain.txt" || name.ends_with("/plain.txt")) prefix = name.substr(0, name.size() - 9);
    std::map<std::string, std::string> below;
    for (const auto &[name, content] : tree)
      if (name.starts_with(prefix)) below[name.substr(prefix.size())] = content;
    return below;
  }

  // Our reader finds every name (entries name the path below the archive's base folder) and
  // gives back the contents.
  static void ExpectOurReaderReads(const std::string &zip) {
    TZipRead reader(QString::fromStdString(zip));
    reader.ReadDirectory();
    std::map<std::string, std::string> tree;
    for (int i = 0; i < int(reader.Directory().size()); ++i) {
      const TPkHeader &h = reader.Directory()[size_t(i)];
      if (h.Folder) continue;
      TMemoryStream data;
      EXPECT_TRUE(reader.ExtractToStream(i, data)) << h.Name.toStdString();
      tree[h.Name.toStdString()] = data.Data().toStdString();
    }
    test::ExpectSameTree(BelowPlain(tree), SourceTree());
  }
};

}  // namespace

TEST_F(ZipBackupNames, EveryToolExtractsTheSourceNames) {
  const std::string zip = Backup("whole", {});
  ASSERT_FALSE(zip.empty());
  for (const test::TUnzipTool &tool : test::UnzipTools()) {
    SCOPED_TRACE(tool.Name);
    REQUIRE_TOOL(tool.Program);
    const std::string dir = (root_ + "/x-").toStdString() + tool.Program;
    std::string out;
    ASSERT_EQ(test::RunUnzipTool(tool, zip, dir, &out), 0) << out;
    test::ExpectSameTree(BelowPlain(test::FileTree(dir)), SourceTree());
  }
  ExpectOurReaderReads(zip);
}

TEST_F(ZipBackupNames, SplitArchiveExtractsTheSourceNames) {
  // Segments of 4 KiB: every file's entry lands in a segment of its own or spans two.
  const std::string zip = Backup("split", {"ZipSize=4096"});
  ASSERT_FALSE(zip.empty());
  ASSERT_TRUE(std::filesystem::exists(zip.substr(0, zip.size() - 3) + "z01"));
  // Of the common tools, 7z reads a split archive as it lies.
  const test::TUnzipTool &tool = test::UnzipTools()[2];
  REQUIRE_TOOL(tool.Program);
  const std::string dir = (root_ + "/x-split").toStdString();
  std::string out;
  ASSERT_EQ(test::RunUnzipTool(tool, zip, dir, &out), 0) << out;
  test::ExpectSameTree(BelowPlain(test::FileTree(dir)), SourceTree());
  ExpectOurReaderReads(zip);
}
