/*
 * Exercises TZipRead on real files in a TempDir: archives made by zip, 7z and python3, and
 * archives made by TZipWrite that are then damaged, opened with the wrong password, compared, or
 * made too large for plain ZIP fields. The reader is used in a fixed order: construct it, call
 * ReadDirectory, then address entries by their index in Directory(). Failures arrive as EZipError,
 * and several tests compare its ZipError() with 0x4000 combined with a decimal code. Each
 * TZipWrite lives in an inner block, so it is gone before the archive is opened for reading.
 */
#include "copyengine/SegmentFiles.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipWrite.h"
#include "tests/copyengine/ZipTestTools.h"

#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace arcavel {
namespace {

using test::HaveTool;
using test::MakeTree;
using test::Q;
using test::ReadFile;
using test::RunShell;
using test::TempDir;
using test::WriteFile;

// Extracts every file entry with our reader and compares with the tree.
void ExpectExtractsTree(const QString &zipName, const std::map<QString, QByteArray> &files, const QString &out,
                        const QString &password = {}) {
  test::ExpectSameFiles(test::ReadBack(zipName, out, password, true), files);
}

TEST(ZipRead, ArchivesOfOtherToolsExtractIdentically) {
  TempDir tmp;
  const QString root = tmp.file(QStringLiteral("tree"));
  const auto files = MakeTree(root);
  std::string out;
  // One archive to make and read back; a null password stands for an archive without encryption.
  struct Maker {
    const char *name;
    const char *tool;
    std::string command;  // run in the tree; %Z is the archive
    const char *password;
  };
  // The commands hold this word where the archive's path belongs, and the loop below puts the real
  // path in its place.
  const std::string z = "ARCHIVE";
  const std::vector<Maker> makers = {
      {"zip.zip", "zip", "zip -q -r -6 ARCHIVE .", nullptr},
      {"zipcomment.zip", "zip", "zip -q -r ARCHIVE . && echo 'a comment' | zip -q -z ARCHIVE", nullptr},
      {"zipsplit.zip", "zip", "zip -q -r -s 100k ARCHIVE .", nullptr},
      {"7z.zip", "7z", "7z a -bd -tzip -mx5 ARCHIVE . >/dev/null", nullptr},
      {"7zaes.zip", "7z", "7z a -bd -tzip -mem=AES256 -pTopSecret ARCHIVE . >/dev/null", "TopSecret"},
      {"7zaes128.zip", "7z", "7z a -bd -tzip -mem=AES128 -pTopSecret ARCHIVE . >/dev/null", "TopSecret"},
      {"py.zip", "python3",
       "/usr/bin/python3 -c \"import zipfile,os,sys\nwith zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
       " for d,_,fs in os.walk('.'):\n  for f in fs: z.write(os.path.join(d,f))\" ARCHIVE",
       nullptr},
  };
  for (const auto &m : makers) {
    REQUIRE_TOOL(m.tool);
    // The archive lies beside the tree, not in it, so the recursive commands cannot pack the
    // archive into itself.
    const QString archive = tmp.file(QString::fromUtf8(m.name));
    std::string cmd = m.command;
    // Replaces until no placeholder is left, since the zipcomment command names the archive twice.
    // The path put in must not contain the placeholder itself, or the loop would never end.
    for (size_t p; (p = cmd.find(z)) != std::string::npos;) cmd.replace(p, z.size(), Q(archive));
    ASSERT_EQ(RunShell("cd " + Q(root) + " && " + cmd, &out), 0) << out;
    SCOPED_TRACE(m.name);
    // Each archive gets its own output folder, so files extracted from an earlier one cannot hide
    // an entry that this one fails to deliver.
    ExpectExtractsTree(archive, files, tmp.file(QStringLiteral("out-") + QString::fromUtf8(m.name)),
                       m.password ? QString::fromUtf8(m.password) : QString());
  }
}

TEST(ZipRead, NoArchiveAndDamagedData) {
  TempDir tmp;
  WriteFile(tmp.file(QStringLiteral("junk.zip")), QByteArray(5000, 'x'));
  // Constructing the reader stands outside the try block: opening a file that is no archive has to
  // succeed, and only ReadDirectory may refuse it.
  TZipRead junk(tmp.file(QStringLiteral("junk.zip")));
  try {
    junk.ReadDirectory();
    FAIL();
  } catch (const EZipError &e) {
    EXPECT_EQ(e.ZipError(), 0x4000 | 288);
  }
  // A missing file fails earlier than a junk one, in the constructor itself.
  EXPECT_THROW(TZipRead(tmp.file(QStringLiteral("missing.zip"))), EZipError);

  // A stored entry with a damaged byte: CRC mismatch, and the old file stays as it was.
  const QString src = tmp.file(QStringLiteral("src"));
  WriteFile(src + QStringLiteral("/a.bin"), test::TestBytes(5000, false));
  const QString name = tmp.file(QStringLiteral("d.zip"));
  {
    TZipWrite zip(name, src);
    zip.AddFile(src + QStringLiteral("/a.bin"), false);
    zip.WriteDirectory();
  }
  QByteArray bytes = ReadFile(name);
  // A local header is 30 bytes plus the short name, so byte 2040 falls well inside the 5000 bytes
  // of stored data. XOR with a nonzero value is certain to change the byte, while headers and
  // sizes stay valid, so only the CRC can reveal the damage.
  bytes[40 + 2000] = char(bytes[40 + 2000] ^ 0x55);
  WriteFile(name, bytes);
  const QString dest = tmp.file(QStringLiteral("restored.bin"));
  WriteFile(dest, "previous content");
  TZipRead zip(name);
  zip.ReadDirectory();
  try {
    zip.ExtractToFile(0, dest, false);
    FAIL();
  } catch (const EZipError &e) {
    EXPECT_EQ(e.ZipError(), 0x4000 | 260);
  }
  EXPECT_EQ(ReadFile(dest), QByteArray("previous content"));
  // The failed extraction must not leave a temporary file beside the target either. Hidden is
  // needed because entryList otherwise skips names that begin with a dot.
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")), QStringList());
}

TEST(ZipRead, WrongPasswordLeavesExistingFilesUntouched) {
  TempDir tmp;
  const QString src = tmp.file(QStringLiteral("src"));
  WriteFile(src + QStringLiteral("/secret.txt"), test::TestBytes(100000, true));
  const QString name = tmp.file(QStringLiteral("e.zip"));
  {
    TZipWrite zip(name, src, QStringLiteral("right"), 3);
    zip.AddFile(src + QStringLiteral("/secret.txt"), true);
    zip.WriteDirectory();
  }
  const QString dest = tmp.file(QStringLiteral("secret.txt"));
  WriteFile(dest, "keep me");
  // Only the password differs from the one used for writing; the strength argument is 3 in both,
  // so the refusal can come from nothing else.
  TZipRead zip(name, QStringLiteral("wrong"), 3);
  // Listing has to work even with the wrong password, as this call is outside the try block; the
  // error is due only when data is extracted.
  zip.ReadDirectory();
  try {
    zip.ExtractToFile(0, dest, false);
    FAIL();
  } catch (const EZipError &e) {
    EXPECT_EQ(e.ZipError(), 0x4000 | 267);
  }
  EXPECT_EQ(ReadFile(dest), QByteArray("keep me"));
}

TEST(ZipRead, EntryNamesThatEscapeAreRefused) {
  REQUIRE_TOOL("python3");
  TempDir tmp;
  const QString name = tmp.file(QStringLiteral("evil.zip"));
  std::string out;
  // Python stores these names as given. In the last one the doubled backslashes become single,
  // giving a\..\..\win.txt: read with backslashes as separators, it goes down into a, back up, and
  // then one level above the target.
  WriteFile(tmp.file(QStringLiteral("evil.py")), R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('ok.txt', 'fine')
    z.writestr('../escape.txt', 'bad')
    z.writestr('/abs.txt', 'bad')
    z.writestr('a\\..\\..\\win.txt', 'bad')
)PY");
  ASSERT_EQ(RunShell("/usr/bin/python3 " + Q(tmp.file(QStringLiteral("evil.py"))) + " " + Q(name), &out), 0) << out;
  TZipRead zip(name);
  zip.ReadDirectory();
  // Unsafe names are listed and marked, not dropped, so index 0 is ok.txt and indexes 1 to 3 are
  // the three bad ones.
  ASSERT_EQ(zip.Directory().size(), 4u);
  // The target is a subfolder of the temporary folder, so a file that climbs out of it would still
  // land where the test can look for it.
  const QString target = tmp.file(QStringLiteral("target"));
  QDir().mkpath(target);
  zip.ExtractToFile(0, target + QStringLiteral("/ok.txt"), false);
  for (int i = 1; i < 4; ++i) {
    SCOPED_TRACE(zip.Filename(i).toStdString());
    // The refusal shows twice: as an error code in the listing, and as an exception when a caller
    // tries to extract the entry anyway.
    EXPECT_NE(zip.Directory()[size_t(i)].ErrCode, 0u);
    try {
      zip.ExtractToFile(i, target + u'/' + zip.Filename(i), false);
      FAIL() << "extracted";
    } catch (const EZipError &e) {
      EXPECT_TRUE(e.SysErrorMsg().contains(QStringLiteral("outside"))) << e.SysErrorMsg().toStdString();
    }
  }
  // Joined to the target, ../escape.txt would name this path in the parent folder.
  EXPECT_FALSE(QFileInfo::exists(tmp.file(QStringLiteral("escape.txt"))));
  EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ok.txt")});
}

TEST(ZipRead, CompareReportsDifferences) {
  TempDir tmp;
  const QString src = tmp.file(QStringLiteral("src"));
  const QByteArray data = test::TestBytes(3000000, true);
  WriteFile(src + QStringLiteral("/f.txt"), data);
  for (const QString &password : {QString(), QStringLiteral("pw")}) {
    const QString name = tmp.file(QStringLiteral("c%1.zip").arg(password));
    {
      TZipWrite zip(name, src, password, 1);
      zip.AddFile(src + QStringLiteral("/f.txt"), true);
      zip.WriteDirectory();
    }
    TZipRead zip(name, password, 1);
    zip.ReadDirectory();
    // Equal content must pass without an exception, which would end the test here.
    zip.CompareToFile(0, src + QStringLiteral("/f.txt"));
    struct Case {
      QByteArray content;
      int code;
    } cases[] = {
        {data.left(data.size() - 1), 277},
        {QByteArray(data).replace(2999990, 1, "#"), 286},
    };
    for (const auto &c : cases) {
      WriteFile(tmp.file(QStringLiteral("ref")), c.content);
      try {
        zip.CompareToFile(0, tmp.file(QStringLiteral("ref")));
        FAIL() << c.code;
      } catch (const EZipError &e) {
        EXPECT_EQ(e.ZipError(), 0x4000 | c.code);
      }
    }
    try {
      zip.CompareToFile(0, tmp.file(QStringLiteral("missing")));
      FAIL();
    } catch (const EZipError &e) {
      EXPECT_EQ(e.ZipError(), 0x4000 | 270);  // an error, not a warning
    }
  }
}

TEST(ZipRead, Zip64WithMoreThan65535Entries) {
  TempDir tmp;
  const QString src = tmp.file(QStringLiteral("src"));
  WriteFile(src + QStringLiteral("/one.txt"), "x");
  const QString name = tmp.file(QStringLiteral("many.zip"));
  {
    TZipWrite zip(name, src);
    TZipSourceData data;
    // The source's data is fetched once and passed to all 70000 AddFile calls below.
    ASSERT_EQ(GetZipSourceData(src + QStringLiteral("/one.txt"), data), 0u);
    int ratio;
    // Puts a thousand entries in each folder under distinct names; the last, for i = 69999, is
    // d69/f69999.txt. The total is above 65535, the largest count a 16-bit field can hold.
    for (int i = 0; i < 70000; ++i)
      zip.AddFile(src + QStringLiteral("/one.txt"), QStringLiteral("d%1/f%2.txt").arg(i / 1000).arg(i), data, ratio,
                  false);
    zip.WriteDirectory();
  }
  TZipRead zip(name);
  zip.ReadDirectory();
  EXPECT_EQ(zip.Directory().size(), 70000u);
  TZipStream s(name, fmOpenRead | fmShareDenyNone);
  // Counts from the stream alone, without the directory that the reader has loaded, and must reach
  // the same number.
  EXPECT_EQ(GetZipEntryCount(s), 70000);
  std::string out;
  REQUIRE_TOOL("python3");
  // testzip() reads the entries and returns the first bad name, or None if there is none; a failed
  // assert makes python exit with a nonzero status.
  EXPECT_EQ(RunShell("/usr/bin/python3 -c \"import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\n"
                     "assert len(z.infolist())==70000\nassert z.testzip() is None\" " +
                         Q(name),
                     &out),
            0)
      << out;
  REQUIRE_TOOL("7z");
  EXPECT_EQ(RunShell("7z t -bd " + Q(name), &out), 0) << out;
}

TEST(ZipRead, SlowZip64FileOver4GiB) {
  TempDir tmp;
  const QString src = tmp.file(QStringLiteral("src"));
  QDir().mkpath(src);
  const QString big = src + QStringLiteral("/sparse.bin");
  const int fd = ::open(big.toUtf8().constData(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // This is 4294979641, above the 32-bit maximum of 4294967295; cut to 32 bits it would read as
  // 12345. ftruncate sets the length without writing data, so the file takes little disk space
  // where sparse files are supported.
  const int64_t size = 4LL * 1024 * 1024 * 1024 + 12345;
  ASSERT_EQ(::ftruncate(fd, size), 0);
  // Marks the last three bytes, so that reading them back proves the far end of the data was kept,
  // not just its length.
  ASSERT_EQ(::pwrite(fd, "end", 3, size - 3), 3);
  ::close(fd);
  const QString name = tmp.file(QStringLiteral("big.zip"));
  {
    TZipWrite zip(name, src);
    zip.AddFile(big, true);
    zip.WriteDirectory();
  }
  {
    TZipRead zip(name);
    zip.ReadDirectory();
    ASSERT_EQ(zip.Directory().size(), 1u);
    // Our reader is asked only for the directory here; the content is checked by python3 and 7z
    // below.
    EXPECT_EQ(zip.Directory()[0].USize, size);
    EXPECT_TRUE(zip.Directory()[0].Zip64());
  }
  std::string out;
  REQUIRE_TOOL("python3");
  // Seeking in a compressed entry makes python decompress everything before the position, so
  // finding the marker at size - 3 means the whole stream was readable.
  EXPECT_EQ(RunShell("/usr/bin/python3 -c \"import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\n"
                     "i=z.infolist()[0]\nassert i.file_size==" +
                         std::to_string(size) +
                         ", i.file_size\nf=z.open(i)\nf.seek(" + std::to_string(size - 3) +
                         ")\nassert f.read()==b'end'\" " + Q(name),
                     &out),
            0)
      << out;
  REQUIRE_TOOL("7z");
  EXPECT_EQ(RunShell("7z t -bd " + Q(name), &out), 0) << out;
}

}  // namespace
}  // namespace arcavel
