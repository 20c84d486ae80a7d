// The update check of the program window end to end against python's HTTPS server on
// 127.0.0.1: the offer answered, the package saved and checked, a cancelled menu check silent, a portable start sent to the download page.
#include "app/ui/UpdateControl.h"
#include "model/PreferencesFile.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr const char *kPackage = "arcavel_6.1_amd64.deb";

class UpdateFlow : public ::testing::Test {
 protected:
  // The server must run before the preferences are filled, because the port it reports becomes
  // part of UpdateServerUrl. A port of 0 or less ends the setup with the server's output as the
  // message.
  void SetUp() override {
    const TTestCert ca = MakeCa(ca_.path());
    const TTestCert cert = MakeSigned(ca_.path(), QStringLiteral("server"), QStringLiteral("127.0.0.1"), ca);
    server_ = std::make_unique<TServerProcess>(
        QStringLiteral("/usr/bin/python3"),
        QStringList{NetServerScripts() + QStringLiteral("/https_server.py"), root_.path(), cert.Cert, cert.Key});
    port_ = server_->ReadPort();
    ASSERT_GT(port_, 0) << server_->Output().toStdString();
    package_ = QByteArray(200000, 'p');
    // The digest is taken from the same bytes that Put writes as the package, so the good/ folder
    // passes the SHA-256 check.
    Put(QStringLiteral("good/"), QCryptographicHash::hash(package_, QCryptographicHash::Sha256).toHex());
    Put(QStringLiteral("bad/"), QByteArray(64, '0'));
    prefs_.UpdateServerUrl = QStringLiteral("https://127.0.0.1:%1/good/").arg(port_);
    prefs_.CheckHash = 2;
    prefs_.DownloadDir = downloads_.path() + u'/';
    control_ = std::make_unique<TUpdateControl>(prefs_, &window_);
    control_->Version = QStringLiteral("6.0.0.0");
    // The server's certificate is signed by the CA made above, so the control needs that ca.crt to
    // accept the connection.
    control_->Ssl = MakeHttpSSLParams(ca_.path() + u'/', QStringLiteral("ca.crt"), {}, {}, {});
    control_->Dialogs.Status = [this](bool show) { statusShown_ = show; };
    control_->Prompts = prompts_;
    control_->Dialogs.OpenUrl = [this](const QUrl &url) {
      opened_ << url;
      return true;
    };
    control_->Dialogs.SaveName = [this](const QString &folder, const QString &name) {
      offeredName_ = name;
      return QDir(folder).filePath(name);
    };
    control_->EndProgram = [this] { ended_ = true; };
  }
  void Put(const QString &folder, const QByteArray &digest) {
    WriteFile(root_.file(folder + kUpdateVersionFile), "6.1.0.0\r\n");
    // The name carries a "../../" prefix and a bare "\r" at its end. The save callback has to
    // receive "arcavel_6.1_amd64.deb" alone, so both must be stripped before the name is used in
    // the download folder.
    WriteFile(root_.file(folder + QStringLiteral("arcavel-setup-x64-64.loc")), QByteArray("../../") + kPackage + "\r");
    WriteFile(root_.file(folder + QLatin1String(kPackage)), package_);
    WriteFile(root_.file(folder + QStringLiteral("arcavel_6.1_amd64.sha256")), digest);
  }
  // Call this after starting the check and before the event loop runs again: an UpdateEnded
  // emitted before the connection is made would be missed, and the wait would run its full 60
  // seconds and return false.
  bool WaitEnd() {
    bool done = false;
    const QMetaObject::Connection c =
        QObject::connect(control_.get(), &TUpdateControl::UpdateEnded, [&done] { done = true; });
    const bool ended = QTest::qWaitFor([&] { return done; }, 60000);
    // The lambda refers to the local variable done, so the connection must not outlive this call;
    // a later UpdateEnded would write to a dead stack slot.
    QObject::disconnect(c);
    return ended;
  }

  // Members are destroyed in reverse order, so the folders come first: the server process and the
  // control are gone before the directories they work on are removed. For the same reason window_
  // stands before control_, which is given a pointer to it.
  TempDir ca_, root_, downloads_;
  std::unique_ptr<TServerProcess> server_;
  int port_ = 0;
  QByteArray package_;
  TPreferences prefs_;
  QWidget window_;
  std::unique_ptr<TUpdateControl> control_;
  // Every message is recorded; questions get "Yes" (install now).
  std::shared_ptr<test::TConfirmingPrompts> prompts_ = std::make_shared<test::TConfirmingPrompts>();
  QList<QUrl> opened_;
  QString offeredName_;
  bool ended_ = false, statusShown_ = false;
};

TEST_F(UpdateFlow, YesDownloadsTheCheckedPackageAndHandsItToTheInstaller) {
  // Both start at values the Offer callback overwrites, so the comparisons at the end also show
  // that the offer was reached.
  bool clean = false;
  int hash = -1;
  control_->Dialogs.Offer = [&](const TUpdateControl::TOffer &offer) {
    EXPECT_EQ(offer.Version, QStringLiteral("6.1.0.0"));
    EXPECT_FALSE(offer.ShowNo);  // a menu check offers no "No"
    clean = true;
    hash = 2;
    return TUpdateControl::TOfferAnswer{mrYes, clean, hash};
  };
  // What "Delete previous downloads" finds in the download folder: the program's earlier
  // packages go (a read-only one too), everything else stays.
  const struct {
    // Removal takes the whole pattern: the name starts with "arcavel_", goes on with a version and
    // ends in "_amd64.deb". Each entry that stays breaks one part of it, such as the architecture,
    // the ending, the prefix or the folder.
    const char *name;
    bool goes;
  } downloads[] = {
      {"arcavel_5.9_amd64.deb", true},         {"arcavel_6.0.2-1_amd64.deb", true},
      {"arcavel_5.8_amd64.deb", true},         {"arcavel_5.9_arm64.deb", false},
      {"arcavel_5.9_amd64.sha256", false},     {"arcavel_notes.deb", false},
      {"portavel_5.9_amd64.deb", false},       {"arcavel-setup-x64-64_5.9.deb", false},
      {"my arcavel_5.9_amd64.deb", false},     {"old/arcavel_5.7_amd64.deb", false},
  };
  for (const auto &d : downloads) WriteFile(downloads_.file(d.name), "old");
  // On Linux, deleting a file needs write permission on its folder, not on the file, so a
  // read-only package can still be removed.
  QFile::setPermissions(downloads_.file("arcavel_5.8_amd64.deb"), QFile::ReadOwner);
  control_->CheckForUpdate();
  EXPECT_TRUE(statusShown_);
  // A weekly check that falls due meanwhile does not start a second one.
  const bool auto_ = prefs_.Settings.StartSettings.CheckUpdates;
  // Switched on just for the call below, so that its false result comes from the check already
  // running and not from the setting being off.
  prefs_.Settings.StartSettings.CheckUpdates = true;
  EXPECT_FALSE(control_->AutoCheckForUpdate());
  prefs_.Settings.StartSettings.CheckUpdates = auto_;
  ASSERT_TRUE(WaitEnd());
  EXPECT_EQ(offeredName_, QLatin1String(kPackage));  // the name part only
  const QString file = downloads_.file(QLatin1String(kPackage));
  EXPECT_EQ(ReadFile(file), package_);
  for (const auto &d : downloads) EXPECT_EQ(QFile::exists(downloads_.file(d.name)), !d.goes) << d.name;
  // The package goes to the installer through OpenUrl, as a local file address; EndProgram is
  // called as well, so that the program can be replaced.
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_[0], QUrl::fromLocalFile(file));
  EXPECT_TRUE(ended_);
  EXPECT_TRUE(clean);
  EXPECT_EQ(hash, 2);
}

// The cancel comes before the event loop has run, so no server reply can have been handled yet.
// The status must be hidden as soon as CancelUpdateCheck returns, while UpdateEnded is still
// expected later, through the event loop; WaitEnd would miss it if it came inside the cancel.
TEST_F(UpdateFlow, CancelDuringAMenuCheckShowsNothing) {
  bool offered = false;
  control_->Dialogs.Offer = [&](const TUpdateControl::TOffer &) {
    offered = true;
    return TUpdateControl::TOfferAnswer{};
  };
  control_->CheckForUpdate();
  control_->CancelUpdateCheck();
  EXPECT_FALSE(statusShown_);
  ASSERT_TRUE(WaitEnd());
  EXPECT_FALSE(offered);
  EXPECT_TRUE(test::AskedTexts(*prompts_).isEmpty());
}

// IsPortable has to be set before the check starts. The Offer callback fails the test if it is
// called, and the empty download folder shows that nothing was fetched. The page's host ends in a
// reserved top-level name that never resolves, but OpenUrl only records it here.
TEST_F(UpdateFlow, APortableStartOnlyOpensTheDownloadPage) {
  control_->IsPortable = true;
  control_->PortablePage = QStringLiteral("https://example.invalid/download");
  control_->Dialogs.Offer = [](const TUpdateControl::TOffer &) {
    ADD_FAILURE() << "no download offered";
    return TUpdateControl::TOfferAnswer{mrYes};
  };
  control_->CheckForUpdate();
  ASSERT_TRUE(WaitEnd());
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_[0], QUrl(QStringLiteral("https://example.invalid/download")));
  EXPECT_TRUE(QDir(downloads_.path()).isEmpty());
}

}  // namespace
