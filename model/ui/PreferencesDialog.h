#pragma once
// The dialog "Program preferences": nine pages of the program preferences (ArcavelSettings),
// the folder verb of the file managers and the user-chosen settings folder. EditSettings opens
// it and applies what the user confirmed.

#include "base/UserPrompts.h"
#include "controls/DialogBase.h"
#include "model/ArcavelSettings.h"
#include "model/PreferencesCore.h"

#include <QFont>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QStackedWidget;

namespace arcavel {

class TFloatEdit;
class TPreferences;
class TRangeEdit;

// Pages of the dialog (index of the list and of the main window's menu items).
enum TPrefsPage : int {
  ppView, ppStart, ppShutdown, ppCopy, ppSecCopies, ppLog, ppPrinter, ppDirectories, ppOther, ppCount
};

// What the dialog needs to know of the running program.
struct TPrefsContext {
  QString IniName;             // the preferences file in use
  QString DefaultSettingsDir;  // the settings folder without a chosen one (with trailing "/")
  QString DefaultTaskDir;      // the default task folder
  QString CurrentTaskDir;      // the task folder in effect
  QString DefaultTempDir;      // the program's default temporary folder
  QString DocumentsDir;
  QString ProgramPath;         // started by the folder verb
  QStringList Printers;        // the system's printers (QPrinterInfo)
  bool EventLogging = false;   // the program writes to the system log
};
// The context of this process: printers from QPrinterInfo, folders from Prefs.
TPrefsContext PrefsContextOf(const TPreferences &prefs);

class TPrefsDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TPrefsDialog(const TPrefsContext &context, QWidget *parent = nullptr);

  // Fills the controls from Settings and shows page Index.
  void Load(int index, const TArcavelSettings &settings);
  // Stores the controls into Settings; switches the folder verb and stores the settings folder
  // when they changed (NewIniName then names the preferences file that follows).
  void Store(TArcavelSettings &settings);
  // Load, show, and on OK Store. Settings changes only on OK.
  bool Execute(int index, TArcavelSettings &settings);
  const QString &NewIniName() const { return newIniName_; }

  // The dialog's questions and messages (the window prompts; tests script them).
  std::shared_ptr<IUserPrompts> Prompts;
  // Replaceable for tests: the texts, folders and task files the dialog asks for.
  std::function<bool(const QString &title, const QString &desc, QString &text)> InputText;
  std::function<bool(const QString &title, const QString &startDir, const QString &homeDir, QString &dir)> Browse;
  std::function<bool(QString &taskFile)> SelectTask;

  int CurrentPage() const;
  QListWidget *PageList() const { return lbSettings_; }
  QLabel *TitlePanel() const { return paTitle_; }
  QLineEdit *BakPrefix() const { return bakPrefix_; }
  QLineEdit *DriveId() const { return driveId_; }
  QCheckBox *ToolTips() const { return toolTips_; }
  QCheckBox *ContextMenu() const { return contextMenu_; }
  QLineEdit *DefaultTask() const { return defaultTask_; }
  QComboBox *LogMode() const { return logMode_; }
  QCheckBox *LogDetails() const { return logDetails_; }
  QCheckBox *LogPrint() const { return logPrint_; }
  QCheckBox *LogDeletePrevious() const { return logDelPrev_; }
  QRadioButton *TaskLogFile() const { return logTaskFile_; }
  QListWidget *FileTypes() const { return fileTypes_; }
  QPushButton *AddType() const { return addType_; }
  QPushButton *RemoveType() const { return removeType_; }
  QPushButton *DefaultTypes() const { return defaultTypes_; }
  QCheckBox *LockComputer() const { return lockComputer_; }
  QRadioButton *Hybrid() const { return hybrid_; }
  QRadioButton *PowerOff() const { return powerOff_; }
  // The folder rows: 0 task, 1 log, 2 ini, 3 temporary.
  QRadioButton *FolderDefault(int i) const { return dirs_[i].def; }
  QRadioButton *FolderSelected(int i) const { return dirs_[i].sel; }
  QLineEdit *FolderEdit(int i) const { return dirs_[i].edit; }
  QPushButton *OkButton() const { return ok_; }
  QPushButton *CancelButton() const { return cancel_; }

 protected:
  void Retranslate() override;

 private:
  struct TDirRow {
    QLabel *label = nullptr;
    QRadioButton *def = nullptr, *sel = nullptr;
    QLineEdit *edit = nullptr;
    QPushButton *browse = nullptr;
    QLabel *note = nullptr;
    QString kept;        // the folder last chosen while "Default" shows
    QString defaultDir;  // shown with "Default"
    bool fixed = false;  // fixed by the command line
  };

  QWidget *MakeViewPage();
  QWidget *MakeStartPage();
  QWidget *MakeShutdownPage();
  QWidget *MakeCopyPage();
  QWidget *MakeSecCopyPage();
  QWidget *MakeLogPage();
  QWidget *MakePrinterPage();
  QWidget *MakeDirPage();
  QWidget *MakeOtherPage();
  void ShowPage(int index);
  void LogModeChanged(int mode, bool byUser);
  void LogFileChanged();
  void FolderChoice(int i, bool selected, bool byUser);
  void BrowseFolder(int i);
  void SetFolderRow(int i, const QString &dir, bool fixed);
  void AddFileType();
  void ChangeFileType();
  void RemoveFileTypes();
  void ResetFileTypes();
  void SetFileTypes(const QString &commaText);
  void ContextMenuClicked();
  void ShowColors();
  void ShowFont();
  void ShowProxyPassword();

  TPrefsContext ctx_;
  QListWidget *lbSettings_;
  QStackedWidget *pcSettings_;
  QLabel *paTitle_, *version_;
  int oldPageIndex_ = -1;
  QString newIniName_, oldIniText_;
  TArcavelSettings loaded_;

  // View
  QCheckBox *toolTips_, *statusOnTop_, *playSound_, *notifications_, *darkMode_;
  QRadioButton *fromCount_, *fromSize_;
  TRangeEdit *autoWait_;
  QLabel *sample_;
  QPushButton *bgColor_, *fgColor_;
  QGroupBox *icons_;
  QRadioButton *iconDefault_, *iconPlain_;
  int comBg_ = 0, comFg_ = 0;
  // Start
  QCheckBox *noSplash_, *failNote_, *scanOnStart_, *checkUpdates_, *forceUpdate_, *useProxy_;
  QLineEdit *updateServer_ = nullptr;
  TRangeEdit *startDelay_, *port_;
  QLineEdit *server_, *user_, *proxyPwdShown_;
  QPushButton *proxyPwdBtn_;
  QLabel *eventLog_;
  QString proxyPwd_;
  // Shutdown
  QRadioButton *powerOff_, *restart_, *hybrid_;
  QCheckBox *lockComputer_;
  TRangeEdit *shutdownDelay_;
  // Copy
  QListWidget *fileTypes_;
  QPushButton *addType_, *removeType_, *changeType_, *defaultTypes_;
  TRangeEdit *bufSize_, *ftpBufSize_;
  QButtonGroup *compMode_;
  // Security copies
  QLineEdit *bakPrefix_, *bakSuffix_, *syncPrefix_, *syncSuffix_;
  // Log
  QComboBox *logMode_;
  QCheckBox *logDetails_, *logPrint_, *logVerify_, *logRestore_, *logCleanup_, *logDelPrev_;
  QGroupBox *logFileBox_;
  QRadioButton *logDefaultFile_, *logTaskFile_;
  TRangeEdit *logSize_;
  QLabel *logUnit_ = nullptr;
  QRadioButton *binary_, *decimal_;
  QLineEdit *mailPrefix_;
  TRangeEdit *delCount_;
  QComboBox *delUnit_;
  QRadioButton *delOnDemand_, *delAuto_;
  // Printer
  QComboBox *printers_;
  QRadioButton *portrait_, *landscape_;
  TFloatEdit *margins_[4];
  QLabel *fontSample_;
  QPushButton *fontBtn_;
  QString fontName_;
  int fontSize_ = 10;
  uint8_t fontStyle_ = 0;
  // Directories
  TDirRow dirs_[4];
  // Other
  TRangeEdit *minPwd_, *maxWait_;
  QCheckBox *useWizard_, *vssLog_, *smtpLog_, *contextMenu_;
  QLineEdit *defaultTask_, *driveId_;
  QPushButton *selectTask_;

  QPushButton *ok_, *cancel_;
  // Labels and group boxes whose texts Retranslate sets, with their message ids.
  std::vector<std::pair<QWidget *, const char *>> texts_;
};

// Creates the dialog, runs Execute, frees it. True on OK; NewIniName gets the preferences file
// that follows a changed settings folder (empty when it did not change).
bool ShowPrefsDialog(int index, TArcavelSettings &settings, const TPrefsContext &context, QString *newIniName = nullptr);

// What the main window does around the dialog.
struct TEditSettingsHooks {
  std::function<bool(int index, TArcavelSettings &settings, QString &newIniName)> ShowDialog;  // default ShowPrefsDialog
  // The window's questions (replace settings files in the new folder? restart for the new icon
  // style?) and error messages. Without prompts nothing is replaced and no restart begins.
  IUserPrompts *Prompts = nullptr;
  std::function<void()> Applied;       // redraw, tooltips, window styles, printer menu
  std::function<void()> ReleaseLock;   // the instance lock, released before the restart
  std::function<void()> Close;         // ends the program after the restart began
};
// Opens the dialog on page Index and applies the result: moves the settings to a new folder,
// writes the update settings when they changed and the preferences, and offers a restart when
// the icon style changed. True when the user confirmed.
bool EditSettings(int index, TPreferences &prefs, const TEditSettingsHooks &hooks);

}  // namespace arcavel
