/*
 * Connects the main window to the monitoring controller, which holds the entries and the run. User
 * actions call the controller, and its StateChanged signal comes back to Refresh, which updates
 * buttons, clock, tray icon and list texts. Changes to the set of entries or their marks are
 * followed by RenumberList, so that list rows and controller indexes agree. goStandby_ and
 * quitting_ carry the choice between background and ending to closeEvent and the Stopped handler.
 * RunWatchdogWindow builds these objects, runs the event loop and takes them down in reverse
 * order.
 */
#include "watchdog/ui/WatchdogWindow.h"

#include "backup/RunLauncher.h"
#include "base/LocalRequest.h"
#include "base/SafeFormat.h"
#include "base/SysErrorText.h"
#include "base/ProgramPaths.h"
#include "controls/ListPopup.h"
#include "controls/Looks.h"
#include "controls/MessageBox.h"
#include "controls/ShowInfoDialog.h"
#include "model/BackupTask.h"
#include "model/ui/TextViewer.h"
#include "controls/WindowPlacement.h"
#include "model/DataPaths.h"
#include "model/TaskTexts.h"
#include "model/ui/HelpWindow.h"
#include "platform/Translate.h"
#include "watchdog/ui/ClockProgress.h"
#include "watchdog/ui/WatchdogDialogs.h"
#include "platform/PathQueries.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace arcavel {

namespace {

// The index is shown from one and padded to two digits: 0 gives "01: ", 9 gives "10: ", 99 gives
// "100: ".
QString Number(int i) { return QStringLiteral("%1: ").arg(i + 1, 2, 10, QLatin1Char('0')); }
QString Caption(int i, const QString &dir) { return Number(i) + dir; }

}  // namespace

// Numbers come from the entry's index, so skipping an entry that is not enabled leaves a gap and
// the rest still match the window's list. The result has at least one line, as an empty one is
// replaced by the text for no files.
QStringList PendingFileLines(const TMonitorController &ctl, bool enabledOnly) {
  QStringList lines;
  for (int i = 0; i < ctl.Count(); ++i) {
    const TMonTask &t = ctl.Entry(i).Task;
    if (enabledOnly && t.MonStatus != mtEnabled) continue;
    for (const QString &name : t.FileList) lines << Number(i) + name;
  }
  if (lines.isEmpty()) lines << _("No files");
  return lines;
}

QString MonitorInfoText(const TMonitorController &ctl, const QString &heading) {
  QStringList lines;
  for (int i = 0; i < ctl.Count(); ++i)
    if (ctl.Entry(i).Task.MonStatus == mtEnabled && ctl.RunStatus(i) != rsOff)
      lines << OrdinalText(i + 1) + _("Directory") + QStringLiteral(": ") + ctl.Entry(i).Task.Dir;
  if (lines.isEmpty()) return _("The monitoring is not active!");
  return heading + u'\n' + lines.join(u'\n');
}

TWatchdogWindow::TWatchdogWindow(TMonitorController &ctl, const TWatchdogPaths &paths, const TWatchdogConfig &config,
                                 QWidget *parent)
    : QWidget(parent), ctl_(ctl), paths_(paths), config_(config) {
  setWindowTitle(_("File change monitoring with direct backup") + QStringLiteral(" (ArcavelWatchdog ") +
                 QStringLiteral(ARCAVEL_VERSION) + u')');
  // Refresh draws a new picture when the state differs from trayStatus_, so the first icon must be
  // drawn from that same value and before BuildMenus hands it to the tray.
  trayIcon_ = TrayPicture(trayStatus_);
  Build();
  ShowInterval(IntervalFromSeconds(ctl_.Interval()));
  sysTray_->setChecked(config_.SysTray);
  writeLog_->setChecked(ctl_.WriteLog);
  connect(&ctl_, &TMonitorController::StateChanged, this, &TWatchdogWindow::Refresh);
  connect(&ctl_, &TMonitorController::LogLine, this, [this](const QString &s) { log_->appendPlainText(s); });
  // Warnings must not block the run's signals: the hint window shows them without waiting.
  connect(&ctl_, &TMonitorController::Warning, this,
          [this](const QString &s) { ShowHintWindow(kCentreOnMainWindow, htError, windowTitle(), s, 0); });
  // A pass changes what is pending; saving at its end keeps the settings file in step should the
  // process be killed.
  connect(&ctl_, &TMonitorController::PassDone, this, [this] { SaveSettings(); });
  // closeEvent sets quitting_ when it has to wait for the last pass; this is where that wait ends.
  // A stop without it leaves the program open.
  connect(&ctl_, &TMonitorController::Stopped, this, [this] {
    Refresh();
    if (quitting_) qApp->quit();
  });
  BuildMenus();
  UpdateQuitButton();
  designSize_ = sizeHint();
  RenumberList();
  Refresh();
}

TWatchdogWindow::~TWatchdogWindow() = default;

void TWatchdogWindow::Build() {
  auto *top = new QVBoxLayout(this);

  auto *folders = new QGroupBox(_("Directories to be monitored"), this);
  auto *fl = new QGridLayout(folders);
  list_ = new QListWidget(folders);
  list_->setMinimumHeight(90);
  fl->addWidget(list_, 0, 0, 1, 4);
  fl->addWidget(new QLabel(_("Associated backup task"), folders), 1, 0);
  task_ = new QLabel(folders);
  task_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fl->addWidget(task_, 1, 1, 1, 2);
  editTask_ = new QPushButton(_("Edit backup task"), folders);
  fl->addWidget(editTask_, 1, 3);
  fl->addWidget(new QLabel(_("Destination:"), folders), 2, 0);
  dest_ = new QLabel(folders);
  fl->addWidget(dest_, 2, 1, 1, 3);
  method_ = new QLabel(folders);
  compress_ = new QLabel(folders);
  fl->addWidget(method_, 3, 0, 1, 2);
  fl->addWidget(compress_, 3, 2);
  filter_ = new QPushButton(_("Filter"), folders);
  filter_->setToolTip(_("Show filter settings"));
  fl->addWidget(filter_, 3, 3);
  fl->addWidget(new QLabel(_("Retain previous file versions:"), folders), 4, 0);
  retain_ = new QSpinBox(folders);
  retain_->setRange(0, 9);
  retain_->setToolTip(_("Number of legacy copies to be kept"));
  fl->addWidget(retain_, 4, 1);
  add_ = new QPushButton(_("Add directory"), folders);
  remove_ = new QPushButton(_("Remove directory"), folders);
  fl->addWidget(add_, 4, 2);
  fl->addWidget(remove_, 4, 3);
  top->addWidget(folders);

  auto *row = new QHBoxLayout;
  auto *settings = new QGroupBox(_("Backup settings"), this);
  auto *sl = new QGridLayout(settings);
  periodic_ = new QCheckBox(_("Automatic backup every"), settings);
  interval_ = new QSpinBox(settings);
  unit_ = new QComboBox(settings);
  // IntervalShown casts the row number to TIntervalUnit and ShowInterval does the reverse, so the
  // rows must keep the order of the enum's values.
  for (TIntervalUnit u : {iuSeconds, iuMinutes, iuHours}) unit_->addItem(UnitText(u));
  sysTray_ = new QCheckBox(_("Keep running in background"), settings);
  sl->addWidget(periodic_, 0, 0);
  sl->addWidget(interval_, 0, 1);
  sl->addWidget(unit_, 0, 2);
  sl->addWidget(sysTray_, 1, 0, 1, 3);
  row->addWidget(settings);
  auto *next = new QGroupBox(_("Next backup"), this);
  auto *nl = new QGridLayout(next);
  clock_ = new TClkProgress(next);
  clock_->SetForeColor(QColor(0, 128, 0));
  count_ = new QLabel(next);
  files_ = new QLabel(next);
  files_->setToolTip(_("Number of files detected as modified"));
  viewFiles_ = new QPushButton(_("Files"), next);
  viewFiles_->setToolTip(_("Show files"));
  nl->addWidget(clock_, 0, 0, 2, 1);
  nl->addWidget(count_, 0, 1);
  nl->addWidget(files_, 1, 1);
  nl->addWidget(viewFiles_, 1, 2);
  row->addWidget(next);
  top->addLayout(row);

  auto *buttons = new QHBoxLayout;
  start_ = new QPushButton(_("Start monitoring"), this);
  start_->setToolTip(_("Start monitoring the selected directories"));
  stop_ = new QPushButton(_("Stop monitoring"), this);
  menu_ = new QPushButton(_("Menu"), this);
  menu_->setToolTip(_("Open menu"));
  quit_ = new QPushButton(_("Quit"), this);
  buttons->addWidget(start_);
  buttons->addWidget(stop_);
  buttons->addStretch();
  buttons->addWidget(menu_);
  buttons->addWidget(quit_);
  top->addLayout(buttons);

  auto *logHead = new QHBoxLayout;
  logHead->addWidget(new QLabel(_("Backup log:"), this));
  logHead->addStretch();
  writeLog_ = new QCheckBox(_("Write log to file"), this);
  auto *showLog = new QPushButton(_("Log file"), this);
  showLog->setToolTip(_("Show log file"));
  auto *copy = new QPushButton(_("Copy"), this);
  copy->setToolTip(_("Copy log to clipboard"));
  auto *clear = new QPushButton(_("Clear"), this);
  clear->setToolTip(_("Clear log"));
  logHead->addWidget(writeLog_);
  logHead->addWidget(showLog);
  logHead->addWidget(copy);
  logHead->addWidget(clear);
  top->addLayout(logHead);
  log_ = new QPlainTextEdit(this);
  log_->setReadOnly(true);
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  log_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  top->addWidget(log_, 1);

  connect(list_, &QListWidget::currentRowChanged, this, [this] { ShowDetails(); });
  // A task that is not watched opens in the main program's editor.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
    ShowDetails();
    if (const int i = Selected(); i >= 0 && ctl_.RunStatus(i) == rsOff) EditTask();
  });
  // The signal also comes when Refresh rewrites an item's text. Comparing the mark with the
  // entry's status lets those calls pass without effect, and likewise those for an invalid entry
  // that stays unticked.
  connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
    const int i = list_->row(item);
    const bool on = item->checkState() == Qt::Checked;
    if (i < 0 || i >= ctl_.Count() || on == (ctl_.Entry(i).Task.MonStatus == mtEnabled)) return;
    // While monitoring runs the marks stay as they are.
    if (!ctl_.SetEnabled(i, on)) RenumberList();
  });
  connect(retain_, &QSpinBox::valueChanged, this, [this](int v) {
    if (const int i = Selected(); i >= 0) ctl_.Entry(i).Task.RetainBak = v;
  });
  connect(add_, &QPushButton::clicked, this, [this] {
    const QString dir = task_->text().isEmpty() ? config_.JobDir : FolderOfPath(task_->text());
    const QString file = QFileDialog::getOpenFileName(this, _("Select a backup task with the settings to be used"), dir,
                                                      SafeFormat(_("Backup tasks (*.%s);;all (*)"), {QStringLiteral("buj")}));
    if (!file.isEmpty()) AddTask(file);
  });
  connect(remove_, &QPushButton::clicked, this, &TWatchdogWindow::RemoveSelected);
  connect(filter_, &QPushButton::clicked, this, &TWatchdogWindow::ShowFilter);
  connect(viewFiles_, &QPushButton::clicked, this, &TWatchdogWindow::ShowPendingFiles);
  connect(showLog, &QPushButton::clicked, this, &TWatchdogWindow::ShowLogFile);
  connect(copy, &QPushButton::clicked, this, &TWatchdogWindow::CopyLog);
  connect(menu_, &QPushButton::clicked, this, [this] { settingsMenu_->popup(QCursor::pos()); });
  connect(sysTray_, &QCheckBox::toggled, this, &TWatchdogWindow::UpdateQuitButton);
  connect(editTask_, &QPushButton::clicked, this, &TWatchdogWindow::EditTask);
  connect(periodic_, &QCheckBox::toggled, this, [this] {
    interval_->setEnabled(periodic_->isChecked());
    unit_->setEnabled(periodic_->isChecked());
    ctl_.SetInterval(IntervalShown().Seconds());
  });
  connect(interval_, &QSpinBox::valueChanged, this, [this] { ctl_.SetInterval(IntervalShown().Seconds()); });
  // activated comes from the user's choice, while setCurrentIndex in ShowInterval does not raise
  // it; otherwise OnUnitChosen would be entered again from its own call.
  connect(unit_, &QComboBox::activated, this, &TWatchdogWindow::OnUnitChosen);
  connect(writeLog_, &QCheckBox::toggled, this, [this](bool on) { ctl_.WriteLog = on; });
  connect(clear, &QPushButton::clicked, log_, &QPlainTextEdit::clear);
  connect(start_, &QPushButton::clicked, this, [this] {
    // During a run the same button asks for an immediate pass. It is disabled until the next
    // Refresh decides from the file count, which keeps a second click from asking again.
    if (ctl_.Running()) {
      ctl_.RequestPass(true);
      start_->setEnabled(false);
    } else {
      StartMonitoring();
    }
  });
  connect(stop_, &QPushButton::clicked, this, &TWatchdogWindow::StopMonitoring);
  connect(quit_, &QPushButton::clicked, this, [this] {
    // closeEvent reads goStandby_, so it is set before close. When the program is to end,
    // monitoring is stopped first and closeEvent waits for the last pass.
    goStandby_ = sysTray_->isChecked();
    if (!goStandby_) StopMonitoring();
    close();
  });

  // The small windows live as long as the main window.
  filterView_ = new TShowFilterDialog(this);
  listChoice_ = new TSelectListItemDialog(this);
  changedFiles_ = new TListSelectDialog(this);
  changedFiles_->SetSorted(false);
}

void TWatchdogWindow::BuildMenus() {
  settingsMenu_ = new QMenu(this);
  startupAction_ = settingsMenu_->addAction(_("Start on logon"));
  startupAction_->setCheckable(true);
  // Set before toggled is connected, so showing the present state neither writes nor removes the
  // startup entry.
  startupAction_->setChecked(StartupEntryExists());
  connect(startupAction_, &QAction::toggled, this, [this](bool on) {
    if (!on) {
      RemoveStartupEntry();
      return;
    }
    if (StartupEntryExists()) return;
    if (const int32_t rc = CreateStartupEntry(QCoreApplication::applicationFilePath()); rc != 0) {
      Message(_("Error creating desktop shortcut!") + u'\n' + SystemErrorText(uint32_t(rc)));
      // Without the block, taking back the tick would run this handler again and call
      // RemoveStartupEntry.
      const QSignalBlocker block(startupAction_);
      startupAction_->setChecked(false);
    }
  });
  settingsMenu_->addSeparator();
  settingsMenu_->addAction(_("Reset window to default size"), this, [this] { resize(designSize_); });
  settingsMenu_->addSeparator();
  QAction *help = settingsMenu_->addAction(_("Help"), QKeySequence(Qt::Key_F1), this,
                                           [] { OpenHelp(QStringLiteral("arcavel-watchdog.html")); });
  addAction(help);  // F1 in the window, not only in the open menu
  settingsMenu_->addAction(_("Version info"), this, [this] {
    QString text = windowTitle() + u'\n' + _("monitors selected directories and backs up changed files automatically!");
    if (!paths_.ArcavelPath.isEmpty())
      text += u'\n' + _("Part of program package:") + u'\n' + QStringLiteral("Arcavel ") +
              GetProgramVersionText(3, QStringLiteral("0.0.0"));
    ExecuteMsgDialog(TopLeftPos(menu_, QPoint(30, 0)), text, 0, mdtInformation, mbOK);
  });
  settingsMenu_->addSeparator();
  settingsMenu_->addAction(_("Cancel"));

  // On a desktop without a notification area the tray members stay unset; Refresh and closeEvent
  // test them before use.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = new QSystemTrayIcon(trayIcon_, this);
  auto *menu = new QMenu(this);
  QAction *arcavel = menu->addAction(QStringLiteral("Arcavel"), this, [this] {
    QProcess::startDetached(paths_.ArcavelPath.isEmpty() ? QStringLiteral("arcavel") : paths_.ArcavelPath, {});
  });
  QFont bold = arcavel->font();
  bold.setBold(true);
  arcavel->setFont(bold);
  menu->addSeparator();
  menu->addAction(_("Start immediate backup"), this, [this] { ctl_.RequestPass(true); });
  menu->addSeparator();
  // One action with two roles, chosen from the controller's state at the time of the click. The
  // cast makes both branches void, so that the conditional operator accepts them.
  trayStartStop_ = menu->addAction(_("Start monitoring"), this,
                                   [this] { ctl_.Running() ? StopMonitoring() : (void)StartMonitoring(); });
  menu->addAction(_("Edit monitoring"), this, [this] {
    showNormal();
    raise();
    activateWindow();
  });
  menu->addAction(_("Quit monitoring"), this, [this] {
    StopMonitoring();
    // A start with the background box ticked leaves goStandby_ true; without clearing it, close
    // would hide the window and the program would go on.
    goStandby_ = false;
    close();
  });
  menu->addSeparator();
  menu->addAction(_("Cancel"));
  tray_->setContextMenu(menu);
  // A plain click on the icon shows the pop-up while the window is hidden, otherwise it brings the
  // window to the front. Other reasons, such as the context menu, are left to the toolkit.
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r != QSystemTrayIcon::Trigger) return;
    if (isHidden()) {
      ShowMonitorInfo();
      return;
    }
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
  });
  tray_->setToolTip(QStringLiteral("ArcavelWatchdog"));
  tray_->show();
}

void TWatchdogWindow::UpdateQuitButton() {
  quit_->setToolTip(sysTray_->isChecked() ? _("Move program to background") : _("Quit program and save settings"));
}

// Does nothing during a run or without a selection. The index is taken before the question and
// serves both the removal and the new selection. OnConfirm, when set, answers in place of the
// question box.
void TWatchdogWindow::RemoveSelected() {
  const int i = Selected();
  if (i < 0 || ctl_.Running()) return;
  const QString question = _("Remove selected directory from list?");
  const QPoint at = TopLeftPos(remove_);
  if (!(OnConfirm ? OnConfirm(at, question) : ConfirmDialogPos(at, question, mbYes))) return;
  ctl_.RemoveEntry(i);
  RenumberList();
  // The selection stays at the same place, or on the last entry.
  if (ctl_.Count() > 0) {
    list_->setCurrentRow(std::min(i, ctl_.Count() - 1));
  } else {
    // The last entry gone: the period starts again as choosing seconds sets it.
    ShowInterval({periodic_->isChecked(), iuSeconds, UnitRange(iuSeconds).OnChoose});
    ctl_.SetInterval(IntervalShown().Seconds());
  }
  ShowDetails();
}

void TWatchdogWindow::ShowFilter() {
  if (const int i = Selected(); i >= 0) filterView_->Execute(ctl_.Entry(i).Task.MonFilter);
}

void TWatchdogWindow::ShowPendingFiles() {
  changedFiles_->Clear();
  changedFiles_->AddList(ctl_.FileCount() != 0 ? PendingFileLines(ctl_, true) : QStringList{_("No files")});
  changedFiles_->ShowList(BottomLeftPos(viewFiles_, QPoint(0, 2)));
}

void TWatchdogWindow::ShowMonitorInfo() {
  // The pop-up runs its own event loop, so another click on the tray icon can arrive while it is
  // open; that click raises the open one instead of stacking a second.
  if (info_ && info_->isVisible()) {
    info_->raise();
    info_->activateWindow();
    return;
  }
  TShowInfoRequest r;
  r.Title = windowTitle();
  r.Text = MonitorInfoText(ctl_, _("Directories to be monitored"));
  r.ButtonText = _("Edit monitoring");
  // Beside the notification area: the bottom-right corner of the work area under the mouse.
  QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect();
  // The primary screen is the fallback when no screen lies under the mouse. With a work area of
  // 1920 by 1040 at the origin, the corner (1919, 1039) gives the position (1869, 989).
  if (QScreen *s = QGuiApplication::screenAt(QCursor::pos())) area = s->availableGeometry();
  r.Pos = area.bottomRight() - QPoint(50, 50);
  r.BottomRight = true;
  r.ShowOpenButton = true;
  r.ShowStatus = true;
  r.FileList = [this] { return PendingFileLines(ctl_, false); };
  TShowInfoDialog dlg;
  info_ = &dlg;
  dlg.Prepare(r);
  // The countdown and the count of changed files follow the run while the pop-up is open.
  const auto status = [this, &dlg] {
    dlg.ShowStatus(_("Next backup: ") + ctl_.NextBackupText(),
                   TMonitorController::CountText(ctl_.FileCount()) + u' ' + _("recognized as changed"));
  };
  status();
  // dlg is the context object: the connection ends with the pop-up, so the lambda's reference to
  // it is not used afterwards.
  connect(&ctl_, &TMonitorController::StateChanged, &dlg, status);
  const int rc = dlg.TDialogBase::Execute();
  if (rc == mrCancel) return;
  if (rc == kInfoStartResult) ctl_.RequestPass(true);
  showNormal();
  raise();
  activateWindow();
}

void TWatchdogWindow::ShowLogFile() {
  const QString dir = ctl_.LogDir.isEmpty() ? FolderOfPath(paths_.IniName) : ctl_.LogDir;
  const QString file = QFileDialog::getOpenFileName(this, _("Select log file"), dir + QStringLiteral("/ArcavelWatchdog*.log"),
                                                    SafeFormat(_("Watchdog logs (*.%s);;all (*)"), {QStringLiteral("log")}));
  if (file.isEmpty()) return;
  const QString filter = SafeFormat(_("Log files (*.%s);;all (*)"), {QStringLiteral("log")});
  ShowTextViewer(windowTitle(), file, _("Previous section"), _("Next section"), QStringLiteral("Arcavel -"),
                 _("Previous error"), _("Next error"), QStringLiteral("  *** "), filter, kCentreOnMainWindow, 0, stModal,
                 ShowDlgButton(sbOpen) | ShowDlgButton(sbPrint) | ShowDlgButton(sbSearch) | ShowDlgButton(sbSection) |
                     ShowDlgButton(sbError) | ShowDlgButton(sbFont) | ShowDlgButton(sbCodepage),
                 LoadPrinterSettings(QString(), QString()), 0);
}

void TWatchdogWindow::CopyLog() {
  QTextCursor cursor = log_->textCursor();
  if (!cursor.hasSelection()) cursor.select(QTextCursor::Document);
  // selectedText separates lines with U+2029 instead of a newline, which other programs may not
  // show as line breaks.
  QApplication::clipboard()->setText(cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n'));
  cursor.clearSelection();
  log_->setTextCursor(cursor);
}

// The range is set before the value, or a value outside the old unit's limits would be clipped.
// The check box and the spin box still signal on the way, with a mixture of old and new settings,
// so callers that choose a new period call SetInterval afterwards.
void TWatchdogWindow::ShowInterval(const TIntervalChoice &c) {
  const TUnitRange r = UnitRange(c.Unit);
  periodic_->setChecked(c.Periodic);
  unit_->setCurrentIndex(int(c.Unit));
  interval_->setRange(r.Min, r.Max);
  interval_->setSingleStep(r.Step);
  interval_->setValue(c.Value);
  interval_->setToolTip(_("Number of ") + UnitText(c.Unit));
  interval_->setEnabled(c.Periodic);
  unit_->setEnabled(c.Periodic);
}

TIntervalChoice TWatchdogWindow::IntervalShown() const {
  return {periodic_->isChecked(), TIntervalUnit(unit_->currentIndex()), interval_->value()};
}

void TWatchdogWindow::OnUnitChosen(int index) {
  TIntervalChoice c = IntervalShown();
  c.Unit = TIntervalUnit(index);
  c.Value = UnitRange(c.Unit).OnChoose;
  ShowInterval(c);
  // Needed even though the spin box signals changes: when the new unit starts with the number
  // already shown, its value stays put and no signal comes.
  ctl_.SetInterval(c.Seconds());
}

int TWatchdogWindow::Selected() const {
  const int i = list_->currentRow();
  return i >= 0 && i < ctl_.Count() ? i : -1;
}

void TWatchdogWindow::Message(const QString &text) {
  if (OnMessage)
    OnMessage(text);
  else
    QMessageBox::warning(this, windowTitle(), text);
}

// Checks the task file, settles the folder, reads the task and hands the entry to the controller.
// A failure text in why goes to error when given, else to Message. Two ways out return false
// without a text: a cancelled choice, and a failed ReadMonTask, which is given the log for its
// messages.
bool TWatchdogWindow::AddTask(const QString &file, const QString &folder, QString *error) {
  QStringList dirs;
  const int rc = CheckTaskFile(file, &dirs, ctl_.Defaults);
  QString why;
  if (rc == 1)
    why = TaskConditionsText(file);
  else if (rc == 2)
    why = _("Task file not found") + QStringLiteral(": ") + file;
  else if (rc == 3)
    why = _("Error reading from backup task") + QStringLiteral(": ") + file;
  else if (rc == 4)
    why = TaskFileCheckText(file, rc);
  QString dir = folder;
  if (why.isEmpty() && dir.isEmpty()) {
    // A single folder needs no question. With none, the choice opens with an empty list and
    // returns -1, so the method ends without adding.
    if (dirs.size() == 1) {
      dir = dirs[0];
    } else {
      const int k = listChoice_->Execute(TopLeftPos(add_), _("Select directory to be monitored"),
                                         SafeFormat(_("Source directories found in the backup task \"%s\""),
                                                    {FileNameOfPath(file)}),
                                         dirs);
      if (k < 0) return false;
      dir = dirs.at(k);
    }
  }
  if (why.isEmpty()) {
    TMonTask t(file, dir);
    if (ReadMonTask(t, [this](const QString &s) { ctl_.AddLog(s); }, ctl_.Defaults) != 0) return false;
    // A refusal without a reason still needs a text, as an empty why would be taken for success
    // below.
    if (!ctl_.AddEntry(std::move(t), &why)) why = why.isEmpty() ? QStringLiteral("?") : why;
  }
  if (!why.isEmpty()) {
    if (error)
      *error = why;
    else
      Message(why);
    return false;
  }
  RenumberList();
  list_->setCurrentRow(ctl_.Count() - 1);
  return true;
}

// Rebuilds the list whether or not the start succeeds, so that the marks show the states Start
// leaves behind. With the background box ticked a success ends in close, which closeEvent turns
// into hiding or minimizing.
bool TWatchdogWindow::StartMonitoring() {
  QString error;
  if (!ctl_.Start(&error)) {
    RenumberList();
    Message(error);
    return false;
  }
  RenumberList();
  goStandby_ = sysTray_->isChecked();
  if (goStandby_) close();
  return true;
}

void TWatchdogWindow::StopMonitoring() { ctl_.Stop(); }

// Starts from the loaded settings so that values without a widget, such as JobDir, are written
// back unchanged.
TWatchdogConfig TWatchdogWindow::Config() const {
  TWatchdogConfig c = config_;
  c.Top = y();
  c.Left = x();
  c.Width = width();
  c.Height = height();
  c.SysTray = sysTray_->isChecked();
  c.WriteLog = writeLog_->isChecked();
  c.Interval = IntervalShown().Seconds();
  return c;
}

// Runs after passes, on closing and at the end of the session, so a failure goes to the log and
// does not open a box that would hold these up.
bool TWatchdogWindow::SaveSettings() {
  QString error;
  if (SaveWatchdogSettings(ctl_, Config(), paths_.IniName, &error)) return true;
  ctl_.AddLog(QStringLiteral("  *** ") + error);
  return false;
}

void TWatchdogWindow::EditTask() {
  const int i = Selected();
  if (i < 0 || edit_) return;
  const QString file = ctl_.Entry(i).Task.BuTask;
  if (!PathIsFile(file)) {
    Message(_("Task not found") + QStringLiteral(": ") + file);
    return;
  }
  // Remembered because the selection may move while the editor is open.
  editing_ = i;
  editTask_->setEnabled(false);
  edit_ = new QProcess(this);
  // The end comes as a signal; the window stays usable and monitoring goes on meanwhile.
  connect(edit_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
    edit_->deleteLater();
    edit_ = nullptr;
    editTask_->setEnabled(true);
    if (editing_ < 0 || editing_ >= ctl_.Count()) return;
    TMonTask &t = ctl_.Entry(editing_).Task;
    if (status != QProcess::NormalExit || code != 0) {
      Message(SafeFormat(_("Error on executing Arcavel: %s"), {QString::number(code)}));
      return;
    }
    // The edited file is checked like a new one. A failure marks the entry invalid, which
    // RenumberList shows unticked and in crimson; a good file enables it and has its settings read
    // again.
    QStringList dirs;
    const int rc = CheckTaskFile(t.BuTask, &dirs, ctl_.Defaults);
    if (rc == 1) {
      t.MonStatus = mtInvalid;
      Message(TaskConditionsText(t.BuTask));
    } else if (rc == 4) {
      t.MonStatus = mtInvalid;
      Message(TaskFileCheckText(t.BuTask, rc));
    } else if (rc != 0) {
      t.MonStatus = mtInvalid;
      Message((rc == 2 ? _("Task file not found") : _("Error reading from backup task")) + QStringLiteral(": ") + t.BuTask);
    } else if (!dirs.contains(t.Dir)) {
      t.MonStatus = mtInvalid;
      Message(SafeFormat(_("Directory \"%s\" not specified in %s!"), {t.Dir, t.BuTask}));
    } else {
      t.MonStatus = mtEnabled;
      ReadMonTask(t, [this](const QString &s) { ctl_.AddLog(s); }, ctl_.Defaults);
    }
    RenumberList();
  });
  connect(edit_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
    // finished does not come when a program fails to start, so this case cleans up by itself. A
    // crash is followed by finished and is handled there; cleaning up here too would do it twice.
    if (e != QProcess::FailedToStart) return;
    Message(SafeFormat(_("Error on executing Arcavel: %s"), {edit_->errorString()}));
    edit_->deleteLater();
    edit_ = nullptr;
    editTask_->setEnabled(true);
  });
  edit_->start(paths_.ArcavelPath.isEmpty() ? QStringLiteral("arcavel") : paths_.ArcavelPath,
               {file, QStringLiteral("-edit")});
}

void TWatchdogWindow::RenumberList() {
  // Clearing and filling would raise the row and mark signals for half-built rows, so they are
  // blocked and ShowDetails is called by hand at the end.
  const QSignalBlocker block(list_);
  const int keep = list_->currentRow();
  list_->clear();
  for (int i = 0; i < ctl_.Count(); ++i) {
    const TMonTask &t = ctl_.Entry(i).Task;
    auto *item = new QListWidgetItem(Caption(i, t.Dir), list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(t.MonStatus == mtEnabled ? Qt::Checked : Qt::Unchecked);
    if (t.MonStatus == mtInvalid) item->setForeground(QColor(220, 20, 60));
  }
  // The old row is kept while it exists: with 3 entries, row 2 stays and row 5 becomes 0; an empty
  // list gets -1.
  list_->setCurrentRow(keep >= 0 && keep < ctl_.Count() ? keep : (ctl_.Count() > 0 ? 0 : -1));
  ShowDetails();
}

void TWatchdogWindow::ShowDetails() {
  const int i = Selected();
  if (i < 0) {
    task_->clear();
    dest_->clear();
    method_->clear();
    compress_->clear();
    const QSignalBlocker block(retain_);
    retain_->setValue(0);
    filter_->setEnabled(false);
    return;
  }
  filter_->setEnabled(true);
  const TMonTask &t = ctl_.Entry(i).Task;
  task_->setText(t.BuTask);
  dest_->setText(t.DestDir);
  method_->setText(_("Method: ") + u' ' +
                   (t.DestMode == bmDriveFolders ? _("Separate directories for volumes")
                    : t.DestMode == bmFullPath   ? _("Full original directory structure")
                                                 : _("Invalid task configuration")));
  compress_->setText(t.Compress == 0   ? _("No compression")
                     : t.Compress == 1 ? _("Compress files") + u' ' + _("as gz")
                                       : _("Compress files") + u' ' + _("as zip"));
  // Showing must not write back: a RetainBak of 12 would be clipped to 9 by the box and, through
  // its signal, stored in the entry.
  const QSignalBlocker block(retain_);
  retain_->setValue(t.RetainBak);
  editTask_->setEnabled(ctl_.RunStatus(i) == rsOff && !edit_);
}

// Runs on each StateChanged, so it changes widgets in place and does not rebuild the list. It
// reads the state afresh from the controller and compares just the tray status with the previous
// call.
void TWatchdogWindow::Refresh() {
  const bool running = ctl_.Running();
  const int files = ctl_.FileCount();
  // While monitoring runs the button asks for an immediate pass, and only files waiting need one.
  start_->setEnabled(!running || files > 0);
  start_->setText(running ? _("Start immediate backup") : _("Start monitoring"));
  start_->setToolTip(running ? _("Start immediate backup") : _("Start monitoring the selected directories"));
  stop_->setEnabled(running);
  remove_->setEnabled(!running);
  periodic_->setEnabled(!running);
  add_->setEnabled(true);
  count_->setText(running ? ctl_.NextBackupText() : _("Not scheduled"));
  files_->setText(running ? TMonitorController::CountText(files) : QString());
  clock_->setVisible(running && ctl_.Interval() > 0);
  clock_->SetForeColor(files > 0 ? QColor(220, 20, 60) : QColor(0, 128, 0));
  if (ctl_.Interval() > 0) {
    // The interval goes first because SetPosition divides by it. With an interval of 300 and a
    // TimeCount of 225 the position is 75, a quarter of the turn.
    clock_->SetInterval(ctl_.Interval());
    clock_->SetPosition(running ? ctl_.Interval() - ctl_.TimeCount() : 0);
  }
  if (trayStartStop_) trayStartStop_->setText(running ? _("Stop monitoring") : _("Start monitoring"));
  // The icon's picture changes only with its state (a new picture on every tick would flicker).
  const TTaskBarStatus status = TaskBarStatusOf(ctl_);
  if (status != trayStatus_) {
    trayStatus_ = status;
    trayIcon_ = TrayPicture(status);
    if (tray_) tray_->setIcon(trayIcon_);
  }
  if (tray_)
    tray_->setToolTip(QStringLiteral("ArcavelWatchdog\n") + _("Next backup: ") + ctl_.NextBackupText() + u'\n' +
                      TMonitorController::CountText(files) + u' ' + _("recognized as changed"));
  // Both counts limit the loop, since the list takes over the controller's entries when
  // RenumberList runs and may differ from them until then.
  for (int i = 0; i < list_->count() && i < ctl_.Count(); ++i) {
    const TRunStatus rs = ctl_.RunStatus(i);
    // A pass that waits for its destination's answer says so: a share that answers slowly
    // shows here, not as a window that stops.
    list_->item(i)->setText(Caption(i, ctl_.Entry(i).Task.Dir) +
                            (rs == rsCheck    ? QStringLiteral("  \u231B ") + _("checking the destination ...")
                             : rs == rsBackup ? QStringLiteral("  \u25B6")
                             : rs == rsWatch  ? QStringLiteral("  \u25CB")
                                              : QString()));
  }
}

void TWatchdogWindow::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Task files may have changed while the window was hidden, so they are checked again. During a
  // run the entries are left alone.
  if (!ctl_.Running()) {
    ctl_.CheckTasks();
    RenumberList();
  }
}

void TWatchdogWindow::closeEvent(QCloseEvent *event) {
  // Saved first, so each of the ways out below is covered, including the one into the background.
  SaveSettings();
  if (goStandby_) {
    event->ignore();
    if (tray_) {
      tray_->showMessage(QStringLiteral("ArcavelWatchdog"),
                         _("monitors selected directories and backs up changed files automatically!"));
      hide();
    } else {
      // No notification area: the window goes to the task bar instead.
      showMinimized();
    }
    return;
  }
  if (ctl_.Running() || ctl_.Stopping()) {
    // The last pass ends by itself; the program ends with the controller's Stopped.
    event->ignore();
    // Read by the Stopped handler, which ends the program. Stop is called here because close can
    // also come from the window frame, with no stop before it.
    quitting_ = true;
    hide();
    ctl_.Stop();
    return;
  }
  event->accept();
  // RunWatchdogWindow turns off quitting with the last window, so the end has to be asked for.
  qApp->quit();
}

// The order matters: language before texts, then the socket, which keeps a second instance from
// loading or writing the settings, then controller, settings and window. The exit code is 1 when
// the socket cannot be had, else that of the event loop.
int RunWatchdogWindow(const QStringList &args, const std::function<void(std::function<void()>)> &setCancelHandler) {
  InitProgramLanguage(args);
  const TWatchdogOptions options = ParseWatchdogArgs(args);
  if (options.Dark) ApplyLook(true);
  TLocalRequestServer server(QString(), kWatchdogSocketName);
  if (!server.Listen()) {
    // Another watchdog of this user runs: ask it for nothing but to show up is not offered;
    // this start ends. So does one without a folder of the user's own for its socket.
    if (!server.FolderProblem().isEmpty()) {
      std::fprintf(stderr, "%s\n", qPrintable(server.FolderProblem()));
      QMessageBox::critical(nullptr, QStringLiteral("ArcavelWatchdog"), server.FolderProblem());
      return 1;
    }
    QMessageBox::information(nullptr, QStringLiteral("ArcavelWatchdog"), _("ArcavelWatchdog is already running."));
    return 1;
  }
  const TWatchdogPaths paths = WatchdogPaths();
  TRunLauncher launcher;
  int rc = 0;
  {
    // The inner block ends the window, then the controller, before the launcher that the
    // controller was given.
    TMonitorController ctl(launcher);
    TWatchdogConfig config = LoadWatchdogSettings(ctl, paths);
    // Goes in through the configuration, so the window ticks its background box and
    // StartMonitoring follows it. By itself -hide does not keep the window from showing; that
    // takes a successful -force start too.
    if (options.Hide) config.SysTray = true;
    TWatchdogWindow window(ctl, paths, config);
    if (config.Width > 0 && config.Height > 0) window.resize(config.Width, config.Height);
    server.SetReceiver([&ctl](qint32 code, const QString &text) { return ServeWatchdogRequest(ctl, code, text); });
    // The end of the session saves the settings.
    setCancelHandler([&window] {
      // The handler runs on the signal thread, where widgets must not be touched; the queued call
      // moves the work to the window's thread.
      QMetaObject::invokeMethod(&window, [&window] {
        window.SaveSettings();
        qApp->quit();
      }, Qt::QueuedConnection);
    });
    std::unique_ptr<TWatchdogStartScreen> splash;
    bool shown = true;
    // The window stays hidden when the forced start succeeds with the background setting on. If
    // the start fails it is shown, so that the user can correct the entries.
    if (options.Force && window.StartMonitoring()) shown = !config.SysTray;
    if (shown) {
      window.show();
    } else {
      // Straight into the background: the splash window says so for three seconds.
      splash = std::make_unique<TWatchdogStartScreen>();
      splash->ShowMsg(GetProgramVersionText(3, QStringLiteral("0.0.0.0")));
      QTimer::singleShot(3000, &window, [&splash] { splash.reset(); });
    }
    // The info pop-up can close while the main window is hidden; without this, such a close could
    // end the program during monitoring.
    QApplication::setQuitOnLastWindowClosed(false);
    rc = QApplication::exec();
    // The handler refers to the window, so it is taken away before the block destroys it.
    setCancelHandler({});
  }
  return rc;
}

}  // namespace arcavel
