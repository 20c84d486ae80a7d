// The program window's pages of the internal schedules and of the scheduled tasks.
#include "app/ui/MainWindow.h"

#include "base/SafeFormat.h"
#include "app/ui/ToolsPage.h"
#include "editor/ui/TaskEditor.h"
#include "model/PreferencesFile.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"
#include "schedule/ui/SchedulePage.h"
#include "schedule/ui/SchedulerPage.h"
#include "schedule/ui/TaskWizard.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStackedWidget>

namespace arcavel {

void TMainWindow::AddSchedulingPages() {
  const QString folder = prefs_.TaskFolder.isEmpty() ? arcavel::TaskFolder : prefs_.TaskFolder;
  const QString filter = SafeFormat(_("Backup tasks (*.%s)"), {QStringLiteral("buj")}) + QStringLiteral(";;") + _("all") +
                         QStringLiteral(" (*)");
  schedulePage_ = new TSchedulePage(prefs_, this);
  schedulePage_->TaskFolder = folder;
  schedulePage_->ChooseTaskFile = [this, folder, filter] {
    return QFileDialog::getOpenFileName(this, _("Select backup task"), folder, filter);
  };
  schedulePage_->EditTask = [this](const QString &file) { EditTask(file); };
  schedulePage_->RunSchedule = [this](const QString &reference) { RunTasks({reference}); };
  schedulePage_->ShowLog = [this](const QString &taskFile) { ShowLog(taskFile); };
  // A schedule that waits for a time or the logoff keeps the program in the background.
  schedulePage_->FlagsChanged = [this] {
    if (prefs_.WaitActive) prefs_.SysTray = true;
  };
  AddPage(N_("Schedules"), N_("Backup schedules"), schedulePage_, 1);

  wizard_ = new TTaskWizard(this);
  wizard_->RunningProgram = ProgramFile;
  schedulerPage_ = new TSchedulerPage(nullptr, *wizard_, this);
  schedulerPage_->TaskFolder = folder;
  schedulerPage_->OwnProgram = QFileInfo(ProgramFile).fileName();
  schedulerPage_->CurrentTask = [this] { return currentTask_; };
  schedulerPage_->ChooseTaskFiles = [this, folder, filter] {
    return QFileDialog::getOpenFileNames(this, _("Select backup task"), folder, filter);
  };
  schedulerPage_->EditTaskFile = [this](const QString &file) { EditTask(file); };
  schedulerPageIndex_ = AddPage(N_("Scheduled tasks"), N_("Scheduled tasks"), schedulerPage_, 2);
  connect(pages_, &QStackedWidget::currentChanged, this, [this](int page) {
    if (page != schedulerPageIndex_) return;
    // The client asks the user's service manager once, when its page is first shown.
    if (!scheduler_) {
      scheduler_ = std::make_unique<TTaskScheduler>(std::make_shared<TProcessSystemctl>(),
                                                    TTaskScheduler::UserUnitFolder(), ProgramFile);
      const bool available = scheduler_->Init() == kSchedOk;
      wizard_->InitTaskScheduler(available ? scheduler_.get() : nullptr);
      schedulerPage_->SetScheduler(available ? scheduler_.get() : nullptr);
    }
    schedulerPage_->PageShown();
  });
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
  editor->NewScheduledTask = [this](const QString &files) {
    if (!schedulerPage_) return;
    SelectMainPage(schedulerPageIndex_);
    schedulerPage_->NewScheduledTask(files);
  };
}

}  // namespace arcavel
