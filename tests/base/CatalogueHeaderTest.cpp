// The shipped translation catalogues build without a word from msgfmt: a warning in the build
// output hides the ones that matter. Every text the windows mark for translation has its German
// entry, so a switch to German leaves no English label behind.
#include <gtest/gtest.h>

#include <QDir>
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

namespace {

// The window code: every "ui" folder and the shared controls.
bool IsWindowSource(const QString &rel) {
  if (rel.startsWith(u"build") || rel.startsWith(u"tests/") || rel.startsWith(u"bench/")) return false;
  return rel.startsWith(u"controls/") || rel.contains(u"/ui/");
}

}  // namespace

TEST(TranslationCatalogues, GermanHasEveryWindowText) {
  ASSERT_TRUE(HaveTool("xgettext") && HaveTool("msgmerge") && HaveTool("msgattrib"));
  const QDir src(SourceDir());
  QStringList files;
  QDirIterator it(src.path(), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString rel = src.relativeFilePath(it.next());
    if (IsWindowSource(rel)) files << rel;
  }
  ASSERT_GT(files.size(), 50);
  files.sort();
  TempDir tmp;
  WriteFile(tmp.file("files"), files.join(u'\n').toUtf8() + '\n');
  const std::string srcDir = "'" + src.path().toStdString() + "'";
  const std::string dir = "'" + tmp.path().toStdString() + "'";
  // The keywords are the program's own marks: _() translates, N_() marks for later.
  std::string log;
  ASSERT_EQ(RunShell("cd " + srcDir + " && xgettext --from-code=UTF-8 -C -k_ -kN_ -f " + dir + "/files -o " + dir +
                         "/ui.pot",
                     &log),
            0)
      << log;
  // The braces keep each command's quiet stderr: RunShell adds its own redirection after them.
  std::string out;
  ASSERT_EQ(RunShell("{ msgmerge -q --no-fuzzy-matching --no-wrap " + srcDir + "/locale/de/arcavel.po " + dir +
                         "/ui.pot -o - 2>/dev/null | msgattrib --untranslated --no-obsolete --no-wrap -o - 2>/dev/null; }",
                     &out),
            0);
  EXPECT_TRUE(out.empty()) << "Window texts without a German entry in locale/de/arcavel.po:\n" << out;
}
