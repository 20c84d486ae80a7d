/*
 * Fills the "Logs" and "Utilities" submenus and carries out their entries. The constructor sets
 * the default dialogs, reads the user's programs, hooks their section into loading and saving the
 * preferences, and then builds the menus; texts and utilities are set again when the language
 * changes. Log entries find their file from the page shown or from the log folder and work on it
 * through the replaceable Dialogs and the window's prompts. Utility entries end in StartProgram,
 * which either starts a program or leaves the file to the desktop.
 */
#include "app/ui/ToolsMenus.h"

#include "app/OldLogs.h"
#include "app/ui/BackupListPage.h"
#include "app/ui/ToolsPage.h"
#include "base/SafeFormat.h"
#include "base/UnicodeIniFile.h"
#include "controls/MessageBox.h"
#include "model/ui/TextViewer.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QProcess>

namespace arcavel {

namespace {

// File points to one of the program name constants, and Caption is an untranslated msgid that is
// translated when the menu is filled.
struct TFixedProgram {
  const QString *File;
  const char *Caption;
  bool Companion;  // part of the system: always listed
};

}  // namespace

TToolsMenus::TToolsMenus(IPageHost &host, QWidget *window, const TBackupListPage &backups, TPreferences &prefs,
                         TToolsPage *page, int toolsPageIndex, QMenu *menu)
    : QObject(window), host_(host), backups_(backups), prefs_(prefs), page_(page), toolsPageIndex_(toolsPageIndex) {
  // Needed before RebuildUtilities at the end of the constructor, which looks for the programs in
  // this folder.
  ProgramDir = QCoreApplication::applicationDirPath();
  // SelectDate and EditAppList get no default here. The methods that use them test them first and
  // do nothing while they are unset.
  Dialogs.StartDetached = [](const QString &program, const QStringList &args) {
    return QProcess::startDetached(program, args);
  };
  Dialogs.OpenUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
  Dialogs.ViewSideLog = [](const QString &file, int codePage) {
    ShowTextFile(WindowCaption(_("Show log file"), QString()), file, QPoint(-1, -1), stModal, kAllShowDlgButtons,
                 TPrinterSettings{}, true, codePage);
  };
  Dialogs.ViewLog = [this](const QString &file) { host_.PageDialogs().ViewLog(file); };
  Dialogs.SelectLogFile = [window](const QString &startDir) {
    return QFileDialog::getOpenFileName(window, _("Load log"), startDir,
                                        _("Log files") + QStringLiteral(" (*.log);;") + _("all") + QStringLiteral(" (*)"));
  };

  // The user's programs: read now (the preferences were read before the window existed) and
  // written with every later save of the preferences.
  try {
    if (PathIsFile(prefs_.IniName)) apps_.LoadFromIni(TUnicodeIniFile::CreateForRead(prefs_.IniName), kUtilitiesSection);
  } catch (const std::exception &) {
    // An unreadable file keeps an empty list; the preferences reader has reported it.
  }
  // The hook set before is kept and called first, so that other sections chained in the same way
  // are still read. The menu is rebuilt afterwards because the list may have changed.
  auto load = prefs_.LoadOtherSections;
  prefs_.LoadOtherSections = [this, load](const TUnicodeIniFile &ini) {
    if (load) load(ini);
    apps_.LoadFromIni(ini, kUtilitiesSection);
    RebuildUtilities();
  };
  // Chained like the load hook: the earlier hook writes its sections first, then the user's
  // programs are added to the same file.
  auto save = prefs_.SaveOtherSections;
  prefs_.SaveOtherSections = [this, save](TUnicodeIniFile &ini) {
    if (save) save(ini);
    apps_.SaveToIni(ini, kUtilitiesSection);
  };

  logs_ = new QMenu(menu);
  selected_ = logs_->addMenu(QString());
  // The actions are made without text and collected in logActions_. SetTexts assigns the texts by
  // position, so the order of these calls must match its table.
  logActions_.push_back(selected_->addAction(QString(), this, &TToolsMenus::ShowCurrentLog));
  logActions_.push_back(selected_->addAction(QString(), this, &TToolsMenus::DeleteCurrentLog));
  logActions_.push_back(logs_->addAction(QString(), this, &TToolsMenus::ShowOtherLog));
  logActions_.push_back(logs_->addAction(QString(), this, [this] { ShowSideLog(kErrorLogName); }));
  logActions_.push_back(logs_->addAction(QString(), this, &TToolsMenus::DeleteOldLogsClicked));
  ftp_ = logs_->addMenu(QString());
  logActions_.push_back(ftp_->addAction(QString(), this, [this] { ShowSideLog(kFtpLogName); }));
  logActions_.push_back(ftp_->addAction(QString(), this, [this] { DeleteSideLog(kFtpLogName); }));
  mail_ = logs_->addMenu(QString());
  logActions_.push_back(mail_->addAction(QString(), this, [this] { ShowSideLog(kMailLogName); }));
  logActions_.push_back(mail_->addAction(QString(), this, [this] { DeleteSideLog(kMailLogName); }));
  utils_ = new QMenu(menu);
  // After the menus the window built, so that their places stay.
  menu->addMenu(logs_);
  menu->addMenu(utils_);
  // The menu widget receives the language change, so this object listens there instead of having
  // an event of its own.
  menu->installEventFilter(this);
  SetTexts();
  RebuildUtilities();
}

bool TToolsMenus::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::LanguageChange) {
    SetTexts();
    RebuildUtilities();
  }
  // The base class returns false, so the menu still handles the event itself.
  return QObject::eventFilter(watched, event);
}

void TToolsMenus::SetTexts() {
  logs_->setTitle(_("Logs"));
  selected_->setTitle(_("Selected task"));
  ftp_->setTitle(_("FTP communication log"));
  mail_->setTitle(_("Mail delivery log"));
  // One text for each entry of logActions_, in the order of creation: 0 and 1 for the selected
  // task, 2 to 4 for the logs menu itself, 5 and 6 for FTP, 7 and 8 for mail. A new action needs
  // its text at the same position, or the later entries get wrong texts and the loop reads past
  // the table.
  const char *texts[] = {N_("Show log ..."), N_("Delete log ..."), N_("Show other log ..."), N_("Show error log ..."),
                         N_("Delete old log files ..."), N_("Show ..."), N_("Delete ..."), N_("Show ..."), N_("Delete ...")};
  for (size_t i = 0; i < logActions_.size(); ++i) logActions_[i]->setText(Translate(texts[i]));
  utils_->setTitle(_("Utilities"));
}

void TToolsMenus::RebuildUtilities() {
  utils_->clear();
  const TFixedProgram fixed[] = {
      {&kPlanerProgram, N_("Configure backup schedules"), false},
      {&kStarterProgram, N_("Start Backup under different account"), false},
      {&kMailBackupProgram, N_("Thunderbird mail backup"), false},
      {&kDeviceProgram, N_("Portable device backup"), true},
      {&kWatchdogProgram, N_("Real time backup with ArcavelWatchdog"), true},
  };
  for (const TFixedProgram &p : fixed) {
    // A companion is listed even when its file is missing; choosing it then brings the message of
    // StartProgram. The other programs appear only when they are found.
    if (!p.Companion && !ResolveProgram(*p.File, {}, ProgramDir).Exists) continue;
    // The name is copied into the slot because the table is gone when the entry is chosen.
    utils_->addAction(Translate(p.Caption), this, [this, file = *p.File] { StartProgram(file); });
  }
  // The external restore program, when installed, after the schedules entry.
  if (ResolveProgram(kRestoreProgram, {}, ProgramDir).Exists) {
    QMenu *restore = new QMenu(_("External Restore program"), utils_);
    // Both restore entries read the task values when they are chosen, so the menu need not be
    // rebuilt when another backup task is shown.
    restore->addAction(_("Restore files"), this, [this] {
      const TBackupTaskInfo &info = backups_.ShownInfo();
      StartProgram(kRestoreProgram, RestoreFilesArguments(info.Destination, info.Ftp));
    });
    restore->addAction(_("Restore from zip archive"), this, [this] {
      QString dest, zip;
      int destMode = 0;
      ReadRestoreZipValues(backups_.CurrentTask(), dest, destMode, zip);
      StartProgram(kRestoreProgram, RestoreZipArguments(dest, destMode, zip));
    });
    // The place is counted, not looked up: the submenu goes before index 1, which is after
    // whatever entry came first. With the schedules entry and the two companions listed, it
    // becomes the second of four.
    const QList<QAction *> actions = utils_->actions();
    utils_->insertMenu(actions.size() > 1 ? actions.at(1) : nullptr, restore);
  }
  if (apps_.Count() > 0) utils_->addSeparator();
  for (int i = 0; i < apps_.Count(); ++i) {
    // The path is copied, so the entry does not depend on apps_, which EditUtilities replaces as a
    // whole.
    QAction *a = utils_->addAction(apps_.At(i).Caption, this, [this, path = apps_.At(i).AppPath] { StartProgram(path); });
    // The index is padded to two digits: 3 gives miApp03 and 12 gives miApp12.
    a->setObjectName(QStringLiteral("miApp%1").arg(i, 2, 10, QLatin1Char('0')));
  }
  utils_->addSeparator();
  utils_->addAction(_("Utility programs ..."), this, &TToolsMenus::EditUtilities);
}

void TToolsMenus::EditUtilities() {
  // The editor works on a copy, so cancelling leaves the list alone. An accepted list is only
  // taken over in memory here; the next save of the preferences writes it.
  TAppList copy = apps_;
  if (!Dialogs.EditAppList || !Dialogs.EditAppList(copy)) return;
  apps_ = copy;
  RebuildUtilities();
}

bool TToolsMenus::StartProgram(const QString &progName, const QStringList &args) {
  const TUtilityStart s = ResolveProgram(progName, args, ProgramDir);
  if (!s.Exists) {
    host_.PagePrompts().Error(SafeFormat(_("Program \"%s\" not found!"), {s.Program}));
    return false;
  }
  // The program is not waited for, and what the desktop does with it is not checked.
  if (s.Executable) return Dialogs.StartDetached && Dialogs.StartDetached(s.Program, s.Arguments);
  // The arguments are dropped for a file that is not executable: the desktop gets the path alone.
  // As with StartDetached, an unset hook counts as a failed start.
  return Dialogs.OpenUrl && Dialogs.OpenUrl(QUrl::fromLocalFile(s.Program));
}

QString TToolsMenus::LogDir() const { return GetLogDir(); }

QString TToolsMenus::CurrentLog() const {
  if (page_ && host_.CurrentPage() == toolsPageIndex_) {
    const TToolKind kind = page_->Shown();
    const QString task = page_->CurrentTask(kind);
    // A sub-page without a task gives an empty name, not the log of the backup task. Without a
    // backup task, on the other hand, the default log is used.
    return task.isEmpty() ? QString() : GetJobLogName(QLatin1String(ToolKindInfo(kind).Section), task);
  }
  return backups_.CurrentTask().isEmpty() ? prefs_.DefaultLogFile : GetTaskLogName(backups_.CurrentTask());
}

void TToolsMenus::ShowCurrentLog() {
  const QString log = CurrentLog();
  if (log.isEmpty() || !PathIsFile(log)) {
    host_.PagePrompts().Error(_("No log available!"));
    return;
  }
  if (Dialogs.ViewLog) Dialogs.ViewLog(log);
}

void TToolsMenus::DeleteCurrentLog() {
  const QString log = CurrentLog();
  if (log.isEmpty() || !PathIsFile(log)) {
    host_.PagePrompts().Error(_("No log available!"));
    return;
  }
  if (host_.PagePrompts().Confirm(SafeFormat(_("Delete log file \"%s\"?"), {FileNameOfPath(log)})))
    QFile::remove(log);
}

void TToolsMenus::ShowOtherLog() {
  if (!Dialogs.SelectLogFile) return;
  // A cancelled selection gives an empty name and ends here without a message.
  const QString file = Dialogs.SelectLogFile(LogDir());
  if (!file.isEmpty() && Dialogs.ViewLog) Dialogs.ViewLog(file);
}

void TToolsMenus::ShowSideLog(const QString &name) {
  // Folder and name are joined without a separator, so LogDir has to end with one.
  const QString file = LogDir() + name;
  if (!PathIsFile(file)) {
    host_.PagePrompts().Error(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {file}));
    return;
  }
  // The code page is worked out for the FTP log only, from at most its first 1048576 bytes. For
  // other logs, or when the file cannot be opened, 0 is handed to the viewer.
  int codePage = 0;
  if (name == kFtpLogName) {
    QFile f(file);
    if (f.open(QIODevice::ReadOnly)) codePage = FtpLogCodePage(f.read(1 << 20));
  }
  if (Dialogs.ViewSideLog) Dialogs.ViewSideLog(file, codePage);
}

void TToolsMenus::DeleteSideLog(const QString &name) {
  const QString file = LogDir() + name;
  if (!PathIsFile(file)) {
    host_.PagePrompts().Error(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {file}));
    return;
  }
  // Any name other than the FTP log gets the mail question, so a further side log would need a
  // text of its own.
  const QString question = name == kFtpLogName ? _("Delete FTP communication log file?") : _("Delete mail delivery log file?");
  if (host_.PagePrompts().Confirm(question)) QFile::remove(file);
}

void TToolsMenus::DeleteOldLogsClicked() {
  // The time is read once, so that the preset shown in the dialog and the cut-off of the deletion
  // start from the same moment.
  const QDateTime now = Clock().NowLocal();
  TDateSelection sel = PresetLogDeletion(prefs_.Settings.LogSettings.LogDelSettings, now);
  // The choice serves this deletion only.
  if (!Dialogs.SelectDate || !Dialogs.SelectDate(_("Delete Log files older than"), sel)) return;
  const int count = DeleteOldLogs(LogDir(), LogCutOff(sel, now), prefs_.DefaultLogFile);
  host_.PagePrompts().Info(LogDir() + QStringLiteral("\r\n") + DeletedLogsText(count));
}

void TToolsMenus::DeleteOldLogsAtStart() {
  const TDateSelection &sel = prefs_.Settings.LogSettings.LogDelSettings;
  // Runs without a question or a report, so every value of Auto other than 2 must end here.
  if (sel.Auto != 2) return;
  DeleteOldLogs(LogDir(), LogCutOff(sel, Clock().NowLocal()), prefs_.DefaultLogFile);
}

}  // namespace arcavel
