/*
 * Checks how history lists move between a QStringList and the numbered entries of an INI section,
 * and how items are added to and removed from such a list. Loading and saving by file name open
 * the file themselves, while SaveHistory works on an open TUnicodeIniFile, whose changes reach the
 * disk when it is destroyed. Items that differ only in case count as the same.
 */
#include "base/HistoryIni.h"
#include "base/UnicodeIniFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace arcavel;
using arcavel::test::TempDir;
using arcavel::test::WriteFile;

TEST(HistoryIni, LoadSkipsGapsAndDuplicatesAndKeepsTheListWhenTheSectionIsMissing) {
  TempDir dir;
  const QString name = dir.file("h.ini");
  WriteFile(name, "[Dirs]\nHistory0=/a\nHistory1=\nHistory2=/b\nHistory3=/A\n[Cmd]\nRun0=say #hi#\n");
  QStringList list{"kept"};
  LoadHistoryFromFile(name, "Missing", "", list, false);
  EXPECT_EQ(list, QStringList{"kept"});
  // History1 is empty and History3=/A repeats /a apart from case, so two of four entries remain;
  // the section name matches in any case too.
  LoadHistoryFromFile(name, "dirs", "", list, false);
  EXPECT_EQ(list, QStringList({"/a", "/b"}));
  LoadHistoryFromFile(name, "Cmd", "Run", list, true);
  EXPECT_EQ(list, QStringList{"say \"hi\""});
  LoadHistoryFromFile(name, "Dirs", "", list, false, 1);
  EXPECT_EQ(list, QStringList{"/a"});
}

TEST(HistoryIni, SaveWritesAtMostTheMaximumAndErasesOnRequest) {
  TempDir dir;
  const QString name = dir.file("h.ini");
  QStringList sixty;
  for (int i = 0; i < 60; ++i) sixty << QString("/dir%1").arg(i);
  {
    auto ini = TUnicodeIniFile::CreateForWrite(name, false);
    ini.WriteString("H", "History55", "old");
    // Without the erase flag, entries beyond the default limit of 50 stay, so History55 survives
    // until the second call.
    SaveHistory(ini, "H", "", false, sixty, false);
    EXPECT_EQ(ini.ReadString("H", "History49", ""), "/dir49");
    EXPECT_FALSE(ini.ValueExists("H", "History50"));
    EXPECT_EQ(ini.ReadString("H", "History55", ""), "old");
    SaveHistory(ini, "H", "", true, sixty, false);
    EXPECT_FALSE(ini.ValueExists("H", "History55"));
    EXPECT_EQ(ini.ReadSection("H").size(), 50);
  }
  SaveHistoryToFile(name, "Cmd", "Run", true, {"a \"b\"", "c"}, true, 5);
  auto ini = TUnicodeIniFile::CreateForRead(name);
  EXPECT_EQ(ini.ReadString("Cmd", "Run0", ""), "a #b#");
  EXPECT_EQ(ini.ReadString("H", "History0", ""), "/dir0");  // the rest of the file stays
  EXPECT_TRUE(ini.ValueExists("Unicode", "Encoding"));      // and so does its encoding
}

TEST(HistoryIni, AddingAndRemoving) {
  QStringList list{"/a", "/b", "/c", "C:/Data", "/e"};
  AddHistoryItem(list, "c:/data");
  EXPECT_EQ(list, QStringList({"c:/data", "/a", "/b", "/c", "/e"}));
  AddHistoryItem(list, "");
  EXPECT_EQ(list.size(), 5);
  // The limit of 5 pushes the last item, /e, off the end.
  AddHistoryItem(list, "/new", 5);
  EXPECT_EQ(list, QStringList({"/new", "c:/data", "/a", "/b", "/c"}));
  AddHistoryItem(list, "/A", 5);
  EXPECT_EQ(list.first(), "/A");
  RemoveListString(list, "/b");
  RemoveListString(list, "");
  RemoveListString(list, "/absent");
  EXPECT_EQ(list, QStringList({"/A", "/new", "c:/data", "/c"}));
}
