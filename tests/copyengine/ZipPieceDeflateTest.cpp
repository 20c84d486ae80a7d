// Large files deflated in pieces on several threads: the pieces form one deflate stream that
// independent readers take, plain and encrypted, at the size one stream would have.
#include "base/WorkPool.h"
#include "copyengine/CopyErrors.h"
#include "copyengine/ZipWrite.h"
#include "tests/copyengine/ZipTestTools.h"

#include <atomic>

namespace arcavel {
namespace {

using test::ExpectToolsAccept;
using test::ReadBack;
using test::TempDir;
using test::TestBytes;
using test::WriteFile;

// The sizes below derive from the deflater's own constant, so they stay on and around the piece
// boundaries if it changes.
constexpr qsizetype kPiece = qsizetype(kZipDeflatePiece);

// Sizes around the piece boundaries, text-like and random halves mixed (so that pieces differ).
std::map<QString, QByteArray> LargeFiles(const QString &root) {
  // The first file leaves a last piece of a single byte, the second ends right on a boundary. In
  // mixed.bin the random stretch starts 5000 bytes into the second piece and ends 5000 bytes into
  // the third, so both pieces hold both kinds of data.
  std::map<QString, QByteArray> files = {
      {QStringLiteral("one piece and a byte.txt"), TestBytes(kPiece + 1, true, 11)},
      {QStringLiteral("three pieces exactly.txt"), TestBytes(3 * kPiece, true, 12)},
      {QStringLiteral("mixed.bin"), TestBytes(kPiece + 5000, true, 13) + TestBytes(kPiece, false, 14) +
                                         TestBytes(kPiece / 2, true, 15)},
      {QStringLiteral("small.txt"), TestBytes(1000, true, 16)},
  };
  for (const auto &[name, data] : files) WriteFile(root + u'/' + name, data);
  return files;
}

TEST(ZipPieceDeflate, ArchivesOfPiecesPassIndependentTools) {
  TempDir tmp;
  const QString root = tmp.file(QStringLiteral("tree"));
  const auto files = LargeFiles(root);
  // The settings keep a plain pointer to this pool, so it has to outlive each PrepareZipEntry call
  // that uses them.
  TWorkPool pieces(4);
  for (const QString &password : {QString(), QStringLiteral("pw")}) {
    SCOPED_TRACE(password.toStdString());
    const QString name = tmp.file(password.isEmpty() ? QStringLiteral("plain.zip") : QStringLiteral("aes.zip"));
    TZipWrite zip(name, root, password, 3);
    // A copy of the archive's own settings, so that entries are prepared to match its password;
    // setting the pool here changes the copy alone.
    TZipEntrySettings settings = zip.EntrySettings();
    settings.DeflatePool = &pieces;
    for (const auto &[n, data] : files) {
      TZipSourceData source;
      ASSERT_EQ(GetZipSourceData(root + u'/' + n, source), 0u);
      TZipPreparedEntry entry = PrepareZipEntry(settings, root + u'/' + n, true);
      // The error is checked before the entry is moved into the archive, since nothing can be
      // relied on in it afterwards.
      ASSERT_EQ(entry.Error, 0) << entry.SysErrMsg.toStdString();
      int ratio = 0;
      zip.AddPrepared(n, source, std::move(entry), ratio);
    }
    // The directory has to be written before Verify and the tools can find the entries.
    zip.WriteDirectory();
    zip.Verify();
    // The tree is passed along for the plain archive only; ReadBack compares the contents of both.
    // Its folder name ends in the password, "out" and then "outpw", so the second round never
    // meets files of the first.
    ExpectToolsAccept(name, password.isEmpty() ? root : QString(), password.isEmpty() ? nullptr : "pw");
    test::ExpectSameFiles(ReadBack(name, tmp.file(QStringLiteral("out") + password), password), files);
  }
}

// The pieces cost next to nothing in size against one stream of the same level.
TEST(ZipPieceDeflate, SizeStaysThatOfOneStream) {
  TempDir tmp;
  const QString file = tmp.file(QStringLiteral("text.txt"));
  WriteFile(file, TestBytes(6 * kPiece, true, 21));
  TZipEntrySettings settings;
  // Prepared before the pool is set, this entry is the single stream to compare with.
  const TZipPreparedEntry whole = PrepareZipEntry(settings, file, true);
  TWorkPool pieces(3);
  settings.DeflatePool = &pieces;
  const TZipPreparedEntry pieced = PrepareZipEntry(settings, file, true);
  ASSERT_EQ(whole.Error, 0);
  ASSERT_EQ(pieced.Error, 0);
  EXPECT_EQ(pieced.Crc, whole.Crc);
  // One percent more is allowed: 1010000 bytes against 1000000.
  EXPECT_LE(pieced.CSize, whole.CSize + whole.CSize / 100) << "one stream: " << whole.CSize;
}

TEST(ZipPieceDeflate, CancelEndsTheEntry) {
  TempDir tmp;
  const QString file = tmp.file(QStringLiteral("big.bin"));
  WriteFile(file, TestBytes(4 * kPiece, false, 31));
  TWorkPool pieces(2);
  TZipEntrySettings settings;
  settings.DeflatePool = &pieces;
  // The flag is set before the call, so the outcome does not hang on thread timing.
  const std::atomic<bool> cancel{true};
  const TZipPreparedEntry entry = PrepareZipEntry(settings, file, true, nullptr, &cancel);
  EXPECT_EQ(entry.Error, ceUserBreak);
}

}  // namespace
}  // namespace arcavel
