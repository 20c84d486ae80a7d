/*
 * Carries mail settings from TMailData into an ini section or a key list and back, and checks what
 * survives, what is dropped and what falls back to a default. The fixture registers the program's
 * own cipher before a test and restores the earlier one afterwards, because the registered cipher
 * is shared state that stored passwords depend on. Full() supplies a record with non-default
 * values, and the golden test swaps in a predictable cipher so that whole files can be compared.
 * Hand-made key lists and a file from a Python script cover input that WriteMailData did not
 * produce.
 */
#include "base/CommaText.h"
#include "base/UnicodeIniFile.h"
#include "model/StoredPassword.h"
#include "net/MailData.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::TempDir;

const QString kMail = QStringLiteral("Mail");

// Passwords go through the program's own cipher while a test runs.
class MailSettingsTest : public ::testing::Test {
 protected:
  // The cipher found here may be null; it is kept as it is and handed back by TearDown, which also
  // undoes a further swap made inside a test body.
  void SetUp() override {
    found_ = StoredPasswordCipher();
    SetStoredPasswordCipher(&BuiltInStoredPasswordCipher());
  }
  void TearDown() override { SetStoredPasswordCipher(found_); }
  const IStoredPasswordCipher *found_ = nullptr;

  // Values are picked to show a loss: port 587 and stRequired differ from the defaults 25 and
  // stNone, and the password and sender hold letters outside ASCII.
  static TMailData Full() {
    TMailData d;
    d.SMTP = QStringLiteral("mail.example.org");
    d.Port = 587;
    d.Username = QStringLiteral("backup");
    d.Password = QStringLiteral("s3cr\u00e9t");
    d.Sender = QStringLiteral("Backup \u00dcberwachung");
    d.ReplyTo = QStringLiteral("ops@example.org");
    d.Recipients = QStringLiteral("a@example.org,#b@example.org,*c@example.org");
    d.Subject = QStringLiteral("%taskname% - %result%");
    // The second path holds spaces and a comma, the third quote marks, so both must be quoted for
    // the joined text to split into three paths again.
    d.Attachments = ListToCommaText({QStringLiteral("/var/log/a.txt"), QStringLiteral("/home/me/My Files/b,c.txt"),
                                     QStringLiteral("/tmp/say \"hi\".txt")});
    d.CryptKey = QStringLiteral("zip-key");
    d.SecureMode = stRequired;
    d.LogMode = mmError;
    d.ZipMode = zmEncrypt;
    return d;
  }
};

TEST_F(MailSettingsTest, DefaultsAndSecurityNames) {
  // Starting from a filled record shows that InitMailData resets old values; a fresh record would
  // pass even if it did nothing.
  TMailData d = Full();
  InitMailData(d);
  EXPECT_EQ(d, TMailData());
  EXPECT_EQ(d.Port, 25);
  EXPECT_EQ(d.SecureMode, stNone);
  EXPECT_EQ(MailSecurityName(stNone), QStringLiteral("No"));
  EXPECT_EQ(MailSecurityName(stExplicit), QStringLiteral("STARTTLS"));
  EXPECT_EQ(MailSecurityName(stRequired), QStringLiteral("TLS"));
  EXPECT_EQ(MailSecurityName(stImplicit), QStringLiteral("SSL"));
  // An empty section reads as the defaults.
  EXPECT_EQ(MailDataFromValues({}), TMailData());
}

TEST_F(MailSettingsTest, RoundTripThroughFileAndKeyList) {
  TempDir dir;
  const QString name = dir.file(QStringLiteral("task.buj"));
  const TMailData d = Full();
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(name, false);
    ini.WriteString(kMail, QStringLiteral("SendLog"), QStringLiteral("1"));  // an old key goes
    // Both old keys must be in the section before WriteMailData runs, since the checks below
    // expect that call to remove them.
    ini.WriteString(kMail, QStringLiteral("Attachment7"), QStringLiteral("stale"));
    WriteMailData(ini, kMail, d);
    ini.UpdateFile();
  }
  // The first two bytes are the byte order mark; the text proper starts after them.
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(test::ReadFile(name).constData() + 2));
  // The ASCII start of the password is enough to find it in plain text, whatever happens to the
  // accented letter.
  EXPECT_FALSE(text.contains(QStringLiteral("s3cr"))) << "password stored in plain text";
  EXPECT_FALSE(text.contains(QStringLiteral("zip-key")));
  EXPECT_FALSE(text.contains(QStringLiteral("SendLog")));
  EXPECT_FALSE(text.contains(QStringLiteral("stale")));
  // Each attachment is one key; one that needs them keeps its quotes.
  EXPECT_TRUE(text.contains(QStringLiteral("Attachment0=/var/log/a.txt\r\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("Attachment1=\"/home/me/My Files/b,c.txt\"\r\n")));
  // Quote marks inside a quoted value are doubled, so "hi" in the path is stored as ""hi"".
  EXPECT_TRUE(text.contains(QStringLiteral("Attachment2=\"/tmp/say \"\"hi\"\".txt\"\r\n")));

  const TUnicodeIniFile in = TUnicodeIniFile::CreateForRead(name);
  TMailData back;
  ReadMailData(in, kMail, back);
  EXPECT_EQ(back, d);
  // Three entries, not four: the comma in "b,c.txt" did not split its path.
  EXPECT_EQ(CommaTextToList(back.Attachments).size(), 3);

  // The same record goes through the key list without a file; the list has to begin with SMTP.
  const TIniValues values = MailDataToValues(d);
  EXPECT_EQ(values.front().first, QStringLiteral("SMTP"));
  EXPECT_EQ(MailDataFromValues(values), d);
}

// AttachLog wins over the older SendLog: SendLog=1 alone gives mmAlways, but with AttachLog=2 the
// result is mmError. Text that is no number and numbers out of range, such as AsZip=9 or
// AttachLog=7, fall back to the "no" values.
TEST_F(MailSettingsTest, OlderAndIncompleteSections) {
  struct Case {
    TIniValues values;
    TMailMode logMode;
    TZipMode zipMode;
  } cases[] = {
      {{{"SendLog", "1"}}, mmAlways, zmNo},
      {{{"SendLog", "1"}, {"AttachLog", "2"}}, mmError, zmNo},
      {{{"SendLog", "0"}}, mmNone, zmNo},
      // An encrypted zip without a usable password stays encrypted (the report leaves the log
      // out), never a readable zip.
      {{{"AsZip", "2"}}, mmNone, zmEncrypt},
      {{{"AsZip", "2"}, {"Encrypt", "junk"}}, mmNone, zmEncrypt},
      {{{"AsZip", "1"}, {"AttachLog", "x"}}, mmNone, zmYes},
      {{{"AsZip", "9"}, {"AttachLog", "7"}, {"UseTLS", "12"}}, mmNone, zmNo},
  };
  for (const Case &c : cases) {
    const TMailData d = MailDataFromValues(c.values);
    // The message names the first key of the case only, so several cases share the same text on
    // failure.
    EXPECT_EQ(d.LogMode, c.logMode) << c.values.front().first.toStdString();
    EXPECT_EQ(d.ZipMode, c.zipMode) << c.values.front().first.toStdString();
    // Holds for the whole table: UseTLS is absent or, in the last case, the unknown value 12.
    EXPECT_EQ(d.SecureMode, stNone);
  }
  // The counterpart of the two encrypted cases above: with a password that can be decrypted the
  // mode is the same. The value is encrypted by the cipher that SetUp registered.
  TIniValues withKey = {{"AsZip", "2"}, {"Encrypt", EncryptStoredPassword(QStringLiteral("k"))}};
  EXPECT_EQ(MailDataFromValues(withKey).ZipMode, zmEncrypt);
}

TEST_F(MailSettingsTest, EveryConsecutiveAttachmentKeyIsRead) {
  TIniValues values;
  QStringList expected;
  // Twelve entries take the key numbers past one digit, to Attachment10 and Attachment11.
  for (int i = 0; i < 12; ++i) {
    const QString path = QStringLiteral("/data/file %1.txt").arg(i);
    // The blank in each path makes ListToCommaText quote the value, as it would stand in a file.
    values.emplace_back(QStringLiteral("Attachment%1").arg(i), ListToCommaText({path}));
    expected << path;
  }
  // Attachment12 is missing, so reading has to stop after Attachment11 and leave this value out of
  // the expected list.
  values.emplace_back(QStringLiteral("Attachment13"), QStringLiteral("/after/a/gap"));  // not consecutive
  const TMailData d = MailDataFromValues(values);
  EXPECT_EQ(CommaTextToList(d.Attachments), expected);
  // Written back, all twelve keys are there again.
  const TIniValues out = MailDataToValues(d);
  EXPECT_EQ(IniValue(out, QStringLiteral("Attachment11")), QStringLiteral("\"/data/file 11.txt\""));
  // Nothing moved into the gap: the value of Attachment13 was neither kept nor renumbered.
  EXPECT_TRUE(IniValue(out, QStringLiteral("Attachment12")).isEmpty());
}

TEST_F(MailSettingsTest, ReadsUtf16FileWrittenByPython) {
  if (!test::HaveTool("/usr/bin/python3")) FAIL() << "python3 missing";
  TempDir dir;
  const QString name = dir.file(QStringLiteral("py.buj"));
  const QString script = dir.file(QStringLiteral("w.py"));
  test::WriteFile(script,
                  "import sys\n"
                  "text = ('[Mail]\\r\\nSMTP=smtp.example.org\\r\\nPort=465\\r\\nSender=B\\u00e4ckup <b@example.org>\\r\\n'\n"
                  "        'Recipients=x@example.org,#y@example.org\\r\\nUseTLS=3\\r\\nAttachLog=1\\r\\nAsZip=2\\r\\n'\n"
                  "        'Attachment0=/a.txt\\r\\nAttachment1=\"/My Files/b.txt\"\\r\\n')\n"
                  "open(sys.argv[1], 'wb').write(b'\\xff\\xfe' + text.encode('utf-16-le'))\n");
  // An ASSERT, because without the file the checks below would say nothing about the reader.
  ASSERT_EQ(test::RunShell("/usr/bin/python3 '" + script.toStdString() + "' '" + name.toStdString() + "'"), 0);
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(name);
  TMailData d;
  ReadMailData(ini, kMail, d);
  EXPECT_EQ(d.SMTP, QStringLiteral("smtp.example.org"));
  EXPECT_EQ(d.Port, 465);
  EXPECT_EQ(d.Sender, QStringLiteral("B\u00e4ckup <b@example.org>"));
  EXPECT_EQ(d.SecureMode, stImplicit);
  EXPECT_EQ(d.LogMode, mmAlways);
  EXPECT_EQ(d.ZipMode, zmEncrypt);
  // The numbered keys are joined in order into one comma text, and the path with a blank keeps its
  // quotes.
  EXPECT_EQ(d.Attachments, QStringLiteral("/a.txt,\"/My Files/b.txt\""));
}

TEST_F(MailSettingsTest, RecipientStates) {
  const auto r = ParseRecipients(QStringLiteral("a@x.org,#b@x.org,*c@x.org,,#*d@x.org"));
  const std::vector<TMailRecipient> expected = {{QStringLiteral("a@x.org"), rsAlways},
                                                {QStringLiteral("b@x.org"), rsOnError},
                                                {QStringLiteral("c@x.org"), rsDisabled},
                                                {QStringLiteral("*d@x.org"), rsOnError}};
  EXPECT_EQ(r, expected);
}

// A reversible stand-in for the stored-password cipher, so that a golden file does not change
// from run to run.
class FakeCipher : public IStoredPasswordCipher {
 public:
  // An empty password stays empty instead of becoming a bare "enc:".
  QString EncryptPassword(const QString &p) const override { return p.isEmpty() ? p : QStringLiteral("enc:") + p; }
  // Text without the prefix decrypts to an empty string; "enc:zip-key" loses its four leading
  // characters and gives "zip-key".
  QString DecryptPassword(const QString &s) const override {
    return s.startsWith(QStringLiteral("enc:")) ? s.mid(4) : QString();
  }
  QString EncryptCommand(const QString &p) const override { return EncryptPassword(p); }
  QString DecryptCommand(const QString &s) const override { return DecryptPassword(s); }
};

// The section between two others, as in a task file.
void WriteBetweenOthers(const QString &file, const TMailData &data) {
  // The neighbours make the comparison cover the borders of the section too, not just its keys.
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, true);
  ini.WriteString(QStringLiteral("Global"), QStringLiteral("Name"), QStringLiteral("Daily"));
  WriteMailData(ini, kMail, data);
  ini.WriteString(QStringLiteral("Ftp"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
  ini.UpdateFile();
}

// The section byte for byte: written as the golden file, which read and written again comes
// out unchanged.
TEST_F(MailSettingsTest, SectionIsWrittenAsTheGoldenFile) {
  // Replaces the cipher from SetUp, since the golden file holds values with the "enc:" prefix.
  FakeCipher cipher;
  SetStoredPasswordCipher(&cipher);
  const QString golden = test::SourceDir() + QStringLiteral("/tests/fixtures/net/mail-section.buj");
  TempDir dir;
  const QString built = dir.file(QStringLiteral("built.buj"));
  WriteBetweenOthers(built, Full());
  // With the variable set, the golden file in the source tree is overwritten first, so the next
  // comparison is bound to match; the read-back below still tests the reader.
  if (qEnvironmentVariableIsSet("ARCAVEL_WRITE_GOLDEN"))  // the golden file made anew by this code
    test::WriteFile(golden, test::ReadFile(built));
  EXPECT_EQ(test::ReadFile(built), test::ReadFile(golden));

  TMailData back;
  ReadMailData(TUnicodeIniFile::CreateForRead(golden), kMail, back);
  EXPECT_EQ(back, Full());
  const QString again = dir.file(QStringLiteral("again.buj"));
  WriteBetweenOthers(again, back);
  EXPECT_EQ(test::ReadFile(again), test::ReadFile(golden));
}

}  // namespace
}  // namespace arcavel
