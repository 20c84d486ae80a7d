#pragma once
// Connections to network shares. A share the desktop or the system has mounted is a folder (on
// NFS, SMB, SSHFS or the desktop's gvfs mounts) and needs nothing more. A share named by its
// location ("smb://server/share/folder", "sftp://host/path") is mounted with `gio mount` when
// that tool is present, with the task's account or the user's answer to a logon prompt; without
// it, connecting reports "not available". The connection made with an account is remembered so
// that it can be ended when the run ends, and again when the program ends. Results are system
// error codes (0 = success).

#include <QString>

#include <cstdint>
#include <memory>

namespace arcavel {

class IUserPrompts;

struct TUserAccount {
  QString Username;  // "user", or "DOMAIN\user" for SMB shares
  QString Password;
};
TUserAccount MakeUserAccount(const QString &username, const QString &password);

// What a path's share is: LocalName the folder it is (or will be) mounted at, RemoteName its
// location ("smb://srv/share") or the source of its mount ("//srv/share", "srv:/export").
struct TNetResource {
  QString LocalName;
  QString RemoteName;
};

// Mounting and unmounting of share locations: `gio mount` on this system; tests install a fake.
class INetworkMounter {
 public:
  virtual ~INetworkMounter() = default;
  // False when no mounting tool is present.
  virtual bool IsAvailable() const = 0;
  // Mounts location with the account (nullptr: no credentials, nothing is typed for it).
  // 0, ERROR_ALREADY_ASSIGNED (85) when it was mounted already, or the error; text receives the
  // tool's message.
  virtual uint32_t Mount(const QString &location, const TUserAccount *account, QString *text) = 0;
  virtual uint32_t Unmount(const QString &location) = 0;
  // The local folder of a mounted location (with the rest of the path); empty when not mounted.
  virtual QString LocalPath(const QString &location) = 0;
};
// The mounter in force (gio unless a test installed another). SetNetworkMounter(nullptr)
// restores gio; the caller keeps an installed object alive while it is installed.
INetworkMounter &NetworkMounter();
void SetNetworkMounter(INetworkMounter *mounter);

enum : uint32_t { ERROR_ALREADY_ASSIGNED = 85, ERROR_DEVICE_ALREADY_REMEMBERED = 1202 };

// Fills Res for Path. A mounted network folder gives 0; a location gives 0 when it is mounted,
// else ERROR_NOT_CONNECTED (2250), as does any path that is not on a network share.
uint32_t GetNetResource(const QString &path, TNetResource &res);

// The folder to read and write for Path: the local folder of a mounted location, else Path.
QString ResolveNetworkPath(const QString &path);

// Makes Path's share reachable. With an account (Account.Username) its location is mounted
// with it, up to 3 attempts 1 s apart while the answer is ERROR_NETNAME_DELETED (64); without
// one, a reachable share gives 0 at once, and UserName (when given) is tried without password.
// Any other failure, when Interactive and prompts are given, asks for a logon (at most 3 times;
// cancel gives 1223) and then, unless SkipWriteTest, tests that the share can be written (5
// when not). ERROR_BAD_NETPATH (53) returns at once.
uint32_t ConnectNetworkPath(const QString &path, const QString &userName, const TUserAccount &account,
                            bool skipWriteTest, bool interactive, IUserPrompts *prompts = nullptr);

// Mounts Path's location again without credentials; a folder path gives 0 when its share is
// mounted, else ERROR_NOT_CONNECTED.
uint32_t RestoreNetworkConnection(const QString &path);
bool ReconnectNetworkPath(const QString &path);
// The drive of Path is known (GetDriveKind not dkUnknown), after one reconnection try.
bool IsPathReachable(const QString &path);
// The free space of Path's volume can be read.
bool CanQueryDiskSpace(const QString &path);
// Creates Dir with its missing parents when needed, creates and deletes a new file
// "test-NNN.tmp" in it (never touching an existing file), and removes every folder level it
// created. True when the file could be created.
bool CanWriteToDirectory(const QString &dir);

// The remembered share (empty when none) and user.
QString GetConnectedShare();
bool GetConnectedUser(QString &user);
// The account later connections of the run use.
void SetNetworkAccount(const QString &username, const QString &password);
TUserAccount GetNetworkAccount();
// Unmounts the remembered share when it was connected with an account (the tool's code; the
// module's account is cleared); otherwise -1 and nothing is unmounted. Share and User receive
// what was remembered; both are forgotten.
int32_t DisconnectNetworkPath(QString &share, QString &user);
int32_t DisconnectNetwork();

}  // namespace arcavel
