#pragma once
// The watchdog's main window: the monitored folders (from backup task files) with their details,
// the backup period, start and stop, the countdown and the log. It holds no run state of its
// own: the monitoring controller does; the window shows it on every change and sends the
// buttons to it. Closing with "Keep running in background" hides it into the notification area
// (when the desktop offers one; otherwise it is minimised) while monitoring goes on.

#include "watchdog/IntervalChoice.h"
#include "watchdog/MonitorController.h"
#include "watchdog/WatchdogSettings.h"
#include "watchdog/WatchdogStart.h"
#include "watchdog/ui/TrayPicture.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProcess;
class QPushButton;
class QSpinBox;
class QSystemTrayIcon;
class QAction;
class QMenu;

namespace arcavel {

class TClkProgress;
class TListSelectDialog;
class TShowFilterDialog;
class TShowInfoDialog;
class TSelectListItemDialog;

// The pending files of the entries (of the enabled ones only when EnabledOnly), each after its
// entry's number ("01: "); "No files" when there are none.
QStringList PendingFileLines(const TMonitorController &ctl, bool enabledOnly);
// The text of the information pop-up: the watched folders, or that monitoring is not active.
QString MonitorInfoText(const TMonitorController &ctl, const QString &heading);

class TWatchdogWindow : public QWidget {
  Q_OBJECT
 public:
  TWatchdogWindow(TMonitorController &ctl, const TWatchdogPaths &paths, const TWatchdogConfig &config,
                  QWidget *parent = nullptr);
  ~TWatchdogWindow() override;

  // Adds the folder of a task file (the list choice opens when it has several); false with the
  // message shown (or, with Quiet, returned in Error) when it cannot be watched.
  bool AddTask(const QString &taskFile, const QString &folder = QString(), QString *error = nullptr);
  // Starts monitoring (the message shown when refused); then into the background when wanted.
  bool StartMonitoring();
  void StopMonitoring();
  // The settings as shown, saved.
  bool SaveSettings();
  TWatchdogConfig Config() const;
  // "Edit backup task": the main program with the task and "-edit"; the entry is checked again
  // when it has ended.
  void EditTask();
  // The interval controls show Choice.
  void ShowInterval(const TIntervalChoice &choice);
  TIntervalChoice IntervalShown() const;
  // Closing only hides the window into the background.
  void SetGoStandby(bool on) { goStandby_ = on; }
  // The filter settings of the selected entry in the filter view.
  void ShowFilter();
  // The pending files in the pop-up list below "Show files".
  void ShowPendingFiles();
  // The information pop-up of the notification icon (its result handled).
  void ShowMonitorInfo();
  // The log's selection (all of it when nothing is selected) to the clipboard.
  void CopyLog();

  // For tests.
  QListWidget *FolderList() const { return list_; }
  QPushButton *StartButton() const { return start_; }
  QPushButton *StopButton() const { return stop_; }
  QCheckBox *PeriodicBox() const { return periodic_; }
  QSpinBox *IntervalEdit() const { return interval_; }
  QComboBox *UnitBox() const { return unit_; }
  QPlainTextEdit *LogView() const { return log_; }
  TClkProgress *Clock() const { return clock_; }
  QProcess *EditProcess() const { return edit_; }
  QPushButton *FilterButton() const { return filter_; }
  QPushButton *FilesButton() const { return viewFiles_; }
  QPushButton *QuitButton() const { return quit_; }
  QCheckBox *SysTrayBox() const { return sysTray_; }
  // The state the notification icon shows and its picture (kept without a notification area too).
  TTaskBarStatus TrayStatus() const { return trayStatus_; }
  const QIcon &TrayIcon() const { return trayIcon_; }
  QMenu *SettingsMenu() const { return settingsMenu_; }
  QAction *StartupAction() const { return startupAction_; }
  TShowFilterDialog *FilterView() const { return filterView_; }
  TSelectListItemDialog *ListChoice() const { return listChoice_; }
  TListSelectDialog *ChangedFiles() const { return changedFiles_; }
  void SetMainProgram(const QString &path) { paths_.ArcavelPath = path; }
  // Messages go here instead of a message box when set (tests).
  std::function<void(const QString &)> OnMessage;
  // Asked before an entry is removed (a confirmation at Pos unless set; tests).
  std::function<bool(QPoint pos, const QString &text)> OnConfirm;

 protected:
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;

 private:
  void Build();
  void Refresh();
  void RenumberList();
  void ShowDetails();
  void Message(const QString &text);
  void OnUnitChosen(int index);
  void UpdateQuitButton();
  void RemoveSelected();
  void ShowLogFile();
  void BuildMenus();
  int Selected() const;

  TMonitorController &ctl_;
  TWatchdogPaths paths_;
  TWatchdogConfig config_;
  bool goStandby_ = false;
  bool quitting_ = false;
  QListWidget *list_ = nullptr;
  QLabel *task_ = nullptr, *dest_ = nullptr, *method_ = nullptr, *compress_ = nullptr;
  QSpinBox *retain_ = nullptr;
  QPushButton *add_ = nullptr, *remove_ = nullptr, *editTask_ = nullptr;
  QCheckBox *periodic_ = nullptr, *sysTray_ = nullptr, *writeLog_ = nullptr;
  QSpinBox *interval_ = nullptr;
  QComboBox *unit_ = nullptr;
  TClkProgress *clock_ = nullptr;
  QLabel *count_ = nullptr, *files_ = nullptr;
  QPushButton *start_ = nullptr, *stop_ = nullptr, *quit_ = nullptr, *menu_ = nullptr;
  QPushButton *filter_ = nullptr, *viewFiles_ = nullptr;
  QMenu *settingsMenu_ = nullptr;
  QAction *startupAction_ = nullptr, *trayStartStop_ = nullptr;
  TShowFilterDialog *filterView_ = nullptr;
  TSelectListItemDialog *listChoice_ = nullptr;
  TListSelectDialog *changedFiles_ = nullptr;
  QPointer<TShowInfoDialog> info_;
  QSize designSize_;
  QPlainTextEdit *log_ = nullptr;
  QSystemTrayIcon *tray_ = nullptr;
  TTaskBarStatus trayStatus_ = tbsOff;
  QIcon trayIcon_;
  QProcess *edit_ = nullptr;
  int editing_ = -1;
};

// The program with its window: settings, requests of other programs, the command line.
int RunWatchdogWindow(const QStringList &args, const std::function<void(std::function<void()>)> &setCancelHandler);

}  // namespace arcavel
