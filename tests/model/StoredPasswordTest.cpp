#include "model/StoredPassword.h"

#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace arcavel {
namespace {

using test::HaveTool;
using test::RunShell;

TEST(StoredPassword, KeyFromTheKeyText) {
  EXPECT_EQ(StoredPasswordKey(), QByteArray("Arc6#Pw!kY7"));
  EXPECT_TRUE(GetStoredPasswordKey(QByteArray()).isEmpty());
  EXPECT_LE(StoredPasswordKey().size(), 11);
}

TEST(StoredPassword, RoundTripsEveryKindOfPassword) {
  const QString passwords[] = {
      QStringLiteral("secret"),
      QStringLiteral("a"),
      QStringLiteral("with blank and \"quotes\" and #"),
      QString::fromUtf8("Pässwörd€ßÿ"),          // Windows-1252
      QString::fromUtf8("пароль-密码-كلمة"),      // other scripts
      QString::fromUtf8("key🔑 outside the BMP"),
      QString(223, u'x'),                          // long form of the length prefix
      QString(1000, u'y'),
      QString::fromUtf8("ï»¿looks like a mark"),   // Windows-1252 text that begins like UTF-8's mark
  };
  for (const QString &p : passwords) {
    for (bool hex : {false, true}) {
      const QString stored = EncryptString(StoredPasswordKey(), p, 64, hex);
      ASSERT_FALSE(stored.isEmpty()) << p.toStdString();
      EXPECT_EQ(DecryptString(StoredPasswordKey(), stored, hex), p) << p.toStdString() << " hex " << hex;
      const QString command = EncryptString(StoredPasswordKey(), p, hex);
      EXPECT_EQ(DecryptString(StoredPasswordKey(), command, hex), p);
    }
    EXPECT_EQ(DecryptStoredPassword(EncryptStoredPassword(p)), p);
    EXPECT_EQ(DecryptStoredCommand(EncryptStoredCommand(p)), p);
    EXPECT_NE(EncryptStoredPassword(p), p);  // the seam enciphers: the cipher is installed
  }
  // Stored texts are printable ASCII of their form.
  const QString b85 = EncryptStoredPassword(QString::fromUtf8("密码"));
  for (QChar c : b85) EXPECT_TRUE((c >= u'!' && c <= u'u') || c == u'z');
  const QString hex = EncryptStoredCommand(QStringLiteral("cmd"));
  for (QChar c : hex) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
}

TEST(StoredPassword, LongPasswordsAreStoredWholeNotCut) {
  // The encryption uses up to 128 bytes of a password; a stored password must read back as the
  // same password, not as its first 64 bytes (which would give another key).
  const QString p(130, u'k');
  EXPECT_EQ(DecryptStoredPassword(EncryptStoredPassword(p)), p);
  const QString tooLong(kMaxStoredPasswordBytes + 1, u'z');
  EXPECT_FALSE(StoredPasswordFits(tooLong));
  EXPECT_TRUE(EncryptStoredPassword(tooLong).isEmpty());
  EXPECT_TRUE(StoredPasswordFits(QString(kMaxStoredPasswordBytes, u'z')));
  EXPECT_FALSE(StoredPasswordTooLongText().isEmpty());
}

TEST(StoredPassword, SaltAndPaddingHideEqualityAndLength) {
  const QString a = EncryptStoredPassword(QStringLiteral("same"));
  const QString b = EncryptStoredPassword(QStringLiteral("same"));
  EXPECT_NE(a, b);
  EXPECT_EQ(DecryptStoredPassword(a), QStringLiteral("same"));
  EXPECT_EQ(DecryptStoredPassword(b), QStringLiteral("same"));
  // Every password up to 63 bytes gives a plain message of 64 bytes: salt 8 + verifier 2 +
  // 64 + code 10 = 84 bytes, 105 base-85 characters (no zero group can shorten a random text
  // in practice, so compare the hexadecimal form, which has a fixed length).
  for (int len : {1, 10, 40, 63}) {
    const QString hexText = EncryptString(StoredPasswordKey(), QString(len, u'p'), 64, true);
    EXPECT_EQ(hexText.size(), 84 * 2) << len;
  }
  EXPECT_TRUE(EncryptStoredPassword(QString()).isEmpty());
  EXPECT_TRUE(DecryptStoredPassword(QString()).isEmpty());
  // Commands are padded to at least 32 bytes: 20 + 1 + 32.
  EXPECT_EQ(EncryptStoredCommand(QStringLiteral("ls")).size(), (20 + 1 + 32) * 2);
}

TEST(StoredPassword, AnotherKeyOrADamagedTextGivesAnEmptyPassword) {
  const QString stored = EncryptStoredPassword(QStringLiteral("secret"));
  EXPECT_TRUE(DecryptString(QByteArray("other key"), stored, false).isEmpty());
  QString damaged = stored;
  damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == u'a' ? u'b' : u'a';
  EXPECT_TRUE(DecryptStoredPassword(damaged).isEmpty());
  EXPECT_TRUE(DecryptStoredPassword(stored.left(stored.size() - 3)).isEmpty());
  EXPECT_TRUE(DecryptStoredPassword(stored + u'!').isEmpty());
  // Read in the wrong form.
  EXPECT_TRUE(DecryptString(StoredPasswordKey(), stored, true).isEmpty());
}

TEST(StoredPassword, WithoutKeyTheFramedMessageIsStoredAsItIs) {
  const QString stored = EncryptString(QByteArray(), QStringLiteral("abc"), 8, true);
  // Prefix 3 + 33 = '$', the text, 4 padding characters.
  ASSERT_EQ(stored.size(), 16);
  EXPECT_TRUE(stored.startsWith(QStringLiteral("24616263")));
  EXPECT_EQ(DecryptString(QByteArray(), stored, true), QStringLiteral("abc"));
  // Long form: two bytes, the high byte below 33.
  const QString longText(300, u'L');
  const QByteArray framed = DecodeHex(EncryptString(QByteArray(), longText, 0, true));
  EXPECT_EQ(uint8_t(framed[0]), 1);
  EXPECT_EQ(uint8_t(framed[1]), 300 - 256);
  EXPECT_EQ(DecryptString(QByteArray(), EncodeHex(framed), true), longText);
  // A length beyond the message is malformed.
  EXPECT_TRUE(DecryptString(QByteArray(), QStringLiteral("2861"), true).isEmpty());
}

TEST(StoredPassword, Base85TextForm) {
  EXPECT_EQ(EncodeBase85(QByteArray(4, '\0')), QStringLiteral("z"));
  EXPECT_EQ(EncodeBase85(QByteArray("\0\0\0\0\0\0\0\0", 8)), QStringLiteral("zz"));
  EXPECT_EQ(EncodeBase85(QByteArray("\xFF\xFF\xFF\xFF", 4)), QStringLiteral("s8W-!"));
  // Every short final group decodes to its own bytes under the rule that fills with "!".
  for (int k = 1; k <= 3; ++k) {
    for (uint32_t v = 0; v < (k == 1 ? 256u : 4096u); ++v) {
      QByteArray tail;
      for (int j = 0; j < k; ++j) tail.append(char((v * 2654435761u >> (8 * j)) & 0xFF));
      const QString text = EncodeBase85(QByteArray("abcd") + tail);
      EXPECT_EQ(text.size(), 5 + k + 1);
      QByteArray back;
      ASSERT_TRUE(DecodeBase85(text, back));
      ASSERT_EQ(back, QByteArray("abcd") + tail) << k << " " << v;
    }
  }
  QByteArray out;
  EXPECT_FALSE(DecodeBase85(QStringLiteral("!"), out));      // one character carries no byte
  EXPECT_FALSE(DecodeBase85(QStringLiteral("uuuuu"), out));  // beyond 32 bits
  EXPECT_FALSE(DecodeBase85(QStringLiteral("ab~de"), out));
  EXPECT_FALSE(DecodeBase85(QStringLiteral("abzde"), out));  // "z" only between groups
  EXPECT_TRUE(DecodeBase85(QString(), out));
  EXPECT_TRUE(out.isEmpty());
  EXPECT_EQ(DecodeHex(QStringLiteral("41xx42")), QByteArray("A\0B", 3));
  EXPECT_EQ(DecodeHex(QStringLiteral("414")), QByteArray("A"));
}

TEST(StoredPassword, Base85AgreesWithPythonOnWholeGroups) {
  REQUIRE_TOOL("python3");
  const QByteArray data = QByteArray::fromHex("00000000" "01020304" "fffefdfc" "80000000" "7a7a7a7a");
  std::string out;
  ASSERT_EQ(RunShell("/usr/bin/python3 -c \"import base64,sys;sys.stdout.write(base64.a85encode(bytes.fromhex('" +
                         data.toHex().toStdString() + "')).decode())\"",
                     &out),
            0);
  EXPECT_EQ(EncodeBase85(data).toStdString(), out);
  QByteArray back;
  ASSERT_TRUE(DecodeBase85(QString::fromStdString(out), back));
  EXPECT_EQ(back, data);
}

// Random and mangled stored texts never crash the decoder and never give a password unless the
// text is intact. (Deterministic: the same seed every run.)
TEST(StoredPassword, MalformedStoredTextsAreHarmless) {
  QRandomGenerator rng(0xA5C0FFEEu);
  const QString good = EncryptStoredPassword(QStringLiteral("secret"));
  const QString goodHex = EncryptStoredCommand(QStringLiteral("secret"));
  for (int i = 0; i < 1000; ++i) {
    QString s;
    switch (i % 4) {
      case 0: {  // any characters
        const int n = int(rng.bounded(200));
        for (int j = 0; j < n; ++j) s.append(QChar(char16_t(rng.bounded(0x10000))));
        break;
      }
      case 1: {  // the base-85 alphabet
        const int n = int(rng.bounded(200));
        for (int j = 0; j < n; ++j) s.append(QChar(char16_t(u'!' + rng.bounded(86))));
        break;
      }
      case 2: {  // a valid text, mangled
        s = good;
        const int edits = 1 + int(rng.bounded(4));
        for (int j = 0; j < edits && !s.isEmpty(); ++j) {
          const int pos = int(rng.bounded(s.size()));
          switch (rng.bounded(3)) {
            case 0: s[pos] = QChar(char16_t(u'!' + rng.bounded(86))); break;
            case 1: s.remove(pos, 1 + int(rng.bounded(5))); break;
            default: s.insert(pos, QChar(u'z'));
          }
        }
        if (s == good) continue;
        break;
      }
      default: {  // hexadecimal, mangled
        s = goodHex.left(int(rng.bounded(goodHex.size() + 1)));
        if (!s.isEmpty()) s[int(rng.bounded(s.size()))] = QChar(char16_t(u'0' + rng.bounded(60)));
        if (s == goodHex) continue;
        break;
      }
    }
    const QString a = DecryptStoredPassword(s);
    const QString b = DecryptStoredCommand(s);
    const QString c = DecryptString(QByteArray(), s, i % 2 == 0);
    (void)c;  // without a key any well-formed frame is a value; it only must not crash
    EXPECT_TRUE(a.isEmpty() || a == u"secret") << s.toStdString();
    EXPECT_TRUE(b.isEmpty() || b == u"secret") << s.toStdString();
  }
}

}  // namespace
}  // namespace arcavel
