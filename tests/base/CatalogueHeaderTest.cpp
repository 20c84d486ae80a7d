// The shipped translation catalogues build without a word from msgfmt: a warning in the build
// output hides the ones that matter.
#include <gtest/gtest.h>

#include <QDirIterator>

#include "tests/support/TestSupport.h"

using namespace arcavel::test;

TEST(TranslationCatalogues, BuildWithoutWarnings) {
  ASSERT_TRUE(HaveTool("msgfmt"));
  int count = 0;
  QDirIterator it(SourceDir() + "/locale", {"*.po"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString po = it.next();
    ++count;
    std::string out;
    EXPECT_EQ(RunShell("msgfmt --check-format --check-header -o /dev/null '" + po.toStdString() + "'", &out), 0);
    EXPECT_EQ(out, "") << po.toStdString();
  }
  EXPECT_GT(count, 0);
}
