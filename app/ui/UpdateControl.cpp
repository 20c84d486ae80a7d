/*
 * Looks for a newer program version, offers it, downloads its package and passes it to the desktop
 * to be installed. A requested check and a due automatic one both go through Start to a background
 * job whose result returns to CheckEnded; a found version moves on to Offer, Download, a second
 * job and DownloadFinished. updating_ stays set from Start until the answer is dealt with or the
 * download has finished, and downloading_ marks the download part, so a second check is refused
 * meanwhile. Each job gets a cancel flag of its own, which the GUI thread sets.
 */
#include "app/ui/UpdateControl.h"

#include "app/UpdateSchedule.h"
#include "app/ui/UpdateDialog.h"
#include "base/BackgroundJob.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "controls/MessageBox.h"
#include "controls/QtPrompts.h"
#include "controls/StatusWindow.h"
#include "controls/WindowPlacement.h"
#include "model/PreferencesFile.h"
#include "net/Download.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"
#include "platform/RootedTree.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace arcavel {

namespace {

// Check dates are saved as day counts from this date: 1 January 1900 is day 2.
const QDate kDayZero(1899, 12, 30);

template <class F>
void Quietly(F f) {
  // The update settings are a convenience: a file that cannot be written is not worth a message.
  try {
    // Only exceptions derived from std::exception are dropped; values already changed in memory
    // stay in use when the write fails.
    f();
  } catch (const std::exception &) {
  }
}

}  // namespace

TUpdateControl::TUpdateControl(TPreferences &prefs, QWidget *window) : QObject(window), prefs_(prefs), window_(window) {
  Random = [](int bound) { return int(QRandomGenerator::global()->bounded(bound)); };
  Ssl = DefaultHttpSSLParams();
  Prompts = std::make_shared<TQtPrompts>(iaPrompt);
  Dialogs.Offer = [this](const TOffer &offer) {
    TUpdateDialog dlg(window_);
    // The answer starts with the preset choices because Execute changes them only on mrYes.
    TOfferAnswer answer{mrCancel, offer.Clean, offer.Hash};
    answer.Result = dlg.Execute(offer.Version, offer.ShowNo, offer.AutoClose, answer.Clean, answer.Hash);
    return answer;
  };
  Dialogs.SaveName = [this](const QString &folder, const QString &name) {
    return QFileDialog::getSaveFileName(window_, QString(), QDir(folder).filePath(name),
                                        _("Packages") + QStringLiteral(" (*.deb);;") + _("all") + QStringLiteral(" (*)"));
  };
  Dialogs.OpenUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
  Dialogs.Status = [this](bool show) {
    TStatusWindow *w = StatusWindow();
    if (!show) {
      w->hide();
      return;
    }
    w->ShowStatus(kCentreOnMainWindow, _("Software update"), _("Searching for program update"), true, 10);
    // The status window can be the same one as in the last check. Without this disconnect every
    // check would add a connection, and one click would call CancelUpdateCheck several times.
    QObject::disconnect(w->CancelButton(), &QPushButton::clicked, this, nullptr);
    connect(w->CancelButton(), &QPushButton::clicked, this, [this] { CancelUpdateCheck(); });
  };
}

TUpdateControl::~TUpdateControl() {
  // A check or download under way is told to stop and never waited for: it ends by itself and
  // its answer is dropped.
  checkCancel_->store(true);
  // The jobs hold shared pointers to these flags, so a flag stays valid after this object is gone.
  downloadCancel_->store(true);
}

TUpdateRequest TUpdateControl::Request(const QString &compareWith, bool showFault) const {
  TUpdateRequest r;
  r.Url = prefs_.UpdateServerUrl;
  r.Version = compareWith;
  r.Proxy = prefs_.Settings.StartSettings.ProxySettings;
  r.Ssl = Ssl;
  r.ShowFault = showFault;
  return r;
}

void TUpdateControl::Start(bool automatic, const QString &compareWith) {
  updating_ = true;
  // Clears the mark of an earlier cancel, which would otherwise turn this check's answer into
  // usCancel.
  menuCancelled_ = false;
  const bool showFault = !automatic;
  // A cancel ends the request at once; its answer still comes back, as a cancelled check.
  checkCancel_ = std::make_shared<std::atomic<bool>>(false);
  RunBackgroundJob<TUpdateResult>(
      this,
      [request = Request(compareWith, showFault), cancel = checkCancel_](const TBackgroundJob &) {
        // The qualifier picks the free function; without it the name would mean the member, which
        // starts a check.
        return arcavel::CheckForUpdate(request, cancel.get());
      },
      [this, automatic, showFault](TUpdateResult r) { CheckEnded(r, automatic, showFault); });
}

void TUpdateControl::CheckForUpdate() {
  if (updating_ || downloading_) return;  // one check at a time
  if (Dialogs.Status) Dialogs.Status(true);
  // The date is stored before the answer is known, so a failed or cancelled check is recorded too.
  Quietly([this] { prefs_.SaveLastCheck(double(kDayZero.daysTo(Today()))); });
  Start(false, Version);
}

bool TUpdateControl::AutoCheckForUpdate() {
  // Zero means no day has been drawn yet. The draw comes before the tests below, so the day is
  // fixed even while automatic checks are switched off.
  if (prefs_.UpdateDay == 0) {
    prefs_.UpdateDay = DrawUpdateDay(Random);
    Quietly([this] { prefs_.SaveUpdateDay(); });
  }
  if (!prefs_.Settings.StartSettings.CheckUpdates || !UpdateCheck) return false;
  // A check still running (after a return from standby, say) is not doubled.
  if (updating_ || downloading_) return false;
  // The fraction is cut off before counting: 45000.75 gives day 45000, 15 March 2023. Zero or less
  // gives a null date, meaning no earlier check.
  const QDate last = prefs_.LastUpdateCheck > 0 ? kDayZero.addDays(qint64(std::floor(prefs_.LastUpdateCheck))) : QDate();
  const TUpdateDue due = UpdateCheckDue(prefs_.UpdateDay, last, Today());
  if (!due.Due) return false;
  Quietly([this, &due] { prefs_.SaveLastCheck(double(kDayZero.daysTo(due.SavedLastCheck))); });
  Start(true, VersionToCompare(Version, prefs_.LastCheckedVersion));
  return true;
}

// Hides the status window at once but leaves updating_ set until CheckEnded runs, so a new check
// is refused until the cancelled one has reported back.
void TUpdateControl::CancelUpdateCheck() {
  if (!updating_) return;
  menuCancelled_ = true;
  checkCancel_->store(true);
  if (Dialogs.Status) Dialogs.Status(false);
}

void TUpdateControl::CheckEnded(const TUpdateResult &result, bool automatic, bool showFault) {
  // An automatic answer waits while a run shows its windows.
  if (automatic && IsIdle && !IsIdle()) {
    // The result is copied into the timer call and tested again after IdleRetryMs. updating_ stays
    // set during the wait, and the timer call lapses if this object is destroyed.
    QTimer::singleShot(IdleRetryMs, this, [this, result, automatic, showFault] { CheckEnded(result, automatic, showFault); });
    return;
  }
  if (!automatic && Dialogs.Status) Dialogs.Status(false);
  // The user's cancel outranks the answer: a usAvail that was already on its way becomes usCancel
  // and offers nothing.
  const int status = menuCancelled_ ? usCancel : result.Status;
  if (status == usAvail) {
    Offer(result, automatic);
  } else if (status == usNotAvail && showFault) {
    Prompts->Info(_("There is no new update available!"));
  } else if (status == usNoServer && showFault) {
    Prompts->Error(_("Update server is not available!") + QStringLiteral("\r\n") + result.ErrorMessage);
  }
  // Offer may have started a download. Then DownloadFinished clears updating_ and emits
  // UpdateEnded, which would otherwise be sent twice for one check.
  if (!downloading_) {
    updating_ = false;
    emit UpdateEnded(status);
  }
}

void TUpdateControl::SaveWithVersion(const QString &version) {
  // The file takes the version; the memory keeps the declined one only after "No".
  const QString kept = prefs_.LastCheckedVersion;
  // Quietly also makes sure that a failed write cannot skip the restore below.
  Quietly([this, &version] { prefs_.SaveUpdateInfo(version); });
  prefs_.LastCheckedVersion = kept;
}

void TUpdateControl::Offer(const TUpdateResult &result, bool automatic) {
  const QString version = result.Version;
  if (IsPortable) {
    const QString text = SafeFormat(_("There is an update available to\r\nArcavel Version %s"), {version}) +
                         QStringLiteral("\r\n") + _("Download updated portable version as zip file?");
    if (Prompts->Confirm(text) && Dialogs.OpenUrl) Dialogs.OpenUrl(QUrl(PortablePage));
    return;
  }
  // Without a handler the default answer is mrCancel, so nothing is saved or downloaded.
  const TOfferAnswer answer =
      Dialogs.Offer ? Dialogs.Offer(TOffer{version, automatic, StartTask, prefs_.CleanUpDl, prefs_.CheckHash}) : TOfferAnswer{};
  if (answer.Result == mrNo) {
    // Saves directly instead of through SaveWithVersion, because a declined version must also stay
    // in memory for later automatic checks of this session.
    Quietly([this, &version] { prefs_.SaveUpdateInfo(version); });
    return;
  }
  if (answer.Result != mrYes) return;
  // Set before Download, which reads both; the SaveWithVersion call at each of its ends writes the
  // file.
  prefs_.CleanUpDl = answer.Clean;
  prefs_.CheckHash = answer.Hash;
  Download(version, Request(Version, true));
}

void TUpdateControl::Download(const QString &version, const TUpdateRequest &request) {
  TDownloadLocation location;
  QString error;
  if (!GetDownloadInfo(request, QString(), location, error)) {
    Prompts->Error(SafeFormat(_("Error on downloading update (%s)"), {error}));
    SaveWithVersion(prefs_.LastCheckedVersion);  // a failure: the version stays offered
    return;
  }
  QString folder = prefs_.DownloadDir;
  if (folder.isEmpty()) folder = GetDocumentsDir() + QStringLiteral("/Arcavel/Setup/");
  QDir().mkpath(folder);
  const QString file = Dialogs.SaveName ? Dialogs.SaveName(folder, location.Name) : QString();
  if (file.isEmpty()) {
    // Cancelling the file dialog writes the offered version to the file, while the failure above
    // writes back the old one.
    SaveWithVersion(version);
    return;
  }
  // The folder the user picked becomes the next default and the one cleaned below:
  // "/tmp/pkg/a.deb" gives "/tmp/pkg/".
  prefs_.DownloadDir = QFileInfo(file).absolutePath() + u'/';
  if (prefs_.CleanUpDl) {
    // Earlier packages of the program in the download folder itself, whatever their
    // permissions; never the file about to be written, nothing in its sub-folders.
    const QString dir = RemovePathDelimiters(prefs_.DownloadDir);
    TRootedTree tree(dir);
    std::vector<TTreeEntry> entries;
    if (tree.List(dir, entries) == 0)
      for (const TTreeEntry &e : entries)
        if (!e.IsFolder() && IsEarlierUpdatePackage(e.Name, FileNameOfPath(file))) tree.DeleteFile(AddPath(dir, e.Name));
  }
  // Must be set before returning to CheckEnded, which would otherwise report the end while the
  // download is running.
  downloading_ = true;
  downloadCancel_ = std::make_shared<std::atomic<bool>>(false);
  auto *progress = new QProgressDialog(SafeFormat(_("Download Arcavel Version %s"), {version}), _("Cancel"), 0, 100, window_);
  progress->setWindowTitle(_("Arcavel update"));
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->setMinimumDuration(0);
  progress_ = progress;
  // Only the user's Cancel stops the download: QProgressDialog also reports "canceled" when it
  // is closed, which the end of the download does itself.
  connect(progress, &QProgressDialog::canceled, this, [this, cancel = downloadCancel_] {
    if (downloading_) cancel->store(true);
  });
  progress->show();
  const QString url = location.Url;
  const THttpProxyParams proxy = request.Proxy;
  const THttpSSLParams ssl = request.Ssl;
  const int hash = prefs_.CheckHash;
  struct TOutcome {
    bool Ok = false;
    QString Error;
  };
  // The job works on copies and does not touch this object's members from its thread; progress is
  // posted through the guard.
  RunBackgroundJob<TOutcome>(
      this,
      [guard = QPointer<TUpdateControl>(this), url, file, proxy, ssl, hash, cancel = downloadCancel_](
          const TBackgroundJob &) {
        TDownloadControl control;
        control.Cancel = cancel.get();
        control.Progress = [guard](int percent) {
          PostToReceiver(guard, [guard, percent] {
            // The dialog deletes itself on closing, which makes progress_ null while late progress
            // calls may still arrive.
            if (guard->progress_) guard->progress_->setValue(percent);
          });
        };
        TOutcome out;
        out.Ok = DownloadFile(url, file, proxy, ssl, hash, out.Error, control);
        return out;
      },
      [this, url, file, version](TOutcome out) { DownloadFinished(out.Ok, out.Error, url, file, version); });
}

void TUpdateControl::DownloadFinished(bool ok, const QString &error, const QString &url, const QString &file,
                                      const QString &version) {
  // Read before the dialog is closed and before any prompt opens, so it tells only whether the
  // user stopped this download.
  const bool cancelled = downloadCancel_->load();
  // Cleared before close(), whose "canceled" signal would otherwise count as the user's Cancel.
  downloading_ = false;
  if (progress_) {
    progress_->disconnect(this);
    progress_->close();
  }
  // Cleared before the prompts below, so a new check is possible while one of them is open.
  updating_ = false;
  emit DownloadEnded(ok, file);
  if (!ok) {
    // A cancelled download gets no error message, but the settings are saved and both end signals
    // are sent as for a failure.
    if (!cancelled)
      Prompts->Error(SafeFormat(_("Error on downloading update (%s)"), {error}) + QStringLiteral("\r\n") + _("from") +
                    QStringLiteral(" \"") + url + QStringLiteral("\"\r\n") + _("to") + QStringLiteral(" \"") + file +
                    u'"');
    // The user accepted this version and did not get it: it stays offered (only the download
    // settings are kept).
    SaveWithVersion(prefs_.LastCheckedVersion);
    emit UpdateEnded(usAvail);
    return;
  }
  SaveWithVersion(version);
  const QString question = _("Download was successful!") + QStringLiteral("\r\n") +
                           _("Do you want to proceed with installation of update right now?");
  if (Prompts->Confirm(question)) {
    // The desktop's package installer takes the package; the program ends so that it can be
    // replaced.
    if (!Dialogs.OpenUrl || !Dialogs.OpenUrl(QUrl::fromLocalFile(file))) {
      Prompts->Error(_("Execution of update failed!"));
    } else if (EndProgram) {
      EndProgram();
    }
  }
  // Reached after a refused, failed or accepted installation alike, so listeners get one
  // UpdateEnded for each finished download.
  emit UpdateEnded(usAvail);
}

}  // namespace arcavel
