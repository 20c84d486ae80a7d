#include "base/NetworkConnections.h"

#include "base/Drives.h"
#include "base/SystemFunctions.h"
#include "base/UserPrompts.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/MountTable.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <mutex>

namespace arcavel {

namespace {

constexpr int kMountTimeoutMs = 60000;
constexpr int kAttempts = 3;
constexpr int kLogonPrompts = 3;

// The error of a failed gio call, from its message in the C locale.
uint32_t ErrorOfText(const QString &text) {
  // The first hit wins, so the order of the tests matters: a text that contains both "password"
  // and "not found" counts as a logon failure, not as a bad path.
  auto has = [&](const char *s) { return text.contains(QLatin1StringView(s), Qt::CaseInsensitive); };
  if (has("already mounted")) return ERROR_ALREADY_ASSIGNED;
  if (has("not supported") || has("not mountable") || has("implement mount")) return ERROR_NOT_SUPPORTED;
  if (has("permission denied") || has("password") || has("login") || has("authenticat") ||
      has("access denied"))
    return ERROR_LOGON_FAILURE;
  if (has("not found") || has("resolve") || has("no route") || has("unreachable") || has("share list") ||
      has("no such"))
    return ERROR_BAD_NETPATH;
  return ERROR_NO_NET_OR_BAD_PATH;
}

// Returns without waiting for the process. Error output is merged into standard output so that one
// read loop sees prompts and messages together.
QProcess *StartGio(QProcess &p, const QStringList &args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));  // prompts and messages we can read
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("gio"), args);
  return &p;
}

// The location with the account's user in it ("smb://DOMAIN;user@srv/share").
QString WithUser(const QString &location, const QString &user) {
  if (user.isEmpty()) return location;
  QUrl url(location);
  QString u = user;
  if (url.scheme() == u"smb")
    u.replace(u'\\', u';');
  else if (u.contains(u'\\'))
    u = u.mid(u.lastIndexOf(u'\\') + 1);
  url.setUserName(u);
  return url.toString();
}

// Holds no state: Mount, Unmount and LocalPath each run their own gio process and block the
// calling thread until it ends or is killed on timeout.
class TGioMounter : public INetworkMounter {
 public:
  bool IsAvailable() const override { return HasProgram(QStringLiteral("gio")); }

  uint32_t Mount(const QString &location, const TUserAccount *account, QString *text) override {
    if (!IsAvailable()) return ERROR_NOT_SUPPORTED;
    QString user, domain;
    if (account) {
      user = account->Username;
      // gio may ask for user and domain separately, so they are split here. Without a backslash
      // the domain stays empty and a Domain prompt gets an empty line.
      if (qsizetype slash = user.indexOf(u'\\'); slash >= 0) {
        domain = user.left(slash);
        user = user.mid(slash + 1);
      }
    }
    QProcess p;
    StartGio(p, {QStringLiteral("mount"), WithUser(location, account ? account->Username : QString())});
    if (!p.waitForStarted(10000)) return ERROR_NOT_SUPPORTED;
    // gio asks on its terminal streams; answer what we know, refuse everything else.
    QString out;
    // Length of the output already dealt with. Without it an answered prompt would match again on
    // the next pass and be answered twice.
    qsizetype answered = 0;
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < kMountTimeoutMs) {
      // The short wait lets the loop look at the time limit and the process state even while gio
      // is silent.
      p.waitForReadyRead(200);
      out += QString::fromUtf8(p.readAll());
      QString pending = out.mid(answered);
      // A prompt is output that stops at a colon; its last line decides the answer.
      // "Authentication required\nUser [me]: " gives the prompt "User [me]:", which gets the user
      // name.
      if (!pending.trimmed().endsWith(u':') && !pending.endsWith(QStringLiteral(": "))) continue;
      QString prompt = pending.section(u'\n', -1).trimmed();
      answered = out.size();
      // A question with no known answer, or one asked without an account, closes gio's input, so
      // that it reads end of file instead of waiting for the timeout.
      if (account && prompt.startsWith(QStringLiteral("User")))
        p.write((user + u'\n').toUtf8());
      else if (account && prompt.startsWith(QStringLiteral("Domain")))
        p.write((domain + u'\n').toUtf8());
      else if (account && prompt.startsWith(QStringLiteral("Password")))
        p.write((account->Password + u'\n').toUtf8());
      else
        p.closeWriteChannel();
    }
    if (p.state() != QProcess::NotRunning) {
      p.kill();
      p.waitForFinished(5000);
      if (text) *text = out;
      return ERROR_TIMEOUT;
    }
    // Picks up what arrived between the last read and the exit, often the error message that
    // ErrorOfText needs.
    out += QString::fromUtf8(p.readAll());
    if (text) *text = out.trimmed();
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return ERROR_SUCCESS;
    return ErrorOfText(out);
  }

  uint32_t Unmount(const QString &location) override {
    if (!IsAvailable()) return ERROR_NOT_SUPPORTED;
    QProcess p;
    StartGio(p, {QStringLiteral("mount"), QStringLiteral("-u"), location});
    if (!p.waitForFinished(kMountTimeoutMs)) {
      p.kill();
      p.waitForFinished(5000);
      return ERROR_TIMEOUT;
    }
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return ERROR_SUCCESS;
    return ErrorOfText(QString::fromUtf8(p.readAll()));
  }

  QString LocalPath(const QString &location) override {
    if (!IsAvailable()) return {};
    QProcess p;
    StartGio(p, {QStringLiteral("info"), location});
    if (!p.waitForFinished(kMountTimeoutMs)) {
      p.kill();
      p.waitForFinished(5000);
      return {};
    }
    if (p.exitCode() != 0) return {};
    for (const QByteArray &line : p.readAll().split('\n')) {
      // 12 is the length of "local path: ". The label can be matched as fixed text because
      // StartGio sets the C locale.
      if (line.startsWith("local path: ")) return FileNameFromBytes(line.mid(12).trimmed());
    }
    return {};
  }
};

// Guards the variables below except gGio, which has no data. It is not recursive: code that holds
// it must not call NetworkMounter, GetConnectedShare or Remember, which lock it themselves.
std::mutex gMutex;
TGioMounter gGio;
INetworkMounter *gMounter = nullptr;
QString gShare, gUser;
TUserAccount gAccount;
bool gPostRoutine = false;

// A null user leaves gUser as it is; the share is replaced in either case. The flag keeps the exit
// routine from being registered twice.
void Remember(const QString &share, const QString *user) {
  std::lock_guard lock(gMutex);
  gShare = share;
  if (user) gUser = *user;
  if (user && !gPostRoutine) {
    // A connection made with an account ends with the program.
    gPostRoutine = true;
    qAddPostRoutine([] { DisconnectNetwork(); });
  }
}

// Splits a location into its share ("smb://srv/share", "sftp://host/") and the rest.
void SplitLocation(const QString &path, QString &share, QString &rest) {
  QUrl url(path);
  QString p = url.path();
  QString base = url.scheme() + QStringLiteral("://") + url.host() +
                 (url.port() > 0 ? u':' + QString::number(url.port()) : QString());
  if (url.scheme() == u"smb") {
    QStringList parts = p.split(u'/', Qt::SkipEmptyParts);
    share = base + u'/' + parts.value(0);
    rest = parts.mid(1).join(u'/');
  } else {
    share = base + u'/';
    rest = p.mid(p.startsWith(u'/') ? 1 : 0);
  }
}

// Up to kAttempts mounts, 1 s apart, while the share answers "network name deleted".
uint32_t MountWithRetries(const QString &share, const TUserAccount *account, bool sameUserCounts) {
  uint32_t code = ERROR_GEN_FAILURE;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) QThread::msleep(1000);
    code = NetworkMounter().Mount(share, account, nullptr);
    // A share that is mounted already is as good as a fresh mount. A credential conflict counts as
    // success just for the caller that passes sameUserCounts, the try with a user name and no
    // password.
    if (code == ERROR_ALREADY_ASSIGNED || code == ERROR_DEVICE_ALREADY_REMEMBERED ||
        (sameUserCounts && code == ERROR_SESSION_CREDENTIAL_CONFLICT))
      code = ERROR_SUCCESS;
    if (code != ERROR_NETNAME_DELETED) break;
  }
  return code;
}

}  // namespace

TUserAccount MakeUserAccount(const QString &username, const QString &password) {
  return {username, password};
}

INetworkMounter &NetworkMounter() {
  std::lock_guard lock(gMutex);
  return gMounter ? *gMounter : gGio;
}

void SetNetworkMounter(INetworkMounter *mounter) {
  std::lock_guard lock(gMutex);
  gMounter = mounter;
}

uint32_t GetNetResource(const QString &path, TNetResource &res) {
  res = TNetResource();
  if (IsLocationUri(path)) {
    QString rest;
    SplitLocation(path, res.RemoteName, rest);
    // RemoteName stays filled when the share is not mounted; ConnectNetworkPath relies on that to
    // know what to mount after ERROR_NOT_CONNECTED.
    res.LocalName = NetworkMounter().LocalPath(res.RemoteName);
    return res.LocalName.isEmpty() ? ERROR_NOT_CONNECTED : ERROR_SUCCESS;
  }
  TMountTable table;
  const TMountEntry *m = table.MountOf(path);
  if (!m || table.DriveTypeOf(path) != DRIVE_REMOTE) return ERROR_NOT_CONNECTED;
  res.LocalName = m->MountPoint;
  res.RemoteName = m->Source;
  return ERROR_SUCCESS;
}

QString ResolveNetworkPath(const QString &path) {
  if (!IsLocationUri(path)) return path;
  QString share, rest;
  SplitLocation(path, share, rest);
  QString local = NetworkMounter().LocalPath(share);
  // An unmounted location comes back unchanged, so callers that need a real folder test the result
  // with IsLocationUri.
  if (local.isEmpty()) return path;
  return rest.isEmpty() ? local : local + u'/' + rest;
}

uint32_t ConnectNetworkPath(const QString &path, const QString &userName, const TUserAccount &account,
                            bool skipWriteTest, bool interactive, IUserPrompts *prompts) {
  // Forgets the share of an earlier call. The user is cleared separately below, since Remember
  // with a null user keeps it.
  Remember(QString(), nullptr);
  {
    std::lock_guard lock(gMutex);
    gUser.clear();
  }
  TNetResource res;
  uint32_t code = GetNetResource(path, res);
  const bool isLocation = IsLocationUri(path);
  if (code != ERROR_SUCCESS && !isLocation) {
    // A folder whose share is not mounted: only the system's own mounts can bring it back.
    return GetDriveKind(path) == dkUnknown ? ERROR_BAD_NETPATH : ERROR_SUCCESS;
  }
  if (code != ERROR_SUCCESS && !account.Username.isEmpty()) {
    code = MountWithRetries(res.RemoteName, &account, false);
    if (code == ERROR_SUCCESS) Remember(res.RemoteName, &account.Username);
  } else if (code != ERROR_SUCCESS) {
    code = ERROR_LOGON_FAILURE;
    if (!userName.isEmpty()) {
      TUserAccount noPassword{userName, QString()};
      code = MountWithRetries(res.RemoteName, &noPassword, true);
    } else {
      // A share that needs no logon mounts as it is; one that is not there says so.
      uint32_t guest = NetworkMounter().Mount(res.RemoteName, nullptr, nullptr);
      // Other guest errors leave code at ERROR_LOGON_FAILURE, which leads on to the logon prompt;
      // the two codes passed on here end the call without a question.
      if (guest == ERROR_SUCCESS || guest == ERROR_ALREADY_ASSIGNED)
        code = ERROR_SUCCESS;
      else if (guest == ERROR_BAD_NETPATH || guest == ERROR_NOT_SUPPORTED)
        code = guest;
    }
  }
  if (code == ERROR_SUCCESS) {
    // A mount made with the account is on record already, with its user. Anything else is recorded
    // without one, so that DisconnectNetworkPath leaves it mounted.
    if (!GetConnectedShare().isEmpty() || res.RemoteName.isEmpty()) return code;
    Remember(res.RemoteName, nullptr);
    return code;
  }
  if (code == ERROR_BAD_NETPATH || code == ERROR_NOT_SUPPORTED) return code;
  if (!interactive || !prompts) return code;

  // Ask for a logon, a bounded number of times: a share that fails without a question must not
  // keep the run asking for ever.
  for (int round = 0; round < kLogonPrompts; ++round) {
    const TPromptAnswer answer =
        prompts->InputLogon(_("Network logon"), res.RemoteName, account.Username.isEmpty() ? userName : account.Username);
    if (answer.Result != mrOk) return ERROR_CANCELLED;
    TUserAccount typed{answer.User, answer.Password.value_or(QString())};
    code = MountWithRetries(res.RemoteName, &typed, false);
    if (code == ERROR_SUCCESS) {
      Remember(res.RemoteName, &typed.Username);
      break;
    }
    if (code == ERROR_BAD_NETPATH || code == ERROR_NOT_SUPPORTED) return code;
  }
  // Reached with success just after a typed logon, since the earlier successes have returned. On
  // ERROR_ACCESS_DENIED the share stays mounted and on record.
  if (code == ERROR_SUCCESS && !skipWriteTest && !CanWriteToDirectory(ResolveNetworkPath(res.RemoteName)))
    code = ERROR_ACCESS_DENIED;
  return code;
}

uint32_t RestoreNetworkConnection(const QString &path) {
  if (!IsLocationUri(path)) {
    TNetResource res;
    return GetNetResource(path, res);
  }
  QString share, rest;
  SplitLocation(path, share, rest);
  uint32_t code = NetworkMounter().Mount(share, nullptr, nullptr);
  return code == ERROR_ALREADY_ASSIGNED ? ERROR_SUCCESS : code;
}

bool ReconnectNetworkPath(const QString &path) { return RestoreNetworkConnection(path) == ERROR_SUCCESS; }

bool IsPathReachable(const QString &path) {
  if (GetDriveKind(path) != dkUnknown) return true;
  // The drive is looked at again because a mount that reports success need not make this path's
  // drive known.
  return ReconnectNetworkPath(path) && GetDriveKind(path) != dkUnknown;
}

bool CanQueryDiskSpace(const QString &path) {
  struct statvfs st;
  QString local = ResolveNetworkPath(path);
  // A location that is still a URI here is not mounted, so there is no folder to query.
  return !IsLocationUri(local) && sys::StatVfs(FileNameToBytes(local).constData(), &st) == 0;
}

bool CanWriteToDirectory(const QString &dirIn) {
  QString dir = ResolveNetworkPath(dirIn);
  while (dir.size() > 1 && dir.endsWith(u'/')) dir.chop(1);
  if (dir.isEmpty() || IsLocationUri(dir)) return false;

  // Create the missing levels one by one, remembering each, so that exactly those are removed.
  QStringList created;
  {
    QStringList missing;
    QString p = dir;
    struct stat st;
    // Walks up until a level exists, collecting the missing ones outermost first. For /mnt/a/b
    // with just /mnt present, missing is /mnt/a, /mnt/a/b.
    while (!p.isEmpty() && sys::Stat(FileNameToBytes(p).constData(), &st) != 0) {
      missing.prepend(p);
      qsizetype slash = p.lastIndexOf(u'/');
      p = slash <= 0 ? QString() : p.left(slash);
    }
    for (const QString &level : missing) {
      if (sys::MkDir(FileNameToBytes(level).constData(), 0777) != 0) break;
      created << level;
    }
  }
  auto cleanUp = [&] {
    // Deepest level first, because rmdir removes empty folders only. The test file must be gone
    // before this runs.
    for (qsizetype i = created.size() - 1; i >= 0; --i) sys::RmDir(FileNameToBytes(created[i]).constData());
  };
  struct stat st;
  if (sys::Stat(FileNameToBytes(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    cleanUp();
    return false;
  }

  // A new file only: an existing file of that name belongs to somebody and stays untouched.
  bool ok = false;
  QByteArray name;
  for (int attempt = 0; attempt < 10 && !ok; ++attempt) {
    name =
        FileNameToBytes(dir + QStringLiteral("/test-%1.tmp")
                                  .arg(QRandomGenerator::global()->bounded(1000), 3, 10, QLatin1Char('0')));
    // O_EXCL makes the open fail with EEXIST instead of opening an existing file. That error alone
    // leads to another random name; others, such as missing rights, end the loop.
    int fd = sys::Open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      sys::Close(fd);
      sys::Unlink(name.constData());
      ok = true;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (!ok && errno == EEXIST) {
    // Ten taken names in a row say nothing about write access, so mkstemps picks a free name. 4 is
    // the length of the ".tmp" suffix.
    QByteArray tmpl = FileNameToBytes(dir) + "/test-XXXXXX.tmp";
    int fd = sys::MkSTemps(tmpl.data(), 4);
    if (fd >= 0) {
      sys::Close(fd);
      sys::Unlink(tmpl.constData());
      ok = true;
    }
  }
  cleanUp();
  return ok;
}

QString GetConnectedShare() {
  std::lock_guard lock(gMutex);
  return gShare;
}

bool GetConnectedUser(QString &user) {
  std::lock_guard lock(gMutex);
  if (gUser.isEmpty()) return false;
  user = gUser;
  return true;
}

void SetNetworkAccount(const QString &username, const QString &password) {
  std::lock_guard lock(gMutex);
  gAccount = {username, password};
}

TUserAccount GetNetworkAccount() {
  std::lock_guard lock(gMutex);
  return gAccount;
}

int32_t DisconnectNetworkPath(QString &share, QString &user) {
  {
    // Takes and clears the record in one step, so a second call finds nothing to unmount. The lock
    // ends before Unmount because NetworkMounter takes it again.
    std::lock_guard lock(gMutex);
    share = gShare;
    user = gUser;
    gShare.clear();
    gUser.clear();
  }
  if (share.isEmpty() || user.isEmpty()) return -1;
  int32_t rc = int32_t(NetworkMounter().Unmount(share));
  std::lock_guard lock(gMutex);
  // The account is dropped whatever Unmount returned, but kept when there was nothing to unmount.
  gAccount = TUserAccount();
  return rc;
}

int32_t DisconnectNetwork() {
  QString share, user;
  return DisconnectNetworkPath(share, user);
}

}  // namespace arcavel
