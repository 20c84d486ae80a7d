#pragma once
// The device program's window: the connected devices, the selected device's data, its storage
// and folder tree and the files of one folder, every setting of a device backup, the task files
// and their desktop shortcuts, and the log of the copy run. A run goes through the one launcher
// with the progress window; its lines reach the log by a queue the window drains, so the window
// never waits for it. During a run the device, task and start controls are disabled; closing
// the window cancels the run and closes once it has ended.

#include "backup/RunLauncher.h"
#include "base/UserPrompts.h"
#include "portavel/DeviceManager.h"
#include "portavel/DeviceTask.h"
#include "portavel/DeviceWindowRules.h"
#include "portavel/PortavelStart.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace arcavel {

class TBackgroundJob;
class THistoryCombo;
class TProgressWindow;

class TPortavelWindow : public QWidget {
  Q_OBJECT
 public:
  // launcher: the program's (null: one of the window's own).
  TPortavelWindow(TPortavelPaths paths, std::unique_ptr<TPortableDeviceManager> manager,
                  TRunLauncher *launcher = nullptr, QWidget *parent = nullptr);
  ~TPortavelWindow() override;

  // Questions of the window (null: the program's message boxes).
  void SetPrompts(IUserPrompts *prompts) { prompts_ = prompts; }
  // The file chosen to open (save false) or to save a task to; empty: cancelled. Default: the
  // file dialogs.
  std::function<QString(bool save, const QString &current)> ChooseTaskFile;
  // The desktop folder of shortcuts (empty: the user's).
  QString DesktopDir;

  // The command line's options; Tick runs what they ask (the start timer calls it once).
  void SetOptions(const TPortavelOptions &options) { options_ = options; }
  void Tick();

  int LoadDeviceList(const QString &header);
  // Opens the device and reads its whole content beside the window (the object count shows,
  // Cancel ends the walk); then the tree.
  void SelectDevice(int index, bool selectAll);
  void ReadDirectoryStructure(bool refresh);
  void ShowFileList(int objectIndex);
  // Reads the task file; false when it cannot be read. Its device is then read beside the
  // window, and then (if given) hears whether the task is shown.
  bool LoadTask(const QString &fileName, std::function<void(bool shown)> then = {});
  // A device is being opened or read; CancelReading ends the walk.
  bool Reading() const { return reading_ != nullptr; }
  void CancelReading();
  bool SaveTask(const QString &fileName);
  bool SaveTaskAs();
  // 0 go on, 1 go on (no task name), 2 cancelled.
  int AskSaveChanges();
  void StartBackup();
  void CreateShortcut();
  void ResetConfig();
  void SortFiles(int column);
  void AddLog(const QString &text, int indent);

  // The settings the controls hold.
  TDeviceTask CurrentTask() const;
  void ShowTask(const TDeviceTask &task);
  TEditStatus EditStatus() const { return editStatus_; }
  const QString &TaskName() const { return taskName_; }
  bool Running() const { return bool(launched_); }
  const std::shared_ptr<TPortableDevice> &Device() const { return device_; }
  int SortState() const { return sortState_; }

  // The controls, for tests.
  QListWidget *DeviceList() const { return lbDevices_; }
  QTreeWidget *Tree() const { return tvObjects_; }
  QTreeWidget *Files() const { return lvFiles_; }
  QComboBox *TimeSlotBox() const { return cbTimeSlot_; }
  QDateTimeEdit *FromDate() const { return fromDate_; }
  QDateTimeEdit *ToDate() const { return toDate_; }
  QSpinBox *DaysEdit() const { return reDays_; }
  QLabel *FromLabel() const { return lbFrom_; }
  QLabel *ToLabel() const { return lbTo_; }
  QLabel *DaysLabel() const { return lbDays_; }
  QCheckBox *CompressBox() const { return cbComp_; }
  QCheckBox *ZipBox() const { return cbZipComp_; }
  QCheckBox *ArchiveBox() const { return cbArchive_; }
  QRadioButton *OverwriteButton(TOverwriteRule rule) const { return rgOverwrite_[int(rule)]; }
  QComboBox *DestinationBox() const;
  QPushButton *StartButton() const { return bbStart_; }
  QPushButton *SaveButton() const { return bbSave_; }
  QPushButton *ShortcutButton() const { return bbShortcut_; }
  QGroupBox *DeviceBox() const { return gbDevice_; }
  QLabel *ReadingLabel() const { return laReading_; }
  QPushButton *CancelReadButton() const { return bbCancelRead_; }
  QPlainTextEdit *Log() const { return meProgress_; }
  TProgressWindow *RunWindow() const { return runWindow_; }

 signals:
  // A run started here has ended (after its lines are in the log).
  void RunEnded(const arcavel::TRunEnd &end);
  // A device read beside the window has ended (read, failed or cancelled).
  void DeviceRead();

 protected:
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void BuildDevicePanel(QWidget *parent);
  QWidget *BuildSettings();
  QWidget *BuildButtons();
  IUserPrompts &Prompts();
  void ShowDeviceInfo();
  // Device names as wide as the list leaves them: shortened in the middle, whole as the hint.
  void FitDeviceNames();
  QString DeviceNameAt(int row) const;
  void AddFolderNodes(QTreeWidgetItem *node, int objectIndex);
  void ShowFilterMask();
  void ShowTimePeriod();
  void ReadTimePeriod();
  void ArrangeTimeSlotControls();
  void UpdateCompressionControls();
  void SetEditStatus(TEditStatus status);
  void Changed() { SetEditStatus(esChanged); }
  void TimeSlotChanged();
  void FromDateChanged();
  void ToDateChanged();
  void EditFilter();
  void EditNoCompTypes();
  void InsertPlaceholder();
  void BrowseDestination();
  void OpenTask();
  void ShowInfo();
  void CopyLog();
  void SetRunning(bool running);
  // The controls that must wait for a run or a device read.
  void ShowBusy();
  using TOpenDevice = std::function<std::shared_ptr<TPortableDevice>(TPortableDeviceManager &manager, QString &error)>;
  // Opens a device (open runs beside the window) and reads its content; then on the window
  // thread with the device (null when it could not be opened: error says why), whether the
  // read found more than the device object, and whether it was cancelled.
  void OpenAndRead(TOpenDevice open,
                   std::function<void(std::shared_ptr<TPortableDevice> device, bool ok, bool cancelled, const QString &error)> then);
  void LoadTaskDevice(const TDeviceTask &task, std::function<void(bool shown)> then);
  void DrainRunLog();
  void RunFinished(const std::shared_ptr<TLaunchedRun> &run, const TRunEnd &end);
  void SaveSettings();
  void UpdateCaption();
  std::vector<int> SelectedFolders() const;

  TPortavelPaths paths_;
  // Shared with a device read beside the window, which may outlive the window.
  std::shared_ptr<TPortableDeviceManager> manager_;
  std::unique_ptr<TRunLauncher> ownLauncher_;
  TRunLauncher *launcher_;
  IUserPrompts *prompts_ = nullptr;
  std::unique_ptr<IUserPrompts> ownPrompts_;
  TPortavelOptions options_;
  std::shared_ptr<TPortableDevice> device_;
  QString taskName_;
  TEditStatus editStatus_ = esNew;
  TTextFilter filter_{true, true};
  QStringList noComp_;
  TTimePeriod period_;
  int sortState_ = 0;
  bool loading_ = false;
  bool closeAfterRun_ = false;
  bool runningUi_ = false;
  std::shared_ptr<TBackgroundJob> reading_;
  std::shared_ptr<std::atomic<bool>> readStop_;
  QDateTime startTime_;

  // The run going on, and the lines it logged that the window has not shown yet.
  struct TRunLines;
  std::shared_ptr<TRunLines> runLines_;
  std::shared_ptr<TLaunchedRun> launched_;
  TProgressWindow *runWindow_ = nullptr;
  QTimer *drain_;

  QListWidget *lbDevices_;
  QPushButton *bbRefresh_;
  QGroupBox *gbDevice_;
  QLabel *laManu_, *laDesc_, *laType_, *laPower_, *laFirmware_, *imgBattery_;
  QTreeWidget *tvObjects_;
  QLabel *imgWarning_;
  QLabel *laReading_;
  QPushButton *bbCancelRead_;
  QLabel *laFiles_;
  QTreeWidget *lvFiles_;
  THistoryCombo *edDestDir_;
  QCheckBox *cbComp_, *cbZipComp_;
  QLabel *lbComp_, *noCompList_;
  QPushButton *bbNoComp_;
  QComboBox *cbTimeSlot_;
  QDateTimeEdit *fromDate_, *toDate_;
  QLabel *lbFrom_, *lbTo_, *lbDays_;
  QSpinBox *reDays_;
  QLineEdit *edFilterMask_;
  QLabel *lbRegular_;
  QRadioButton *rgOverwrite_[3];
  QCheckBox *cbArchive_;
  QPushButton *bbOpen_, *bbSave_, *bbSaveAs_, *bbShortcut_, *bbStart_, *bbReset_;
  QLineEdit *edLastDir_, *edFileCount_;
  QPlainTextEdit *meProgress_;
};

// The program with a display: the window, its start timer and its event loop. The exit code.
int RunPortavelWindow(const QStringList &args);

}  // namespace arcavel
