#include "copyengine/AesCrypt.h"
#include "copyengine/PauseGate.h"
#include "copyengine/StreamIo.h"
#include "tests/copyengine/FaultStream.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <thread>

using namespace arcavel;

namespace {

QByteArray RandomBytes(int size, int seed = 7) {
  QByteArray data(size, Qt::Uninitialized);
  QRandomGenerator rng(seed);
  for (int i = 0; i < size; ++i) data[i] = char(rng.generate());
  return data;
}

QByteArray Encrypt(const QByteArray &pwd, int mode, const QByteArray &plain, int bufSize = 4096) {
  TEncryption enc(pwd, mode, bufSize);
  test::TFaultStream src(plain);
  TMemoryStream out;
  EXPECT_EQ(enc.EncryptStreamEx(src, out, false), orOk);
  return out.Data();
}

TOpResult Decrypt(const QByteArray &pwd, int mode, const QByteArray &data, QByteArray *plain) {
  TEncryption dec(pwd, mode, 4096);
  test::TFaultStream src(data);
  TMemoryStream out;
  const TOpResult r = dec.DecryptStreamEx(src, &out, data.size(), false);
  if (plain) *plain = out.Data();
  return r;
}

std::string Reference() { return "/usr/bin/python3 " + test::SourceDir().toStdString() + "/tests/copyengine/aes_reference.py"; }

}  // namespace

TEST(AesCryptTest, AgreesWithIndependentComputation) {
  REQUIRE_TOOL("openssl");
  test::TempDir dir;
  const QByteArray pwd = PasswordBytes(QStringLiteral("Pässwörd €"));
  // Lengths around the 16-byte block, 256-block batches and the buffer size.
  for (int mode : {1, 2, 3}) {
    for (int size : {0, 1, 15, 16, 17, 4095, 4096, 4097, 70001}) {
      const QByteArray plain = RandomBytes(size, size + mode);
      test::WriteFile(dir.file("plain"), plain);
      // Ours, checked by the reference.
      test::WriteFile(dir.file("ours"), Encrypt(pwd, mode, plain));
      std::string out;
      ASSERT_EQ(test::RunShell(Reference() + " decrypt " + std::to_string(mode) + " " + pwd.toHex().toStdString() +
                                   " " + dir.file("ours").toStdString() + " " + dir.file("back").toStdString(),
                               &out),
                0)
          << out << " mode " << mode << " size " << size;
      EXPECT_EQ(test::ReadFile(dir.file("back")), plain);
      // The reference's, read by ours.
      const QByteArray salt = RandomBytes(SaltLength(mode), size);
      ASSERT_EQ(test::RunShell(Reference() + " encrypt " + std::to_string(mode) + " " + pwd.toHex().toStdString() +
                               " " + salt.toHex().toStdString() + " " + dir.file("plain").toStdString() + " " +
                               dir.file("theirs").toStdString()),
                0);
      const QByteArray theirs = test::ReadFile(dir.file("theirs"));
      EXPECT_EQ(theirs.size(), size + SaltLength(mode) + 12);
      QByteArray back;
      EXPECT_EQ(Decrypt(pwd, mode, theirs, &back), orOk) << mode << " " << size;
      EXPECT_EQ(back, plain);
    }
  }
}

TEST(AesCryptTest, KnownVector) {
  // PBKDF2-HMAC-SHA1("password", salt 0102030405060708, 1000, 34 bytes) computed independently
  // by python's hashlib: the verifier is its last two bytes.
  std::string out;
  ASSERT_EQ(test::RunShell("/usr/bin/python3 -c \"import hashlib;print(hashlib.pbkdf2_hmac('sha1',b'password',"
                           "bytes.fromhex('0102030405060708'),1000,34)[32:].hex())\"",
                           &out),
            0);
  const QByteArray verifier = QByteArray::fromHex(QByteArray::fromStdString(out).trimmed());
  // Decrypting a stream with that salt and verifier and no data needs only the right code;
  // the verifier alone must pass ReadHeader.
  TCrypt crypt(QByteArray("password"), 1, 16);
  test::TFaultStream header(QByteArray::fromHex("0102030405060708") + verifier);
  EXPECT_TRUE(crypt.ReadHeader(header));
  test::TFaultStream wrong(QByteArray::fromHex("0102030405060708") + QByteArray(2, char(verifier[0] ^ 1)));
  EXPECT_FALSE(crypt.ReadHeader(wrong));
}

TEST(AesCryptTest, LayoutSizesAndModes) {
  for (int mode : {1, 2, 3}) {
    const QByteArray empty = Encrypt("pw", mode, QByteArray());
    EXPECT_EQ(empty.size(), SaltLength(mode) + 12);  // 20, 24, 28
    QByteArray back("x");
    EXPECT_EQ(Decrypt("pw", mode, empty, &back), orOk);
    EXPECT_TRUE(back.isEmpty());
    TCrypt c("pw", mode, 16);
    EXPECT_EQ(c.GetHeaderSize(), SaltLength(mode) + 2);
  }
  // Key mode chosen from the password length.
  EXPECT_EQ(TCrypt(QByteArray(31, 'a'), 0, 16).KeyMode(), 1);
  EXPECT_EQ(TCrypt(QByteArray(32, 'a'), 0, 16).KeyMode(), 2);
  EXPECT_EQ(TCrypt(QByteArray(48, 'a'), 7, 16).KeyMode(), 3);
  // Only the first 128 bytes of a password count.
  const QByteArray longPwd = RandomBytes(200).toHex();
  QByteArray back;
  EXPECT_EQ(Decrypt(longPwd.left(128), 3, Encrypt(longPwd, 3, "data"), &back), orOk);
  EXPECT_EQ(back, QByteArray("data"));
  // A source of exactly a multiple of the buffer size gives the same layout as any other.
  const QByteArray plain = RandomBytes(8192);
  const QByteArray enc = Encrypt("pw", 1, plain, 4096);
  EXPECT_EQ(enc.size(), 8192 + 20);
  EXPECT_EQ(Decrypt("pw", 1, enc, &back), orOk);
  EXPECT_EQ(back, plain);
}

TEST(AesCryptTest, WrongPasswordDamageAndTruncation) {
  const QByteArray plain = RandomBytes(10000);
  const QByteArray enc = Encrypt("secret", 3, plain);
  QByteArray out;
  // The verifier catches a wrong password before anything is written.
  int wrongPasses = 0;
  for (int i = 0; i < 20; ++i) {
    const TOpResult r = Decrypt("guess" + QByteArray::number(i), 3, enc, &out);
    EXPECT_EQ(r, orError);
    if (!out.isEmpty()) ++wrongPasses;  // the verifier passes about one in 65536
  }
  EXPECT_LE(wrongPasses, 1);
  // The wrong key mode reads a salt of the wrong length.
  EXPECT_EQ(Decrypt("secret", 1, enc, nullptr), orError);
  // A flipped data bit or code byte fails the authentication.
  for (int pos : {30, int(enc.size()) - 1}) {
    QByteArray bad = enc;
    bad[pos] = char(bad[pos] ^ 0x01);
    EXPECT_EQ(Decrypt("secret", 3, bad, nullptr), orError) << pos;
  }
  // Truncated data and a length below header plus trailer.
  {
    TEncryption dec("secret", 3, 4096);
    test::TFaultStream src(enc.left(5000));
    EXPECT_EQ(dec.DecryptStreamEx(src, nullptr, enc.size(), false), orError);
  }
  {
    TEncryption dec("secret", 3, 4096);
    test::TFaultStream src(enc);
    EXPECT_EQ(dec.DecryptStreamEx(src, nullptr, 27, false), orError);
    EXPECT_EQ(src.Position(), 0);
  }
  // Authentication only (no destination).
  TEncryption dec("secret", 3, 4096);
  test::TFaultStream src(enc);
  EXPECT_EQ(dec.DecryptStreamEx(src, nullptr, enc.size(), false), orOk);
}

TEST(AesCryptTest, PiecewiseBlocksMatchTheStreamOperation) {
  const QByteArray plain = RandomBytes(5000);
  TEncryption enc("pw", 2, 4096);
  TMemoryStream out;
  ASSERT_TRUE(enc.WriteHeader(out));
  QByteArray data = plain;
  int pos = 0;
  for (int piece : {1, 15, 33, 4000, 951}) {
    enc.EncryptBlock(data.data() + pos, piece);
    pos += piece;
  }
  WriteAll(out, data.constData(), data.size());
  ASSERT_TRUE(enc.WriteTrailer(out));
  QByteArray back;
  EXPECT_EQ(Decrypt("pw", 2, out.Data(), &back), orOk);
  EXPECT_EQ(back, plain);
}

TEST(AesCryptTest, WriteFailuresProgressAndCancel) {
  const QByteArray plain = RandomBytes(50000);
  for (int64_t at : {int64_t(3), int64_t(20000), int64_t(50000 + 10 + 5)}) {
    TEncryption enc("pw", 1, 4096);
    test::TFaultStream src(plain);
    test::TFaultStream dest;
    dest.failWriteAt = at;
    EXPECT_EQ(enc.EncryptStreamEx(src, dest, false), orError) << at;
  }
  TEncryption enc("pw", 1, 4096);
  std::vector<int64_t> counts;
  enc.OnProgress = [&](TFileAction a, int64_t n, bool limit) {
    EXPECT_EQ(a, acEncrypt);
    EXPECT_TRUE(limit);
    counts.push_back(n);
  };
  test::TFaultStream src(plain);
  TMemoryStream out;
  int calls = 0;
  EXPECT_EQ(enc.EncryptStreamEx(src, out, true, [&] { return ++calls == 3; }), orUserBreak);
  EXPECT_EQ(counts, (std::vector<int64_t>{4096, 8192, 12288}));
}

TEST(AesCryptTest, PauseGateHoldsTheLoop) {
  TEncryption enc("pw", 1, 1024);
  TPauseGate gate;
  enc.SetPauseGate(&gate);
  gate.SetPaused(true);
  test::TFaultStream src(RandomBytes(10000));
  TMemoryStream out;
  std::atomic<TOpResult> result{orError};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result = enc.EncryptStreamEx(src, out, false);
    done = true;
  });
  // Key derivation may take a while under the sanitizers: wait (bounded) until the worker stands
  // at the closed gate; by then only the header may have gone out.
  EXPECT_TRUE(gate.WaitForWaiters(1, std::chrono::seconds(60)));
  EXPECT_EQ(gate.Waiting(), 1);
  EXPECT_FALSE(done.load());
  EXPECT_EQ(out.Size(), 8 + 2);  // only the header went out
  gate.SetPaused(false);
  worker.join();
  EXPECT_EQ(result.load(), orOk);
}

TEST(AesCryptTest, PasswordBytes) {
  EXPECT_EQ(PasswordBytes(QStringLiteral("abc")), QByteArray("abc"));
  EXPECT_EQ(PasswordBytes(QStringLiteral("é€")), QByteArray("\xE9\x80"));
  // A character outside Windows-1252 makes the whole password UTF-8, never a "?".
  EXPECT_EQ(PasswordBytes(QStringLiteral("é\u03A9")), QByteArray("\xC3\xA9\xCE\xA9"));
  EXPECT_EQ(PasswordBytes(QStringLiteral("\U0001F511")), QByteArray("\xF0\x9F\x94\x91"));
}

TEST(AesCryptTest, ShortReadsAndReadErrors) {
  const QByteArray plain = RandomBytes(20000);
  const QByteArray enc = Encrypt("pw", 2, plain);
  {
    TEncryption dec("pw", 2, 4096);
    test::TFaultStream src(enc);
    src.readChunk = 5;
    TMemoryStream out;
    EXPECT_EQ(dec.DecryptStreamEx(src, &out, enc.size(), false), orOk);
    EXPECT_EQ(out.Data(), plain);
  }
  {
    TEncryption dec("pw", 2, 4096);
    test::TFaultStream src(enc);
    src.failReadAt = 9000;
    EXPECT_EQ(dec.DecryptStreamEx(src, nullptr, enc.size(), false), orError);
  }
  {
    TEncryption e("pw", 2, 4096);
    test::TFaultStream src(plain);
    src.readChunk = 3;
    TMemoryStream out;
    EXPECT_EQ(e.EncryptStreamEx(src, out, false), orOk);
    QByteArray back;
    EXPECT_EQ(Decrypt("pw", 2, out.Data(), &back), orOk);
    EXPECT_EQ(back, plain);
  }
}
