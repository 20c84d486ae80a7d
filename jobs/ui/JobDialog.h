#pragma once
// The window part of the verify, restore and cleanup dialogs. TJobDialog: a dialog over
// TTaskFileDialog with the controls all three have (start, name filter, mail, drive
// identifier, security copies), the start of a run and its end, and the rule for closing.
// TLocationJobDialog adds what the verify and the restore dialog show alike: where the backup
// lies (a folder or an FTP server), which of three kinds it is read as (separated files, ZIP
// archives per folder, one ZIP archive), the folder it is compared with or restored to, the age
// of the files and the fixed password.

#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "base/UnicodeIniFile.h"
#include "controls/DialogBase.h"
#include "controls/FolderDialog.h"
#include "controls/HistoryList.h"
#include "controls/QtPrompts.h"
#include "jobs/ui/AgeOfFilesBox.h"
#include "jobs/ui/JobRunner.h"
#include "jobs/ui/TaskFileDialog.h"
#include "model/Destinations.h"
#include "model/TaskSummaries.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QCheckBox>
#include <QDate>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QString>

#include <functional>
#include <memory>

class QShowEvent;

namespace arcavel {

// The signal of the job dialogs, which a template cannot declare.
class TJobDialogWindow : public TDialogBase {
  Q_OBJECT
 public:
  using TDialogBase::TDialogBase;

 signals:
  // A run started here has ended.
  void RunEnded(const arcavel::TRunEnd &end);
};

template <class TTask, class TDefaults,
          bool (*LoadFn)(const QString &, TTask &, const TDefaults &, QString *),
          bool (*SaveFn)(const QString &, const TTask &, const QString &, QString *)>
class TJobDialog : public TJobDialogWindow, public TTaskFileDialog<TTask, TDefaults, LoadFn, SaveFn> {
  using TFile = TTaskFileDialog<TTask, TDefaults, LoadFn, SaveFn>;

 public:
  // Starts the task's runs (set by the host; without it the dialog starts none).
  TJobRunner *Runner = nullptr;
  // A run started here has not ended: the dialog stays open.
  bool Running() const { return run_.Running(); }

  // Controls, for tests and the gallery.
  QRadioButton *FtpButton() const { return this->rbFtp_; }
  QRadioButton *LocalButton() const { return this->rbLocal_; }
  QPushButton *SecCopyButton() const { return btnBakCopies_; }
  QPushButton *DriveIdButton() const { return bbtDriveId_; }
  QPushButton *FilterButton() const { return filterBtn_; }
  QLabel *FilterLabel() const { return filterText_; }
  QPushButton *LogButton() const { return this->btnLog_; }
  QLabel *LogLabel() const { return this->lbProt_; }
  QCheckBox *MailBox() const { return cbMail_; }
  QPushButton *SaveButton() const { return this->saveBtn_; }
  QPushButton *StartButton() const { return bbtStart_; }

 protected:
  // See TTaskFileDialog for newTaskQuestion and presetStatus.
  TJobDialog(QWidget *parent, const char *newTaskQuestion, TEditStatus presetStatus)
      : TJobDialogWindow(parent), TFile(this, newTaskQuestion, presetStatus) {}

  void showEvent(QShowEvent *event) override {
    this->UpdateCaption();  // the host sets its calls after creating the dialog
    TDialogBase::showEvent(event);
  }
  // A run started here ends first (its progress window cancels it); then the question about
  // unsaved changes.
  void done(int result) override {
    if (!this->CloseAllowed(Running())) return;
    Closing();
    TDialogBase::done(result);
  }
  // The dialog closes: the last step before it goes.
  virtual void Closing() {}

  // Starts task through Start of Runner (its task file: the loaded one, else none); the start
  // button waits for the end. Ended (when set) sees the end before RunEnded.
  void StartRun(std::shared_ptr<TLaunchedRun> (TJobRunner::*start)(const TTask &, const QString &, QWidget *),
                const TTask &task, std::function<void(const TRunEnd &end)> ended = {}) {
    bbtStart_->setEnabled(false);
    run_.Follow(Runner, this, (Runner->*start)(task, this->loadedTask_ ? this->jobName_ : QString(), this),
                [this, ended](const TRunEnd &end) {
                  bbtStart_->setEnabled(true);
                  if (ended) ended(end);
                  emit RunEnded(end);
                });
  }

  void ShowFilterText() { filterText_->setText(this->TaskFilterDescription()); }
  void ShowDriveIdHint() {
    bbtDriveId_->setToolTip(_("Volume identifier = %s").replace(QStringLiteral("%s"), this->task_.DriveIdent));
  }
  // The drive identifier, edited by Ask (false: cancelled) with a "?" in it before and after;
  // false when nothing changed.
  bool AskDriveIdent(const std::function<bool(QString &text)> &ask) {
    QString text = this->task_.DriveIdent;
    if (!text.contains(QLatin1Char('?'))) text += QLatin1Char('?');
    if (!ask || !ask(text)) return false;
    if (!text.contains(QLatin1Char('?'))) text += QLatin1Char('?');
    this->task_.DriveIdent = text;
    ShowDriveIdHint();
    return true;
  }
  // Where the drive identifier is edited: beside its button.
  QPoint DriveIdEditPos() const { return bbtDriveId_->mapToGlobal(QPoint(bbtDriveId_->width(), 0)); }

  TDialogRun run_;
  QLabel *filterText_ = nullptr;
  QPushButton *filterBtn_ = nullptr;
  QCheckBox *cbMail_ = nullptr;
  QPushButton *bbtStart_ = nullptr;
  QPushButton *bbtDriveId_ = nullptr;
  QLabel *laBakSec_ = nullptr, *laSyncSec_ = nullptr;
  QPushButton *btnBakCopies_ = nullptr;
};

// What tells the verify dialog and the restore dialog apart in their shared part.
template <class TTask, class TDefaults>
struct TLocationDialogKind {
  const char *Caption;                 // the window title
  const char *SourceFolderTitle;       // the folder chooser of the backup location
  const char *PerFolderArchiveTitle;   // the archive chooser of ZIP archives per folder
  const char *SingleArchiveTitle;      // the archive chooser of one ZIP archive
  const char *SourceHistory;           // preference sections of the location's folder box
  const char *DestHistory;             // and of the chosen folder's box
  void (*ReadKeys)(const TUnicodeIniFile &ini, TTask &task, const TDefaults &defaults);
  void (*WriteKeys)(TUnicodeIniFile &ini, const TTask &task);
};

template <class TTask, class TDefaults,
          bool (*LoadFn)(const QString &, TTask &, const TDefaults &, QString *),
          bool (*SaveFn)(const QString &, const TTask &, const QString &, QString *)>
class TLocationJobDialog : public TJobDialog<TTask, TDefaults, LoadFn, SaveFn> {
  using TBase = TJobDialog<TTask, TDefaults, LoadFn, SaveFn>;

 public:
  // The kinds of reading a backup, as the mode buttons index them.
  static constexpr int kSeparate = 0, kZipPerFolder = 1, kSingleZip = 2;

  // Binds the dialog to the preferences file and reads its own settings (only the first call
  // with a name reads): a fresh start shows every age, the given drive identifier and no log.
  void Init(const QString &iniName, const TDefaults &defaults) {
    this->defaults_ = defaults;
    if (this->BindIni(iniName)) {
      const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(iniName);
      TTask t = this->task_;
      cbSource_->LoadFromIni(ini, QString::fromLatin1(kind_.SourceHistory));
      cbDest_->LoadFromIni(ini, QString::fromLatin1(kind_.DestHistory));
      kind_.ReadKeys(ini, t, defaults);
      if (t.Source.isEmpty()) t.Source = GetDocumentsPath();
      t.AgeMode = 0;
      t.DriveIdent = defaults.DriveId;
      t.ProtMode = 0;
      FreshStart(t);
      this->ShowTask(t);
    }
    OwnSettingsShown();
    this->TakeOwnSettings();
  }

  void SetAgeMode(int mode, bool loading) {
    age_.ShowMode(mode);
    if (!loading) this->MarkChanged();
  }

  // Seams, replaceable (tests, hosts).
  // Chooses the archive of the ZIP modes; empty: cancelled.
  std::function<QString(int mode, const QString &current)> ChooseArchive;
  // Chooses a folder; empty: cancelled.
  std::function<QString(const QString &title, const QString &start)> ChooseFolder;

  // Controls, for tests and the gallery.
  QRadioButton *ModeButton(int mode) const { return modeButtons_[mode]; }
  QRadioButton *OriginButton() const { return rbtOrigin_; }
  QRadioButton *SelectButton() const { return rbtSelect_; }
  QComboBox *SourceCombo() const { return cbSource_; }
  QCheckBox *DecryptBox() const { return cbDecrypt_; }
  QGroupBox *SecCopyGroup() const { return secGroup_; }

 protected:
  TLocationJobDialog(QWidget *parent, const char *newTaskQuestion, TEditStatus presetStatus,
                     const TLocationDialogKind<TTask, TDefaults> &kind)
      : TBase(parent, newTaskQuestion, presetStatus), kind_(kind) {
    this->task_.DriveIdent = DriveIdText();
    this->task_.Date = QDate::currentDate();
    this->Prompts = std::make_shared<TQtPrompts>(iaPrompt);
    ChooseArchive = [this](int mode, const QString &current) {
      QString start = current.isEmpty() ? this->own_.Source : current;
      if (start.isEmpty()) start = GetDocumentsPath();
      return QFileDialog::getOpenFileName(
          this, mode == kZipPerFolder ? _(kind_.PerFolderArchiveTitle) : _(kind_.SingleArchiveTitle), start,
          _("Zip archives") + QStringLiteral(" (*.zip);;") + _("all") + QStringLiteral(" (*)"));
    };
    ChooseFolder = [](const QString &title, const QString &start) {
      QString dir = start;
      return BrowseDirectory(title, true, true, GetDocumentsPath(), dir) ? dir : QString();
    };
  }

  // What else a fresh start of Init sets.
  virtual void FreshStart(TTask &) {}
  // Init has shown the own settings; next they become the dialog's own.
  virtual void OwnSettingsShown() {}
  void WriteOwnSettings(TUnicodeIniFile &ini, const TTask &t) override {
    cbSource_->SaveToIni(ini, QString::fromLatin1(kind_.SourceHistory), true);
    cbDest_->SaveToIni(ini, QString::fromLatin1(kind_.DestHistory), true);
    kind_.WriteKeys(ini, t);
  }

  // The fields both dialogs show alike, shown from a task and read into one (mode and kind
  // of location apart).
  void ShowSharedFields(const TTask &t) {
    this->task_ = t;
    this->ShowLocationFields(LocationFields(), t);
    age_.ShowValues(t.TimeCount, t.Date);
    cbDecrypt_->setChecked(t.NoDecrypt);
    this->ShowFilterText();
    this->lbProt_->setText(LogModeText(t.ProtMode));
    this->cbMail_->setChecked(t.MailMode != mmNone);
    ShowPasswordState();
  }
  void ReadSharedFields(TTask &t) const {
    this->ReadLocationFields(LocationFields(), t);
    t.NoDecrypt = cbDecrypt_->isChecked();
    t.FtpBackup = this->ftp_;
  }
  TLocationFields LocationFields() const { return {cbSource_, cbDest_, rbtOrigin_, rbtSelect_, originPages_, &age_}; }

  // The caption, and the buttons that depend on the host's calls and a run.
  void UpdateCaption() override {
    this->setWindowTitle(WindowCaption(_(kind_.Caption), this->TaskCaptionName()));
    this->bbtStart_->setEnabled(this->Runner && !this->Running());
    this->bbtShowLog_->setEnabled(bool(this->ShowLog));
    this->btnSchedTask_->setEnabled(bool(this->Schedule));
  }

  // Shows the mode's button and whether a folder can be chosen (one ZIP archive: no).
  int ShowModeButtons(int mode) {
    if (mode < kSeparate || mode > kSingleZip) mode = kSeparate;
    mode_ = mode;
    {
      // Shown, not chosen: the buttons react to the user's choice only.
      const QSignalBlocker quiet(modeButtons_[mode]);
      modeButtons_[mode]->setChecked(true);
    }
    rbtOrigin_->setVisible(mode != kSingleZip);
    rbtSelect_->setVisible(mode != kSingleZip);
    return mode;
  }
  // The location as the mode reads it: the ZIP modes want a chosen folder and an archive
  // (asked for when the user switched and haveArchive is false); separated files take the
  // folder of a file shown as the location.
  void ShowModeLocation(bool haveArchive) {
    if (mode_ != kSeparate) {
      rbtSelect_->setChecked(true);
      originPages_->setCurrentIndex(1);
      if (!this->loading_ && this->isVisible() && !haveArchive) ChooseSource();
    } else if (!this->loading_) {
      const QString source = cbSource_->currentText();
      if (!source.isEmpty() && !ExtractExt(source).isEmpty() && !PathIsFolder(source))
        cbSource_->setEditText(FolderOfPath(source));
    }
  }
  // Shows the kind of the backup location (see ShowLocationKind): the ZIP modes read local
  // backups only.
  bool ShowSourceKind(bool useFtp) {
    const bool ok = this->ShowLocationKind(useFtp);
    modeButtons_[kZipPerFolder]->setEnabled(!this->ftp_);
    modeButtons_[kSingleZip]->setEnabled(!this->ftp_);
    btSource_->setToolTip(this->ftp_ ? _("Select backup directory on FTP server") : _("Select backup directory"));
    return ok;
  }

  // "Select..." of the location: the FTP settings, the archive of a ZIP mode, or the folder.
  void ChooseSource() {
    if (this->ftp_) {
      this->EditFtpLocation();
      return;
    }
    if (mode_ != kSeparate) {
      const QString file = ChooseArchive ? ChooseArchive(mode_, cbSource_->currentText()) : QString();
      if (file.isEmpty()) {
        cbSource_->setEditText(QString());
        return;
      }
      cbSource_->setEditText(file);
      ArchiveChosen(file);
      this->MarkChanged();
      return;
    }
    const QString dir = StartFolderFor(cbSource_->currentText());
    const QString chosen = ChooseFolder ? ChooseFolder(_(kind_.SourceFolderTitle), dir) : QString();
    if (chosen.isEmpty()) return;
    cbSource_->AddItem(chosen);
    cbSource_->setEditText(chosen);
    this->MarkChanged();
  }
  // An archive was chosen as the location.
  virtual void ArchiveChosen(const QString &) {}

  // The fixed password: set, shown by a star on its button, and a change.
  void SetFixedPassword(const QString &pwd) {
    this->task_.Password = pwd;
    ShowPasswordState();
    this->MarkChanged();
  }
  void ShowPasswordState() {
    bbPassword_->setText(this->task_.Password.isEmpty() ? _("Password") : _("Password") + QStringLiteral(" *"));
  }
  // Where the fixed password is asked for: under its button.
  QPoint PasswordEditPos() const { return bbPassword_->mapToGlobal(QPoint(0, bbPassword_->height())); }

  int mode_ = kSeparate;
  QRadioButton *modeButtons_[3] = {};
  THistoryCombo *cbSource_ = nullptr, *cbDest_ = nullptr;
  QPushButton *btSource_ = nullptr, *btDest_ = nullptr;
  QRadioButton *rbtOrigin_ = nullptr, *rbtSelect_ = nullptr;
  QStackedWidget *originPages_ = nullptr;  // the drive note or the chosen folder
  QCheckBox *cbDecrypt_ = nullptr;
  QGroupBox *secGroup_ = nullptr;
  TAgeOfFilesBox age_;
  QPushButton *bbPassword_ = nullptr;

 private:
  TLocationDialogKind<TTask, TDefaults> kind_;
};

}  // namespace arcavel
