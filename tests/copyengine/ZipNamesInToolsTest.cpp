// Entry names that are not plain ASCII: a single-file zip copy extracts under its own name with
// every common Linux tool, and an archive with hidden names shows none of its names to them
// while our reader still reads every name back.

#include "copyengine/ZipRead.h"
#include "copyengine/ZipSingleCopy.h"
#include "copyengine/ZipStream.h"
#include "copyengine/ZipWrite.h"
#include "tests/copyengine/ZipTestTools.h"
#include "tests/support/UnzipTools.h"

#include <filesystem>

namespace arcavel {
namespace {

using test::TempDir;

// The last level of a relative name.
std::string LastLevel(const std::string &name) { return name.substr(name.rfind('/') + 1); }

TEST(ZipNamesInTools, SingleFileCopyExtractsUnderItsName) {
  TempDir tmp;
  for (const std::string &path : test::ZipTestNames()) {
    const std::string name = LastLevel(path);
    SCOPED_TRACE(name);
    const QString zip = tmp.file(QStringLiteral("copy.zip"));
    {
      const QByteArray data = QByteArray::fromStdString(name).repeated(50);
      TMemoryStream source;
      WriteAll(source, data.constData(), data.size());
      SeekOrThrow(source, 0, soBeginning);
      TSingleZipSource info;
      info.FileName = QString::fromStdString(name);
      info.Size = data.size();
      info.LastWrite = NowFileTime();
      TZipEntryWork work;
      TZipStream dest(zip, fmCreate);
      ASSERT_EQ(WriteSingleZip(work, source, info, dest, true, false, nullptr), 0) << work.SysErrMsg.toStdString();
    }
    for (const test::TUnzipTool &tool : test::UnzipTools()) {
      SCOPED_TRACE(tool.Name);
      REQUIRE_TOOL(tool.Program);
      const std::string dir = tmp.file(QStringLiteral("x")).toStdString();
      std::filesystem::remove_all(dir);
      std::string out;
      ASSERT_EQ(test::RunUnzipTool(tool, zip.toStdString(), dir, &out), 0) << out;
      const std::map<std::string, std::string> expected = {{name, QByteArray::fromStdString(name).repeated(50).toStdString()}};
      test::ExpectSameTree(test::FileTree(dir), expected);
    }
  }
}

TEST(ZipNamesInTools, HiddenNamesStayHiddenAndReadBack) {
  TempDir tmp;
  const QString root = tmp.file(QStringLiteral("tree"));
  std::map<QString, QByteArray> files;
  for (const std::string &name : test::ZipTestNames()) {
    files[QString::fromStdString(name)] = QByteArray::fromStdString(name + " content");
    test::WriteFile(root + u'/' + QString::fromStdString(name), files[QString::fromStdString(name)]);
  }
  const QString zip = tmp.file(QStringLiteral("hidden.zip"));
  {
    TZipWrite writer(zip, root, QStringLiteral("pw"), 3);
    writer.SetEncryptNames(true);
    for (const auto &[name, data] : files) {
      if (name.contains(u'/')) writer.AddDir(root + u'/' + name.section(u'/', 0, 0));
      writer.AddFile(root + u'/' + name, true);
    }
    writer.WriteDirectory();
  }
  // No level of any name appears in the archive, in UTF-8 or in code page 437.
  const QByteArray bytes = test::ReadFile(zip);
  for (const auto &[name, data] : files)
    for (const QString &level : name.split(u'/')) {
      EXPECT_FALSE(bytes.contains(level.toUtf8())) << level.toStdString();
      if (IsOemName(level)) {
        EXPECT_FALSE(bytes.contains(EncodeZipName(level).Bytes)) << level.toStdString();
      }
    }
  TZipRead reader(zip, QStringLiteral("pw"), 3);
  reader.ReadDirectory();
  std::map<QString, QByteArray> back;
  for (int i = 0; i < int(reader.Directory().size()); ++i) {
    const TPkHeader &h = reader.Directory()[size_t(i)];
    if (h.Folder) continue;
    TMemoryStream data;
    EXPECT_TRUE(reader.ExtractToStream(i, data)) << h.Name.toStdString();
    back[h.Name] = data.Data();
  }
  EXPECT_EQ(back, files);
}

}  // namespace
}  // namespace arcavel
