// The mail settings dialog and its test mail against aiosmtpd on 127.0.0.1.
#include "base/MemIniFile.h"
#include "base/ProgramPaths.h"
#include "controls/HistoryList.h"
#include "controls/PasswordDialog.h"
#include "controls/TextInputDialogs.h"
#include "model/ui/TextViewer.h"
#include "model/TaskTexts.h"
#include "net/ui/MailDialog.h"
#include "net/ui/MailTestDialog.h"
#include "tests/controls/BoxAnswerer.h"
#include "tests/controls/ModalDriver.h"
#include "tests/net/NetTestSupport.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::TempDir;

// Ends every dialog of class T as it shows: Act runs first (it may fill the dialog), then the
// dialog closes with Result.
template <class T>
class TDialogAnswerer : public QObject {
 public:
  // A filter on the application sees the events of all its widgets, so the dialog need not be
  // known beforehand. The object has to be created before the code that opens the dialog.
  TDialogAnswerer(int result, std::function<void(T *)> act = {}) : result_(result), act_(std::move(act)) {
    qApp->installEventFilter(this);
  }
  // Dialogs are answered just as long as this object lives; one that opens later stays open for
  // the user.
  ~TDialogAnswerer() override { qApp->removeEventFilter(this); }
  // Counts each time such a dialog is shown, so a test can also tell that one did not open again.
  int shown = 0;

 protected:
  // Returns false throughout, so that the Show event still reaches the dialog; the filter only
  // watches.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (auto *dlg = qobject_cast<T *>(watched); dlg && event->type() == QEvent::Show) {
      ++shown;
      // At the Show event a dialog started with exec has not yet entered its event loop. The timer
      // puts act and done off until it has. With dlg as context, the call is dropped if the dialog
      // is deleted first.
      QTimer::singleShot(0, dlg, [this, dlg] {
        // The action is optional, and calling an empty std::function would throw.
        if (act_) act_(dlg);
        dlg->done(result_);
      });
    }
    return false;
  }

 private:
  int result_;
  std::function<void(T *)> act_;
};

// The recipients carry their state as a prefix: none is checked, "#" is partially checked and "*"
// is unchecked. The sender is a bare name without an address, which matters for the From header of
// the test mail.
TMailData Sample() {
  TMailData d;
  d.SMTP = QStringLiteral("smtp.example.org");
  d.Username = QStringLiteral("me");
  d.Password = QStringLiteral("pw");
  d.Sender = QStringLiteral("Arcavel");
  d.ReplyTo = QStringLiteral("ops@example.org");
  d.Recipients = QStringLiteral("a@example.org,#b@example.org,*c@example.org");
  d.Subject = QStringLiteral("%taskname%");
  d.LogMode = mmAlways;
  d.ZipMode = zmYes;
  return d;
}

TEST(MailDialog, RecipientStatesPortsAndValuesRoundTrip) {
  TMailDialog d;
  const TMailData data = Sample();
  // The mail mode is passed apart from the record and differs from its LogMode, mmAlways. If the
  // two were mixed up, the check of Mode() below would fail.
  d.Load(QStringLiteral("Verify: /tasks/v.vfj"), data, mmError);
  // Must stop the test here, because item() returns null for a missing row and the next lines use
  // the result.
  ASSERT_EQ(d.Recipients()->count(), 3);
  EXPECT_EQ(d.Recipients()->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(d.Recipients()->item(1)->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(d.Recipients()->item(2)->checkState(), Qt::Unchecked);
  EXPECT_EQ(d.PasswordField()->text(), QString(2, QChar(0x25CF)));
  const TMailData out = d.Result(data);
  // Compares the whole record, so the "#" and "*" marks must have been rebuilt from the check
  // states and the password must be the real one, not the dots.
  EXPECT_EQ(out, data);
  EXPECT_EQ(d.Mode(), mmError);

  // Setting the index does not emit activated, so the signal that a user's choice would send
  // follows by hand. Index 2 brings port 25, and index 3, stImplicit, brings 465.
  d.SecureCombo()->setCurrentIndex(2);
  emit d.SecureCombo()->activated(2);
  EXPECT_EQ(d.PortEdit()->value(), 25);
  d.SecureCombo()->setCurrentIndex(3);
  emit d.SecureCombo()->activated(3);
  EXPECT_EQ(d.PortEdit()->value(), 465);
  EXPECT_EQ(d.Result(data).SecureMode, stImplicit);
}

TEST(MailDialog, CloseCheckOrderAndRefusedRecipients) {
  TMailDialog d;
  TMailData data;
  test::TBoxAnswerer boxes;
  // The empty recipient list leads to the "New mail recipient" input; a "," is refused.
  TDialogAnswerer<TInputTextDialog> input(mrOk, [](TInputTextDialog *in) { in->Field()->setEditText(QStringLiteral("a@x,b@y")); });
  const int result = test::RunModal(d, [&] {
    d.Load(QStringLiteral("Backup"), data, mmAlways);
    // Each round clicks OK first and then mends what was refused: server, user name, recipients,
    // reply address. The order of the boxes is thus the order of the checks, and the fifth click
    // finds nothing left to refuse.
    for (int step = 0; step < 4; ++step) {
      QTest::mouseClick(d.OkButton(), Qt::LeftButton);
      EXPECT_TRUE(d.isVisible());
      if (step == 0) d.ServerCombo()->setEditText(QStringLiteral("smtp"));
      if (step == 1) d.UserCombo()->setEditText(QStringLiteral("me"));
      // By now the same click has brought two boxes: the missing recipient, then the refused
      // input. That is why four refused clicks leave five texts.
      if (step == 2) d.Recipients()->addItem(QStringLiteral("ops@example.org"));
      if (step == 3) d.ReplyCombo()->setEditText(QStringLiteral("ops@example.org"));
    }
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(boxes.Texts, (QStringList{"Please specify an SMTP server!", "Please specify a user name!",
                                       "Please specify at least one recipient!", "Invalid mail address: a@x,b@y",
                                       "Please specify a valid reply address!"}));
  // The refused address does not open the input a second time; the user is back in the mail
  // dialog.
  EXPECT_EQ(input.shown, 1);
}

TEST(MailDialog, AttachmentLimitAndEncryptedWithoutKey) {
  TMailDialog d;
  TMailData data = Sample();
  QStringList eight;
  // Eight files leave room for exactly two more below the limit of 10.
  for (int i = 0; i < 8; ++i) eight << QStringLiteral("/tmp/f%1.txt").arg(i);
  data.Attachments = eight.join(u',');
  test::TBoxAnswerer boxes;
  TDialogAnswerer<TNewPwdDialog> keyDialog(mrCancel);
  const int result = test::RunModal(d, [&] {
    d.Load(QStringLiteral("Backup"), data, mmAlways);
    EXPECT_FALSE(d.AddAttachments({"/a", "/b", "/c"}));  // three at eight would lose the eleventh
    // 8 + 3 = 11 is over the limit, and the batch is refused as a whole: not even the two that
    // would fit are added.
    EXPECT_EQ(d.Attachments()->count(), 8);
    // 8 + 2 = 10 reaches the limit and is allowed; the single file after it is the eleventh and is
    // refused.
    EXPECT_TRUE(d.AddAttachments({"/a", "/b"}));
    EXPECT_FALSE(d.AddAttachments({"/c"}));
    // "Encrypted" cancelled without a key goes back to the plain zip.
    QTest::mouseClick(d.ZipGroup()->button(zmEncrypt), Qt::LeftButton);
    EXPECT_EQ(keyDialog.shown, 1);
    EXPECT_TRUE(d.ZipGroup()->button(zmYes)->isChecked());
    d.reject();
  });
  EXPECT_EQ(result, mrCancel);
  EXPECT_EQ(boxes.Texts, (QStringList{"The maximum number of attachments is 10!", "The maximum number of attachments is 10!"}));
}

TEST(MailDialog, AddressesAndHistoriesAreRemembered) {
  TempDir dir;
  const QString ini = dir.file(QStringLiteral("Arcavel.ini"));
  // One address from an earlier session, to show where new ones are placed.
  test::WriteFile(ini, "[MailTo]\nAddress0=old@example.org\n");
  {
    TMailDialog d;
    d.Init(ini);
    TMailData data = Sample();
    // Starts at a value other than the one chosen below, so mmAlways can only come from the
    // dialog.
    TMailMode mode = mmNone;
    QTimer::singleShot(0, &d, [&] {
      EXPECT_EQ(d.SenderCombo()->itemText(0), QStringLiteral("old@example.org"));
      d.SenderCombo()->setEditText(QStringLiteral("me@example.org"));
      d.SendGroup()->button(mmAlways)->setChecked(true);
      QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(d.Execute(QStringLiteral("Backup"), data, mode));
    EXPECT_EQ(mode, mmAlways);
    EXPECT_EQ(data.Sender, QStringLiteral("me@example.org"));
  }
  const TMemIniFile f(ini);
  // New addresses go in front of the old ones: the reply address first, then the sender typed
  // above, and the one from the file moves from 0 to 2.
  EXPECT_EQ(f.ReadString(QStringLiteral("MailTo"), QStringLiteral("Address0"), {}), QStringLiteral("ops@example.org"));
  EXPECT_EQ(f.ReadString(QStringLiteral("MailTo"), QStringLiteral("Address1"), {}), QStringLiteral("me@example.org"));
  EXPECT_EQ(f.ReadString(QStringLiteral("MailTo"), QStringLiteral("Address2"), {}), QStringLiteral("old@example.org"));
  EXPECT_EQ(f.ReadString(QStringLiteral("SmtpServer"), QStringLiteral("History0"), {}), QStringLiteral("smtp.example.org"));
  EXPECT_EQ(f.ReadString(QStringLiteral("Subjects"), QStringLiteral("History0"), {}), QStringLiteral("%taskname%"));
}

// ---- test mail ----------------------------------------------------------------------------

struct TSmtp {
  // Declared before the process on purpose: members are destroyed in reverse order, so the process
  // object goes before the folder its server writes to.
  TempDir dir;
  std::unique_ptr<test::TServerProcess> process;
  int port = 0;
  // The server leaves one JSON file for each mail, numbered from 1, so the number of files is the
  // number of mails it took.
  int Count() const { return int(QDir(dir.path()).entryList({QStringLiteral("msg-*.json")}).size()); }
  // Reads the first mail's envelope. Without valid JSON the object is empty and its fields read as
  // "" or false, so tests check Count() first.
  QJsonObject Envelope() const {
    return QJsonDocument::fromJson(test::ReadFile(dir.file(QStringLiteral("msg-1.json")))).object();
  }
};

// The certificates are made once and shared by all cases, while the trusted root is installed
// before each case and each server has a folder of its own.
class TestMail : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new TempDir;
    ca_ = new test::TTestCert(test::MakeCa(certs_->path()));
    cert_ = new test::TTestCert(test::MakeSigned(certs_->path(), QStringLiteral("server"), QStringLiteral("127.0.0.1"), *ca_));
  }
  // The program trusts a private relay through "arcavelroot.pem" in its settings folder, which
  // is each case's own.
  void SetUp() override {
    // QFile::copy neither creates folders nor overwrites a file. Hence the folder is made and an
    // old root removed before the new one is copied.
    QDir().mkpath(DefaultSettingsFolder());
    QFile::remove(DefaultSettingsFolder() + QStringLiteral("/arcavelroot.pem"));
    QFile::copy(ca_->Cert, DefaultSettingsFolder() + QStringLiteral("/arcavelroot.pem"));
  }
  // The folder goes last, as both certificates are files inside it.
  static void TearDownTestSuite() {
    delete cert_;
    delete ca_;
    delete certs_;
  }
  // Starts a server with the login that Sample() uses and the shared certificate; the caller's
  // options follow at the end. The port is read from the process, so no fixed port can clash.
  static std::unique_ptr<TSmtp> Start(QStringList args) {
    auto s = std::make_unique<TSmtp>();
    args = QStringList{test::NetServerScripts() + QStringLiteral("/smtp_server.py"), QStringLiteral("--dir"), s->dir.path(),
                       QStringLiteral("--user"), QStringLiteral("me"), QStringLiteral("--password"), QStringLiteral("pw"),
                       QStringLiteral("--cert"), cert_->Cert, QStringLiteral("--key"), cert_->Key} +
           args;
    s->process = std::make_unique<test::TServerProcess>(QStringLiteral("/usr/bin/python3"), args);
    s->port = s->process->ReadPort();
    // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
    // that returns one. The same holds for Parse and SendTest.
    EXPECT_GT(s->port, 0) << s->process->Output().toStdString();
    return s;
  }
  // Lets a Python script take the mail apart, so the headers are judged by other code than that
  // which wrote them.
  static QJsonObject Parse(const QString &eml) {
    std::string out;
    EXPECT_EQ(test::RunShell("/usr/bin/python3 '" + test::NetServerScripts().toStdString() + "/parse_mail.py' '" +
                                 eml.toStdString() + "'",
                             &out),
              0);
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
  }
  // Sends the test mail from the dialog and returns what the delivery status showed.
  static QString SendTest(const TSmtp &s, TSecTransfer mode, const QString &recipients, int *icon = nullptr) {
    TMailDialog d;
    TMailData data = Sample();
    data.SMTP = QStringLiteral("127.0.0.1");
    data.Port = s.port;
    data.SecureMode = mode;
    data.Recipients = recipients;
    // SendTestMail gets no arguments and works from what the dialog holds, so the server, port and
    // recipients have to be loaded first.
    d.Load(QStringLiteral("Backup"), data, mmAlways);
    QString shown;
    TDialogAnswerer<TMailTestDialog> status(mrOk, [&](TMailTestDialog *t) {
      // Text and icon are read while the status dialog is open; once it is closed, isVisible would
      // be false for the icon in any case.
      shown = t->InfoLabel()->text();
      if (icon) *icon = t->IconLabel()->isVisible() ? 1 : 0;
    });
    d.SendTestMail();
    // The call returns while the mail is still on its way. The wait below needs both the status
    // dialog and the end of sending, because d and the captured variables go when this function
    // returns.
    EXPECT_TRUE(d.Sending());
    EXPECT_TRUE(test::WaitFor([&] { return status.shown == 1 && !d.Sending(); }, 60000));
    return shown;
  }
  static inline TempDir *certs_ = nullptr;
  static inline test::TTestCert *ca_ = nullptr;
  static inline test::TTestCert *cert_ = nullptr;
};

TEST_F(TestMail, PlainWithAuthPlainReachesEveryRecipient) {
  auto s = Start({QStringLiteral("--auth"), QStringLiteral("PLAIN")});
  // The "*" marks a recipient who is switched off. A test mail goes to that one as well, and the
  // mark must not appear in the address or in the text.
  const QString shown = SendTest(*s, stNone, QStringLiteral("a@example.org,*off@example.org"));
  EXPECT_EQ(shown, QStringLiteral("Mail notifications were sent to:\na@example.org, off@example.org"));
  ASSERT_EQ(s->Count(), 1);
  const QJsonObject env = s->Envelope();
  EXPECT_EQ(env[QStringLiteral("to")].toArray().size(), 2);  // the disabled one too
  EXPECT_EQ(env[QStringLiteral("login")].toString(), QStringLiteral("me"));
  // The sender is just "Arcavel", so the reply address serves as the envelope's sender. In the
  // From header the two are joined as name and address.
  EXPECT_EQ(env[QStringLiteral("from")].toString(), QStringLiteral("ops@example.org"));
  const QJsonObject mail = Parse(s->dir.file(QStringLiteral("msg-1.eml")));
  const QJsonObject headers = mail[QStringLiteral("headers")].toObject();
  EXPECT_TRUE(headers[QStringLiteral("Subject")].toString().startsWith(QStringLiteral("Arcavel: Mail delivery test on ")));
  // A display name may stand with or without quotes in a mail header, so both spellings pass.
  EXPECT_TRUE(headers[QStringLiteral("From")].toString().startsWith(QStringLiteral("Arcavel <ops@example.org>"))
              || headers[QStringLiteral("From")].toString().contains(QStringLiteral("\"Arcavel\" <ops@example.org>")))
      << headers[QStringLiteral("From")].toString().toStdString();
  EXPECT_EQ(headers[QStringLiteral("Reply-To")].toString(), QStringLiteral("ops@example.org"));
  EXPECT_EQ(headers[QStringLiteral("Sender")].toString(), QStringLiteral("ops@example.org"));
  EXPECT_TRUE(headers[QStringLiteral("User-Agent")].toString().startsWith(QStringLiteral("Arcavel")));
  // The protocol log is where "Show" finds it; "Delete" removes it after asking.
  const QString log = GetLogDir() + QStringLiteral("ArcavelSmtp.log");
  // Stops here if there is no log, since viewing and deleting it below would make no sense.
  ASSERT_TRUE(QFile::exists(log));
  EXPECT_TRUE(QString::fromUtf8(test::ReadFile(log)).contains(QStringLiteral("MAIL FROM")));
  TMailTestDialog status;
  status.Load(shown, log, 2);
  EXPECT_TRUE(status.ShowButton()->isEnabled());
  status.ShowLog();
  ASSERT_NE(ShowTextDialog, nullptr);
  EXPECT_TRUE(ShowTextDialog->isVisible());
  EXPECT_EQ(ShowTextDialog->TextName(), log);
  // Releases the viewer before the log it shows is deleted.
  FreeTextViewer();
  // The answer is prepared in advance; DeleteLog asks in a box and removes the file after mrYes.
  test::TBoxAnswerer boxes({mrYes});
  EXPECT_TRUE(status.DeleteLog());
  EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Delete log file \"%1\"?").arg(log)});
  EXPECT_FALSE(QFile::exists(log));
}

TEST_F(TestMail, RefusedRecipientIsReported) {
  // The server turns down one of the two recipients, so the report has to name the one that
  // failed.
  auto s = Start({QStringLiteral("--refuse"), QStringLiteral("bad"), QStringLiteral("--auth"), QStringLiteral("PLAIN")});
  // -1 is neither of the values SendTest stores, so it would still be there if the status dialog
  // had not opened.
  int icon = -1;
  const QString shown = SendTest(*s, stNone, QStringLiteral("good@example.org,bad@example.org"), &icon);
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Error during mail delivery (SMTP: 127.0.0.1:%1)\n - ").arg(s->port)))
      << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral(" - Could not deliver mail to bad@example.org!"))) << shown.toStdString();
  EXPECT_EQ(icon, 1);
}

TEST_F(TestMail, StartTlsWithLoginAndImplicitTls) {
  {
    // Each block has a server and a folder of its own, so both can expect exactly one mail in
    // msg-1.json.
    auto s = Start({QStringLiteral("--auth"), QStringLiteral("LOGIN")});
    EXPECT_TRUE(SendTest(*s, stRequired, QStringLiteral("a@example.org")).startsWith(QStringLiteral("Mail notifications")));
    ASSERT_EQ(s->Count(), 1);
    // The server's own record shows that the mail came over TLS; the success text in the dialog
    // would not prove it.
    EXPECT_TRUE(s->Envelope()[QStringLiteral("tls")].toBool());
    EXPECT_EQ(s->Envelope()[QStringLiteral("login")].toString(), QStringLiteral("me"));
  }
  {
    // Here TLS starts with the connection itself and not by a command within it, so the server
    // option and stImplicit have to go together.
    auto s = Start({QStringLiteral("--implicit"), QStringLiteral("--auth"), QStringLiteral("PLAIN")});
    EXPECT_TRUE(SendTest(*s, stImplicit, QStringLiteral("a@example.org")).startsWith(QStringLiteral("Mail notifications")));
    ASSERT_EQ(s->Count(), 1);
    EXPECT_TRUE(s->Envelope()[QStringLiteral("tls")].toBool());
  }
}

}  // namespace
}  // namespace arcavel
