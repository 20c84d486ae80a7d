// A download of an offered update that fails its digest check, against python's HTTPS server on
// 127.0.0.1: the error box names the failure and the version is offered again.
#include "app/ui/UpdateControl.h"
#include "base/IniFileHelpers.h"
#include "model/PreferencesFile.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Downloads an offered update whose digest is wrong or absent, and follows what the user is told
// and what is kept for the next start. Each parameter gives a server folder, a digest and the
// expected error text. MakePrefs and MakeControl are called twice in a test, once for the first
// run and once for a simulated next start. Both controls share the configuration file, the
// recorded prompts and the list of offered versions, so counts in those lists add up across the
// two runs.
constexpr const char *kUserSidePackage = "arcavel-setup-x64-64_6.1.deb";

struct TUserSideDigestCase {
  // Names the folder on the server and is also the last part of UpdateServerUrl, so each case sees
  // its own set of files.
  const char *Folder;
  const char *Digest;  // null: no .sha256 on the server
  // The text expected between the parentheses of the error message.
  const char *Error;
};

class UserSideUpdateDownload : public ::testing::TestWithParam<TUserSideDigestCase> {
 protected:
  void SetUp() override {
    const TTestCert ca = MakeCa(ca_.path());
    const TTestCert cert = MakeSigned(ca_.path(), QStringLiteral("server"), QStringLiteral("127.0.0.1"), ca);
    server_ = std::make_unique<TServerProcess>(
        QStringLiteral("/usr/bin/python3"),
        QStringList{NetServerScripts() + QStringLiteral("/https_server.py"), root_.path(), cert.Cert, cert.Key});
    port_ = server_->ReadPort();
    ASSERT_GT(port_, 0) << server_->Output().toStdString();
    const QString folder = QLatin1String(GetParam().Folder) + u'/';
    WriteFile(root_.file(folder + kUpdateVersionFile), "6.1.0.0\r\n");
    WriteFile(root_.file(folder + QStringLiteral("arcavel-setup-x64-64.loc")),
              QByteArray(kUserSidePackage) + "\r\n");
    WriteFile(root_.file(folder + QLatin1String(kUserSidePackage)), QByteArray(5000, 'p'));
    // With a null digest no .sha256 file is written, so the server has nothing to deliver when the
    // control asks for it, while the package itself can still be downloaded.
    if (GetParam().Digest)
      WriteFile(root_.file(folder + QStringLiteral("arcavel-setup-x64-64_6.1.sha256")), GetParam().Digest);
    // Must be set before MakePrefs, which copies it into the preferences; the same holds for
    // port_, which goes into the server address.
    config_ = downloads_.file("Arcavel.cfg");
    MakePrefs(prefs_);
    control_ = MakeControl(prefs_);
  }
  // Gives the state a program start would have, except for LastCheckedVersion, which the test
  // reads back from the configuration file for its second run.
  void MakePrefs(TPreferences &p) {
    p.Env.ConfigFileName = config_;
    p.UpdateServerUrl = QStringLiteral("https://127.0.0.1:%1/%2/").arg(port_).arg(QLatin1String(GetParam().Folder));
    p.CheckHash = 2;
    p.DownloadDir = downloads_.path() + u'/';
    p.UpdateDay = 1;
    p.Settings.StartSettings.CheckUpdates = true;
  }
  // The control works with the preferences passed in, so they must outlive it. In the test, next
  // is declared before again and is therefore destroyed after it.
  std::unique_ptr<TUpdateControl> MakeControl(TPreferences &p) {
    auto c = std::make_unique<TUpdateControl>(p, &window_);
    c->Version = QStringLiteral("6.0.0.0");
    c->Ssl = MakeHttpSSLParams(ca_.path() + u'/', QStringLiteral("ca.crt"), {}, {}, {});
    c->Dialogs.Status = [](bool) {};
    c->Prompts = prompts_;
    c->Dialogs.OpenUrl = [](const QUrl &) {
      ADD_FAILURE() << "nothing is handed to the installer";
      return true;
    };
    c->Dialogs.SaveName = [](const QString &folder, const QString &name) { return QDir(folder).filePath(name); };
    // Accepts the offer without asking for old downloads to be deleted, and notes the version, so
    // the length of offered_ is the number of offers made.
    c->Dialogs.Offer = [this](const TUpdateControl::TOffer &offer) {
      offered_ << offer.Version;
      return TUpdateControl::TOfferAnswer{mrYes, false, 2};
    };
    return c;
  }
  // Static and given the control as an argument, because a test waits on two different ones. The
  // connection is removed before returning, as its lambda refers to a local variable.
  static bool WaitEnd(TUpdateControl &c) {
    bool done = false;
    const QMetaObject::Connection conn = QObject::connect(&c, &TUpdateControl::UpdateEnded, [&done] { done = true; });
    const bool ended = QTest::qWaitFor([&] { return done; }, 60000);
    QObject::disconnect(conn);
    return ended;
  }

  TempDir ca_, root_, downloads_;
  std::unique_ptr<TServerProcess> server_;
  int port_ = 0;
  QString config_;
  TPreferences prefs_;
  QWidget window_;
  std::unique_ptr<TUpdateControl> control_;
  std::shared_ptr<TConfirmingPrompts> prompts_ = std::make_shared<TConfirmingPrompts>();
  QStringList offered_;
};

TEST_P(UserSideUpdateDownload, AFailedDigestCheckShowsItsErrorAndTheVersionStaysOffered) {
  control_->CheckForUpdate();
  ASSERT_TRUE(WaitEnd(*control_));
  ASSERT_EQ(offered_, QStringList{QStringLiteral("6.1.0.0")});
  // Read before the second check is started, since that one uses the same prompts and would add
  // its own messages to the count.
  const QStringList errors = AskedTexts(*prompts_, mdtError);
  ASSERT_EQ(errors.size(), 1) << AskedTexts(*prompts_).join(u'|').toStdString();
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Error on downloading update (%1)\r\nfrom \"")
                                       .arg(QLatin1String(GetParam().Error))))
      << errors[0].toStdString();
  // Start and end are compared separately; the source address between them holds the port, which
  // changes from run to run.
  EXPECT_TRUE(errors[0].endsWith(QStringLiteral("to \"") + downloads_.file(QLatin1String(kUserSidePackage)) + u'"'));
  // No question about installing, and the version is not recorded as declined.
  EXPECT_TRUE(AskedTexts(*prompts_, mdtConfirm).isEmpty());
  // The default "none" tells a missing key from an empty one: an empty result means the key was
  // written with no version in it.
  EXPECT_EQ(ReadIniString(config_, QStringLiteral("Updates"), QStringLiteral("LastCheckedVersion"), QStringLiteral("none")),
            QString());
  EXPECT_EQ(ReadIniString(config_, QStringLiteral("Updates"), QStringLiteral("DownloadDir"), QString()),
            downloads_.path() + u'/');

  // The weekly check of the next start offers the same version again.
  TPreferences next;
  MakePrefs(next);
  next.LastCheckedVersion =
      ReadIniString(config_, QStringLiteral("Updates"), QStringLiteral("LastCheckedVersion"), QString());
  std::unique_ptr<TUpdateControl> again = MakeControl(next);
  ASSERT_TRUE(again->AutoCheckForUpdate());
  ASSERT_TRUE(WaitEnd(*again));
  EXPECT_EQ(offered_.size(), 2);
}

// The "wrong" digest has the 64 hex digits of a real SHA-256 value, so it is the comparison that
// fails and not the format. The "missing" case passes nullptr and so leaves the file out.
INSTANTIATE_TEST_SUITE_P(
    Digests, UserSideUpdateDownload,
    ::testing::Values(TUserSideDigestCase{"wrong", "0000000000000000000000000000000000000000000000000000000000000000",
                                          "SHA256 verification failed!"},
                      TUserSideDigestCase{"missing", nullptr, "SHA256 hash file not found!"}));

}  // namespace
