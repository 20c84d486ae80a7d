// The server-certificate question: asked on the FTP client's thread, answered on the GUI
// thread, against pyftpdlib with certificates made by openssl.
#include "controls/Indicators.h"
#include "controls/QtPrompts.h"
#include "net/FtpConnect.h"
#include "net/ui/ConfirmCertDialog.h"
#include "tests/controls/ModalDriver.h"
#include "tests/net/NetTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace arcavel {
namespace {

using test::TempDir;

// Returns void because ASSERT_EQ needs it. A failure leaves only this helper, so the caller runs
// on; stderr is merged into the output so that the message shows why openssl failed.
void Openssl(const std::string &args) {
  std::string out;
  ASSERT_EQ(test::RunShell("openssl " + args + " 2>&1", &out), 0) << out;
}
// Single quotes keep a path with spaces as one shell word; the path itself must hold no single
// quote.
std::string Q(const QString &s) { return "'" + s.toStdString() + "'"; }

// Self-signed with a three-part subject.
test::TTestCert MakeExampleCa(const QString &dir) {
  test::TTestCert c{dir + QStringLiteral("/example.crt"), dir + QStringLiteral("/example.key")};
  Openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 "
          "-subj '/C=XX/O=Example/CN=Example CA' -keyout " + Q(c.Key) + " -out " + Q(c.Cert));
  return c;
}

// Self-signed by "openssl ca", valid for one day in 2020.
test::TTestCert MakeExpired(const QString &dir) {
  test::TTestCert c{dir + QStringLiteral("/expired.crt"), dir + QStringLiteral("/expired.key")};
  // "openssl ca" keeps its records in files: the database must exist, here empty, and the serial
  // file gives the number of the next certificate.
  test::WriteFile(dir + QStringLiteral("/index.txt"), {});
  test::WriteFile(dir + QStringLiteral("/serial"), "1000\n");
  test::WriteFile(dir + QStringLiteral("/ca.cnf"),
                  ("[ca]\ndefault_ca=own\n[own]\ndir=" + dir + "\ndatabase=" + dir + "/index.txt\nnew_certs_dir=" + dir +
                   "\nserial=" + dir + "/serial\ndefault_md=sha256\npolicy=any\n[any]\ncommonName=supplied\n")
                      .toUtf8());
  const QString csr = dir + QStringLiteral("/expired.csr");
  Openssl("req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=Expired' -keyout " + Q(c.Key) +
          " -out " + Q(csr));
  // The start and end dates are given outright, so the certificate has already run out whatever
  // day the test runs. With -selfsign the request is signed by its own key, which makes issuer and
  // subject the same.
  Openssl("ca -batch -config " + Q(dir + QStringLiteral("/ca.cnf")) + " -selfsign -keyfile " + Q(c.Key) + " -in " +
          Q(csr) + " -startdate 20200101000000Z -enddate 20200102000000Z -out " + Q(c.Cert));
  return c;
}

// An FTPS server on 127.0.0.1 presenting the certificate Make makes.
struct TCertServer {
  // The directories must stay declared before Cert and Server: members are built in this order,
  // and Cert's initializer already writes into dir. Destruction runs backwards, so the server goes
  // before the directories it uses.
  TempDir dir, root;
  test::TTestCert Cert;
  std::unique_ptr<test::TPyFtpd> Server;
  uint16_t Port = 0;
  explicit TCertServer(test::TTestCert (*make)(const QString &)) : Cert(make(dir.path())) {
    Server = std::make_unique<test::TPyFtpd>(root.path(), QStringLiteral("explicit"), QStringLiteral("any"),
                                             QStringList{QStringLiteral("--cert"), Cert.Cert, QStringLiteral("--key"), Cert.Key});
    Port = Server->Port;
  }
  std::string Output() const { return Server->Process->Output().toStdString(); }
};

// Answers the certificate dialogs as they show, after recording what they showed.
class TCertAnswerer : public QObject {
 public:
  // A filter on the application sees the events of every object on the GUI thread, so the dialog
  // is caught without the test holding a pointer to it. Create the answerer before the connection
  // starts.
  explicit TCertAnswerer(bool yes) : yes_(yes) { qApp->installEventFilter(this); }
  ~TCertAnswerer() override { qApp->removeEventFilter(this); }
  int shown = 0;
  QString issuer, fingerprint;
  bool lampLit = false;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *dlg = qobject_cast<TConfirmCertDialog *>(watched);
    if (dlg && event->type() == QEvent::Show) {
      ++shown;
      issuer = dlg->IssuerMemo()->toPlainText();
      fingerprint = dlg->FingerprintField()->text();
      lampLit = dlg->Lamp()->Indicate();
      // The click is queued, not made here, because the Show event has not reached the dialog yet.
      // With dlg as context the timer is dropped if the dialog dies first, and yes_ is copied so
      // the lambda doesn't need this object.
      QTimer::singleShot(0, dlg, [dlg, yes = yes_] { QTest::mouseClick(yes ? dlg->YesButton() : dlg->NoButton(), Qt::LeftButton); });
    }
    // Watches only; the dialog still gets its Show event.
    return false;
  }

 private:
  bool yes_;
};

// The error is filled only when the connection fails.
struct TConnectResult {
  bool ok = false;
  QString error;
};

// Connects with the interactive check on a thread of its own while the GUI thread runs events.
TConnectResult ConnectAsking(uint16_t port) {
  TFtpParams p = test::LoopbackParams(port, QStringLiteral("anna"), 2);
  p.CertVerify = 1;
  p.WriteLog = false;
  auto ftp = test::LoopbackClient(p, QStringLiteral("s3cret"));
  ftp->SetVerifyPeerMode(1);
  // Runs on the worker thread, inside DoConnect, which goes on or gives up by the answer returned
  // here.
  ftp->SetOnConfirmCert([](const TCertificateInfo &info) { return ConfirmServerCert(info); });
  TConnectResult r;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    r.ok = ftp->DoConnect(1, true);
    if (!r.ok) r.error = ftp->TakeLastError();
    done = true;
  });
  // Joining at once would block the GUI thread while the worker waits for its answer, so events
  // are run until done is set. The plain fields of r are read only after the join.
  EXPECT_TRUE(test::WaitFor([&] { return done.load(); }, 30000));
  worker.join();
  return r;
}

TEST(ConfirmCert, ShowsTheCertificateAndYesGoesOn) {
  const TCertServer server(MakeExampleCa);
  ASSERT_GT(server.Port, 0) << server.Output();
  TCertAnswerer answer(true);
  const TConnectResult r = ConnectAsking(server.Port);
  EXPECT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(answer.shown, 1);
  // A self-signed certificate names itself as issuer, so the three parts of the -subj argument
  // come back, one to a line.
  EXPECT_EQ(answer.issuer, QStringLiteral("C=XX\nO=Example\nCN=Example CA"));
  EXPECT_EQ(answer.fingerprint.toUpper(), test::OpensslMd5Fingerprint(server.Cert.Cert).toUpper());
  EXPECT_FALSE(answer.lampLit);
}

TEST(ConfirmCert, ExpiredLightsTheLampAndNoRefuses) {
  const TCertServer server(MakeExpired);
  ASSERT_GT(server.Port, 0) << server.Output();
  TCertAnswerer answer(false);
  const TConnectResult r = ConnectAsking(server.Port);
  EXPECT_FALSE(r.ok);
  // The No click has to surface as a verification error, not just as some failed connection.
  EXPECT_TRUE(r.error.contains(QStringLiteral("Error verifying server certificate"))) << r.error.toStdString();
  EXPECT_EQ(answer.shown, 1);
  EXPECT_TRUE(answer.lampLit);
}

TEST(ConfirmCert, AskedWhileTheGuiThreadIsInAnotherDialog) {
  const TCertServer server(MakeExampleCa);
  ASSERT_GT(server.Port, 0) << server.Output();
  TCertAnswerer answer(true);
  // The GUI thread sits in a modal dialog of its own while the question comes.
  QDialog busy;
  TConnectResult r;
  // The lambda runs inside the modal loop of busy, so the certificate dialog opens on top of
  // another one. Closing busy afterwards ends RunModal with mrOk.
  const int result = test::RunModal(busy, [&] {
    r = ConnectAsking(server.Port);
    busy.done(mrOk);
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(answer.shown, 1);
}

TEST(ConfirmCert, AQuietRunRefusesWithoutAWindow) {
  const TCertServer server(MakeExampleCa);
  ASSERT_GT(server.Port, 0) << server.Output();
  // Set to answer Yes on purpose: if a window did appear, it would be accepted and the connection
  // would succeed, failing the checks below.
  TCertAnswerer answer(true);
  TFtpParams p = test::LoopbackParams(server.Port, QStringLiteral("anna"), 2);
  p.Password = QStringLiteral("s3cret");
  p.CertVerify = 1;
  p.WriteLog = false;
  THeadlessPrompts quiet(iaQuiet);
  QString error;
  // Called straight on the GUI thread, with no worker, since a quiet run has no question to wait
  // for.
  EXPECT_EQ(ConnectFtpServer(p, quiet, &error, {QStringLiteral("/nonexistent")}), nullptr);
  EXPECT_TRUE(error.contains(QStringLiteral("Error verifying server certificate"))) << error.toStdString();
  EXPECT_EQ(answer.shown, 0);
}

// A run connects on its own thread and asks through the window prompts, as every run's question
// goes: the certificate window shows (not a plain yes/no box), and Yes lets the run go on.
TEST(ConfirmCert, ARunAsksThroughTheWindowPromptsWithTheCertificateWindow) {
  const TCertServer server(MakeExampleCa);
  ASSERT_GT(server.Port, 0) << server.Output();
  TFtpParams p = test::LoopbackParams(server.Port, QStringLiteral("anna"), 2);
  p.Password = QStringLiteral("s3cret");
  p.CertVerify = 1;
  p.WriteLog = false;
  TQtPrompts prompts(iaPrompt);
  for (const bool installed : {false, true}) {
    // The dialog hook is global, so each pass clears it first. The first pass leaves it empty and
    // expects a refusal with no window; the second installs it and expects one window and a
    // connection.
    SetCertificateDialog({});
    if (installed) InstallCertificateDialog();
    TCertAnswerer answer(true);
    std::atomic<bool> done{false};
    bool connected = false;
    QString error;
    std::thread run([&] {
      connected = ConnectFtpServer(p, prompts, &error, {QStringLiteral("/nonexistent")}) != nullptr;
      done = true;
    });
    // The run's question is answered on this thread, so events must keep running until the run
    // ends; connected and error are read after the join.
    EXPECT_TRUE(test::WaitFor([&] { return done.load(); }, 30000));
    run.join();
    // Without the window the question gets the answer of nobody there: No.
    EXPECT_EQ(connected, installed) << error.toStdString();
    EXPECT_EQ(answer.shown, installed ? 1 : 0);
    if (installed) {
      EXPECT_EQ(answer.issuer, QStringLiteral("C=XX\nO=Example\nCN=Example CA"));
    }
  }
  // Leaves no dialog installed for the tests that follow.
  SetCertificateDialog({});
}

TEST(ConfirmCert, IssuerLinesAndLampByDate) {
  EXPECT_EQ(IssuerLines(QStringLiteral("/C=XX/O=Example/CN=Example CA")), QStringLiteral("C=XX\nO=Example\nCN=Example CA"));
  TConfirmCertDialog d;
  TCertificateInfo info;
  info.ValidUntil = QDateTime(QDate(2026, 1, 2), QTime(0, 0), Qt::UTC);
  // The current time is passed in, so the result doesn't depend on the clock. With validity ending
  // on 2 January, 1 January leaves the lamp off and 3 January, loaded into the same dialog, lights
  // it.
  d.Load(info, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
  EXPECT_FALSE(d.Lamp()->Indicate());
  EXPECT_EQ(d.Lamp()->ColorOff(), 41984u);
  d.Load(info, QDateTime(QDate(2026, 1, 3), QTime(0, 0), Qt::UTC));
  EXPECT_TRUE(d.Lamp()->Indicate());
  EXPECT_EQ(d.Lamp()->ColorOn(), 0xFFFFFFu);
}

}  // namespace
}  // namespace arcavel
