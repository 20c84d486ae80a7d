// What the start of the watchdog knows of changes it did not copy: the journal of pending files
// (read back whole, a line cut off by a kill ignored, emptied once the settings hold the lists)
// and the rescan's measure of a copy that is still current.
#include "platform/FileName.h"
#include "tests/support/TestSupport.h"
#include "watchdog/PendingJournal.h"
#include "watchdog/WatchCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace arcavel {
namespace {

TEST(PendingJournal, RecordsComeBackAndACutOffLineIsIgnored) {
  test::TempDir dir;
  const QString path = dir.file("state/arcavel/watchdog/pending.log");
  // Names as the file system may hold them: spaces, percent signs, line ends, bytes that are no
  // UTF-8.
  const QString odd = FileNameFromBytes(QByteArray("caf\xe9 100%\nx.txt"));
  {
    TPendingJournal j(path);
    EXPECT_TRUE(j.Read().empty());
    j.Add("/t/a b.buj", "/src dir", "sub/one.txt");
    j.Add("/t/a b.buj", "/src dir", odd);
    j.Flush();
  }
  struct stat st {};
  ASSERT_EQ(::stat(test::PathBytes(dir.file("state/arcavel/watchdog")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(test::PathBytes(path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A kill in the middle of a write leaves a line without its end.
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("%2Ft.buj %2Fsrc half");
  }
  TPendingJournal j(path);
  const auto records = j.Read();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Task, "/t/a b.buj");
  EXPECT_EQ(records[0].Dir, "/src dir");
  EXPECT_EQ(records[0].Name, "sub/one.txt");
  EXPECT_EQ(FileNameToBytes(records[1].Name), FileNameToBytes(odd));
  // Once the settings hold the lists the journal starts anew; what comes after is kept.
  j.Add("/t.buj", "/src", "before.txt");
  j.Clear();
  j.Add("/t.buj", "/src", "after.txt");
  j.Flush();
  const auto after = j.Read();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].Name, "after.txt");
}

// A link in the place of the journal's folder is not followed.
TEST(PendingJournal, ALinkInPlaceOfItsFolderIsNotFollowed) {
  test::TempDir dir;
  QDir().mkpath(dir.file("state/arcavel"));
  QDir().mkpath(dir.file("elsewhere"));
  ASSERT_TRUE(QFile::link(dir.file("elsewhere"), dir.file("state/arcavel/watchdog")));
  {
    TPendingJournal j(dir.file("state/arcavel/watchdog/pending.log"));
    j.Add("/t.buj", "/src", "a.txt");
    j.Flush();
  }
  EXPECT_FALSE(QFileInfo::exists(dir.file("elsewhere/pending.log")));
}

TEST(RescanMeasure, CopyLooksCurrent) {
  const int64_t s = 1700000000LL * 1000000000LL;  // an even second
  const int64_t odd = s + 1000000000LL;
  struct Case {
    const char *what;
    int64_t sourceSize, sourceNs, copySize, copyNs;
    bool plain, current;
  } cases[] = {
      {"the same to the nanosecond", 10, s + 123456789, 10, s + 123456789, true, true},
      {"rewritten in the same second", 10, s + 123456790, 10, s + 123456789, true, false},
      {"another size, the same time", 11, s + 123456789, 10, s + 123456789, true, false},
      {"a compressed copy has a size of its own", 11, s + 123456789, 5, s + 123456789, false, true},
      {"a compressed copy rewritten in the same second", 11, s + 223456789, 5, s + 123456789, false, false},
      {"whole seconds kept by the copy's file system", 10, odd + 999999999, 10, odd, true, true},
      {"whole seconds: a second later", 10, odd + 1000000000LL, 10, odd, true, false},
      {"two-second steps", 10, s + 1500000000LL, 10, s, true, true},
      {"two-second steps: two seconds later", 10, s + 2000000000LL, 10, s, true, false},
      {"100 ns steps", 10, s + 123456789, 10, s + 123456700, true, true},
      {"100 ns steps: later by more", 10, s + 123456889, 10, s + 123456700, true, false},
      {"an older source time", 10, s + 123456788, 10, s + 123456789, true, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CopyLooksCurrent(c.sourceSize, c.sourceNs, c.copySize, c.copyNs, c.plain), c.current) << c.what;
}

}  // namespace
}  // namespace arcavel
