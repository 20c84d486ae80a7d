// Power actions, sessions and inhibitor locks against a fake login manager on a private bus.
#include "base/Power.h"
#include "base/SystemFunctions.h"
#include "base/UserPrompts.h"
#include "platform/Logind.h"
#include "tests/support/FakeLogind.h"
#include "tests/support/TestSupport.h"

#include <QDBusMessage>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace arcavel {
namespace {

// Gives each test its own fake login manager and its own call log in a temporary folder. The
// folder is declared first, so it is destroyed last and outlives the manager.
class FakeLogind : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs. Comparing with an empty
    // text puts the name of what is missing into the failure message.
    ASSERT_EQ(test::TFakeLogind::Missing(), "");
    log_ = dir_.file("calls.log");
    // A fatal assertion inside Start leaves only Start, so the macro is needed to end SetUp as
    // well.
    ASSERT_NO_FATAL_FAILURE(logind_.Start(log_));
  }
  void TearDown() override {
    // The lock belongs to the process, not to the fixture. It is released while the manager still
    // runs, so that no test hands a held lock to the next.
    UnblockShutdown();
    logind_.Stop();
  }

  // Reads the log afresh on each call, so take the text only after the actions to be checked.
  QString Calls() const { return QString::fromUtf8(test::ReadFile(log_)); }
  QVariant Test(const QString &method, const QVariantList &args = {}) { return logind_.Call(method, args); }

  test::TempDir dir_;
  QString log_;
  test::TFakeLogind logind_;
};

TEST_F(FakeLogind, PowerAndSessionActionsReachTheLoginManager) {
  EXPECT_TRUE(HasLogind());
  EXPECT_TRUE(EnableShutdownPrivilege());
  QString error;
  EXPECT_TRUE(SuspendComputer(false, &error));
  EXPECT_TRUE(SuspendComputer(true, &error));
  // True restarts and false powers off. The question is empty, so no prompts object is needed.
  EXPECT_TRUE(ShutdownSystemConfirmed(QString(), true, 0x80000000));
  EXPECT_TRUE(ShutdownSystemConfirmed(QString(), false, 0x80000000));
  EXPECT_TRUE(ExitWindowsConfirmed(QString(), EWX_LOGOFF | EWX_FORCEIFHUNG, 0x80000000));
  EXPECT_TRUE(ExitWindowsConfirmed(QString(), EWX_POWEROFF | EWX_FORCEIFHUNG, 0x80000000));
  EXPECT_TRUE(LockWorkstation());
  // Only the presence of each line is checked, not the order or the number. The "1" is the
  // identifier of the current session.
  QString calls = Calls();
  for (const char *line : {"Suspend True", "Hibernate True", "Reboot True", "PowerOff True",
                           "TerminateSession 1", "LockSession 1"})
    EXPECT_TRUE(calls.contains(line)) << line << "\n" << calls.toStdString();
}

TEST_F(FakeLogind, RefusedCallsAreReportedAsFailures) {
  // Takes a list of method names split by commas. Hibernate is left out, so the last call of this
  // test still succeeds.
  Test("Refuse", {"Suspend,PowerOff,Inhibit"});
  QString error;
  EXPECT_FALSE(SuspendComputer(false, &error));
  EXPECT_EQ(error, "Access denied by test");
  EXPECT_FALSE(ShutdownSystemConfirmed(QString(), false, 0, nullptr, &error));
  EXPECT_FALSE(BlockShutdown("Backup running"));
  // PowerAction returns an error number instead of a bool, so here the refusal is a value other
  // than zero.
  EXPECT_EQ(TLogindClient().PowerAction("Suspend", false), 5u);
  EXPECT_TRUE(SuspendComputer(true));  // not refused
}

TEST_F(FakeLogind, ANoToTheQuestionChangesNothing) {
  TScriptedPrompts prompts;
  // Answers are queued before the question is asked, and each call here uses up one.
  prompts.PushResult(mrNo);
  EXPECT_FALSE(ShutdownSystemConfirmed("Shut down now?", false, 0, &prompts));
  ASSERT_EQ(prompts.Asked().size(), 1u);
  EXPECT_EQ(prompts.Asked()[0].Text, "Shut down now?");
  prompts.PushResult(mrYes);
  EXPECT_TRUE(ExitWindowsConfirmed("Restart?", EWX_REBOOT, 0, &prompts));
  QString calls = Calls();
  // The log covers both questions, so the missing PowerOff shows that the refused one sent
  // nothing.
  EXPECT_FALSE(calls.contains("PowerOff"));
  EXPECT_TRUE(calls.contains("Reboot"));
}

TEST_F(FakeLogind, CapabilitiesOfTheMachine) {
  Test("SetCan", {"Hibernate", "na"});
  // "challenge" means that the user must authenticate first, which still counts as possible; "na"
  // does not. Can returns the raw answer, CanPowerAction the decision.
  Test("SetCan", {"Suspend", "challenge"});
  EXPECT_FALSE(CanPowerAction("Hibernate"));
  EXPECT_TRUE(CanPowerAction("Suspend"));
  EXPECT_TRUE(CanPowerAction("PowerOff"));
  EXPECT_EQ(TLogindClient().Can("Hibernate"), "na");
}

TEST_F(FakeLogind, SessionsOfTheMachine) {
  // root (local, active) and alice (remote) count; the greeter, the background session and
  // bob's closing session do not.
  EXPECT_EQ(CountLogonSessions(), 2);
  TSessionList list;
  ASSERT_TRUE(GetLogonSessions(list));
  // Has to be fatal, because the next lines index the list.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].UserName, "alice");
  EXPECT_EQ(list[1].LogonType, LOGON_REMOTE_INTERACTIVE);
  // User names are compared without regard to case. The lookup also finds the background session
  // that the list leaves out, and an unknown user gets LOGON_NONE.
  EXPECT_EQ(GetUserLogonType("ALICE"), LOGON_REMOTE_INTERACTIVE);
  EXPECT_EQ(GetUserLogonType("root"), LOGON_INTERACTIVE);
  EXPECT_EQ(GetUserLogonType("batch"), LOGON_BATCH);
  EXPECT_TRUE(IsBatchLogon("Batch"));
  EXPECT_FALSE(IsBatchLogon("root"));
  EXPECT_EQ(GetUserLogonType("nobody"), LOGON_NONE);

  TSessionData d;
  ASSERT_TRUE(GetCurrentSessionData(d));
  EXPECT_EQ(d.SessionId, "1");
  EXPECT_EQ(d.UserName, "root");
  EXPECT_EQ(d.Domain, GetComputerNameStr());
  EXPECT_EQ(d.LogonType, LOGON_INTERACTIVE);
  // The manager gives the login time in milliseconds since 1970 in UTC, so the expected value is
  // built in UTC and then converted.
  EXPECT_EQ(d.LogonTime, QDateTime::fromMSecsSinceEpoch(1700000000000LL, QTimeZone::utc()).toLocalTime());
  EXPECT_EQ(GetSessionLogonTime(), d.LogonTime);
}

TEST_F(FakeLogind, InhibitorLockIsHeldUntilReleased) {
  EXPECT_EQ(Test("HeldInhibitors").toInt(), 0);
  ASSERT_TRUE(BlockShutdown("Backup of Documents is running"));
  EXPECT_TRUE(BlockShutdown("again"));  // one lock per process
  EXPECT_EQ(Test("HeldInhibitors").toInt(), 1);
  EXPECT_TRUE(Calls().contains("Inhibit shutdown:sleep Arcavel Backup of Documents is running block"));
  // One release is enough after two BlockShutdown calls, since the second took no further lock.
  // Another release finds nothing held and returns false.
  EXPECT_TRUE(UnblockShutdown());
  EXPECT_EQ(Test("HeldInhibitors").toInt(), 0);
  EXPECT_FALSE(UnblockShutdown());
}

// Does not use the fixture, so no manager is started. The bus address names a socket that does not
// exist in a new folder, which makes every connection fail.
TEST(NoLogind, EverythingReportsNotAvailable) {
  test::TempDir dir;
  qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.file("no-bus")).toUtf8());
  qputenv("ARCAVEL_LOGIND_BUS", "session");
  EXPECT_FALSE(HasLogind());
  // -1 tells "not available" apart from a machine with no sessions.
  EXPECT_EQ(CountLogonSessions(), -1);
  TSessionData d;
  EXPECT_FALSE(GetCurrentSessionData(d));
  QString error;
  EXPECT_FALSE(SuspendComputer(false, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(BlockShutdown("x"));
  EXPECT_FALSE(CanPowerAction("PowerOff"));
}

}  // namespace
}  // namespace arcavel
