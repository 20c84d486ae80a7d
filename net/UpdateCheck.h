#pragma once
// The check for a newer version of the program: a thread fetches the version file from the
// update folder and compares its first line with the running version; the location file then
// names the setup program to download (net/Download.h).
//
// No update server is built in: the folder address is the preference "ServerUrl" of section
// "Updates" (TPreferences::UpdateServerUrl). Without it the check sends nothing and ends with
// usNoServer and "No update server is configured".

#include "net/HttpClient.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace arcavel {

inline const QString kUpdateVersionFile = QStringLiteral("arcavel-setup-x64-64.ver");

enum TUpdateStatus : uint8_t { usNotAvail, usAvail, usCancel, usNoServer };

// True when second is a newer version than first; both are read as up to parts numbers
// separated by "." (missing parts 0, a part that is no number 0), compared part by part.
bool IsNewerVersion(const QString &first, const QString &second, int parts);

// The first line of a version or location file as the server folder's files are written: lines
// end with CR (LF, and every other control character, is dropped), so the text becomes one line
// of items separated by "|".
QStringList UpdateFileItems(const QByteArray &text);

// Whether name is an earlier download that "Delete previous downloads" removes before download
// is saved beside it: both are packages "arcavel_<version>_<architecture>.deb" of the same
// architecture, and name is not download itself.
bool IsEarlierUpdatePackage(const QString &name, const QString &download);

// Where the setup program lies, from the text of the location file and the server folder.
// The name is reduced to its last path component; an empty name, "." and ".." are refused.
struct TDownloadLocation {
  QString Url;   // folder + Name
  QString Name;  // the file name to save under
};
bool ParseLocationFile(const QByteArray &text, const QString &serverFolder, TDownloadLocation &location,
                       QString &errorMsg);

// What one check asks for.
struct TUpdateRequest {
  QString Url;  // the server folder, ending with "/"; empty = no server configured
  QString VerName = kUpdateVersionFile;
  QString Version;  // the running version
  int Level = 4;    // number of version parts compared
  THttpProxyParams Proxy;
  THttpSSLParams Ssl;
  bool ShowFault = false;
  int ReadTimeout = 10;  // seconds without a byte
};

struct TUpdateResult {
  TUpdateStatus Status = usNoServer;
  QString Version;  // the offered version when usAvail, else the running one
  QString ErrorMessage;
  bool ShowFault = false;
};

// Runs one check on the caller's thread (the thread below uses it).
TUpdateResult CheckForUpdate(const TUpdateRequest &request, const std::atomic<bool> *cancel = nullptr);

// The location file of a check: AltUrl with its extension replaced by ".loc" when given, else
// the version file's address with ".loc".
bool GetDownloadInfo(const TUpdateRequest &request, const QString &altUrl, TDownloadLocation &location,
                     QString &errorMsg);

// Set while the program cannot take the result (a window is busy); the check thread waits until
// it is clear before it reports.
class TUpdateBusyFlag {
 public:
  void Set(bool busy) {
    busy_.store(busy);
    busy_.notify_all();
  }
  bool IsSet() const { return busy_.load(); }
  void WaitClear() const {
    while (busy_.load()) busy_.wait(true);
  }

 private:
  std::atomic<bool> busy_{false};
};

// One check in a thread of its own, started at once. OnDone runs on the check thread when the
// check has ended and the busy flag (when given) is clear. Cancel() makes the result usCancel
// and ends a transfer under way. The destructor waits for the thread.
class TUpdateThread {
 public:
  TUpdateThread(TUpdateRequest request, std::function<void(const TUpdateResult &)> onDone,
                const TUpdateBusyFlag *busy = nullptr);
  ~TUpdateThread();
  TUpdateThread(const TUpdateThread &) = delete;
  TUpdateThread &operator=(const TUpdateThread &) = delete;

  void Cancel() { cancelled_.store(true); }
  // Waits at most timeoutMs for the end; true when the thread has ended.
  bool Wait(int timeoutMs);
  const TUpdateRequest &Request() const { return request_; }

 private:
  TUpdateRequest request_;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace arcavel
