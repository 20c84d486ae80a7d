// The mail section of a task file byte for byte: mail settings built by hand are written as the
// golden file, and the golden file, read and written again, comes out unchanged.

#include "base/CommaText.h"
#include "model/StoredPasswords.h"
#include "net/MailData.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// A reversible stand-in for the stored-password cipher, so that the file does not change from
// run to run.
class FakeCipher : public IStoredPasswordCipher {
 public:
  QString EncryptPassword(const QString &p) const override { return p.isEmpty() ? p : QStringLiteral("enc:") + p; }
  QString DecryptPassword(const QString &s) const override {
    return s.startsWith(QStringLiteral("enc:")) ? s.mid(4) : QString();
  }
  QString EncryptCommand(const QString &p) const override { return EncryptPassword(p); }
  QString DecryptCommand(const QString &s) const override { return DecryptPassword(s); }
};

class MailSectionGolden : public ::testing::Test {
 protected:
  void SetUp() override { SetStoredPasswordCipher(&cipher_); }
  void TearDown() override { SetStoredPasswordCipher(nullptr); }

  static QString Fixture() { return test::SourceDir() + QStringLiteral("/tests/fixtures/net/mail-section.buj"); }

  // The section between two others, as in a task file.
  static void Write(const QString &file, const TMailData &data) {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, true);
    ini.WriteString(QStringLiteral("Global"), QStringLiteral("Name"), QStringLiteral("Daily"));
    WriteMailData(ini, QStringLiteral("Mail"), data);
    ini.WriteString(QStringLiteral("Ftp"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    ini.UpdateFile();
  }

  FakeCipher cipher_;
  test::TempDir dir_;
};

TEST_F(MailSectionGolden, BuiltIsWrittenAsTheGoldenFileAndReadBackUnchanged) {
  TMailData d;
  d.SMTP = QStringLiteral("mail.example.org");
  d.Port = 587;
  d.Username = QStringLiteral("backup");
  d.Password = QStringLiteral("s3cr\u00e9t");
  d.Sender = QStringLiteral("Backup \u00dcberwachung");
  d.ReplyTo = QStringLiteral("ops@example.org");
  d.Recipients = QStringLiteral("a@example.org,#b@example.org,*c@example.org");
  d.Subject = QStringLiteral("%taskname% - %result%");
  d.Attachments = ListToCommaText({QStringLiteral("/var/log/a.txt"), QStringLiteral("/home/me/My Files/b,c.txt"),
                                   QStringLiteral("/tmp/say \"hi\".txt")});
  d.CryptKey = QStringLiteral("zip-key");
  d.SecureMode = stRequired;
  d.LogMode = mmError;
  d.ZipMode = zmEncrypt;
  const QString built = dir_.file(QStringLiteral("built.buj"));
  Write(built, d);
  if (qEnvironmentVariableIsSet("ARCAVEL_WRITE_GOLDEN"))  // the golden file made anew by this code
    test::WriteFile(Fixture(), test::ReadFile(built));
  EXPECT_EQ(test::ReadFile(built), test::ReadFile(Fixture()));

  TMailData back;
  ReadMailData(TUnicodeIniFile::CreateForRead(Fixture()), QStringLiteral("Mail"), back);
  EXPECT_EQ(back, d);
  const QString again = dir_.file(QStringLiteral("again.buj"));
  Write(again, back);
  EXPECT_EQ(test::ReadFile(again), test::ReadFile(Fixture()));
}

}  // namespace
}  // namespace arcavel
