// Security copies left out of verify runs: copies are recognised only where the naming rule
// puts their suffix, and a template without a fixed part recognises nothing.

#include "jobs/SecCopyFilter.h"

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

TSecSettings Sec(const QString &prefix, const QString &suffix) {
  TSecSettings s;
  s.DirPrefix = prefix;
  s.FileSuffix = suffix;
  s.Selection = {ssDirs, ssFiles};
  return s;
}

}  // namespace

TEST(SecCopyFilter, FilesAndFolders) {
  struct Case {
    QString bakSuffix, name;
    bool copy;
  } cases[] = {
      {"bak", "report.bak.docx", true},
      {"bak", "report.docx.bak", true},      // a name whose suffix stands at its end
      {"bak", "report.docx", false},
      {"bak", "bakery.txt", false},           // the suffix text elsewhere in the name
      {"bak-#", "report.bak-03.txt", true},
      {"bak-#", "report.bak-x.txt", false},
      {"bak-#", "report.bak-3.txt", true},   // the one digit earlier versions wrote
      {"bak#", "report.bak3.txt", true},
      {"bak-#", "report.bak-03.txt.gz", true},
      {"%bdate%", "report.2024-03-05.txt", true},  // no fixed text: told by its digits
      {"#", "report.txt", false},             // "#" alone: no copy can be told apart
      {"#", "report.07.txt", false},
      {"old;bak", "a.old.txt", true},
      {"bak-#3", "report.bak-02.txt", true},  // the suffix as a backup task stores it
      {"bak-#12/4/2", "report.bak-11.txt", true},
      {"bak/4/1", "report.bak.txt", true},
  };
  for (const Case &c : cases) {
    const TSecCopyFilter f(Sec("~", c.bakSuffix), Sec("_", "sync"));
    EXPECT_EQ(f.IsCopyFile(c.name), c.copy) << c.bakSuffix.toStdString() << " " << c.name.toStdString();
  }
  const TSecCopyFilter f(Sec("~bak", "bak"), Sec("_sync", "sync"));
  EXPECT_TRUE(f.IsCopyDir("~bak-2024"));
  EXPECT_TRUE(f.IsCopyDir("_sync"));
  EXPECT_FALSE(f.IsCopyDir("docs"));
  EXPECT_TRUE(f.IsCopyFile("notes.sync.txt"));
  TSecSettings off = Sec("~", "bak");
  off.Selection = {};
  EXPECT_FALSE(TSecCopyFilter(off, off).IsCopyFile("report.bak.docx"));
  EXPECT_FALSE(TSecCopyFilter(off, off).IsCopyDir("~bak"));
}
