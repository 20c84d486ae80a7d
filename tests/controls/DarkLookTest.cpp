// The light and the dark look: the program's setting, the desktop portal on a private bus (a
// fake portal), the GTK theme as the fallback, and a change restyling an open window.
#include "controls/Looks.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLabel>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace arcavel {
namespace {

using test::TempDir;
using test::WaitFor;

// A private bus with the fake portal (tests/fixtures/fake-portal.py) reporting Scheme.
class TFakePortal {
 public:
  // Keeps only the pointer, so the string must live until Start() has passed it to the fake; the
  // tests hand in literals.
  explicit TFakePortal(const char *scheme) : scheme_(scheme) {}
  ~TFakePortal() {
    // The connection's name is the same for each instance, and Qt hands back an existing
    // connection when a name is used again. Without this the next fake portal in the process would
    // get the connection to a bus that is already dead.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    // The fake goes before the daemon whose bus it uses. Waiting after kill() keeps a QProcess
    // from being destroyed while its program still runs.
    for (QProcess *p : {&fake_, &daemon_})
      if (p->state() != QProcess::NotRunning) p->kill(), p->waitForFinished(5000);
  }
  // Fails the test fatally when the bus or the fake does not come up.
  void Start(bool withPortal = true) {
    // With --nofork the daemon stays the child that the destructor can kill; --print-address=1
    // writes the bus address to the standard output, which is read below.
    daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon_.waitForStarted(10000)) << "dbus-daemon missing";
    // canReadLine() needs the line end, so a half-written address is not taken for the whole one.
    ASSERT_TRUE(WaitFor([&] {
      daemon_.waitForReadyRead(50);
      return daemon_.canReadLine();
    }));
    const QString address = QString::fromUtf8(daemon_.readLine().trimmed());
    bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("fake-portal")));
    ASSERT_TRUE(bus_->isConnected());
    if (!withPortal) return;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set only in the child's environment: the script's session bus is the private one, while this
    // process keeps its own.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    fake_.setProcessEnvironment(env);
    fake_.setProcessChannelMode(QProcess::ForwardedChannels);
    fake_.start(QStringLiteral("/usr/bin/python3"),
                {test::SourceDir() + QStringLiteral("/tests/fixtures/fake-portal.py"), QString::fromLatin1(scheme_)});
    ASSERT_TRUE(fake_.waitForStarted(10000));
    // Ends early when the script exits, so a failed start does not cost the whole 15 s; the state
    // check after it tells the two endings apart.
    ASSERT_TRUE(WaitFor([&] {
      return fake_.state() != QProcess::Running ||
             bus_->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value();
    }, 15000));
    ASSERT_EQ(fake_.state(), QProcess::Running) << "python3-dbus or python3-gi missing";
  }
  const QDBusConnection &Bus() const { return *bus_; }
  // Blocks until the fake has answered. The ASSERT leaves only this function, so a caller goes on
  // after a failure.
  void SetScheme(uint scheme) {
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                    QStringLiteral("/org/freedesktop/portal/desktop"),
                                                    QStringLiteral("org.arcavel.Test"), QStringLiteral("SetScheme"));
    m.setArguments({scheme});
    ASSERT_EQ(bus_->call(m, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);
  }

 private:
  const char *scheme_;
  QProcess daemon_, fake_;
  std::unique_ptr<QDBusConnection> bus_;
};

// Gives each test an empty configuration folder and no GTK_THEME, so the desktop settings of the
// account running the tests do not decide the result.
class DarkLook : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", home_.path().toUtf8().constData(), 1);
    ::unsetenv("GTK_THEME");
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    // The look belongs to the whole application and would otherwise stay dark for the tests that
    // follow.
    ApplyLook(false);
  }
  // Lightness runs from 0 to 255. Reading the widget's own palette shows that the window was
  // restyled, not merely that a flag changed.
  bool WindowIsDark(QWidget &w) { return w.palette().color(QPalette::Window).lightness() < 128; }
  TempDir home_;
};

// Only scheme 1 means dark. With "none" the portal runs but gives no value, and the empty
// configuration folder has no GTK theme either, so the look ends up light.
TEST_F(DarkLook, PortalSchemeDecides) {
  struct Case { const char *scheme; bool dark; } cases[] = {{"1", true}, {"0", false}, {"2", false}, {"none", false}};
  for (const Case &c : cases) {
    TFakePortal portal(c.scheme);
    ASSERT_NO_FATAL_FAILURE(portal.Start());
    EXPECT_EQ(PortalColorScheme(portal.Bus()).has_value(), std::string(c.scheme) != "none") << c.scheme;
    TLooks looks(QString(), portal.Bus());
    EXPECT_EQ(looks.IsDark(), c.dark) << c.scheme;
    EXPECT_EQ(IsDarkLook(), c.dark) << c.scheme;
  }
}

TEST_F(DarkLook, PortalChangeRestylesAnOpenWindow) {
  TFakePortal portal("0");
  ASSERT_NO_FATAL_FAILURE(portal.Start());
  TLooks looks(QString(), portal.Bus());
  QLabel window(QStringLiteral("open"));
  window.show();
  EXPECT_FALSE(WindowIsDark(window));
  portal.SetScheme(1);
  // The change comes over the bus while the event loop runs, hence the wait instead of a direct
  // check.
  EXPECT_TRUE(WaitFor([&] { return WindowIsDark(window); })) << "the open window kept the light look";
  portal.SetScheme(0);
  EXPECT_TRUE(WaitFor([&] { return !WindowIsDark(window); }));
}

TEST_F(DarkLook, SettingOffKeepsTheLightLook) {
  // The portal reports dark throughout, so the light result below can come only from DarkMode=0.
  TFakePortal portal("1");
  ASSERT_NO_FATAL_FAILURE(portal.Start());
  const QString cfg = home_.file(QStringLiteral("Arcavel.cfg"));
  test::WriteFile(cfg, "[Config]\nDarkMode=0\n");
  EXPECT_FALSE(TLooks(cfg, portal.Bus()).IsDark());
  test::WriteFile(cfg, "[Config]\nDarkMode=1\n");
  // A new TLooks for each check, made after the file was rewritten.
  EXPECT_TRUE(TLooks(cfg, portal.Bus()).IsDark());
}

TEST_F(DarkLook, GtkThemeWithoutPortal) {
  TFakePortal bus("none");
  ASSERT_NO_FATAL_FAILURE(bus.Start(false));  // a bus without any portal
  EXPECT_FALSE(TLooks(QString(), bus.Bus()).IsDark());
  // The path lies under the fixture's XDG_CONFIG_HOME.
  test::WriteFile(home_.file(QStringLiteral("gtk-3.0/settings.ini")), "[Settings]\ngtk-theme-name=Adwaita-dark\n");
  EXPECT_EQ(GtkThemeIsDark(), std::optional<bool>(true));
  EXPECT_TRUE(TLooks(QString(), bus.Bus()).IsDark());
  ::setenv("GTK_THEME", "Breeze", 1);  // the variable comes first
  // The settings file still names Adwaita-dark, so false here shows that it was not asked.
  EXPECT_EQ(GtkThemeIsDark(), std::optional<bool>(false));
  ::setenv("GTK_THEME", "Adwaita-dark:dark", 1);
  EXPECT_EQ(GtkThemeIsDark(), std::optional<bool>(true));
}

}  // namespace
}  // namespace arcavel
