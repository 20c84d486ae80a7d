// The settings archive holds task files under their own names, in any script, as every common
// Linux tool extracts them.

#include "model/SettingsArchiveZip.h"

#include "tests/support/Requires.h"
#include "tests/support/UnzipTools.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(SettingsArchiveNames, EveryToolExtractsTheTaskNames) {
  test::TempDir tmp;
  std::map<std::string, std::string> expected;
  const QString zip = tmp.file(QStringLiteral("ArcavelSave.zip"));
  {
    TSettingsZipWriter writer(zip);
    for (const std::string &path : test::ZipTestNames()) {
      // Only the part behind the last slash is used, so the entries all lie directly in Tasks/.
      const std::string entry = "Tasks/" + path.substr(path.rfind('/') + 1) + ".buj";
      // The files on disk are simply numbered, so a correct name after extraction can come only
      // from the entry name handed to the writer.
      const QString file = tmp.file(QStringLiteral("tasks/") + QString::number(expected.size()));
      expected[entry] = "[Global]\r\nName=" + path + "\r\n";
      test::WriteFile(file, QByteArray::fromStdString(expected[entry]));
      writer.AddFile(file, QString::fromStdString(entry));
    }
    // The archive has to be finished, and the writer gone with its block, before the tools open
    // it.
    writer.Finish();
  }
  for (const test::TUnzipTool &tool : test::UnzipTools()) {
    SCOPED_TRACE(tool.Name);
    REQUIRE_TOOL(tool.Program);
    // Each program gets its own folder, so files left by one cannot hide what another failed to
    // extract.
    const std::string dir = tmp.file(QStringLiteral("x-") + QString::fromUtf8(tool.Program)).toStdString();
    std::string out;
    ASSERT_EQ(test::RunUnzipTool(tool, zip.toStdString(), dir, &out), 0) << out;
    test::ExpectSameTree(test::FileTree(dir), expected);
  }
}

}  // namespace
}  // namespace arcavel
