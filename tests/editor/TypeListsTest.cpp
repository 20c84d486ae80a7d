// Type moves between the two lists of a folder with their counts, and the ".but" type list
// files against a file written in UTF-16LE by hand.

#include "base/MemIniFile.h"
#include "editor/TypeLists.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TExtensionList SixTypes() {
  TExtensionList e;
  const char *keys[] = {"A", "B", "C", "D", "E", "F"};
  for (int i = 0; i < 6; ++i) {
    const int at = e.Exclude.Add(QString::fromLatin1(keys[i]));
    e.Exclude[at].Data.FileCount = i + 1;
    e.Exclude[at].Data.SizeCount = 100 * (i + 1);
    e.ECount += i + 1;
    e.EBytes += 100 * (i + 1);
  }
  return e;
}

TEST(TypeLists, MoveRowsTwoAndFive) {
  TExtensionList e = SixTypes();
  TTypeSelection sel;
  // Rows 2 and 5 (0-based) of the exclude view, unsorted: Index 2 ("C") and 5 ("F").
  MoveTypes(e, {5, 2}, true, 2, 5, sel);
  EXPECT_EQ(e.Include.Keys(), (QStringList{QStringLiteral("F"), QStringLiteral("C")}));
  EXPECT_EQ(e.Exclude.Keys(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("D"), QStringLiteral("E")}));
  for (int i = 0; i < e.Exclude.Count(); ++i) EXPECT_EQ(e.Exclude[i].Data.Index, i);
  for (int i = 0; i < e.Include.Count(); ++i) EXPECT_EQ(e.Include[i].Data.Index, i);
  EXPECT_EQ(e.ICount, 9);
  EXPECT_EQ(e.IBytes, 900);
  EXPECT_EQ(e.ECount, 12);
  EXPECT_EQ(e.EBytes, 1200);
  EXPECT_EQ(sel.IncludeItem, 1);   // the last one moved
  EXPECT_EQ(sel.ExcludeItem, -3);  // row 2 of the exclude view next

  // Back again from the include view: the row at the last selected position comes next.
  MoveTypes(e, {0, 1}, false, 0, 1, sel);
  EXPECT_TRUE(e.Include.IsEmpty());
  EXPECT_EQ(e.ECount, 21);
  EXPECT_EQ(e.ICount, 0);
  EXPECT_EQ(sel.IncludeItem, -2);
}

TEST(TypeLists, MoveAll) {
  TExtensionList e = SixTypes();
  TTypeSelection sel{3, 4};
  MoveAllTypes(e, true, sel);
  EXPECT_EQ(e.Include.Count(), 6);
  EXPECT_EQ(e.Include[0].Key, QStringLiteral("F"));  // last to first
  EXPECT_EQ(e.ICount, 21);
  EXPECT_EQ(e.ECount, 0);
  EXPECT_EQ(e.EBytes, 0);
  EXPECT_EQ(sel.IncludeItem, -1);
  // With nothing left to move only the counts are zeroed.
  e.ECount = 5;
  MoveAllTypes(e, true, sel);
  EXPECT_EQ(e.ECount, 0);
  EXPECT_EQ(e.Include.Count(), 6);
}

TEST(TypeLists, ButFileRoundTrip) {
  test::TempDir dir;
  // The fixture was written as UTF-16LE with its byte-order mark, as the program writes it.
  TTypeListFile fixture;
  ASSERT_TRUE(LoadTypeListFile(test::SourceDir() + QStringLiteral("/tests/fixtures/editor/documents.but"), fixture));
  EXPECT_EQ(fixture.Name, QStringLiteral("Dokumente Ü"));
  EXPECT_EQ(fixture.Mode, buInclude);
  EXPECT_EQ(fixture.Types, (QStringList{QStringLiteral("DOC"), QStringLiteral("ODT"), QStringLiteral("My Type")}));

  const QString file = dir.file(QStringLiteral("copy.but"));
  ASSERT_TRUE(SaveTypeListFile(file, fixture, nullptr, QStringLiteral("0.1.0")));
  const QByteArray bytes = test::ReadFile(file);
  ASSERT_GE(bytes.size(), 2);
  EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
  EXPECT_TRUE(text.contains(QStringLiteral("Include=")));
  EXPECT_FALSE(text.contains(QStringLiteral("Exclude=")));
  TTypeListFile back;
  ASSERT_TRUE(LoadTypeListFile(file, back));
  EXPECT_EQ(back, fixture);

  // Without "Mode" a list means "all except"; without [Filter] it has no name.
  test::WriteFile(dir.file(QStringLiteral("bare.but")), "[Filter]\r\nExclude=TMP,BAK\r\n");
  ASSERT_TRUE(LoadTypeListFile(dir.file(QStringLiteral("bare.but")), back));
  EXPECT_EQ(back.Mode, buExclude);
  EXPECT_EQ(back.Types, (QStringList{QStringLiteral("TMP"), QStringLiteral("BAK")}));
  test::WriteFile(dir.file(QStringLiteral("empty.but")), "");
  ASSERT_TRUE(LoadTypeListFile(dir.file(QStringLiteral("empty.but")), back));
  EXPECT_TRUE(back.Name.isEmpty());
  EXPECT_EQ(back.Mode, buExclude);
  EXPECT_TRUE(back.Types.isEmpty());

  QString error;
  EXPECT_FALSE(SaveTypeListFile(dir.file(QStringLiteral("no/such/folder/x.but")), fixture, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(TypeLists, ApplyingAListSwitchesTheNameFilterOff) {
  TExtensionList e = SixTypes();
  e.FFilter.SetFilter(QStringLiteral("*.doc"));
  e.FFilter.SetMode(fmInclude);
  ApplyTypeList({QStringLiteral("docs"), buInclude, {QStringLiteral("DOC")}}, e);
  EXPECT_EQ(e.FFilter.Mode(), fmOff);
  EXPECT_EQ(e.InclMode, buInclude);
  EXPECT_EQ(e.Include.Keys(), QStringList{QStringLiteral("DOC")});
  EXPECT_TRUE(e.DoUpdate);
  EXPECT_EQ(TypeListOfEntry(QStringLiteral("n"), e).Types, QStringList{QStringLiteral("DOC")});
}

TEST(TypeLists, PresetListsKeepNameOrderAndRoundTrip) {
  TPresetTypeLists lists;
  EXPECT_EQ(lists.Put({QStringLiteral("pictures"), buInclude, {QStringLiteral("jpg"), QStringLiteral("png")}}), 0);
  EXPECT_EQ(lists.Put({QStringLiteral("Audio"), buExclude, {QStringLiteral("mp3")}}), 0);
  EXPECT_EQ(lists.Put({QStringLiteral("docs"), buInclude, {QStringLiteral("a,b"), QStringLiteral("odt")}}), 1);
  // The same name in another case replaces the list.
  EXPECT_EQ(lists.Put({QStringLiteral("AUDIO"), buInclude, {QStringLiteral("ogg")}}), 0);
  ASSERT_EQ(lists.Count(), 3);
  EXPECT_EQ(lists.IndexOf(QStringLiteral("Pictures")), 2);
  EXPECT_EQ(lists[0].Types, QStringList{QStringLiteral("ogg")});

  TMemIniFile ini{QString()};
  ini.WriteString(QStringLiteral("Filter7"), QStringLiteral("Name"), QStringLiteral("stale"));
  lists.Save(ini);
  EXPECT_FALSE(ini.SectionExists(QStringLiteral("Filter7")));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Filter1"), QStringLiteral("Include"), QString()), QStringLiteral("\"a,b\",odt"));
  EXPECT_FALSE(ini.ValueExists(QStringLiteral("Filter1"), QStringLiteral("Exclude")));
  TPresetTypeLists back;
  back.Load(ini);
  EXPECT_EQ(back, lists);
  // An empty name is skipped; a missing mode means "all except".
  ini.WriteInteger(QStringLiteral("Backup"), QStringLiteral("FilterCount"), 5);
  ini.WriteString(QStringLiteral("Filter3"), QStringLiteral("Name"), QString());
  ini.WriteString(QStringLiteral("Filter4"), QStringLiteral("Name"), QStringLiteral("logs"));
  ini.WriteString(QStringLiteral("Filter4"), QStringLiteral("Exclude"), QStringLiteral("log"));
  back.Load(ini);
  ASSERT_EQ(back.Count(), 4);
  EXPECT_EQ(back[back.IndexOf(QStringLiteral("logs"))], (TTypeListFile{QStringLiteral("logs"), buExclude, {QStringLiteral("log")}}));
  back.Remove(0);
  EXPECT_EQ(back.IndexOf(QStringLiteral("audio")), -1);
}

}  // namespace
}  // namespace arcavel
