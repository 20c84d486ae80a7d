/*
 * Drives connecting, logging on and disconnecting of network shares through a scripted mounter,
 * and tries the write test on real folders. The fixture installs the fake; ConnectNetworkPath then
 * reaches its Mount, whose queued codes decide whether a connection holds, is retried or leads to
 * a logon prompt. The recorded calls and the prompts' list of questions show what was attempted.
 * The mounter, the connected share and the root of the mount table are shared by the whole
 * process, so every fixture test ends with a disconnect and a reset.
 */
#include "base/NetworkConnections.h"
#include "base/UserPrompts.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/MountTable.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <deque>

namespace arcavel {
namespace {

using test::TempDir;

// Answers mounts from a script and records them.
class FakeMounter : public INetworkMounter {
 public:
  bool IsAvailable() const override { return true; }
  // Replies come from the queue first and from fallback once it is empty, so a test scripts only
  // the codes it cares about. With {ERROR_LOGON_FAILURE, 0} the first call is refused, the second
  // mounts the share and a third would be refused again. A null account is recorded as "-".
  uint32_t Mount(const QString &location, const TUserAccount *account, QString *) override {
    calls << "mount " + location + " " +
                 (account ? account->Username + ":" + account->Password : QString("-"));
    uint32_t rc = answers.empty() ? fallback : answers.front();
    if (!answers.empty()) answers.pop_front();
    // An already assigned share is there to be used, so it counts as mounted just like a success.
    if (rc == 0 || rc == ERROR_ALREADY_ASSIGNED) mounted = true;
    return rc;
  }
  uint32_t Unmount(const QString &location) override {
    calls << "unmount " + location;
    mounted = false;
    return 0;
  }
  QString LocalPath(const QString &location) override {
    return mounted && location == "smb://nas/backup" ? local : QString();
  }
  std::deque<uint32_t> answers;
  // Refusing by default keeps a mount that no test scripted from passing as a connection.
  uint32_t fallback = ERROR_LOGON_FAILURE;
  bool mounted = false;
  QString local;
  QStringList calls;
};

class Network : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mounted share is a real temporary folder, so the write test after a logon works on an
    // actual directory.
    fake.local = share.path();
    SetNetworkMounter(&fake);
  }
  void TearDown() override {
    // The disconnect comes first because it may still call the mounter. The pointer is then
    // cleared, as the fake dies with the fixture.
    DisconnectNetwork();
    SetNetworkMounter(nullptr);
    TMountTable::SetDefaultRoot(QString());
  }
  FakeMounter fake;
  TempDir share;
};

TEST_F(Network, ResourcesOfLocationsAndMountedShares) {
  TNetResource res;
  EXPECT_EQ(GetNetResource("smb://nas/backup/daily/x", res), ERROR_NOT_CONNECTED);
  // The share name is filled in even though the call reports no connection.
  EXPECT_EQ(res.RemoteName, "smb://nas/backup");
  fake.mounted = true;
  EXPECT_EQ(GetNetResource("smb://nas/backup/daily", res), 0u);
  EXPECT_EQ(res.LocalName, share.path());
  EXPECT_EQ(ResolveNetworkPath("smb://nas/backup/daily/x"), share.path() + "/daily/x");
  EXPECT_EQ(ResolveNetworkPath("/home/x"), "/home/x");
  EXPECT_EQ(GetNetResource("sftp://host/home/me", res), ERROR_NOT_CONNECTED);
  // For sftp the remote name stops at the host, whereas smb keeps the first folder as the share.
  EXPECT_EQ(res.RemoteName, "sftp://host/");

  TempDir root;
  test::WriteFile(root.file("proc/self/mountinfo"),
                  "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                  "2 1 0:40 / /mnt/nas rw - cifs //nas/backup rw\n");
  // From here on the mount table is read from proc/self/mountinfo below this folder, so the result
  // does not depend on the machine's own mounts.
  TMountTable::SetDefaultRoot(root.path());
  EXPECT_EQ(GetNetResource("/mnt/nas/daily", res), 0u);
  EXPECT_EQ(res.LocalName, "/mnt/nas");
  EXPECT_EQ(res.RemoteName, "//nas/backup");
  EXPECT_EQ(GetNetResource("/home/me", res), ERROR_NOT_CONNECTED);
  // A mounted share needs no connection and nothing is ended later.
  EXPECT_EQ(ConnectNetworkPath("/mnt/nas/daily", QString(), TUserAccount(), false, true), 0u);
  EXPECT_EQ(GetConnectedShare(), "//nas/backup");
  QString s, u;
  // -1 means there was nothing to disconnect: the share is reported as connected, but it was not
  // mounted through this connection.
  EXPECT_EQ(DisconnectNetworkPath(s, u), -1);
  EXPECT_TRUE(fake.calls.isEmpty());
}

TEST_F(Network, AccountConnectionRetriesOnlyADeletedName) {
  // One code for each expected attempt. A fourth attempt would get the fallback and change the
  // returned code.
  fake.answers = {ERROR_NETNAME_DELETED, ERROR_NETNAME_DELETED, ERROR_NETNAME_DELETED};
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(
      ConnectNetworkPath("smb://nas/backup/x", QString(), MakeUserAccount("ACME\\bob", "pw"), true, false),
      ERROR_NETNAME_DELETED);
  // The limit lies a little under two seconds to leave room for timer inaccuracy.
  EXPECT_GE(t.elapsed(), 1900);  // two pauses of a second
  EXPECT_EQ(fake.calls.size(), 3);
  EXPECT_EQ(fake.calls[0], "mount smb://nas/backup ACME\\bob:pw");
  EXPECT_EQ(GetConnectedShare(), "");

  fake.calls.clear();
  fake.answers = {ERROR_ALREADY_ASSIGNED};
  EXPECT_EQ(ConnectNetworkPath("smb://nas/backup/x", QString(), MakeUserAccount("bob", "pw"), true, false),
            0u);
  EXPECT_EQ(GetConnectedShare(), "smb://nas/backup");
  QString user;
  ASSERT_TRUE(GetConnectedUser(user));
  EXPECT_EQ(user, "bob");
  QString share;
  // Stored so that the check after the disconnect can show that the account is forgotten together
  // with the share.
  SetNetworkAccount("bob", "pw");
  EXPECT_EQ(DisconnectNetworkPath(share, user), 0);
  EXPECT_EQ(share, "smb://nas/backup");
  EXPECT_EQ(fake.calls.last(), "unmount smb://nas/backup");
  EXPECT_TRUE(GetNetworkAccount().Username.isEmpty());
  EXPECT_EQ(GetConnectedShare(), "");
  EXPECT_EQ(DisconnectNetworkPath(share, user), -1);
}

TEST_F(Network, WithoutAccount) {
  // Reachable already: nothing is mounted and nothing ended later.
  fake.mounted = true;
  EXPECT_EQ(ConnectNetworkPath("smb://nas/backup", QString(), TUserAccount(), false, false), 0u);
  EXPECT_TRUE(fake.calls.isEmpty());
  QString s, u;
  EXPECT_EQ(DisconnectNetworkPath(s, u), -1);
  EXPECT_TRUE(fake.calls.isEmpty());

  // Not reachable, no user: a logon failure, asked of nobody when not interactive.
  fake.mounted = false;
  TScriptedPrompts prompts;
  EXPECT_EQ(ConnectNetworkPath("smb://nas/backup", QString(), TUserAccount(), false, false, &prompts),
            ERROR_LOGON_FAILURE);
  EXPECT_TRUE(prompts.Asked().empty());
  // A user name without password is tried; a conflicting session of that user counts.
  fake.answers = {ERROR_SESSION_CREDENTIAL_CONFLICT};
  // The credential conflict is turned into success here. The recorded call ends in "carol:"
  // because the password is empty.
  EXPECT_EQ(ConnectNetworkPath("smb://nas/backup", "carol", TUserAccount(), true, false), 0u);
  EXPECT_TRUE(fake.calls.contains("mount smb://nas/backup carol:"));
}

TEST_F(Network, LogonPromptIsBoundedAndFollowedByTheWriteTest) {
  // The share keeps refusing: three questions, then its code.
  TScriptedPrompts prompts;
  // Ten answers are queued, far more than needed, so the stop after three comes from the limit and
  // not from a script that ran out.
  for (int i = 0; i < 10; ++i) prompts.Push({mrOk, "dave", "wrong", {}});
  EXPECT_EQ(ConnectNetworkPath("smb://nas/backup", QString(), TUserAccount(), false, true, &prompts),
            ERROR_LOGON_FAILURE);
  EXPECT_EQ(prompts.Asked().size(), 3u);

  // Cancel gives 1223.
  TScriptedPrompts cancel;
  // Nothing was pushed, and a prompt without a scripted answer counts as cancelled.
  EXPECT_EQ(ConnectNetworkPath("smb://nas/backup", QString(), TUserAccount(), false, true, &cancel),
            ERROR_CANCELLED);

  // A successful logon is followed by the write test of the share's folder.
  TScriptedPrompts ok;
  ok.Push({mrOk, "dave", "right", {}});
  // The first code answers the attempt made before any question, the second the attempt with the
  // name and password from the prompt.
  fake.answers = {ERROR_LOGON_FAILURE, 0};
  EXPECT_EQ(ConnectNetworkPath("smb://nas/backup", QString(), TUserAccount(), false, true, &ok), 0u);
  EXPECT_TRUE(fake.calls.contains("mount smb://nas/backup dave:right"));
  QString user;
  EXPECT_TRUE(GetConnectedUser(user));
  EXPECT_EQ(user, "dave");

  // Without this the share would still be mounted and reachable, and no logon would take place.
  // The new local folder cannot be created even by root, so the logon succeeds and the write test
  // alone fails.
  DisconnectNetwork();
  fake.local = "/proc/sys/not-writable";
  TScriptedPrompts again;
  again.Push({mrOk, "dave", "right", {}});
  fake.answers = {ERROR_LOGON_FAILURE, 0};
  EXPECT_EQ(ConnectNetworkPath("smb://nas/backup", QString(), TUserAccount(), false, true, &again),
            ERROR_ACCESS_DENIED);

  // A share that is not there is not asked about.
  TScriptedPrompts none;
  // The code is no logon failure, so a different password could not help and no prompt appears.
  fake.answers = {ERROR_BAD_NETPATH};
  EXPECT_EQ(ConnectNetworkPath("smb://gone/share", QString(), TUserAccount(), false, true, &none),
            ERROR_BAD_NETPATH);
  EXPECT_TRUE(none.Asked().empty());
}

TEST_F(Network, ReachabilityAndReconnection) {
  EXPECT_TRUE(IsPathReachable("smb://nas/backup"));  // a location counts as network at once
  EXPECT_TRUE(IsPathReachable(share.path()));
  fake.answers = {0};
  EXPECT_TRUE(ReconnectNetworkPath("smb://nas/backup/x"));
  EXPECT_EQ(fake.calls.last(), "mount smb://nas/backup -");
  EXPECT_TRUE(CanQueryDiskSpace(share.path()));
  // Depends on the reconnection above. The fake knows the share without a slash at the end, so the
  // slash has to be dropped before the lookup.
  EXPECT_TRUE(CanQueryDiskSpace("smb://nas/backup/"));  // mounted now
  EXPECT_FALSE(CanQueryDiskSpace(share.file("missing")));
}

TEST(NetworkGio, ALocationWithoutServerFailsInBoundedTime) {
  REQUIRE_TOOL("gio");
  SetNetworkMounter(nullptr);
  QElapsedTimer t;
  t.start();
  // Nothing listens on this port: whether gio can mount SMB here or not, it fails.
  uint32_t rc =
      ConnectNetworkPath("smb://127.0.0.1:1/none", QString(), MakeUserAccount("u", "p"), true, false);
  // Only failure is required, because the code depends on what gio can do on the machine. The
  // limit below is 200 seconds and guards against hanging, not slowness.
  EXPECT_NE(rc, 0u);
  EXPECT_LT(t.elapsed(), 200000);
  EXPECT_EQ(GetConnectedShare(), "");
  EXPECT_FALSE(CanWriteToDirectory("smb://127.0.0.1:1/none"));
}

TEST(WriteTest, LeavesNothingBehindAndNeverTouchesUserFiles) {
  TempDir dir;
  // Every name the test might pick belongs to the user already.
  for (int i = 0; i < 1000; ++i)
    test::WriteFile(dir.file(QString("test-%1.tmp").arg(i, 3, 10, QChar('0'))), "user data");
  // test-000.tmp to test-999.tmp are all taken, yet the test must succeed without replacing one.
  // Hidden files are listed too, so a leftover under a dotted name would raise the count.
  EXPECT_TRUE(CanWriteToDirectory(dir.path()));
  QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(names.size(), 1000);
  EXPECT_EQ(test::ReadFile(dir.file("test-123.tmp")), "user data");

  // Missing levels are created and every one of them removed again.
  EXPECT_TRUE(CanWriteToDirectory(dir.file("new/a/b/c/")));
  EXPECT_FALSE(QFileInfo::exists(dir.file("new")));
  QDir().mkpath(dir.file("kept"));
  // Only the levels x and y, created for the test, are removed; a folder that existed before
  // stays.
  EXPECT_TRUE(CanWriteToDirectory(dir.file("kept/x/y")));
  EXPECT_TRUE(QFileInfo(dir.file("kept")).isDir());
  EXPECT_FALSE(QFileInfo::exists(dir.file("kept/x")));

  EXPECT_FALSE(CanWriteToDirectory("/proc/sys/arcavel-test"));
  EXPECT_FALSE(CanWriteToDirectory(dir.file("test-001.tmp")));  // a file, not a folder
  EXPECT_FALSE(CanWriteToDirectory(""));
}

TEST(WriteTest, UnprivilegedUserCannotWriteAForeignFolder) {
  SKIP_UNLESS_ROOT("the check runs as another user");
  TempDir dir;
  QDir().mkpath(dir.file("private"));
  ::chmod(FileNameToBytes(dir.path()).constData(), 0755);
  ::chmod(FileNameToBytes(dir.file("private")).constData(), 0755);
  QDir().mkpath(dir.file("open"));
  ::chmod(FileNameToBytes(dir.file("open")).constData(), 0777);
  // Runs the check in a child process, since the change of user could not be undone in the test
  // itself. Groups are dropped before the user, because afterwards the right to do so is gone.
  // Exit code 2 keeps a failed switch apart from a refused write (1), and _exit skips the
  // destructors, which would otherwise run in the child too.
  auto asNobody = [&](const QString &path) {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(2);
      ::_exit(CanWriteToDirectory(path) ? 0 : 1);
    }
    int status = 0;
    // waitpid returns 0 while the child is running, so this polls every 50 ms, up to 200 times or
    // about ten seconds.
    for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(50000);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(asNobody(dir.file("private")), 1);
  EXPECT_EQ(asNobody(dir.file("private/sub")), 1);
  EXPECT_EQ(asNobody(dir.file("open/sub/deeper")), 0);
  EXPECT_FALSE(QFileInfo::exists(dir.file("open/sub")));
}

}  // namespace
}  // namespace arcavel
