/*
 * Runs plain data through the compression stream into memory and back through the decompression
 * stream, and checks the bytes, the positions and the errors raised on the way. Sample makes the
 * input and Deflate the compressed form; the tests then put that form behind a fault stream that
 * can deliver or accept little per call, or fail at a chosen position. The streams work with raw
 * deflate data, so nothing but the deflate blocks themselves marks where the data ends. A
 * compression stream must be finished or destroyed before its output is complete.
 */
#include "copyengine/StreamIo.h"
#include "copyengine/ZLibStreams.h"
#include "tests/copyengine/FaultStream.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace arcavel;

namespace {

// The fixed seed makes equal arguments give equal bytes, so a test may deflate the same sample
// twice and compare. Eight equally likely letters carry 3 bits per byte and deflate well; the
// random bytes do not shrink, which keeps the compressed size close to the plain one.
QByteArray Sample(int size, bool compressible = true) {
  QByteArray data(size, Qt::Uninitialized);
  QRandomGenerator rng(42);
  for (int i = 0; i < size; ++i) data[i] = compressible ? char("abcdefgh"[rng.bounded(8)]) : char(rng.generate());
  return data;
}

// The window bits of -15 mean a 32 KB window and raw deflate, without zlib header or checksum.
// Finish has to come before the return: the result is taken from out while z still lives, so what
// its destructor might write would come too late.
QByteArray Deflate(const QByteArray &plain, TZCompressionLevel level = zcDefault) {
  TMemoryStream out;
  TZCompressionStream z(out, level, -15);
  WriteAll(z, plain.constData(), plain.size());
  z.Finish();
  return out.Data();
}

}  // namespace

TEST(ZLibStreamsTest, RawDeflateReadByPython) {
  test::TempDir dir;
  for (int size : {0, 1, 70000, 300000}) {
    const QByteArray plain = Sample(size);
    test::WriteFile(dir.file("raw"), Deflate(plain));
    test::WriteFile(dir.file("plain"), plain);
    // Python exits with the value of the comparison: False becomes 0 when both files agree, True
    // becomes 1. The -15 makes zlib expect raw deflate there as well.
    const std::string cmd = "/usr/bin/python3 -c \"import zlib,sys; d=open(sys.argv[1],'rb').read(); "
                            "sys.exit(zlib.decompress(d,-15)!=open(sys.argv[2],'rb').read())\" " +
                            dir.file("raw").toStdString() + " " + dir.file("plain").toStdString();
    EXPECT_EQ(test::RunShell(cmd), 0) << size;
  }
}

TEST(ZLibStreamsTest, BoundedMemberLeavesSourceBehindIt) {
  const QByteArray plain = Sample(200000);
  const QByteArray member = Deflate(plain);
  const QByteArray trailer("TRAILER!");
  // Once with the bound of the member, once with a bound that reaches into the trailer: the
  // stream gives back what it read past the end of the deflate data either way.
  for (int64_t bound : {int64_t(member.size()), int64_t(member.size() + trailer.size())}) {
    test::TFaultStream src(QByteArray("HDR") + member + trailer);
    // Decompression starts at the current position of the source, here behind the three bytes of
    // "HDR", and the end position below counts from there too.
    src.SetPosition(3);
    TZDecompressionStream z(src, bound, -15);
    QByteArray out(plain.size() + 100, 0);
    int64_t got = 0, n;
    while ((n = z.Read(out.data() + got, 4096)) > 0) got += n;
    EXPECT_EQ(got, plain.size());
    EXPECT_EQ(out.left(got), plain);
    EXPECT_TRUE(z.StreamEnded());
    EXPECT_EQ(src.Position(), 3 + member.size());
  }
}

TEST(ZLibStreamsTest, ZeroLengthBoundsBySourceSizeAndSeekRestarts) {
  const QByteArray plain = Sample(1000);
  test::TFaultStream src(Deflate(plain));
  TZDecompressionStream z(src, 0, -15);
  EXPECT_EQ(z.SLength, src.Size());
  QByteArray out(2000, 0);
  EXPECT_EQ(z.Read(out.data(), 2000), 1000);
  EXPECT_EQ(z.Read(out.data(), 2000), 0);
  // The bound is not restored: after a restart nothing more is read.
  EXPECT_EQ(z.Seek(0, soBeginning), 0);
  EXPECT_EQ(z.Read(out.data(), 2000), 0);
}

TEST(ZLibStreamsTest, DecompressionSeeksForwardBySkipping) {
  const QByteArray plain = Sample(50000);
  test::TFaultStream src(Deflate(plain));
  TZDecompressionStream z(src, 0, -15);
  EXPECT_EQ(z.Seek(20000, soBeginning), 20000);
  char b[10];
  ASSERT_EQ(z.Read(b, 10), 10);
  EXPECT_EQ(QByteArray(b, 10), plain.mid(20000, 10));
  // The seek counts from where the last read stopped: 20000 + 10 + 100 = 20110.
  EXPECT_EQ(z.Seek(100, soCurrent), 20110);
  EXPECT_EQ(z.Seek(0, soEnd), 50000);
  EXPECT_THROW(z.Seek(-1, soCurrent), EZDecompressionError);
  EXPECT_THROW(z.Write(b, 1), EZDecompressionError);
}

TEST(ZLibStreamsTest, EmptyStreamIsTheEndBlock) {
  // Even without input, deflate data needs a final block. The inner scope makes the destructor
  // write it before out is looked at.
  TMemoryStream out;
  { TZCompressionStream z(out, zcDefault, -15); }  // destroyed without a write
  ASSERT_FALSE(out.Data().isEmpty());
  test::TFaultStream src(out.Data());
  TZDecompressionStream z(src, 0, -15);
  char b[4];
  EXPECT_EQ(z.Read(b, 4), 0);
  EXPECT_TRUE(z.StreamEnded());
}

TEST(ZLibStreamsTest, DamagedAndTruncatedData) {
  const QByteArray plain = Sample(100000, false);
  QByteArray data = Deflate(plain);
  {
    QByteArray bad = data;
    // Deflate takes the low bits first: bit 0 marks the last block, bits 1 and 2 both set give
    // type 3.
    bad[0] = char(0xFF);  // reserved block type
    test::TFaultStream src(bad);
    TZDecompressionStream z(src, 0, -15);
    QByteArray out(plain.size(), 0);
    EXPECT_THROW(while (z.Read(out.data(), out.size()) > 0) {}, EZDecompressionError);
  }
  {
    test::TFaultStream src(data.left(data.size() / 2));
    TZDecompressionStream z(src, 0, -15);
    QByteArray out(plain.size(), 0);
    int64_t got = 0, n;
    while ((n = z.Read(out.data() + got, out.size() - got)) > 0) got += n;
    EXPECT_LT(got, plain.size());
    // Cut-off data raises nothing: Read just returns 0, as at a proper end. Only StreamEnded tells
    // the two apart, so a caller that needs the whole data has to ask it.
    EXPECT_FALSE(z.StreamEnded());
  }
}

TEST(ZLibStreamsTest, CompressionOnlyWritesAndReportsRate) {
  TMemoryStream out;
  TZCompressionStream z(out, zcMax, -15);
  char b[1] = {0};
  EXPECT_THROW(z.Read(b, 1), EZCompressionError);
  // Before any input the rate is 0, not the result of a division by zero.
  EXPECT_EQ(z.CompressionRate(), 0.0f);
  const QByteArray plain(100000, 'x');
  WriteAll(z, plain.constData(), plain.size());
  // A seek by 0 from the current position only asks for the position, which counts plain bytes
  // taken in, not compressed bytes put out. Any real move is refused, as the next check shows.
  EXPECT_EQ(z.Seek(0, soCurrent), 100000);
  EXPECT_THROW(z.Seek(1, soCurrent), EZCompressionError);
  z.Finish();
  EXPECT_GT(z.CompressionRate(), 99.0f);
}

TEST(ZLibStreamsTest, FullDiskReachesTheCallerAlsoOnTheLastWrite) {
  const QByteArray plain = Sample(400000, false);
  // The size is measured first so that full - 5 lands in the last bytes; this works because
  // deflating the same sample again gives the same length.
  const int64_t full = Deflate(plain).size();
  // Fails inside the data (a whole buffer), and in the very last bytes written by Finish.
  for (int64_t at : {int64_t(1000), full - 5}) {
    test::TFaultStream dest;
    dest.failWriteAt = at;
    uint32_t code = 0;
    try {
      // When a write throws, z is destroyed during the unwinding. Its destructor must not let a
      // second exception out, or the program would terminate.
      TZCompressionStream z(dest, zcDefault, -15);
      WriteAll(z, plain.constData(), plain.size());
      z.Finish();
    } catch (const EWriteFileStreamError &e) {
      code = e.ErrorCode();
    }
    EXPECT_EQ(code, 112u) << at;
  }
  // A destination that takes fewer bytes per call than given still receives every byte.
  test::TFaultStream shortDest;
  shortDest.writeChunk = 100;
  {
    TZCompressionStream z(shortDest, zcDefault, -15);
    WriteAll(z, plain.constData(), plain.size());
    z.Finish();
  }
  EXPECT_EQ(shortDest.Data(), Deflate(plain));
}

TEST(ZLibStreamsTest, FileDestinationOnFullDeviceRaisesCode112) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full not available";
  // A file stream opens regular files only: the device is given to a stream on its descriptor.
  const int fd = ::open("/dev/full", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Declared before dest and z, the guard runs after both are destroyed, so the descriptor stays
  // open as long as a stream may use it.
  const auto closeFd = qScopeGuard([fd] { ::close(fd); });
  THandleStream dest(fd);
  const QByteArray plain = Sample(10);
  try {
    TZCompressionStream z(dest, zcDefault, -15);
    WriteAll(z, plain.constData(), plain.size());
    z.Finish();
    ADD_FAILURE() << "no error";
  } catch (const EWriteFileStreamError &e) {
    EXPECT_EQ(e.ErrorCode(), 112u);
  }
}

TEST(ZLibStreamsTest, ShortReadsLoseNothingAndReadErrorsRaise) {
  const QByteArray plain = Sample(150000, false);
  test::TFaultStream src(Deflate(plain));
  src.readChunk = 7;  // a source that delivers a few bytes per call
  TZDecompressionStream z(src, 0, -15);
  QByteArray out(plain.size(), 0);
  int64_t got = 0, n;
  while ((n = z.Read(out.data() + got, out.size() - got)) > 0) got += n;
  EXPECT_EQ(got, plain.size());
  EXPECT_EQ(out, plain);
  test::TFaultStream bad(Deflate(plain));
  // Unlike the cut-off source above, which ends quietly, a failing read must surface as an
  // exception with its own code; taken for the end of the data, it would pass as a short file.
  bad.failReadAt = 1000;
  TZDecompressionStream zb(bad, 0, -15);
  try {
    while (zb.Read(out.data(), out.size()) > 0) {
    }
    ADD_FAILURE() << "read error not raised";
  } catch (const EInOutError &e) {
    EXPECT_EQ(e.ErrorCode(), uint32_t(ERROR_IO_DEVICE));
  }
}
