// A list count in a task or settings file is bound by the keys its section holds: a count of
// millions reads the items that are there and no more (neither work nor memory follow it).

#include "base/MemIniFile.h"
#include "model/IniKeyTable.h"
#include "tests/support/TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Counts the values the table asks for.
class TCountingIni : public TMemIniFile {
 public:
  using TMemIniFile::TMemIniFile;
  QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) const {
    ++reads;
    return TMemIniFile::ReadString(section, ident, defaultValue);
  }
  mutable int reads = 0;
};

struct TListRecord {
  QStringList Items;
};

TEST(IniListCount, ACountBeyondTheKeysReadsOnlyWhatTheSectionHolds) {
  test::TempDir dir;
  const QString file = dir.file("t.ini");
  test::WriteFile(file, "[S]\r\nCount=1000000\r\nItem000=a\r\nItem001=b\r\n[Other]\r\nCount=-5\r\n");
  TIniKeyTable<TListRecord, TCountingIni> table(QStringLiteral("S"));
  table.List(u"Count", u"Item", TListForm{3, false}, [](const TListRecord &r) { return r.Items; },
             [](TListRecord &r, const QStringList &v) { r.Items = v; });
  const TCountingIni ini(file);
  TListRecord r;
  table.Read(ini, r);
  EXPECT_LE(ini.reads, 3);
  EXPECT_LE(r.Items.size(), 3);
  EXPECT_EQ(r.Items.mid(0, 2), (QStringList{"a", "b"}));
  TListRecord none;
  table.ReadIn(ini, none, QStringLiteral("Other"));
  EXPECT_TRUE(none.Items.isEmpty());
}

}  // namespace
}  // namespace arcavel
