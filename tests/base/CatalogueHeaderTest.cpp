// The shipped translation catalogues build without a word from msgfmt: a warning in the build
// output hides the ones that matter. Every text the windows mark for translation has its German
// entry, so a switch to German leaves no English label behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>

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

// The programs' code: everything but tests, benchmarks and build output. Engines write texts
// users read too (log lines, run messages), and tables of texts translated where shown are
// marked with N_().
bool IsProgramSource(const QString &rel) {
  return !rel.startsWith(u"build") && !rel.startsWith(u"tests/") && !rel.startsWith(u"bench/");
}

// Extracts the texts of the programs' sources into <dir>/ui.pot. The keywords are the
// program's own marks: _() translates, N_() marks for later, DialogText() translates in the
// shared dialogs' domain.
void ExtractSourceTexts(const QDir &src, const TempDir &tmp) {
  QStringList files;
  QDirIterator it(src.path(), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString rel = src.relativeFilePath(it.next());
    if (IsProgramSource(rel)) files << rel;
  }
  ASSERT_GT(files.size(), 50);
  files.sort();
  WriteFile(tmp.file("files"), files.join(u'\n').toUtf8() + '\n');
  const std::string dir = "'" + tmp.path().toStdString() + "'";
  std::string log;
  ASSERT_EQ(RunShell("cd '" + src.path().toStdString() + "' && xgettext --from-code=UTF-8 -C -k_ -kN_ -kDialogText -f " +
                         dir + "/files -o " + dir + "/ui.pot",
                     &log),
            0)
      << log;
}

}  // namespace

TEST(TranslationCatalogues, GermanHasEveryText) {
  ASSERT_TRUE(HaveTool("xgettext") && HaveTool("msgmerge") && HaveTool("msgattrib"));
  const QDir src(SourceDir());
  TempDir tmp;
  const std::string srcDir = "'" + src.path().toStdString() + "'";
  const std::string dir = "'" + tmp.path().toStdString() + "'";
  ExtractSourceTexts(src, tmp);
  // The shared dialogs' texts live in their own catalogue: compared against both, an entry in
  // either counts.
  std::string merged;
  ASSERT_EQ(RunShell("{ msgcat --use-first -o " + dir + "/de.po " + srcDir + "/locale/de/arcavel.po " + srcDir +
                         "/locale/de/dialogs-svg.po 2>/dev/null; }",
                     &merged),
            0)
      << merged;
  // The braces keep each command's quiet stderr: RunShell adds its own redirection after them.
  std::string out;
  ASSERT_EQ(RunShell("{ msgmerge -q --no-fuzzy-matching --no-wrap " + dir + "/de.po " + dir +
                         "/ui.pot -o - 2>/dev/null | msgattrib --untranslated --no-obsolete --no-wrap -o - 2>/dev/null; }",
                     &out),
            0);
  EXPECT_TRUE(out.empty()) << "Texts without a German entry in locale/de/:\n" << out;
}

// A changed English text leaves its old entry behind: the German catalogue holds no entry the
// sources no longer have, and none marked fuzzy (msgfmt skips those, so the window would fall
// back to English without a word).
TEST(TranslationCatalogues, GermanHoldsOnlyCurrentTexts) {
  ASSERT_TRUE(HaveTool("xgettext") && HaveTool("msgmerge") && HaveTool("msgattrib"));
  const QDir src(SourceDir());
  TempDir tmp;
  const std::string srcDir = "'" + src.path().toStdString() + "'";
  const std::string dir = "'" + tmp.path().toStdString() + "'";
  ExtractSourceTexts(src, tmp);
  std::string stale;
  ASSERT_EQ(RunShell("{ msgmerge -q --no-fuzzy-matching --no-wrap " + srcDir + "/locale/de/arcavel.po " + dir +
                         "/ui.pot -o - 2>/dev/null | msgattrib --only-obsolete --no-wrap -o - 2>/dev/null | grep '^#~ msgid' || true; }",
                     &stale),
            0);
  EXPECT_TRUE(stale.empty()) << "Entries of locale/de/arcavel.po no source has:\n" << stale;
  for (const char *po : {"arcavel.po", "dialogs-svg.po"}) {
    std::string fuzzy;
    ASSERT_EQ(RunShell("{ msgattrib --only-fuzzy --no-wrap " + srcDir + "/locale/de/" + po +
                           " 2>/dev/null | grep '^msgid \".' || true; }",
                       &fuzzy),
              0);
    EXPECT_TRUE(fuzzy.empty()) << "Fuzzy entries in " << po << ":\n" << fuzzy;
  }
}

// A Linux user reads no Windows words: the English texts the programs show (their sources and
// the catalogues' source strings) name what the programs do here.
TEST(TranslationCatalogues, EnglishTextsSpeakOfLinux) {
  ASSERT_TRUE(HaveTool("xgettext") && HaveTool("msgcat"));
  const QDir src(SourceDir());
  TempDir tmp;
  const std::string srcDir = "'" + src.path().toStdString() + "'";
  const std::string dir = "'" + tmp.path().toStdString() + "'";
  ExtractSourceTexts(src, tmp);
  std::string ids;
  ASSERT_EQ(RunShell("{ msgcat --no-wrap -o - " + dir + "/ui.pot " + srcDir + "/locale/de/arcavel.po " + srcDir +
                         "/locale/de/dialogs-svg.po 2>/dev/null | grep '^msgid '; }",
                     &ids),
            0);
  const QStringList texts = QString::fromUtf8(ids).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_GT(texts.size(), 1000);
  const char *const windowsWords[] = {
      "Windows notification", "Windows registry", "Windows:",     "VSS",          "junction",
      "alternate data stream", "document summar", "archive bit", "recycle bin",  "drive letter",
      "drive identifier",     "by drives",        "for drives",  "of a drive",   "Drive \\\"%s\\\" not ready",
      "shadow cop",           "shadow set",       "for drive %s",
      // Texts of the system's error codes and of the first start, and misspellings once shipped.
      "device is not ready",  "cannot find the drive", "registry.ini", "Version 6.4", "destinatiom", "Orginal",
      "My Documents",         "(x86)"};
  // The system's name itself, as a word ("windows" of the program are no match).
  const QRegularExpression system(QStringLiteral("\\bWindows\\b"));
  for (const QString &text : texts) {
    for (const char *word : windowsWords)
      EXPECT_FALSE(text.contains(QString::fromUtf8(word), Qt::CaseInsensitive)) << word << " in " << text.toStdString();
    EXPECT_FALSE(text.contains(system)) << text.toStdString();
  }
}

// The same for the German texts: the words a German Windows user reads for what the programs
// here call volumes, the archive state, extended attributes and file tags.
TEST(TranslationCatalogues, GermanTextsSpeakOfLinux) {
  ASSERT_TRUE(HaveTool("msgcat"));
  const std::string srcDir = "'" + SourceDir().toStdString() + "'";
  std::string strs;
  ASSERT_EQ(RunShell("{ msgcat --no-wrap -o - " + srcDir + "/locale/de/arcavel.po " + srcDir +
                         "/locale/de/dialogs-svg.po 2>/dev/null | grep '^msgstr '; }",
                     &strs),
            0);
  const QStringList texts = QString::fromUtf8(strs).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_GT(texts.size(), 1000);
  const char *const windowsWords[] = {"Archivbit",        "Laufwerksbuchstabe",          "Laufwerkskennung",
                                      "Laufwerksname",    "Verzeichnisse für Laufwerke", "Alternative Datenstr",
                                      "Dokumentzusammenfass", "Registrierung",           "Windows-Vorgabe",
                                      "Aufgabenplanung von Windows", "Eigene Dokumente",   "(x86)"};
  const QRegularExpression system(QStringLiteral("\\bWindows\\b"));
  const QRegularExpression notReady(QStringLiteral("Laufwerk \\S+ nicht bereit"));
  for (const QString &text : texts) {
    for (const char *word : windowsWords)
      EXPECT_FALSE(text.contains(QString::fromUtf8(word), Qt::CaseInsensitive)) << word << " in " << text.toStdString();
    EXPECT_FALSE(text.contains(system)) << text.toStdString();
    EXPECT_FALSE(text.contains(notReady)) << text.toStdString();
  }
}
