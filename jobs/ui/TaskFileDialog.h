#pragma once
// Task-file keeping shared by the job dialogs that edit one task type (verify, restore,
// cleanup): the
// dialog edits a copy of a task, loads and saves it as a task file and keeps its own last
// settings apart from a loaded task, which come back when the dialog closes. The dialog class
// derives from its window base and from TTaskFileDialog; it shows and reads the task through
// the hooks and writes its own preference keys.

#include "base/UnicodeIniFile.h"
#include "base/UserPrompts.h"
#include "controls/HistoryList.h"
#include "controls/WindowPlacement.h"
#include "jobs/ui/AgeOfFilesBox.h"
#include "model/BuConsts.h"
#include "model/LogSettings.h"
#include "model/TaskSummaries.h"
#include "model/ui/AccountDialog.h"
#include "model/ui/FilterDialog.h"
#include "model/ui/LogDialog.h"
#include "net/MailData.h"
#include "model/TaskTexts.h"
#include "model/Volumes.h"
#include "model/ui/SecCopyDialogs.h"
#include "net/FtpParams.h"
#include "net/ui/FtpDialog.h"
#include "net/ui/MailDialog.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QWidget;

namespace arcavel {

// The pages under "Source directory" and "Selected directory" of the verify and restore
// dialogs: a note with the drive-identifier button, or the folder box with its "Select..."
// button.
struct TOriginPages {
  QStackedWidget *Pages = nullptr;
  QPushButton *DriveId = nullptr;
  THistoryCombo *Folder = nullptr;
  QPushButton *Browse = nullptr;
};
TOriginPages BuildOriginPages();

// Where a folder chooser starts for the path a box shows: the path's nearest existing folder,
// else the documents folder.
QString StartFolderFor(const QString &path);

// The fields the verify and the restore dialog show alike: the backup location, the folder the
// files are compared with or restored to (the backed-up folders, or one chosen on Pages) and
// the age of the files.
struct TLocationFields {
  THistoryCombo *Source = nullptr;
  THistoryCombo *Dest = nullptr;
  QRadioButton *Origin = nullptr;
  QRadioButton *Select = nullptr;
  QStackedWidget *Pages = nullptr;
  const TAgeOfFilesBox *Age = nullptr;
};

template <class TTask, class TDefaults,
          bool (*LoadFn)(const QString &, TTask &, const TDefaults &, QString *),
          bool (*SaveFn)(const QString &, const TTask &, const QString &, QString *)>
class TTaskFileDialog {
 public:
  virtual ~TTaskFileDialog() = default;

  // Writes the dialog's own settings (never those of a loaded task). False with the reason.
  bool SaveToIni(QString *error = nullptr) {
    if (iniName_.isEmpty()) return true;
    const TTask t = loadedTask_ ? own_ : Task();
    try {
      TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(iniName_, false);
      WriteOwnSettings(ini, t);
      ini.UpdateFile();
    } catch (const std::exception &e) {
      const QString text = QString::fromUtf8(e.what());
      if (error) *error = text;
      if (Prompts) Prompts->Error(text);
      return false;
    }
    return true;
  }

  // Reads a task file into the dialog; the dialog's own settings are kept and come back when
  // it closes. Nothing is asked and no dialog opens. False (dialog unchanged) when unreadable.
  bool LoadTask(const QString &fileName, QString *error = nullptr) {
    TTask t;
    QString why;
    if (!LoadFn(fileName, t, LoadDefaults(), &why)) {
      if (error) *error = why;
      return false;
    }
    TakeLoadedTask(t);
    if (!loadedTask_) own_ = Task();
    loading_ = true;
    jobName_ = fileName;
    chosen_ = fileName;
    ShowTask(t);
    loadedTask_ = true;
    loading_ = false;
    UpdateCaption();
    SetEditStatus(esSaved);
    return true;
  }

  // Writes the task; a failure is shown and the task stays changed.
  bool SaveTask(const QString &fileName) {
    QString why;
    const TTask t = Task();
    if (!SaveFn(fileName, t, ProgramVersion, &why)) {
      // The task stays changed: what is shown was not written anywhere.
      if (Prompts)
        Prompts->Error(_("Error saving task \"%s\"!").replace(QStringLiteral("%s"), fileName) + QLatin1Char('\n') + why);
      return false;
    }
    if (!loadedTask_) own_ = t;
    jobName_ = fileName;
    chosen_ = fileName;
    loadedTask_ = true;
    UpdateCaption();
    SetEditStatus(esSaved);
    return true;
  }

  // Presets the dialog with a task (e.g. derived from a backup task); the edit status it gets
  // is the dialog's own choice.
  void PresetTask(const TTask &task) {
    if (!loadedTask_) own_ = Task();
    loading_ = true;
    jobName_.clear();
    ShowTask(task);
    loadedTask_ = true;  // the dialog's own settings come back when it closes
    loading_ = false;
    UpdateCaption();
    SetEditStatus(presetStatus_);
  }

  // The task as the controls show it.
  virtual TTask Task() const = 0;
  const QString &TaskFileName() const { return jobName_; }
  // The task file last loaded or saved here; it stays when the dialog closes (the task lists
  // take it then), empty when none.
  const QString &ChosenTaskFile() const { return chosen_; }
  TEditStatus EditStatus() const { return editStatus_; }
  bool LoadedTask() const { return loadedTask_; }

  // Asks about unsaved changes: mrYes (saved), mrNo, mrCancel (the caller stops).
  int AskSaveChanges() {
    if (editStatus_ != esChanged) return mrNo;
    const QString text = jobName_.isEmpty()
                             ? _(newTaskQuestion_) + QLatin1Char('?')
                             : _("Save changed task to \"%s\"?").replace(QStringLiteral("%s"), jobName_);
    const int answer = Prompts ? Prompts->ShowMessage(mdtConfirmYesNo, text, saveQuestionDefault_) : mrCancel;
    if (answer == mrYes) return SaveClicked() ? mrYes : mrCancel;
    if (answer == mrNo) {
      if (!jobName_.isEmpty()) SetEditStatus(esSaved);
      return mrNo;
    }
    return mrCancel;
  }

  // The dialog's questions and error messages (tests script them).
  std::shared_ptr<IUserPrompts> Prompts;
  // Seams, replaceable (tests, hosts): task file names.
  std::function<QString(const QString &current)> AskOpenName;
  std::function<QString(const QString &current)> AskSaveName;
  // The FTP settings of the backup location; false when cancelled. Unset: the FTP settings
  // dialog.
  std::function<bool(TFtpParams &params)> EditFtp;
  // Asks for another user account of the network location (title, prompt); false when
  // cancelled. Unset: the account dialog.
  std::function<bool(const QString &title, const QString &prompt, QString &user, QString &password)> AskLogon;
  // Shows a log file in the program's log viewer (set by the host; without it "Show" is disabled).
  std::function<void(const QString &logFile)> ShowLog;
  // The version text written into task files.
  QString ProgramVersion = QStringLiteral(ARCAVEL_VERSION);
  // Opens the scheduled-task wizard for a task file of the dialog's kind (set by the host when
  // scheduled tasks are available; without it "Scheduled tasks" is disabled).
  std::function<void(const QString &taskFile)> Schedule;
  // The backup task file the task was preset from (empty otherwise): the security-copy
  // dialog's import starts there.
  QString BackupTaskFile;

 protected:
  // window: the dialog itself (for its visibility); newTaskQuestion: the untranslated text of the question for a task without a file (a "?"
  // follows); presetStatus: the edit status a preset task gets.
  TTaskFileDialog(QWidget *window, const char *newTaskQuestion, TEditStatus presetStatus)
      : window_(window), newTaskQuestion_(newTaskQuestion), presetStatus_(presetStatus) {}

  // Shows a task in the controls (fields without a control go to task_).
  virtual void ShowTask(const TTask &task) = 0;
  virtual void UpdateCaption() = 0;
  // Writes the dialog's own keys to the preferences.
  virtual void WriteOwnSettings(TUnicodeIniFile &ini, const TTask &t) = 0;
  // A task just read from a file, before it is shown.
  virtual void TakeLoadedTask(TTask &) {}
  // The dialog's own settings as they come back on closing, after the loaded task.
  virtual void ForgetRunSettings(TTask &) {}
  // The fixed password was forgotten on closing.
  virtual void PasswordForgotten() {}
  // What a task file gives the keys it does not set: by default the shown log mode and drive
  // identifier.
  virtual TDefaults LoadDefaults() const {
    TDefaults d = defaults_;
    d.ProtMode = task_.ProtMode;
    d.DriveId = task_.DriveIdent;
    return d;
  }
  // Checks the input before any save; false (the dialog said why) stops the save.
  virtual bool InputReadyToSave() { return true; }

  // The end of the constructor, after the window is built: the first task and the own settings.
  void ShowFirstTask() {
    ShowTask(task_);
    own_ = Task();
    SetEditStatus(esNew);
    UpdateCaption();
  }
  // True on the first call with a name: the dialog then reads its own settings.
  bool BindIni(const QString &iniName) {
    if (!iniName_.isEmpty() || iniName.isEmpty()) return false;
    iniName_ = iniName;
    return true;
  }
  // What the controls show now are the dialog's own settings, as a new task.
  void TakeOwnSettings() {
    own_ = Task();
    SetEditStatus(esNew);
  }

  bool SaveAs() {
    if (!InputReadyToSave()) return false;
    const QString name = AskSaveName ? AskSaveName(jobName_) : QString();
    if (name.isEmpty()) return false;
    return SaveTask(name);
  }
  // "Save": to the task's file, or to a name asked for. False when nothing was written.
  bool SaveClicked() {
    if (jobName_.isEmpty()) return SaveAs();
    return InputReadyToSave() && SaveTask(jobName_);
  }
  bool OpenTask() {
    if (AskSaveChanges() == mrCancel) return false;
    const QString name = AskOpenName ? AskOpenName(jobName_) : QString();
    if (name.isEmpty()) return false;
    QString why;
    if (LoadTask(name, &why)) return true;
    if (Prompts) Prompts->Error(why);
    return false;
  }
  // "Scheduled tasks": the shown task (saved first) or another task file runs by a schedule.
  void ScheduleClicked() {
    if (!Schedule || !Prompts) return;
    const bool current = Prompts->Confirm(_("Use current settings?"));
    const bool ready = current ? SaveClicked() : OpenTask();
    if (ready && !jobName_.isEmpty()) Schedule(jobName_);
  }

  // "Settings" of the security copies: the dialog for Action on the task's two records; true
  // (the task changed) on OK.
  bool EditSecCopies(TAction action, const QString &title) {
    TSecSettings bak = task_.BakSec, sync = task_.SyncSec;
    if (!EditRestoreSecSettings(action, title, bak, sync, BackupTaskFile)) return false;
    task_.BakSec = bak;
    task_.SyncSec = sync;
    MarkChanged();
    return true;
  }

  // The rows of a security-copy box: the copies of backups and of synchronisations left out,
  // and "Settings" (the security-copy dialog for Action, titled by Title); Shown follows an OK
  // there, to show the new texts.
  void BuildSecCopyRows(QFormLayout *rows, TAction action, std::function<QString()> title, std::function<void()> shown,
                        QLabel *&bak, QLabel *&sync, QPushButton *&settings) {
    bak = new QLabel;
    sync = new QLabel;
    rows->addRow(_("from backup:"), bak);
    rows->addRow(_("from synchronization:"), sync);
    settings = new QPushButton(_("Settings"));
    settings->setToolTip(_("Settings to exclude security copies created at backup and/or synchronization"));
    rows->addRow(QString(), settings);
    QObject::connect(settings, &QPushButton::clicked, window_, [this, action, title, shown] {
      if (EditSecCopies(action, title())) shown();
    });
  }

  // Shows and reads the fields of TLocationFields (the age box shows its values itself).
  void ShowLocationFields(const TLocationFields &f, const TTask &t) {
    f.Source->setEditText(t.Source);
    if (!t.Source.isEmpty()) f.Source->AddItem(t.Source);
    f.Dest->setEditText(t.DestDir);
    if (!t.DestDir.isEmpty()) f.Dest->AddItem(t.DestDir);
    (t.Origin ? f.Origin : f.Select)->setChecked(true);
    f.Pages->setCurrentIndex(t.Origin ? 0 : 1);
  }
  static void ReadLocationFields(const TLocationFields &f, TTask &t) {
    t.Source = f.Source->currentText();
    t.DestDir = f.Dest->currentText();
    t.Origin = f.Origin->isChecked();
    t.AgeMode = f.Age->Mode();
    t.TimeCount = f.Age->Count();
    t.Date = f.Age->Date();
  }

  // Whether the dialog may close: a run started here ends first (its progress window cancels
  // it); then the question about unsaved changes (Esc and "Close" end here too, as the close
  // box does).
  bool CloseAllowed(bool running) { return !running && ConfirmClose(); }

  void MarkChanged() {
    if (!loading_) SetEditStatus(esChanged);
  }
  void SetEditStatus(TEditStatus status) {
    editStatus_ = status;
    if (saveBtn_) saveBtn_->setEnabled(status == esChanged);
  }

  // Closing: asks about unsaved changes; false when the dialog stays open. Otherwise the
  // dialog's own settings come back and the password is forgotten.
  bool ConfirmClose() {
    if (AskSaveChanges() == mrCancel) return false;
    CloseLoadedTask();
    ForgetPassword(task_);
    PasswordForgotten();
    UpdateCaption();
    SetEditStatus(esSaved);
    return true;
  }
  // Leaves a loaded task (nothing asked): the dialog's own settings come back.
  void CloseLoadedTask() {
    if (!loadedTask_) return;
    TTask own = own_;
    ForgetPassword(own);
    own.MailMode = mmNone;
    ForgetRunSettings(own);
    loading_ = true;
    ShowTask(own);
    loading_ = false;
    loadedTask_ = false;
    jobName_.clear();
  }

  // The "Log" box: the log mode, "Show", which opens the task's log file through ShowLog, and
  // the log settings of the task (kind: the log kind of the task).
  QGroupBox *BuildLogBox(QWidget *owner, TLogKind kind) {
    auto *logBox = new QGroupBox(_("Log"));
    auto *logLayout = new QHBoxLayout(logBox);
    lbProt_ = new QLabel;
    logLayout->addWidget(lbProt_, 1);
    bbtShowLog_ = new QPushButton(_("Show"));
    bbtShowLog_->setToolTip(_("Show log file"));
    logLayout->addWidget(bbtShowLog_);
    btnLog_ = new QPushButton(_("Settings"));
    btnLog_->setObjectName(QStringLiteral("logSettings"));
    btnLog_->setToolTip(_("Settings for log"));
    logLayout->addWidget(btnLog_);
    QObject::connect(bbtShowLog_, &QPushButton::clicked, owner, [this] {
      if (ShowLog) ShowLog(MakeLogFileNameInDir(task_.LogName, jobName_, true));
    });
    QObject::connect(btnLog_, &QPushButton::clicked, owner, [this, kind] { EditTaskLog(kind); });
    return logBox;
  }
  // The log settings dialog on a copy of the task's log mode (and, with a task file, its log
  // name): the log name is a name of the task file's own. OK keeps both and marks a change.
  bool EditTaskLog(TLogKind kind) {
    int mode = task_.ProtMode;
    QString name = task_.LogName;
    const bool withFile = !jobName_.isEmpty();
    const QPoint pos = loadBtn_ ? TopLeftPos(loadBtn_) : QPoint();
    if (!(withFile ? EditLogSettings(pos, kind, mode, name) : EditLogMode(pos, kind, mode))) return false;
    task_.ProtMode = mode;
    if (withFile) task_.LogName = name;
    lbProt_->setText(LogModeText(mode));
    MarkChanged();
    return true;
  }
  // The description of the task's name filter.
  QString TaskFilterDescription() const {
    TTextFilter filter(true, true);
    task_.MakeFilter(filter);
    return FilterDescription(filter);
  }
  // The name filter dialog on a copy of the task's filter; OK keeps it and marks a change. The
  // caller shows the new description.
  bool EditNameFilter(const QWidget *button, const QString &title, const QString &desc) {
    TTextFilter filter(true, true);
    task_.MakeFilter(filter);
    if (!EditFileFilter(TopRightPos(button), title, desc, true, true, filter)) return false;
    task_.FilterRegular = filter.Regular();
    task_.FilterMode = filter.Mode();
    task_.Filter = filter.Filter();
    MarkChanged();
    return true;
  }
  // The row under the dialog: Load, Save, Save as, "Scheduled tasks", "Version info", then the
  // start button and Close.
  QHBoxLayout *BuildTaskButtons(QWidget *owner, QPushButton *start, const QString &loadTip, const QString &saveTip,
                                const QString &saveAsTip) {
    auto *buttons = new QHBoxLayout;
    loadBtn_ = new QPushButton(_("Load"));
    loadBtn_->setToolTip(loadTip);
    saveBtn_ = new QPushButton(_("Save"));
    saveBtn_->setToolTip(saveTip);
    saveAsBtn_ = new QPushButton(_("Save as"));
    saveAsBtn_->setToolTip(saveAsTip);
    closeBtn_ = new QPushButton(_("Close"));
    btnSchedTask_ = new QPushButton(_("Scheduled tasks"));
    btnSchedTask_->setObjectName(QStringLiteral("btnSchedTask"));
    bbtInfo_ = new QPushButton;
    bbtInfo_->setIcon(bbtInfo_->style()->standardIcon(QStyle::SP_MessageBoxInformation));
    bbtInfo_->setObjectName(QStringLiteral("bbtInfo"));
    bbtInfo_->setAccessibleName(_("Version info"));
    bbtInfo_->setToolTip(_("Version info"));
    for (QPushButton *b : {loadBtn_, saveBtn_, saveAsBtn_, btnSchedTask_, bbtInfo_}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(start);
    buttons->addWidget(closeBtn_);
    // A two-line start caption makes the row taller: every button of the row takes its height.
    for (QPushButton *b : {loadBtn_, saveBtn_, saveAsBtn_, btnSchedTask_, bbtInfo_, start, closeBtn_})
      b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    QObject::connect(loadBtn_, &QPushButton::clicked, owner, [this] { OpenTask(); });
    QObject::connect(saveBtn_, &QPushButton::clicked, owner, [this] { SaveClicked(); });
    QObject::connect(saveAsBtn_, &QPushButton::clicked, owner, [this] { SaveAs(); });
    QObject::connect(btnSchedTask_, &QPushButton::clicked, owner, [this] { ScheduleClicked(); });
    QObject::connect(bbtInfo_, &QPushButton::clicked, owner, [this] {
      if (Prompts) Prompts->Info(ProgramVersionText(4) + QStringLiteral("\r\n") + OwnerLineText());
    });
    QObject::connect(closeBtn_, &QPushButton::clicked, owner, [owner] { owner->close(); });
    return buttons;
  }

  // The backup location's pages: the folder box (returned) or the FTP server's address.
  THistoryCombo *BuildLocationPages() {
    sourcePages_ = new QStackedWidget;
    auto *folder = new THistoryCombo;
    folder->setEditable(true);
    folder->setToolTip(_("Directories"));
    folder->SetMaxItems(50);
    edtFtp_ = new QLineEdit;
    edtFtp_->setReadOnly(true);
    sourcePages_->addWidget(folder);
    sourcePages_->addWidget(edtFtp_);
    return folder;
  }
  // Shows the kind of the backup location: a local folder (the folder box) or an FTP server
  // (its address). FTP chosen by the user asks for the FTP settings; false when that was
  // cancelled, and the local kind is shown.
  bool ShowLocationKind(bool useFtp) {
    bool ok = true;
    if (useFtp && window_->isVisible() && !loading_) {
      TFtpParams params = task_.FtpPar;
      ok = EditFtpSettings(params);
      if (ok) task_.FtpPar = params;
    }
    ShowLocationPage(useFtp && ok);
    return ok;
  }
  // Shows the page of the location kind (nothing asked).
  void ShowLocationPage(bool ftp) {
    ftp_ = ftp;
    edtFtp_->setText(FtpServerUrl(task_.FtpPar));
    sourcePages_->setCurrentIndex(ftp ? 1 : 0);
    rbFtp_->setChecked(ftp);
    rbLocal_->setChecked(!ftp);
  }
  // "Select..." of an FTP location: the FTP settings; false when cancelled.
  bool EditFtpLocation() {
    TFtpParams params = task_.FtpPar;
    if (!EditFtpSettings(params)) return false;
    task_.FtpPar = params;
    edtFtp_->setText(FtpServerUrl(params));
    MarkChanged();
    return true;
  }
  bool EditFtpSettings(TFtpParams &params) {
    return EditFtp ? EditFtp(params) : EditFtpParams(params, false, iniName_, window_);
  }
  // "Send mail" and the button beside it: the task's mail settings, saved with the task; the box
  // shows whether a report is mailed. TaskKind: the untranslated kind word of the mail dialog's
  // title ("Verify task"); hint: the button's hint.
  QPushButton *BuildMailButton(QCheckBox *sendBox, const char *taskKind, const QString &hint) {
    auto *button = new QPushButton(_("Edit"));
    button->setObjectName(QStringLiteral("mailSettings"));
    button->setToolTip(hint);
    QObject::connect(button, &QPushButton::clicked, window_, [this, sendBox, taskKind] {
      if (!EditTaskMail(taskKind)) return;
      const QSignalBlocker quiet(sendBox);
      sendBox->setChecked(task_.MailMode != mmNone);
    });
    // Ticking the box without a mail mode asks for the settings at once; a cancel unticks it.
    // Its state change acts (a screen reader ticks it without a click), not the dialog's own
    // showing of a task.
    QObject::connect(sendBox, &QCheckBox::toggled, window_, [this, sendBox, taskKind](bool on) {
      if (loading_) return;
      if (!on) {
        task_.MailMode = mmNone;
        MarkChanged();
        return;
      }
      if (task_.MailMode != mmNone) {
        MarkChanged();
        return;
      }
      task_.MailMode = mmAlways;
      QPointer<QCheckBox> alive(sendBox);
      const bool ok = EditTaskMail(taskKind);
      if (!alive) return;  // the dialog was closed beneath the mail settings
      if (!ok) task_.MailMode = mmNone;
      const QSignalBlocker quiet(sendBox);
      sendBox->setChecked(task_.MailMode != mmNone);
    });
    return button;
  }
  // The mail dialog on a copy of the task's mail settings; OK keeps them and marks a change.
  bool EditTaskMail(const char *taskKind) {
    TMailData data = task_.MailData;
    TMailMode mode = task_.MailMode;
    // A task not saved yet has no name to show after its kind.
    const QString title = jobName_.isEmpty() ? QString(_(taskKind)) : _(taskKind) + QStringLiteral(": ") + BaseNameOfPath(jobName_);
    if (!EditMailSettings(title, data, mode, iniName_, window_)) return false;
    task_.MailData = data;
    task_.MailMode = mode;
    MarkChanged();
    return true;
  }
  // The entries of the location's "More" menu: another user account for the network
  // resource (logonTitle: the box's title) and the volume name for the drive.
  void ConnectLocationMenu(QAction *user, QAction *volumeName, QComboBox *location, const QString &logonTitle) {
    QObject::connect(user, &QAction::triggered, window_, [this, location, logonTitle] {
      QString account = task_.UserAccount, pwd = task_.UserPwd;
      const QString prompt = _("User account for connection to") + QLatin1Char('\n') + location->currentText();
      const bool ok = AskLogon ? AskLogon(logonTitle, prompt, account, pwd)
                               : EditUserAccount(logonTitle, prompt, account, pwd, false, false, 0);
      if (!ok) return;
      task_.UserAccount = account;
      task_.UserPwd = pwd;
      MarkChanged();
    });
    QObject::connect(volumeName, &QAction::triggered, window_, [this, location] {
      const QString text = location->currentText().trimmed();
      if (text.isEmpty()) return;
      // A drive without a label: the message says so and the folder stays.
      const QString volume = MakeVolumePath(text, Prompts.get());
      if (volume.isEmpty()) return;
      location->setEditText(volume);
      MarkChanged();
    });
  }

  // The caption suffix: the task file's name without folder and extension.
  QString TaskCaptionName() const { return jobName_.isEmpty() ? QString() : BaseNameOfPath(jobName_); }

  QString iniName_;
  TDefaults defaults_;
  TTask task_;  // fields without a control of their own (password, mail, account, FTP...)
  TTask own_;   // the dialog's own settings while a task is loaded
  QString jobName_;
  bool loadedTask_ = false;
  bool loading_ = false;
  TEditStatus editStatus_ = esNew;
  TMsgDlgBtn saveQuestionDefault_ = mbNo;  // the default answer of the unsaved-changes question
  bool ftp_ = false;
  QRadioButton *rbLocal_ = nullptr, *rbFtp_ = nullptr;
  QStackedWidget *sourcePages_ = nullptr;  // the folder box or the FTP address
  QLineEdit *edtFtp_ = nullptr;
  QLabel *lbProt_ = nullptr;
  QPushButton *bbtShowLog_ = nullptr, *btnLog_ = nullptr;
  QPushButton *loadBtn_ = nullptr, *saveBtn_ = nullptr, *saveAsBtn_ = nullptr, *closeBtn_ = nullptr;
  QPushButton *btnSchedTask_ = nullptr, *bbtInfo_ = nullptr;
  QString chosen_;

 private:
  // Task types without a fixed password have nothing to forget.
  static void ForgetPassword(TTask &t) {
    if constexpr (requires { t.Password; }) t.Password.clear();
  }

  QWidget *window_;
  const char *newTaskQuestion_;
  TEditStatus presetStatus_;
};

}  // namespace arcavel
