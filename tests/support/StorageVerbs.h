#pragma once
// The verbs every storage must answer alike, checked on a storage that holds "a.txt" ("old"),
// "sub/b.txt" ("bee") and an empty folder "empty": run on the local folder, on a server and
// on the tree in memory, so that engine tests on memory tell the truth about the real places.

#include "copyengine/Storage.h"
#include "platform/ErrorCodes.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <map>

namespace arcavel::test {

inline QByteArray ReadAll(IStorage &st, const QString &path, uint32_t *code = nullptr) {
  std::unique_ptr<TStream> s;
  const uint32_t c = st.OpenRead(path, s);
  if (code) *code = c;
  if (c != 0) return {};
  QByteArray out(s->Size(), Qt::Uninitialized);
  out.resize(s->Read(out.data(), out.size()));
  return out;
}

inline std::map<QString, TStorageEntry> Listed(IStorage &st, const QString &folder) {
  std::vector<TStorageEntry> v;
  EXPECT_EQ(st.List(folder, v), 0u) << st.LastError().toStdString();
  std::map<QString, TStorageEntry> m;
  for (const auto &e : v) m[e.Name] = e;
  return m;
}

inline uint32_t Write(IStorage &st, const QString &folder, const QByteArray &data, QString &temp) {
  TMemoryStream s;
  s.Write(data.constData(), data.size());
  return st.WriteTemporary(folder, s, temp);
}

inline void ExpectVerbs(IStorage &st) {
  auto top = Listed(st, QString());
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top["a.txt"].Kind, TStorageKind::File);
  EXPECT_EQ(top["a.txt"].Size, 3);
  EXPECT_EQ(top["sub"].Kind, TStorageKind::Folder);
  EXPECT_EQ(ReadAll(st, "sub/b.txt"), "bee");

  uint32_t code = 0;
  ReadAll(st, "nothing.txt", &code);
  EXPECT_EQ(code, uint32_t(ERROR_FILE_NOT_FOUND));
  std::vector<TStorageEntry> none;
  EXPECT_NE(st.List("missing", none), 0u);
  EXPECT_FALSE(st.LastError().isEmpty());

  // A temporary never takes a name that is there without being told to.
  QString temp;
  ASSERT_EQ(Write(st, QString(), "new", temp), 0u) << st.LastError().toStdString();
  EXPECT_NE(temp, "a.txt");
  EXPECT_EQ(st.Place(temp, "a.txt", false), uint32_t(ERROR_FILE_EXISTS));
  EXPECT_EQ(ReadAll(st, "a.txt"), "old");
  EXPECT_EQ(st.Place(temp, "a.txt", true), 0u);
  EXPECT_EQ(ReadAll(st, "a.txt"), "new");
  EXPECT_EQ(Listed(st, QString()).count(temp), 0u);

  ASSERT_EQ(Write(st, "sub", "sea", temp), 0u);
  EXPECT_EQ(st.Place(temp, "sub/c.txt", false), 0u);
  EXPECT_EQ(ReadAll(st, "sub/c.txt"), "sea");

  // A rename never replaces either.
  EXPECT_EQ(st.Rename("sub/b.txt", "sub/c.txt"), uint32_t(ERROR_FILE_EXISTS));
  EXPECT_EQ(ReadAll(st, "sub/c.txt"), "sea");
  EXPECT_EQ(st.Rename("sub/b.txt", "sub/d.txt"), 0u);
  EXPECT_EQ(ReadAll(st, "sub/d.txt"), "bee");

  EXPECT_EQ(st.MakeFolder("sub/new"), 0u);
  EXPECT_EQ(Listed(st, "sub")["new"].Kind, TStorageKind::Folder);
  EXPECT_NE(st.MakeFolder("sub/new"), 0u);
  EXPECT_EQ(st.SetTime("sub/d.txt", 315532800), 0u);  // 1980-01-01
  EXPECT_EQ(Listed(st, "sub")["d.txt"].Time, 315532800);
  EXPECT_EQ(st.SetTime("sub/d.txt", 4102444800), 0u);  // 2100-01-01
  EXPECT_EQ(Listed(st, "sub")["d.txt"].Time, 4102444800);

  // A folder that holds something stays.
  EXPECT_NE(st.Remove("sub"), 0u);
  EXPECT_EQ(st.Remove("sub/d.txt"), 0u);
  EXPECT_EQ(st.Remove("empty"), 0u);
  top = Listed(st, QString());
  EXPECT_EQ(top.count("empty"), 0u);
  EXPECT_EQ(Listed(st, "sub").count("d.txt"), 0u);
}

}  // namespace arcavel::test
