/*
 * Builds the scheduled-tasks page with its wizard and routes the commands that lead there through
 * one gate, ConnectScheduler. That makes the service manager's client once, then runs the command
 * at once if the answer is known, or keeps it in pendingScheduler_ until the page reports one.
 * Commands read schedulerAvailable_ only inside that continuation, because before the answer it is
 * just its initial false. Wizard and page share the prompts object, and what the wizard confirms
 * for a job task is registered through the page.
 */
#include "app/ui/ScheduledTasksControl.h"

#include "app/ToolTaskList.h"
#include "base/PathUtils.h"
#include "controls/MessageBox.h"
#include "editor/ui/EditorFileDialogs.h"
#include "editor/ui/TaskEditor.h"
#include "model/PreferencesFile.h"
#include "model/TaskTexts.h"
#include "platform/PathQueries.h"
#include "platform/Translate.h"
#include "schedule/StartOptions.h"
#include "schedule/TaskScheduler.h"
#include "schedule/ui/SchedulerPage.h"
#include "schedule/ui/TaskWizard.h"

#include <QFileDialog>
#include <QPointer>
#include <QPushButton>

#include <utility>

namespace arcavel {

namespace {

QPushButton *ButtonWithText(QWidget *parent, const QString &text) {
  for (QPushButton *b : parent->findChildren<QPushButton *>())
    if (b->text() == text) return b;
  return nullptr;
}

}  // namespace

// The scheduler client is not made here, so building the window does not touch the service
// manager. The task folder is copied into the file choosers, with the program's default folder
// standing in for an empty preference.
TScheduledTasksControl::TScheduledTasksControl(TPreferences &prefs, IPageHost &host, QWidget *window)
    : QObject(window), prefs_(prefs), host_(host), window_(window) {
  pagePrompts_ = std::make_unique<THostPrompts>(host_);
  const QString folder = prefs_.TaskFolder.isEmpty() ? arcavel::TaskFolder : prefs_.TaskFolder;
  const QString filter = TaskFileFilter();
  wizard_ = new TTaskWizard(window_);
  wizard_->RunningProgram = host_.RunningProgram();
  wizard_->SetPrompts(pagePrompts_.get());
  schedulerPage_ = new TSchedulerPage(nullptr, *wizard_, window_);
  schedulerPage_->TaskFolder = folder;
  schedulerPage_->SetPrompts(pagePrompts_.get());
  schedulerPage_->OwnProgram = FileNameOfPath(host_.RunningProgram());
  // BackupTask is assigned by the window after this constructor, so it is tested at each call and
  // an unset one gives an empty name.
  schedulerPage_->CurrentTask = [this] { return BackupTask ? BackupTask() : QString(); };
  schedulerPage_->ChooseTaskFiles = [this, folder, filter] {
    return QFileDialog::getOpenFileNames(window_, _("Select backup task"), folder, filter);
  };
  schedulerPage_->EditTaskFile = [this](const QString &file) { host_.EditTask(file); };
  const QString unitFilter = _("Unit files") + QStringLiteral(" (*.service);;") + _("all") + QStringLiteral(" (*)");
  schedulerPage_->ChooseExportFile = [this, folder, unitFilter](const QString &proposed) {
    return QFileDialog::getSaveFileName(window_, _("Export Scheduled Task to file"), folder + u'/' + proposed, unitFilter);
  };
  schedulerPage_->ChooseImportFile = [this, folder, unitFilter] {
    return QFileDialog::getOpenFileName(window_, _("Import Scheduled Task from file"), folder, unitFilter);
  };
  schedulerPageIndex_ = host_.AddPage(N_("Scheduled tasks"), N_("Scheduled tasks"), schedulerPage_, 2);
}

// Defaulted here, not in the header, because destroying the unique_ptr needs the complete
// TTaskScheduler, which the header only declares.
TScheduledTasksControl::~TScheduledTasksControl() = default;

void TScheduledTasksControl::ShowTaskSchedulerPage() {
  if (schedulerPageIndex_ >= 0) host_.SelectMainPage(schedulerPageIndex_);
}

// False while no client exists or its answer is still out, so "not yet asked" is not taken for a
// refusal.
bool TScheduledTasksControl::Refused() const {
  return scheduler_ && scheduler_->Checked() && !schedulerAvailable_;
}

// The current page must be read before the switch, or there would be nothing to go back to. The
// tasks reach the page as one comma-joined string, so two entries a and b become "a,b". When the
// service manager is missing, the scheduler page stays in front.
void TScheduledTasksControl::NewScheduledTaskOf(const QStringList &tasks) {
  // The page's first showing connects the scheduled-task client; without one it says why.
  const int before = host_.CurrentPage();
  ShowTaskSchedulerPage();
  ConnectScheduler([this, tasks, before] {
    if (schedulerAvailable_ && !schedulerPage_->NewScheduledTask(tasks.join(u','))) host_.SelectMainPage(before);
  });
}

// The editor keeps these callbacks, which capture this object, so it must outlive their use. Both
// select the page first, which lets ConnectScheduler count on the page's own showing to ask the
// service manager.
void TScheduledTasksControl::ConnectEditor(TTaskEditor *editor) {
  editor->EditScheduledTask = [this](const QString &file) {
    if (!schedulerPage_) return;
    host_.SelectMainPage(schedulerPageIndex_);
    ConnectScheduler([this, file] {
      if (schedulerAvailable_) schedulerPage_->EditScheduledTaskOf(file);
    });
  };
  editor->NewScheduledTask = [this](const QString &files) {
    if (!schedulerPage_) return;
    host_.SelectMainPage(schedulerPageIndex_);
    ConnectScheduler([this, files] {
      if (schedulerAvailable_) schedulerPage_->NewScheduledTask(files);
    });
  };
}

void TScheduledTasksControl::RefreshList() {
  if (host_.CurrentPage() == schedulerPageIndex_ && schedulerPage_)
    schedulerPage_->RefreshSchedTaskList(schedulerPage_->SelectedTask(), 0);
}

// The button is found by its translated caption, so the text here must stay equal to the one the
// page uses; otherwise the key silently does nothing.
void TScheduledTasksControl::FocusNewTask() {
  if (host_.CurrentPage() == schedulerPageIndex_)
    if (QPushButton *create = ButtonWithText(schedulerPage_, _("New backup as scheduled task")); create && create->isVisible())
      create->setFocus(Qt::ShortcutFocusReason);
}

void TScheduledTasksControl::ConnectScheduler(std::function<void()> then) {
  if (!scheduler_) {
    const std::shared_ptr<ISystemctl> systemctl = host_.ServiceManager();
    // A host without its own service manager gives null, and the process-based client takes its
    // place.
    scheduler_ = std::make_unique<TTaskScheduler>(systemctl ? systemctl : std::make_shared<TProcessSystemctl>(),
                                                  TTaskScheduler::UserUnitFolder(), host_.RunningProgram());
    // The service manager answers beside the window, with the page's first listing.
    schedulerPage_->AvailabilityKnown = [this](bool available) {
      // The result is stored before the waiting command runs, since that command reads it. The
      // exchange empties the slot first, so a command that calls ConnectScheduler again cannot
      // have its new entry wiped afterwards.
      schedulerAvailable_ = available;
      wizard_->InitTaskScheduler(available ? scheduler_.get() : nullptr);
      if (AvailabilityKnown) AvailabilityKnown();
      if (auto next = std::exchange(pendingScheduler_, {})) next();
    };
    schedulerPage_->SetScheduler(scheduler_.get());
  }
  // A call without a command only makes sure that the client exists.
  if (!then) return;
  if (scheduler_->Checked()) {
    then();
    return;
  }
  // The command waits for the answer; the page asks unless it is already asking.
  const bool asking = static_cast<bool>(pendingScheduler_) || host_.CurrentPage() == schedulerPageIndex_;
  // Whether someone is already asking had to be worked out before this line, because a filled slot
  // counts as asking. There is one slot: a later command replaces one still waiting.
  pendingScheduler_ = std::move(then);
  if (!asking) schedulerPage_->PageShown();
}

// The kind is an index into kActions: 0 restores, 1 verifies, 2 cleans up. It is range-checked
// before the deferred lambda uses it.
void TScheduledTasksControl::ScheduleJobTask(int kind, const QString &taskFile) {
  static constexpr TArcavelAction kActions[kToolKindCount] = {akRestore, akVerify, akCleanup};
  if (!wizard_ || kind < 0 || kind >= kToolKindCount || taskFile.isEmpty()) return;
  // The wizard opens over the window whose button asked (a task dialog).
  const QPointer<QWidget> asker = QuestionParent();
  // The answer may come after the asking dialog has been destroyed; the QPointer then turns null
  // instead of dangling.
  ConnectScheduler([this, kind, taskFile, asker] {
    // Without a service manager the page has said why.
    if (schedulerAvailable_) OpenJobTaskWizard(kActions[kind], taskFile, asker);
  });
}

void TScheduledTasksControl::OpenJobTaskWizard(int action, const QString &taskFile, QWidget *asker) {
  wizard_->RunningProgram = host_.RunningProgram();
  const QString folder = prefs_.TaskFolder.isEmpty() ? arcavel::TaskFolder : prefs_.TaskFolder;
  int taskNr = 0, trgNr = 0;
  // Only -1 from Prepare lets the wizard open; with another result nothing is connected or shown.
  if (wizard_->Prepare(-1, 0, TArcavelAction(action), folder, taskFile, taskNr, trgNr, false) != -1) return;
  // The wizard is shown without waiting for it here; Done registers the task.
  connect(
      wizard_, &QDialog::finished, this,
      [this](int result) {
        // The service manager registers it beside the window.
        if (result == mrOk) schedulerPage_->Register(wizard_->Confirmed());
      },
      Qt::SingleShotConnection);
  // The finished handler is connected before this opening. The wizard object is reused, so without
  // the single-shot connection a second opening would register its task twice.
  wizard_->OpenOver(asker);
}

}  // namespace arcavel
