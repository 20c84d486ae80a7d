// The program window's pages of the internal schedules and of the scheduled tasks.
#include "app/ui/MainWindow.h"

#include <QGridLayout>

#include "base/SafeFormat.h"
#include "app/ui/ToolsPage.h"
#include "editor/ui/TaskEditor.h"
#include "model/PreferencesFile.h"
#include "model/TaskTexts.h"
#include "platform/Exception.h"
#include "platform/Translate.h"
#include "schedule/ScheduleList.h"
#include "schedule/ui/SchedulePage.h"
#include "schedule/ui/SchedulerPage.h"
#include "schedule/ui/TaskWizard.h"
#include "platform/PathQueries.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include <utility>

namespace arcavel {

namespace {

// The window's prompts as they are when a page asks (they may be replaced after the pages were
// made).
class TPromptsOfWindow : public IUserPrompts {
 public:
  explicit TPromptsOfWindow(const std::shared_ptr<IUserPrompts> &prompts) : prompts_(prompts) {}
  TPromptAnswer Ask(const TPromptRequest &request) override { return prompts_->Ask(request); }

 private:
  const std::shared_ptr<IUserPrompts> &prompts_;
};

}  // namespace

void TMainWindow::AddSchedulingPages() {
  pagePrompts_ = std::make_unique<TPromptsOfWindow>(Prompts);
  const QString folder = prefs_.TaskFolder.isEmpty() ? arcavel::TaskFolder : prefs_.TaskFolder;
  const QString filter = SafeFormat(_("Backup tasks (*.%s)"), {QStringLiteral("buj")}) + QStringLiteral(";;") + _("all") +
                         QStringLiteral(" (*)");
  schedulePage_ = new TSchedulePage(prefs_, this);
  schedulePage_->TaskFolder = folder;
  schedulePage_->SetPrompts(pagePrompts_.get());
  schedulePage_->ChooseTaskFile = [this, folder, filter] {
    return QFileDialog::getOpenFileName(this, _("Select backup task"), folder, filter);
  };
  schedulePage_->EditTask = [this](const QString &file) { EditTask(file); };
  schedulePage_->RunSchedule = [this](const QString &reference) { RunTasks({reference}); };
  schedulePage_->ShowLog = [this](const QString &taskFile) { ShowLog(taskFile); };
  // A schedule that waits for a time or the logoff keeps the program in the background.
  schedulePage_->FlagsChanged = [this] {
    if (prefs_.WaitActive) SetKeepRunning(true);
  };
  // A schedule is kept the moment it is set: a crash or a kill must not take it.
  schedulePage_->SchedulesChanged = [this] { SaveSchedules(); };
  schedulePageIndex_ = AddPage(N_("Schedules"), N_("Backup schedules"), schedulePage_, 1);

  wizard_ = new TTaskWizard(this);
  wizard_->RunningProgram = ProgramFile;
  wizard_->SetPrompts(pagePrompts_.get());
  schedulerPage_ = new TSchedulerPage(nullptr, *wizard_, this);
  schedulerPage_->TaskFolder = folder;
  schedulerPage_->SetPrompts(pagePrompts_.get());
  schedulerPage_->OwnProgram = FileNameOfPath(ProgramFile);
  schedulerPage_->CurrentTask = [this] { return currentTask_; };
  schedulerPage_->ChooseTaskFiles = [this, folder, filter] {
    return QFileDialog::getOpenFileNames(this, _("Select backup task"), folder, filter);
  };
  schedulerPage_->EditTaskFile = [this](const QString &file) { EditTask(file); };
  const QString unitFilter = _("Unit files") + QStringLiteral(" (*.service);;") + _("all") + QStringLiteral(" (*)");
  schedulerPage_->ChooseExportFile = [this, folder, unitFilter](const QString &proposed) {
    return QFileDialog::getSaveFileName(this, _("Export Scheduled Task to file"), folder + u'/' + proposed, unitFilter);
  };
  schedulerPage_->ChooseImportFile = [this, folder, unitFilter] {
    return QFileDialog::getOpenFileName(this, _("Import Scheduled Task from file"), folder, unitFilter);
  };
  schedulerPageIndex_ = AddPage(N_("Scheduled tasks"), N_("Scheduled tasks"), schedulerPage_, 2);
  connect(pages_, &QStackedWidget::currentChanged, this, [this](int page) {
    if (page != schedulerPageIndex_) return;
    // The client asks the user's service manager once, when its page is first shown; the page
    // asks beside the window, with its first listing.
    ConnectScheduler();
    // The heading names this page before its message (if any) is shown over it.
    ShowPageTitle();
    schedulerPage_->PageShown();
  });
}

void TMainWindow::AddScheduleButtons(QWidget *box, QGridLayout *actions) {
  addSchedule_ = new QPushButton(box);
  addSchedule_->setObjectName(QStringLiteral("bbBuAddSchedule"));
  editSchedule_ = new QPushButton(box);
  editSchedule_->setObjectName(QStringLiteral("bbBuEditSchedule"));
  actions->addWidget(addSchedule_, 2, 0);
  actions->addWidget(editSchedule_, 2, 1);
  connect(addSchedule_, &QPushButton::clicked, this, &TMainWindow::AddScheduleOfTask);
  connect(editSchedule_, &QPushButton::clicked, this, &TMainWindow::EditScheduleOfTask);
  connect(schedules_, &QListWidget::itemDoubleClicked, this, &TMainWindow::EditScheduleOfTask);
}

void TMainWindow::UpdateScheduleButtons() {
  addSchedule_->setEnabled(info_.Ok);
  editSchedule_->setEnabled(info_.Ok && schedules_->isEnabled());
}

void TMainWindow::AddScheduleOfTask() {
  if (!info_.Ok || currentTask_.isEmpty()) return;
  const int slot = schedulePage_->AddSchedule(currentTask_, false);
  if (slot >= 0) ShowSchedulePage(slot);
}

void TMainWindow::EditScheduleOfTask() {
  const QListWidgetItem *item = schedules_->currentItem();
  const int slot = item ? item->data(Qt::UserRole).toInt() - 1 : -1;
  if (!info_.Ok || slot < 0 || slot >= kAutoTaskCount) return;
  TAutoTask &t = prefs_.AutoTasks[size_t(slot)];
  if (t.TaskPath != currentTask_) {
    t.TaskPath = currentTask_;
    t.TaskName = BaseNameOfPath(currentTask_);
    SaveSchedules();
  }
  ShowSchedulePage(slot);
}

void TMainWindow::ShowSchedulePage(int index) {
  if (index < 0 || index >= kAutoTaskCount) return;
  schedulePage_->ShowAutoTask(index);
  schedulePage_->UpdateSchedules(index);
  SelectMainPage(schedulePageIndex_);
  schedulePage_->StartKind()->setFocus();
}

void TMainWindow::SaveSchedules() {
  // Until the run's end is taken (RunFinished), memory lacks what the run wrote.
  if (IsRunning() || controller_.joinable()) {
    schedulesToSave_ = true;
    return;
  }
  schedulesToSave_ = false;
  try {
    prefs_.SaveToIni();
    scheduleSaveFailed_ = false;
  } catch (const Exception &e) {
    // Told once: every further change would repeat the same message.
    if (!std::exchange(scheduleSaveFailed_, true)) Prompts->Error(e.Message());
  }
}

void TMainWindow::TakeRunSchedules() {
  if (!schedulePrefs_) return;
  // A schedule the run moved on comes back; one the run left may have been changed on the page.
  for (size_t i = 0; i < prefs_.AutoTasks.size(); ++i)
    if (!(schedulePrefs_->AutoTasks[i] == runStartSchedules_[i])) prefs_.AutoTasks[i] = schedulePrefs_->AutoTasks[i];
  UpdateScheduleFlags(prefs_);
  if (schedulesToSave_) SaveSchedules();
  if (schedulePage_) schedulePage_->Reload();
}

void TMainWindow::ConnectEditorSchedules(TTaskEditor *editor) {
  // The schedule page's question comes from the editor's button: it asks as the window asks.
  if (schedulePage_) schedulePage_->SetPrompts(Prompts.get());
  editor->EditSchedule = [this](int nr) {
    if (!schedulePage_) return;
    SelectMainPage(pages_->indexOf(schedulePage_));
    schedulePage_->ShowAutoTask(nr);
  };
  editor->AddSchedule = [this](const QString &file, bool noPrompt) {
    if (!schedulePage_) return false;
    const int nr = schedulePage_->AddSchedule(file, noPrompt);
    if (nr >= 0) SelectMainPage(pages_->indexOf(schedulePage_));
    return nr >= 0;
  };
  editor->VerifyBackup = [this](const QString &file) {
    if (tools_) tools_->VerifyBackupOf(file);
  };
  editor->EditScheduledTask = [this](const QString &file) {
    if (!schedulerPage_) return;
    SelectMainPage(schedulerPageIndex_);
    ConnectScheduler([this, file] {
      if (schedulerAvailable_) schedulerPage_->EditScheduledTaskOf(file);
    });
  };
  editor->NewScheduledTask = [this](const QString &files) {
    if (!schedulerPage_) return;
    SelectMainPage(schedulerPageIndex_);
    ConnectScheduler([this, files] {
      if (schedulerAvailable_) schedulerPage_->NewScheduledTask(files);
    });
  };
}

}  // namespace arcavel
