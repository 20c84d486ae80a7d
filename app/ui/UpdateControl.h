#pragma once
// The update check of the program window: on request (with the status window and Cancel) and
// once a week on its own; the offer of a found version, the download of its package with the
// chosen digest check, and its hand-over to the desktop's package installer. One check at a
// time; the check and the download run on threads of their own and their ends reach the GUI
// thread as queued calls.

#include "base/UserPrompts.h"
#include "net/UpdateCheck.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QProgressDialog;
class QWidget;

namespace arcavel {

class TPreferences;

class TUpdateControl : public QObject {
  Q_OBJECT
 public:
  TUpdateControl(TPreferences &prefs, QWidget *window);
  ~TUpdateControl() override;

  // The offer of a found version: what the update dialog shows, and what the user chose.
  struct TOffer {
    QString Version;
    bool ShowNo = false;     // an automatic check also offers "not this version"
    bool AutoClose = false;  // a logon run: the offer closes itself
    bool Clean = false;      // preset: delete earlier downloads
    int Hash = 0;            // preset: the digest check
  };
  struct TOfferAnswer {
    int Result = mrCancel;  // mrYes (download with Clean and Hash), mrNo (not this version), mrCancel (later)
    bool Clean = false;
    int Hash = 0;
  };

  // The questions and messages of the check and the download (the window's; tests script them).
  std::shared_ptr<IUserPrompts> Prompts;
  // The dialogs and the desktop, replaceable for tests.
  struct TDialogs {
    // The update dialog.
    std::function<TOfferAnswer(const TOffer &offer)> Offer;
    // The file to save the download as; empty: cancelled.
    std::function<QString(const QString &folder, const QString &name)> SaveName;
    std::function<bool(const QUrl &url)> OpenUrl;
    // Shows (true) or closes (false) the status window of a check on request; its Cancel calls
    // CancelUpdateCheck.
    std::function<void(bool show)> Status;
  };
  TDialogs Dialogs;

  QString Version;               // the running version
  QString PortablePage;          // the download page a portable installation is sent to
  bool IsPortable = false;
  bool StartTask = false;        // a logon run: the offer closes itself
  bool UpdateCheck = true;       // false with "-noupdate"
  std::function<QDate()> Today = [] { return QDate::currentDate(); };
  std::function<int(int bound)> Random;  // a value 0..bound-1 (default: the system's generator)
  // False while a run shows its windows: an automatic answer waits until it is true again.
  std::function<bool()> IsIdle = [] { return true; };
  // Ends the program after the package was handed to the installer.
  std::function<void()> EndProgram;
  THttpSSLParams Ssl;            // default: the program's TLS files
  int IdleRetryMs = 500;

  // The menu command.
  void CheckForUpdate();
  // The weekly check; true when a check was started.
  bool AutoCheckForUpdate();
  // Asks a running check to end; its end then shows nothing.
  void CancelUpdateCheck();
  bool IsUpdating() const { return updating_; }
  bool Downloading() const { return downloading_; }

 signals:
  // A check (and what followed it) has ended on the GUI thread.
  void UpdateEnded(int status);
  // A download has ended (true: the file is in place and checked).
  void DownloadEnded(bool ok, const QString &file);

 private:
  void Start(bool automatic, const QString &compareWith);
  void CheckEnded(const TUpdateResult &result, bool automatic, bool showFault);
  void Offer(const TUpdateResult &result, bool automatic);
  void Download(const QString &version, const TUpdateRequest &request);
  void DownloadFinished(bool ok, const QString &error, const QString &url, const QString &file, const QString &version);
  void SaveWithVersion(const QString &version);
  TUpdateRequest Request(const QString &compareWith, bool showFault) const;

  TPreferences &prefs_;
  QPointer<QWidget> window_;
  std::shared_ptr<std::atomic<bool>> checkCancel_ = std::make_shared<std::atomic<bool>>(false);
  bool updating_ = false;
  bool menuCancelled_ = false;
  bool downloading_ = false;
  std::shared_ptr<std::atomic<bool>> downloadCancel_ = std::make_shared<std::atomic<bool>>(false);
  QPointer<QProgressDialog> progress_;
};

}  // namespace arcavel
