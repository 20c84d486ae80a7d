// Archives of other writers and archives broken on purpose: the reader lists what is there,
// extracts the right bytes, and refuses what it cannot read with a reason, leaving nothing
// behind in the target folder.

#include "copyengine/ZipRead.h"
#include "platform/FileName.h"
#include "tests/copyengine/ZipReaderSupport.h"

#include <dirent.h>

#include <map>

namespace arcavel {
namespace {

using test::ExtractEach;
using test::FilesBelow;
using test::MakeZipFixture;
using test::Q;
using test::ReadFile;
using test::RunShell;
using test::TempDir;

// What an entry must give: its bytes, or a refusal whose message holds the text (marked in the
// list already unless the damage shows only in the data).
struct TExpected {
  const char *name;
  QByteArray data;
  const char *refusal = nullptr;
  bool marked = true;
};

void ExpectOutcomes(const QString &archive, const std::vector<TExpected> &expected) {
  TempDir tmp;
  TZipRead zip(archive);
  try {
    zip.ReadDirectory();
  } catch (const EZipError &e) {
    ADD_FAILURE() << "directory refused: " << e.ZipError() << " " << e.SysErrorMsg().toStdString();
    return;
  }
  const auto outcomes = ExtractEach(zip, tmp.path());
  ASSERT_EQ(outcomes.size(), expected.size());
  std::set<QString> written;
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto &o = outcomes[i];
    const auto &x = expected[i];
    SCOPED_TRACE(std::string(x.name));
    EXPECT_EQ(o.Name, QString::fromUtf8(x.name));
    if (x.refusal) {
      EXPECT_TRUE(o.Refused);
      if (x.marked) {
        EXPECT_NE(zip.Directory()[i].ErrCode, 0u);
      }
      EXPECT_TRUE(o.Why.contains(QString::fromUtf8(x.refusal))) << o.Why.toStdString();
    } else {
      EXPECT_FALSE(o.Refused) << o.Why.toStdString();
      EXPECT_EQ(o.Data, x.data);
      if (!o.Folder) written.insert(o.Name);
    }
  }
  // Refused entries leave no file, not even a temporary one.
  EXPECT_EQ(FilesBelow(tmp.path()), written);
}

TEST(ZipReaderBrokenArchives, SizesAndOffsetsBeyondTheArchiveAreRefusedEntryByEntry) {
  REQUIRE_TOOL("python3");
  TempDir tmp;
  const QString archive = tmp.file(QStringLiteral("bounds.zip"));
  MakeZipFixture("bounds", archive);
  const char *damaged = "is damaged";
  ExpectOutcomes(archive, {{"csize-zip64.txt", {}, damaged},
                           {"usize-zip64.txt", {}, damaged},
                           {"offset-zip64.txt", {}, damaged},
                           {"usize-deflated.txt", {}, damaged},
                           {"csize-beyond.txt", {}, damaged},
                           {"offset-beyond.txt", {}, damaged},
                           {"stored-sizes-differ.txt", {}, damaged},
                           {"sound.txt", "sound data"}});

  // Callers that pass an entry's header themselves (and clear its refusal) meet the same
  // bounds when the data is opened: an error, never arithmetic on the huge values.
  TZipRead zip(archive);
  zip.ReadDirectory();
  for (size_t i = 0; i + 1 < zip.Directory().size(); ++i) {
    TPkHeader h = zip.Directory()[i];
    SCOPED_TRACE(h.Name.toStdString());
    h.ErrCode = 0;
    EXPECT_THROW(zip.ExtractToFile(h, tmp.file(QStringLiteral("out.bin")), false), EZipError);
    TMemoryStream memory;
    EXPECT_THROW(zip.ExtractToStream(int(i), memory), EZipError);
  }
  EXPECT_FALSE(QFileInfo::exists(tmp.file(QStringLiteral("out.bin"))));
}

TEST(ZipReaderBrokenArchives, ValidArchivesOfOtherWritersAreReadWhole) {
  REQUIRE_TOOL("python3");
  REQUIRE_TOOL("zip");
  TempDir tmp;
  struct Case {
    const char *fixture;
    std::vector<TExpected> entries;
  };
  const std::vector<Case> cases = {
      // Zip64 end records beside an end record with real values.
      {"zip64-optional", {{"a.txt", "first"}, {"b.txt", "second"}}},
      // The end record counts fewer entries than the directory holds.
      {"undercount", {{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}}},
      // Methods we do not extract hide nothing after them.
      {"methods",
       {{"stored.txt", "stored data"},
        {"bzip2.txt", {}, "bzip2 (12)"},
        {"deflated.txt", QByteArray("deflated data").repeated(50)},
        {"lzma.txt", {}, "LZMA (14)"},
        {"last.txt", "last"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    const QString archive = tmp.file(QString::fromUtf8(c.fixture) + QStringLiteral(".zip"));
    MakeZipFixture(c.fixture, archive);
    ExpectOutcomes(archive, c.entries);
  }
  // zip writing to a pipe: Zip64 end records, data descriptors, the name "-".
  const QString piped = tmp.file(QStringLiteral("piped.zip"));
  std::string out;
  ASSERT_EQ(RunShell("printf 'hello\\n' | zip -q - - > " + Q(piped), &out), 0) << out;
  ExpectOutcomes(piped, {{"-", "hello\n"}});
}

TEST(ZipReaderBrokenArchives, BrokenDirectoriesAndPrefixesAreRefusedWithAReason) {
  REQUIRE_TOOL("python3");
  TempDir tmp;
  struct Case {
    const char *fixture;
    size_t listed;    // entries read before the refusal
    const char *why;  // in the refusal's message, or nullptr
  };
  for (const Case &c :
       {Case{"overcount", 2, nullptr}, Case{"prefix", 0, "117 bytes before its first record"}}) {
    SCOPED_TRACE(c.fixture);
    const QString archive = tmp.file(QString::fromUtf8(c.fixture) + QStringLiteral(".zip"));
    MakeZipFixture(c.fixture, archive);
    TZipRead zip(archive);
    try {
      zip.ReadDirectory();
      ADD_FAILURE() << "read";
    } catch (const EZipError &e) {
      EXPECT_EQ(e.ZipError() & 0xF00, ecError);
      if (c.why) {
        EXPECT_TRUE(e.SysErrorMsg().contains(QString::fromUtf8(c.why))) << e.SysErrorMsg().toStdString();
      }
    }
    EXPECT_EQ(zip.Directory().size(), c.listed);
  }
}

// The names below target as the kernel has them.
std::set<QByteArray> RawNamesIn(const QString &target) {
  std::set<QByteArray> names;
  DIR *d = ::opendir(FileNameToBytes(target).constData());
  if (!d) return names;
  while (const dirent *e = ::readdir(d))
    if (e->d_name[0] != '.' || (e->d_name[1] && (e->d_name[1] != '.' || e->d_name[2])))
      names.insert(e->d_name);
  ::closedir(d);
  return names;
}

TEST(ZipReaderBrokenArchives, NamesNeverDecodeToOneAnother) {
  REQUIRE_TOOL("python3");
  TempDir tmp;
  // Code page 437 names whose characters Windows-1252 lacks keep their bytes.
  const QString cp437 = tmp.file(QStringLiteral("cp437.zip"));
  MakeZipFixture("cp437-names", cp437);
  const QString target = tmp.file(QStringLiteral("cp437"));
  TZipRead zip(cp437);
  zip.ReadDirectory();
  const auto outcomes = ExtractEach(zip, target);
  const std::map<QByteArray, QByteArray> expected = {{"\xb0.txt", "light shade"},
                                                     {"\xb1.txt", "medium shade"},
                                                     {"\xc2\xb6.txt", "pilcrow"},
                                                     {"\xf4.txt", "top half integral"},
                                                     {"caf\xc3\xa9.txt", "e acute"}};
  std::map<QByteArray, QByteArray> got;
  for (const auto &o : outcomes) {
    EXPECT_FALSE(o.Refused) << o.Why.toStdString();
    got[FileNameToBytes(o.Name)] = o.Data;
  }
  EXPECT_EQ(got, expected);
  std::set<QByteArray> onDisk;
  for (const auto &[name, data] : expected) onDisk.insert(name);
  EXPECT_EQ(RawNamesIn(target), onDisk);

  // Entries whose names become one: the first is extracted, each later one refused.
  const QString same = tmp.file(QStringLiteral("same.zip"));
  MakeZipFixture("same-names", same);
  const char *taken = "same name";
  ExpectOutcomes(same, {{"a.txt", "first a"},
                        {"a.txt", {}, taken},
                        {"dir/x.txt", "slash"},
                        {"dir/x.txt", {}, taken},
                        {"dir/x.txt", {}, taken},
                        {"sub", {}},
                        {"sub", {}},
                        {"sub", {}, taken},
                        {"other.txt", "other"}});
}

TEST(ZipReaderBrokenArchives, DataLongerOrShorterThanDeclaredIsDamage) {
  REQUIRE_TOOL("python3");
  TempDir tmp;
  for (const auto &[fixture, entry] :
       {std::pair{"declared-smaller", "bomb.bin"}, {"declared-larger", "short.bin"}}) {
    SCOPED_TRACE(fixture);
    const QString archive = tmp.file(QString::fromUtf8(fixture) + QStringLiteral(".zip"));
    MakeZipFixture(fixture, archive);
    ExpectOutcomes(archive, {{entry, {}, "declared size", false}, {"ok.txt", "fine"}});
    // Into memory: an error, and no byte beyond the declared size.
    TZipRead zip(archive);
    zip.ReadDirectory();
    TMemoryStream memory;
    EXPECT_THROW(zip.ExtractToStream(0, memory), EZipError);
    EXPECT_LE(memory.Size(), zip.Directory()[0].USize);
  }
}

}  // namespace
}  // namespace arcavel
