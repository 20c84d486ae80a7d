// The report mail of a run, delivered to aiosmtpd on 127.0.0.1: who gets it, its subject, the
// log as text, zip or encrypted zip (opened by python3 zipfile and 7z), failed deliveries that
// are only logged, and no password in the mail or its attachments. The last test lets the real
// program back a folder up and mail its report.

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/Requires.h"

#include "backup/ReportMail.h"
#include "base/CommaText.h"
#include "model/StoredPassword.h"
#include "model/StoredPasswords.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace arcavel::test {
namespace {

// Its last character is outside ASCII, so it takes two bytes in UTF-8. A login or a search in the
// mail works only if both sides encode it the same way, as ExpectNoSecret does with toUtf8().
const QString kSmtpPassword = QStringLiteral("Smtp-P4ss-\u00e4");
// The tests put this key unquoted into the 7z command line, so it must stay free of blanks and
// characters that the shell treats specially.
const QString kZipKey = QStringLiteral("Zip-Key-7781");

// One aiosmtpd server; every message lands in its folder.
struct TSmtp {
  // Declared before process on purpose: members are destroyed in reverse order, so the server
  // object goes before the folder that its messages are written to.
  TempDir dir;
  std::unique_ptr<TServerProcess> process;
  uint16_t port = 0;
  // Counts the JSON envelopes, one per message. The messages are numbered from 1, so the count is
  // also the number of the newest one, and the tests compare it with their own running counter.
  int Count() const { return int(QDir(dir.path()).entryList({QStringLiteral("msg-*.json")}).size()); }
  QString Eml(int n) const { return dir.file(QStringLiteral("msg-%1.eml").arg(n)); }
  // Text that is not valid JSON gives an empty object, so a damaged envelope shows up as an empty
  // recipient list in the caller's comparison.
  QJsonObject Envelope(int n) const {
    return QJsonDocument::fromJson(ReadFile(dir.file(QStringLiteral("msg-%1.json").arg(n)))).object();
  }
};

// Starts the server with the login that Data() and MailSection() use; extra is put behind the
// fixed arguments. The port check can only be an EXPECT here, because ASSERT needs a function
// returning void. Each caller therefore asserts the port again before it uses the server.
std::unique_ptr<TSmtp> StartSmtp(const QStringList &extra = {}) {
  auto s = std::make_unique<TSmtp>();
  QStringList args{NetServerScripts() + QStringLiteral("/smtp_server.py"), QStringLiteral("--dir"), s->dir.path(),
                   QStringLiteral("--auth"), QStringLiteral("PLAIN,LOGIN"), QStringLiteral("--user"),
                   QStringLiteral("mailer"), QStringLiteral("--password"), kSmtpPassword};
  s->process = std::make_unique<TServerProcess>(QStringLiteral("/usr/bin/python3"), args + extra);
  s->port = s->process->ReadPort();
  EXPECT_GT(s->port, 0) << s->process->Output().toStdString();
  return s;
}

// What python's mail parser reads from a message: subject, sender, priority, the text body, and
// every attachment saved into folder as [name, content type].
struct TParsedMail {
  // Priority holds the text "None" when the mail has no such header, because the script passes the
  // missing value through str(). An empty string here means that the parsing itself failed.
  QString Subject, From, Priority, Body;
  QStringList Files, Types;
};
// Lets Python take the mail apart, so the test does not judge the program's mail by the program's
// own code. The attachments end up as files in folder, the rest comes back as JSON on standard
// output. Both paths stand in single quotes on the command line and must not contain one
// themselves.
TParsedMail ParseMail(const QString &eml, const QString &folder) {
  // policy.default gives decoded headers and the get_content() used for the body. The check for a
  // file name comes before the one for text/plain: a log attached as plain text is saved as a file
  // and does not leak into the body, where it could satisfy a check meant for the digest.
  const char *script =
      "import email, json, os, sys\n"
      "from email import policy\n"
      "msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)\n"
      "out = {'subject': str(msg['Subject']), 'from': str(msg['From']), 'priority': str(msg['X-Priority']),\n"
      "       'body': '', 'files': [], 'types': []}\n"
      "for part in msg.walk():\n"
      "    if part.is_multipart(): continue\n"
      "    name = part.get_filename()\n"
      "    if name:\n"
      "        open(os.path.join(sys.argv[2], name), 'wb').write(part.get_payload(decode=True))\n"
      "        out['files'].append(name); out['types'].append(part.get_content_type())\n"
      "    elif part.get_content_type() == 'text/plain':\n"
      "        out['body'] += part.get_content()\n"
      "print(json.dumps(out))\n";
  // Has to come first: the path of the script runs through folder and back up again, and the file
  // system resolves that only once folder exists.
  QDir().mkpath(folder);
  WriteFile(folder + "/../parse.py", script);
  std::string out;
  // A failing script is reported here without ending the test, since the function returns a value.
  // The output then does not parse, all fields stay empty, and the caller's own checks fail too.
  EXPECT_EQ(RunShell("/usr/bin/python3 '" + (folder + "/../parse.py").toStdString() + "' '" + eml.toStdString() +
                         "' '" + folder.toStdString() + "'",
                     &out),
            0)
      << out;
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
  TParsedMail m{o["subject"].toString(), o["from"].toString(), o["priority"].toString(), o["body"].toString(), {}, {}};
  // Files and Types are filled in the order of the parts, so the same index in both lists means
  // the same attachment.
  for (const auto &v : o["files"].toArray()) m.Files << v.toString();
  for (const auto &v : o["types"].toArray()) m.Types << v.toString();
  return m;
}

// Takes the recipients from the envelope the server recorded, not from the headers of the mail.
// The order is kept, and the tests compare it as well.
QStringList Recipients(const QJsonObject &envelope) {
  QStringList out;
  for (const auto &v : envelope["to"].toArray()) out << v.toString();
  return out;
}

// Every file below folder, and the raw message, are free of the given secrets.
void ExpectNoSecret(const QString &eml, const QString &folder, const QStringList &secrets) {
  // The raw message alone would not do: an attachment is normally transfer-encoded in it, and a
  // secret inside would only be visible in the decoded file that ParseMail saved.
  QStringList files{eml};
  // Goes into subfolders so that an archive unpacked below folder before the call is searched too.
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  for (const QString &f : files) {
    const QByteArray bytes = ReadFile(f);
    for (const QString &s : secrets) {
      EXPECT_FALSE(bytes.contains(s.toUtf8())) << s.toStdString() << " in " << f.toStdString();
      // Finds a secret that was encoded on its own, the form in which SMTP's LOGIN method sends a
      // password.
      EXPECT_FALSE(bytes.contains(s.toUtf8().toBase64())) << s.toStdString() << " (base64) in " << f.toStdString();
    }
  }
}

// The duration is the time between start and end as h:mm:ss: 3900 s are 1 h and 5 min, so 1:05:00.
// An end before the start counts as zero. The task name is the file name without folder and
// extension, names of placeholders match in any case, and unknown ones stay in the text as they
// are.
TEST(ReportMailTexts, SubjectPlaceholdersAndDurations) {
  // Late in the evening, so that three hours more cross midnight: 22:10:05 becomes 01:10 on the
  // next day. The seconds show that %start% and %end% leave them out.
  const QDateTime start(QDate(2026, 3, 1), QTime(22, 10, 5));
  struct Case {
    const char *subject;
    int seconds;
    const char *expected;
  } cases[] = {
      {"%TaskName%", 60, "Daily"},
      {"%duration%", 3900, "1:05:00"},
      {"%duration%", 25 * 3600, "25:00:00"},  // hours go on past a day
      {"%DURATION%", 2 * 3600 + 5 * 60 + 7, "2:05:07"},
      {"%duration%", -5, "0:00:00"},
      {"%start% to %end%", 3 * 3600, "2026-03-01 22:10 to 2026-03-02 01:10"},
      {"%status% on %computername% (%Computer%) by %username%", 0, "OK on box (box) by anna"},
      {"[%taskname%] %Status%", 0, "[Daily] OK"},
      {"no placeholder %other%", 0, "no placeholder %other%"},
  };
  for (const Case &c : cases) {
    const TReportSubjectValues v{QStringLiteral("/tasks/Daily.buj"), QStringLiteral("anna"), QStringLiteral("box"),
                                 start, start.addSecs(c.seconds), QStringLiteral("OK")};
    EXPECT_EQ(ReportSubject(QString::fromUtf8(c.subject), v), QString::fromUtf8(c.expected)) << c.subject;
  }
}

TEST(ReportMailTexts, RecipientsByStateAndMailMode) {
  struct Case {
    const char *list;
    bool error;
    const char *expected;
  } cases[] = {
      {"*off@x.org,#err@x.org,all@x.org", false, "all@x.org"},
      {"*off@x.org,#err@x.org,all@x.org", true, "err@x.org,all@x.org"},
      {"#only@x.org,#also@x.org", false, ""},
      {"%UserName%@x.org,,*#x@x.org", true, "anna@x.org"},
      {"#*odd@x.org", true, "*odd@x.org"},  // only the first character is a state
  };
  for (const Case &c : cases)
    EXPECT_EQ(ReportRecipients(QString::fromUtf8(c.list), c.error, QStringLiteral("anna")), QString::fromUtf8(c.expected))
        << c.list << " " << c.error;
  TMailData d;
  d.SMTP = QStringLiteral("h");
  d.Recipients = QStringLiteral("a@b");
  // The number is the SendMail value of a task file: 1 mails after each run, 2 only after errors,
  // and 3 gives no mail. The tests of the real program below use 1 and 2.
  EXPECT_EQ(ReportMailMode(1, d), mmAlways);
  EXPECT_EQ(ReportMailMode(2, d), mmError);
  EXPECT_EQ(ReportMailMode(3, d), mmNone);
  d.Recipients.clear();
  EXPECT_EQ(ReportMailMode(1, d), mmNone);  // nobody to send it to
}

// Calls the mail code inside the test process. SetUp runs again for each test, so each one has its
// own server and folder and its messages start at number 1.
class ReportMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOL("/usr/bin/python3");
    // Only FailedDeliveriesAreLoggedOnly mails to a "bad" address; for the other tests the refusal
    // has no effect.
    smtp_ = StartSmtp({QStringLiteral("--refuse"), QStringLiteral("bad")});
    // A fatal failure in SetUp keeps the test body from running, so no test tries to mail to port
    // 0.
    ASSERT_GT(smtp_->port, 0);
  }

  // Complete settings for a delivery that works; a test changes just the fields it is about.
  // ReplyTo matters even where no test sets it: it supplies the From address when Sender is a name
  // and not an address.
  TMailData Data() const {
    TMailData d;
    d.SMTP = QStringLiteral("127.0.0.1");
    d.Port = smtp_->port;
    d.Username = QStringLiteral("mailer");
    d.Password = kSmtpPassword;
    d.Sender = QStringLiteral("backup@example.org");
    d.ReplyTo = QStringLiteral("admin@example.org");
    d.Recipients = QStringLiteral("ops@example.org");
    return d;
  }
  TReportMailSettings Settings() const {
    TReportMailSettings s;
    s.UserName = QStringLiteral("anna");
    s.ComputerName = QStringLiteral("box");
    s.LogDir = work_.path();
    // A folder of its own, apart from the "temp" folder of the task log, so that Report can demand
    // that it is empty after the delivery without seeing the log's temporary file.
    s.TempDir = work_.file(QStringLiteral("staging"));
    s.TimeoutMs = 15000;
    return s;
  }

  // A run with a task log (level level) and its temporary copy; the mail is sent as mode and data
  // say, the run having had errors or not. Returns whether a mail went; logText gets the task log.
  bool Report(TMailMode mode, const TMailData &data, bool error, QString *logText = nullptr, int level = 2,
              TInteraction ia = iaQuiet) {
    TTaskLogSettings ls;
    ls.TempDir = work_.file(QStringLiteral("temp"));
    ls.LogDir = work_.path();
    TTaskLog log(ls);
    // A new name for each call, so the text handed back through logText comes from this run alone
    // and a check that a line is missing cannot be upset by an earlier run.
    const QString logName = work_.file(QStringLiteral("run-%1.log").arg(++runs_));
    // The last argument asks for the temporary copy of the log, which is needed only if mode and
    // data can lead to an attached log.
    EXPECT_EQ(log.OpenLogFile(level, logName, ReportNeedsLog(mode, data)), 0);
    log.InitLog(QStringLiteral("Data backup"));
    // The umlaut lets the attachment tests see that the encoding survives the way through log, zip
    // and mail.
    log.WriteToLog(llShort, QStringLiteral("  marker line \u00fcber the run"));
    TReportMail mail(mode, data, Settings());
    const QDateTime start(QDate(2026, 3, 1), QTime(10, 0, 0));
    // InitMail writes the first lines of the digest, so it must come before AddToMail; the closing
    // text from run is added last. SubjectSenderPriorityAndDigest checks this order line by line.
    mail.InitMail(start, QStringLiteral("Data backup"), QStringLiteral("Backup task: Daily"), ls);
    mail.AddToMail(QStringLiteral("  *** a digest line"));
    // 3725 s are 1 h, 2 min and 5 s, which the subject test expects as 1:02:05. "Backup on "
    // begins the subject used when none is set, the indented status closes the digest, and the
    // short one replaces %status%.
    TReportRun run{start, start.addSecs(3725), QStringLiteral("/tasks/Daily.buj"), QStringLiteral("Backup on "),
                   QStringLiteral("  Status: OK"), QStringLiteral("OK"), error, ia};
    const bool sent = mail.SendMail(log, run);
    // Holds for each outcome: sent, failed, or not wanted at all. SendMail has to close the
    // temporary log even if no mail goes.
    EXPECT_FALSE(log.TempLogOpen());
    // The zip of the log is gone with the delivery.
    EXPECT_TRUE(QDir(Settings().TempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // Closed only after SendMail, which still writes its own result into the log, and before the
    // file is read below, so that the text is complete.
    log.CloseLogFile(false, 0);
    if (logText) *logText = QString::fromUtf8(ReadFile(logName));
    return sent;
  }

  TempDir work_;
  std::unique_ptr<TSmtp> smtp_;
  int runs_ = 0;
};

TEST_F(ReportMailTest, RecipientsFollowStateAndRunErrors) {
  TMailData d = Data();
  // One recipient of each state. A clean run leaves only the unmarked one, with %username%
  // replaced by anna; a run with errors adds err, in the order of the list.
  d.Recipients = QStringLiteral("*off@example.org,#err@example.org,%username%@example.org");
  ASSERT_TRUE(Report(mmAlways, d, false));
  EXPECT_EQ(Recipients(smtp_->Envelope(1)), QStringList{"anna@example.org"});
  ASSERT_TRUE(Report(mmAlways, d, true));
  EXPECT_EQ(Recipients(smtp_->Envelope(2)), (QStringList{"err@example.org", "anna@example.org"}));
  // The name the server noted for the session, which shows that the client really logged in before
  // it delivered.
  EXPECT_EQ(smtp_->Envelope(2)["login"].toString(), QStringLiteral("mailer"));

  // Only on errors, after a clean run: nothing goes, nothing is logged about a mail.
  QString log;
  EXPECT_FALSE(Report(mmError, d, false, &log));
  EXPECT_EQ(smtp_->Count(), 2);
  EXPECT_FALSE(log.contains(QStringLiteral("mail")));
  // Only error-only recipients after a clean run: a line, no connection.
  d.Recipients = QStringLiteral("#err@example.org");
  EXPECT_FALSE(Report(mmAlways, d, false, &log));
  EXPECT_TRUE(log.contains(QStringLiteral("  *** No recipients specified to receive a mail after backup without errors")))
      << log.toStdString();
  EXPECT_EQ(smtp_->Count(), 2);
}

// In the first case the sender is an address and gets the program's name in front. In the second
// it is a plain name and takes the address from ReplyTo, and the empty subject is replaced by
// "Arcavel: ", the run's title and its start. Only the run with an error carries a priority
// header.
TEST_F(ReportMailTest, SubjectSenderPriorityAndDigest) {
  struct Case {
    const char *subject, *sender;
    bool error;
    const char *expectedSubject, *expectedFrom, *priority;
  } cases[] = {
      {"[%TaskName%] %status% after %duration% on %COMPUTER%", "backup@example.org", false, "[Daily] OK after 1:02:05 on box",
       "Arcavel <backup@example.org>", "None"},
      {"", "Nightly Backup", true, "Arcavel: Backup on 2026-03-01 10:00:00", "Nightly Backup <admin@example.org>", "2 (High)"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expectedSubject);
    TMailData d = Data();
    d.Subject = QString::fromUtf8(c.subject);
    d.Sender = QString::fromUtf8(c.sender);
    ASSERT_TRUE(Report(mmAlways, d, c.error));
    ++n;
    const TParsedMail m = ParseMail(smtp_->Eml(n), work_.file(QStringLiteral("parsed%1").arg(n)));
    EXPECT_EQ(m.Subject, QString::fromUtf8(c.expectedSubject));
    EXPECT_EQ(m.From, QString::fromUtf8(c.expectedFrom));
    EXPECT_EQ(m.Priority, QString::fromUtf8(c.priority));
    // The digest: program line, start, the run's lines, the closing text; no attachment asked.
    const QStringList body = m.Body.split(QStringLiteral("\n"), Qt::SkipEmptyParts);
    // Must be an ASSERT, because the lines below index the list up to 3.
    ASSERT_GE(body.size(), 4) << m.Body.toStdString();
    EXPECT_TRUE(body[0].startsWith(QStringLiteral("Arcavel")) && body[0].endsWith(QStringLiteral(" - Data backup")));
    EXPECT_TRUE(body[1].startsWith(QStringLiteral("  ==> Start: ")) && body[1].endsWith(QStringLiteral(" - Backup task: Daily")));
    EXPECT_EQ(body[2].trimmed(), QStringLiteral("*** a digest line"));
    EXPECT_EQ(body[3].trimmed(), QStringLiteral("Status: OK"));
    EXPECT_TRUE(m.Files.isEmpty());
  }
}

// Each case sends two mails, first for a clean run and then for one with errors, so the odd
// message numbers carry no log and the even ones may.
TEST_F(ReportMailTest, LogAsTextZipAndEncryptedZip) {
  REQUIRE_TOOL("/usr/bin/7z");
  struct Case {
    const char *name;
    TZipMode zip;
    QString key;
    const char *type;  // of the attachment; null: none
  } cases[] = {
      {"text", zmNo, {}, "text/plain"},
      {"zip", zmYes, {}, "application/zip"},
      {"encrypted", zmEncrypt, kZipKey, "application/zip"},
      {"encrypted without key", zmEncrypt, {}, nullptr},  // never mailed readable
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TMailData d = Data();
    // For the log this mode means that it is attached only after errors. The files in Attachments
    // go with both mails.
    d.LogMode = mmError;
    d.ZipMode = c.zip;
    d.CryptKey = c.key;
    // The blank in the name tests the quoting in the list. The second file does not exist: it must
    // be left out without stopping the mail or the other attachment.
    d.Attachments = ListToCommaText({work_.file(QStringLiteral("extra file.txt")), QStringLiteral("/nowhere/missing.txt")});
    WriteFile(work_.file(QStringLiteral("extra file.txt")), "extra");
    QString log;
    // The log goes only with errors.
    ASSERT_TRUE(Report(mmAlways, d, false, &log));
    ++n;
    EXPECT_EQ(ParseMail(smtp_->Eml(n), work_.file(QStringLiteral("p%1").arg(n))).Files, QStringList{"extra file.txt"});
    ASSERT_TRUE(Report(mmAlways, d, true, &log, 3));
    ++n;
    const QString folder = work_.file(QStringLiteral("p%1").arg(n));
    const TParsedMail m = ParseMail(smtp_->Eml(n), folder);
    EXPECT_TRUE(log.contains(QStringLiteral("  ==> Mail notifications were sent to: ops@example.org"))) << log.toStdString();
    ExpectNoSecret(smtp_->Eml(n), folder, {kSmtpPassword, kZipKey});
    // A zip that should be encrypted but has no key drops the log only. The mail still goes with
    // the extra file, and the task log says why the log is missing.
    if (!c.type) {
      EXPECT_EQ(m.Files, QStringList{"extra file.txt"});
      EXPECT_TRUE(log.contains(QStringLiteral("  *** The log was not attached: its encrypted zip archive has no password")));
      continue;
    }
    // The log comes first, then the configured files. The size is asserted because both entries
    // are indexed below.
    ASSERT_EQ(m.Files.size(), 2);
    EXPECT_EQ(m.Types[0], QString::fromUtf8(c.type));
    EXPECT_EQ(m.Files[1], QStringLiteral("extra file.txt"));
    QString text;
    const QString att = folder + u'/' + m.Files[0];
    if (c.zip == zmNo) {
      EXPECT_TRUE(m.Files[0].startsWith(QStringLiteral("ARCAVEL")) && m.Files[0].endsWith(QStringLiteral(".log")));
      text = QString::fromUtf8(ReadFile(att));
    } else {
      EXPECT_TRUE(m.Files[0].endsWith(QStringLiteral(".zip")));
      const QString out = folder + QStringLiteral("/x");
      std::string msg;
      // The plain zip needs no password, so the option stays bare there.
      const std::string pw = c.key.isEmpty() ? std::string("-p") : "-p" + c.key.toStdString();
      ASSERT_EQ(RunShell("7z x -y " + pw + " -o'" + out.toStdString() + "' '" + att.toStdString() + "'", &msg), 0) << msg;
      // Looks at the top level only, so the archive has to hold the log without a folder around
      // it.
      QDirIterator it(out, QDir::Files);
      ASSERT_TRUE(it.hasNext());
      text = QString::fromUtf8(ReadFile(it.next()));
      if (c.zip == zmEncrypt) {
        // Encrypted for real: python's zipfile cannot read it without the key.
        EXPECT_NE(RunShell("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                           "[z.read(n) for n in z.namelist()]\" '" + att.toStdString() + "' 2>/dev/null"),
                  0);
      } else {
        // testzip() returns the name of the first damaged member or None. The comparison turns
        // None into False, which sys.exit passes on as 0.
        EXPECT_EQ(RunShell("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                           "sys.exit(z.testzip() is not None)\" '" + att.toStdString() + "'"),
                  0);
      }
    }
    EXPECT_TRUE(text.contains(QStringLiteral("marker line \u00fcber the run"))) << text.toStdString();
  }
}

TEST_F(ReportMailTest, FailedDeliveriesAreLoggedOnly) {
  // A server that refuses one recipient: the other still gets it, the log names the refused one.
  TMailData d = Data();
  d.Recipients = QStringLiteral("bad@example.org,ops@example.org");
  QString log;
  // False although one mail arrives: a single refused recipient is enough for the delivery to
  // count as failed. iaPrompt shows that no question comes up even where a run may ask some.
  EXPECT_FALSE(Report(mmAlways, d, true, &log, 3, iaPrompt));
  EXPECT_EQ(smtp_->Count(), 1);
  EXPECT_EQ(Recipients(smtp_->Envelope(1)), QStringList{"ops@example.org"});
  EXPECT_TRUE(log.contains(QStringLiteral("  *** Error during mail delivery (SMTP: 127.0.0.1:%1)").arg(smtp_->port)));
  EXPECT_TRUE(log.contains(QStringLiteral("      - Could not deliver mail to bad@example.org!"))) << log.toStdString();

  // Nobody listening: a log line; the call returns (no question, no dialog: a run has none).
  d = Data();
  const uint16_t closed = FreePort();
  d.Port = closed;
  // Log level 1 in place of 3 above: the line with server and port must still appear, the indented
  // details must not.
  EXPECT_FALSE(Report(mmAlways, d, false, &log, 1, iaPrompt));
  EXPECT_TRUE(log.contains(QStringLiteral("  *** Error during mail delivery (SMTP: 127.0.0.1:%1)").arg(closed)));
  EXPECT_FALSE(log.contains(QStringLiteral("      - ")));  // details only in the verbose log
}

// The real program backs up an encrypted folder and mails its report with the log as an
// encrypted zip; no password of the task reaches the mail.
class ReportMailChild : public ArcavelChild {
 protected:
  // The base class comes first because root_ is used right after it. The cipher has to be in place
  // before a test calls EncryptStoredPassword for its task file.
  void SetUp() override {
    ArcavelChild::SetUp();
    InstallStoredPasswordCipher();
    src_ = root_ + "/src";
    // These two files are behind the counts in the tests below, such as "2 files copied", "2 files
    // verified" and "2 files restored". Another file here changes all of them.
    WriteFile(src_ + "/a.txt", "alpha");
    WriteFile(src_ + "/sub/b.txt", "beta");
  }
  // The section "Mail" of a task that mails to ops@example.org through the server at port.
  static QByteArray MailSection(uint16_t port, const QByteArray &extra = {}) {
    // The three recipients cover the three states: a clean run reaches ops, a failed one err and
    // ops, and off never gets a mail. extra comes last and so still belongs to [Mail]; without a
    // subject in it the mail gets the default one.
    return "[Mail]\r\nSMTP=127.0.0.1\r\nPort=" + QByteArray::number(port) + "\r\nUsername=mailer\r\nPassword=" +
           EncryptStoredPassword(kSmtpPassword).toUtf8() +
           "\r\nSender=backup@example.org\r\nRecipients=*off@example.org,#err@example.org,ops@example.org\r\n" + extra;
  }
  QString src_;
};

TEST_F(ReportMailChild, BackupRunMailsItsReport) {
  REQUIRE_TOOL("/usr/bin/python3");
  REQUIRE_TOOL("/usr/bin/7z");
  auto smtp = StartSmtp();
  ASSERT_GT(smtp->port, 0);
  const QString src = src_;
  const QString backupKey = QStringLiteral("Backup-Secret-4411");
  // The first password encrypts the backup itself. Together with those of the mail server and the
  // log's zip the task holds three different ones, and the last check looks for each of them.
  const QString task = Task(QStringLiteral("Nightly"), src, root_ + "/dest", 1,
                            {"Encrypt=1", "FixPassword=1", "Password=" + EncryptStoredPassword(backupKey), "SendMail=1"});
  QByteArray text = ReadFile(task);
  // Encrypt stands twice in the finished file: as a switch among the task's own settings and as
  // the key of the zip in [Mail]. The section header keeps them apart, so the new text must go at
  // the end.
  text += MailSection(smtp->port, "Subject=%taskname%: %status%\r\nAttachLog=1\r\nAsZip=2\r\nEncrypt=" +
                                      EncryptStoredPassword(kZipKey).toUtf8() + "\r\n");
  WriteFile(task, text);
  QByteArray out;
  ASSERT_EQ(Run({task, "-force", "-prompt:quiet"}, &out), 0) << out.constData();
  const QString logText = QString::fromUtf8(ReadFile(LogFileOf(out)));
  ASSERT_EQ(smtp->Count(), 1) << logText.toStdString();
  EXPECT_TRUE(logText.contains(QStringLiteral("  ==> Mail notifications were sent to: ops@example.org")))
      << logText.toStdString();
  EXPECT_EQ(Recipients(smtp->Envelope(1)), QStringList{"ops@example.org"});
  // The temporary log and the zip made of it are gone.
  QDirIterator left(root_, {QStringLiteral("ARCAVEL *")}, QDir::Files | QDir::CaseSensitive,
                   QDirIterator::Subdirectories);
  // The filter is case-sensitive, so only names beginning with the capitals of the temporary files
  // count. The message with left.next() is built only if the check fails, when there is a file to
  // name.
  EXPECT_FALSE(left.hasNext()) << left.next().toStdString();
  const QString folder = root_ + "/parsed";
  const TParsedMail m = ParseMail(smtp->Eml(1), folder);
  EXPECT_EQ(m.Subject, QStringLiteral("Nightly: OK"));
  // Lines that the backup itself adds to the digest between the start line and the closing status,
  // including the count for the two source files.
  for (const char *line : {" - Data backup", "  Destination volume: ", "  Backup mode: Update to ",
                           "    => Status: 2 files copied", "  ==> End: "})
    EXPECT_TRUE(m.Body.contains(QString::fromUtf8(line))) << line << "\n" << m.Body.toStdString();
  EXPECT_TRUE(m.Body.contains(QStringLiteral("Status: OK"))) << m.Body.toStdString();
  ASSERT_EQ(m.Files.size(), 1);
  std::string msg;
  // The right key must open the archive; the log found inside then has to be that of the finished
  // run, with its status.
  ASSERT_EQ(RunShell("7z x -y -p" + kZipKey.toStdString() + " -o'" + (folder + "/x").toStdString() + "' '" +
                         (folder + u'/' + m.Files[0]).toStdString() + "'",
                     &msg),
            0)
      << msg;
  QDirIterator it(folder + "/x", QDir::Files);
  ASSERT_TRUE(it.hasNext());
  const QString attached = QString::fromUtf8(ReadFile(it.next()));
  EXPECT_TRUE(attached.contains(QStringLiteral("Status: OK"))) << attached.toStdString();
  // Comes after the unpacking on purpose: the archive was extracted below folder, so the log
  // inside is searched along with the mail and the attachment.
  ExpectNoSecret(smtp->Eml(1), folder, {backupKey, kSmtpPassword, kZipKey});
}

TEST_F(ReportMailChild, FailedBackupsMailTheErrorRecipients) {
  REQUIRE_TOOL("/usr/bin/python3");
  auto smtp = StartSmtp();
  ASSERT_GT(smtp->port, 0);
  // Its exit code 7, together with PreErrorLevel=1, makes the first case fail before the backup,
  // which the program answers with exit code 4.
  WriteFile(root_ + "/fail.sh", "exit 7\n");
  struct Case {
    // Both cases use SendMail=2, so a mail arrives only if the program treats the run as failed.
    // line must be in the body; status is the whole subject, since that is set to %status%.
    const char *name;
    QString source;
    QStringList global;
    int exitCode;
    const char *line, *status;
  } cases[] = {
      {"before", src_, {"PreCommand=fail.sh", "PreWait=8192", "PreErrorLevel=1"}, 4, "Backup was canceled!",
       "Backup was canceled! (External program failed)"},
      // The numbered errors of the log are the digest.
      {"nosource", root_ + "/missing", {}, 3, "  *** (1) ", "1 error during backup"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString task = Task(QString::fromUtf8(c.name), c.source, root_ + "/dest-" + c.name, 1,
                              c.global + QStringList{"SendMail=2"});
    // Level 2 with numbered errors.
    WriteFile(task, ReadFile(task).replace("LogFile=2\r\n", "LogFile=130\r\n") +
                        MailSection(smtp->port, "Subject=%status%\r\n"));
    QByteArray out;
    EXPECT_EQ(Run({task, "-force", "-prompt:quiet"}, &out), c.exitCode) << out.constData();
    // n goes up with each case because all of them share one server, whose count never starts
    // again.
    ASSERT_EQ(smtp->Count(), ++n) << ReadFile(LogFileOf(out)).constData();
    EXPECT_EQ(Recipients(smtp->Envelope(n)), (QStringList{"err@example.org", "ops@example.org"}));
    const TParsedMail m = ParseMail(smtp->Eml(n), root_ + "/parsed-" + c.name);
    EXPECT_EQ(m.Subject, QString::fromUtf8(c.status));
    EXPECT_EQ(m.Priority, QStringLiteral("2 (High)"));
    EXPECT_TRUE(m.Body.contains(QString::fromUtf8(c.line))) << m.Body.toStdString();
  }
}

// The backup goes to an FTP server while the report goes to the SMTP server, so two logins with
// different passwords are in the task and neither may show up in the mail or the attached log.
TEST_F(ReportMailChild, FtpBackupMailsItsReport) {
  REQUIRE_TOOL("/usr/bin/python3");
  auto smtp = StartSmtp();
  ASSERT_GT(smtp->port, 0);
  QDir().mkpath(root_ + "/server");
  TPyFtpd ftpd(root_ + "/server");
  ASSERT_GT(ftpd.Port, 0) << ftpd.Process->Output().toStdString();
  const QString ftpPassword = QStringLiteral("s3cret");
  const QString task = Task(QStringLiteral("Remote"), src_, QStringLiteral("/backup"), 1,
                            {"FtpBackup=1", "CopyTimeout=0", "SendMail=1"});
  QByteArray text = ReadFile(task);
  text += "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(ftpd.Port) + "\r\nUsername=anna\r\nPassword=" +
          EncryptStoredPassword(ftpPassword).toUtf8() +
          "\r\nSubDir=/backup\r\nChangeNames=0\r\nConnTimeout=5000\r\nTimeout=10000\r\n";
  // The [Mail] header ends the [Ftp] section. Both have keys such as Host or Port and Password,
  // and each must stay below its own header.
  text += MailSection(smtp->port, "AttachLog=1\r\n");
  WriteFile(task, text);
  QByteArray out;
  ASSERT_EQ(Run({task, "-force", "-prompt:quiet"}, &out), 0) << out.constData();
  ASSERT_EQ(smtp->Count(), 1) << ReadFile(LogFileOf(out)).constData();
  const QString folder = root_ + "/parsed";
  const TParsedMail m = ParseMail(smtp->Eml(1), folder);
  EXPECT_TRUE(m.Subject.startsWith(QStringLiteral("Arcavel: Backup on "))) << m.Subject.toStdString();
  EXPECT_TRUE(m.Body.contains(QStringLiteral("Status: OK"))) << m.Body.toStdString();
  // Comparing the whole list also proves that there is exactly one attachment, which makes
  // Files[0] below valid.
  ASSERT_EQ(m.Types, QStringList{"text/plain"});
  const QString attached = QString::fromUtf8(ReadFile(folder + u'/' + m.Files[0]));
  // The attached log does describe the connection to the server, so the following search for the
  // password covers text in which it could appear.
  EXPECT_TRUE(attached.contains(QStringLiteral("127.0.0.1"))) << attached.toStdString();
  ExpectNoSecret(smtp->Eml(1), folder, {ftpPassword, kSmtpPassword});
}

TEST_F(ReportMailChild, VerifyRunsMailTheirReport) {
  REQUIRE_TOOL("/usr/bin/python3");
  auto smtp = StartSmtp();
  ASSERT_GT(smtp->port, 0);
  QByteArray out;
  // Makes the copies to be verified. This task asks for no mail, so the server's count is still 0
  // when the cases begin.
  ASSERT_EQ(Run({Task(QStringLiteral("plain"), src_, root_ + "/dest"), "-force"}, &out), 0) << out.constData();
  const QString copies = CopyPath(root_ + "/dest", src_);
  struct Case {
    const char *name;
    QString destDir;
    int sendMail, exitCode;
    // Null stands for a run that must send no mail; such a case ends after the check of the count.
    const char *line;  // in the mail text
    QStringList to;
  } cases[] = {
      {"ok", src_, 1, 0, "Status: OK (2 files verified)", {"ops@example.org"}},
      {"clean run; mail on errors only", src_, 2, 0, nullptr, {}},
      {"no reference", root_ + "/gone", 2, 3, "  *** Could not find directory", {"err@example.org", "ops@example.org"}},
  };
  // A backup folder with two files and a gzip copy whose stored name leads out of its folder
  // (an empty file, its header naming "../evil"); and an empty one.
  WriteFile(root_ + "/errbak/a.txt", "alpha");
  WriteFile(root_ + "/errbak/b.txt", "beta");
  WriteFile(root_ + "/errbak/evil.gz",
            QByteArray::fromHex("1f8b0808000000000003") + "../evil" + '\0' + QByteArray::fromHex("0300") + QByteArray(8, '\0'));
  QDir().mkpath(root_ + "/emptybak");
  int mails = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The second and third cases both arrive at verify12.vfj, since no mail was counted in
    // between. The file is written anew before each run, so each reads its own settings.
    const QString vfj = root_ + "/verify" + QString::number(mails) + QString::number(c.sendMail) + ".vfj";
    // SendMail belongs to [Verify] and has to stand before the [Mail] section that MailSection
    // begins.
    WriteFile(vfj, "[Verify]\r\nLogFile=2\r\nSource=" + copies.toUtf8() + "\r\nOrigin=0\r\nDestDir=" +
                       c.destDir.toUtf8() + "\r\nSendMail=" + QByteArray::number(c.sendMail) + "\r\n" +
                       MailSection(smtp->port, "AttachLog=2\r\n"));
    EXPECT_EQ(Run({vfj, "-verify"}, &out), c.exitCode) << out.constData();
    if (!c.line) {
      // mails was not raised for this case, so a mail sent against the setting would make the
      // count one too high.
      EXPECT_EQ(smtp->Count(), mails);
      continue;
    }
    ASSERT_EQ(smtp->Count(), ++mails) << ReadFile(LogFileOf(out)).constData();
    EXPECT_EQ(Recipients(smtp->Envelope(mails)), c.to);
    const QString folder = root_ + "/parsed-" + QString::number(mails);
    const TParsedMail m = ParseMail(smtp->Eml(mails), folder);
    EXPECT_TRUE(m.Subject.startsWith(QStringLiteral("Arcavel: Verified on "))) << m.Subject.toStdString();
    EXPECT_TRUE(m.Body.contains(QStringLiteral(" - Verify backed-up files"))) << m.Body.toStdString();
    EXPECT_TRUE(m.Body.contains(QString::fromUtf8(c.line))) << m.Body.toStdString();
    // The log goes along only after errors.
    EXPECT_EQ(m.Files.size(), c.exitCode == 0 ? 0 : 1);
  }
}

// Restore and cleanup runs mail their reports as well: the subject of the job, the status in
// the text, the errors' recipients after a failure.
TEST_F(ReportMailChild, RestoreAndCleanupRunsMailTheirReports) {
  REQUIRE_TOOL("/usr/bin/python3");
  auto smtp = StartSmtp();
  ASSERT_GT(smtp->port, 0);
  QByteArray out;
  ASSERT_EQ(Run({Task(QStringLiteral("plain"), src_, root_ + "/dest"), "-force"}, &out), 0) << out.constData();
  const QByteArray copies = CopyPath(root_ + "/dest", src_).toUtf8();
  // Starts with SendMail because it is put behind the job's own lines, where that key still
  // belongs to the job's section. Each job text has to end with it, as the [Mail] section takes
  // everything that follows.
  const QByteArray mail = "SendMail=1\r\n" + MailSection(smtp->port);
  // The exit code and the recipients go together: 0 reaches ops alone, 3 and 4 reach err as well.
  // Finding nothing to restore is no error and ends with 0. line is the text that tells the cases
  // apart, action the title in the first line of the digest.
  struct Case {
    const char *name, *ext, *option;
    QByteArray task;
    int exitCode;
    const char *subject, *action, *line;
    QStringList to;
    // Has a default so that a case can leave it out; the loop over it then checks nothing.
    QStringList more = {};  // further lines of the body
  } cases[] = {
      {"restore", "rsj", "-restore",
       "[Restore]\r\nLogFile=2\r\nSource=" + copies + "\r\nDestDir=" + (root_ + "/back").toUtf8() + "\r\n" + mail, 0,
       "Arcavel: Restore on ", " - Restore files from backup", "Status: OK (2 files restored)", {"ops@example.org"},
       {"  From: " + QString::fromUtf8(copies), " to: " + root_ + "/back", "  ==> End: "}},
      // Its errors are in the mail, and the files restored beside them are counted in full.
      {"restore with an error", "rsj", "-restore",
       "[Restore]\r\nLogFile=1\r\nSource=" + (root_ + "/errbak").toUtf8() + "\r\nDestDir=" +
           (root_ + "/back3").toUtf8() + "\r\n" + mail,
       4, "Arcavel: Restore on ", " - Restore files from backup", "Status: 1 error(s) during restore (2 files restored)",
       {"err@example.org", "ops@example.org"},
       {"  *** Unsafe name stored in the copy: " + root_ + "/errbak/evil.gz", "  ==> End: "}},
      {"restore of nothing", "rsj", "-restore",
       "[Restore]\r\nLogFile=2\r\nSource=" + (root_ + "/emptybak").toUtf8() + "\r\nDestDir=" +
           (root_ + "/back4").toUtf8() + "\r\n" + mail,
       0, "Arcavel: Restore on ", " - Restore files from backup", "  ==> No matching files for Restore found!",
       {"ops@example.org"}},
      {"restore of a missing backup", "rsj", "-restore",
       "[Restore]\r\nLogFile=2\r\nSource=" + (root_ + "/gone").toUtf8() + "\r\nDestDir=" + (root_ + "/back2").toUtf8() +
           "\r\n" + mail,
       3, "Arcavel: Restore on ", " - Restore files from backup", "  Status: ", {"err@example.org", "ops@example.org"}},
      {"cleanup", "cuj", "-clean",
       "[Cleanup]\r\nLogFile=2\r\nDirectory=" + copies + "\r\nMode=0\r\nTypes=1\r\nTypeList=none\r\n" + mail, 0,
       "Arcavel: Cleanup on ", " - Clean up backup directory", "Status: ", {"ops@example.org"}},
  };
  // A backup folder with two files and a gzip copy whose stored name leads out of its folder
  // (an empty file, its header naming "../evil"); and an empty one.
  WriteFile(root_ + "/errbak/a.txt", "alpha");
  WriteFile(root_ + "/errbak/b.txt", "beta");
  // Restored under its stored name this copy would land beside the destination folder. The run has
  // to report it and still restore the two text files, hence "1 error(s)" and "2 files restored"
  // in the same status.
  WriteFile(root_ + "/errbak/evil.gz",
            QByteArray::fromHex("1f8b0808000000000003") + "../evil" + '\0' + QByteArray::fromHex("0300") + QByteArray(8, '\0'));
  QDir().mkpath(root_ + "/emptybak");
  int mails = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sends exactly one mail, so the counter also gives each job file its own name, from
    // job0 to job4.
    const QString file = root_ + "/job" + QString::number(mails) + "." + c.ext;
    WriteFile(file, c.task);
    EXPECT_EQ(Run({file, c.option, "-quiet"}, &out), c.exitCode) << out.constData();
    ASSERT_EQ(smtp->Count(), ++mails) << out.constData();
    // SendMail=1 mails after clean and failed runs alike, so here it is the recipients that show
    // whether the program saw the run as failed.
    EXPECT_EQ(Recipients(smtp->Envelope(mails)), c.to);
    const TParsedMail m = ParseMail(smtp->Eml(mails), root_ + "/parsed-" + QString::number(mails));
    EXPECT_TRUE(m.Subject.startsWith(QString::fromUtf8(c.subject))) << m.Subject.toStdString();
    EXPECT_TRUE(m.Body.contains(QString::fromUtf8(c.action))) << m.Body.toStdString();
    EXPECT_TRUE(m.Body.contains(QString::fromUtf8(c.line))) << m.Body.toStdString();
    for (const QString &line : c.more) EXPECT_TRUE(m.Body.contains(line)) << line.toStdString() << "\n" << m.Body.toStdString();
    // The body is all there is to search here, because these jobs ask for no attached log.
    EXPECT_FALSE(m.Body.contains(kSmtpPassword)) << m.Body.toStdString();
  }
}

}  // namespace
}  // namespace arcavel::test
