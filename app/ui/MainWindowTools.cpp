// The program window's tools: the tools page with its three sub-pages, the Logs and Utilities
// menus and the entries that lead to them.

#include "app/ui/AppListDialog.h"
#include "app/ui/DateDialog.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ToolsMenus.h"
#include "app/ui/ToolsPage.h"
#include "app/ui/UpdateControl.h"
#include "backup/ui/ProgressWindow.h"
#include "controls/StatusWindow.h"
#include "base/ProgramPaths.h"
#include "base/ShellServices.h"
#include "controls/WindowPlacement.h"
#include "model/PreferencesFile.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"
#include "schedule/ui/SchedulerPage.h"
#include "schedule/ui/TaskWizard.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>

namespace arcavel {

void TMainWindow::AddTools() {
  tools_ = new TToolsPage(prefs_, iniName_, this);
  tools_->Runner = [this] { return JobRunner(); };
  tools_->Prompts = Prompts;
  tools_->BackupTask = [this] { return currentTask_; };
  tools_->ShowLog = [this](const QString &file) { ShowLogFile(file); };
  tools_->Schedule = [this](TToolKind kind, const QString &file) { ScheduleJobTask(kind, file); };
  toolsPage_ = AddPage(N_("Tools"), ToolKindInfo(tkRestore).Title, tools_, ToolKindInfo(tkRestore).HelpTopic);
  // The page title and the help topic follow the sub-page.
  connect(tools_, &TToolsPage::TitleChanged, this, [this] {
    const TToolKindInfo &k = ToolKindInfo(tools_->Shown());
    pageInfo_[size_t(toolsPage_)].Title = k.Title;
    pageInfo_[size_t(toolsPage_)].HelpTopic = k.HelpTopic;
    if (CurrentPage() == toolsPage_) ShowPageTitle();
  });

  toolsMenus_ = new TToolsMenus(*this, prefs_, tools_, mainMenu_);
  toolsMenus_->Dialogs.ViewLog = [this](const QString &file) { Dialogs.ViewLog(file); };
  toolsMenus_->Dialogs.SelectDate = [this](const QString &title, TDateSelection &sel) {
    return SelectDate(BottomLeftPos(infoBox_), title, sel, this);
  };
  toolsMenus_->Dialogs.EditAppList = [this](TAppList &apps) {
    TAppListDialog dlg(this);
    dlg.Prompts = Prompts;
    return dlg.Execute(BottomRightPos(utilsButton_), _("Edit list of utility programs"), GetProgramFilesPath(), apps);
  };
  connect(utilsButton_, &QToolButton::clicked, this, [this] {
    toolsMenus_->UtilitiesMenu()->popup(utilsButton_->mapToGlobal(QPoint(utilsButton_->width(), utilsButton_->height())));
  });
  // The update check: its entry in the help menu; its answers wait while a run shows its windows.
  updates_ = new TUpdateControl(prefs_, this);
  updates_->Prompts = Prompts;
  // "Version 6.0.1.2": the number alone.
  updates_->Version = GetProgramVersionText(4, QStringLiteral("0.0.0.0")).section(u' ', -1);
  updates_->EndProgram = [this] { QuitProgram(); };
  updates_->IsIdle = [this] {
    const TProgressWindow *progress = ProgressWindow();
    return !(progress && progress->isVisible()) && !StatusWindow()->isVisible();
  };
  if (QMenu *help = menuGroups_.empty() ? nullptr : menuGroups_.back()) {
    // Before the web pages.
    QAction *homepage = nullptr;
    for (const auto &[entry, msgid] : toolsActions_)
      if (qstrcmp(msgid, "Homepage") == 0) homepage = entry;
    auto *a = new QAction(Translate(N_("Check for update ...")), help);
    connect(a, &QAction::triggered, updates_, &TUpdateControl::CheckForUpdate);
    help->insertAction(homepage, a);
    toolsActions_.push_back({a, N_("Check for update ...")});
  }
  // The three entries of the actions menu that lead to the sub-pages.
  QMenu *actions = menuGroups_.empty() ? nullptr : menuGroups_.front();
  if (actions) {
    // After the entries that start or show, before the window's end.
    QAction *before = nullptr;
    for (QAction *a : actions->actions())
      if (a->isSeparator()) {
        before = a;
        break;
      }
    const char *captions[] = {N_("Restore files from backup"), N_("Verify backed-up files"), N_("Clean up backup directory")};
    for (int sub = 0; sub < kToolKindCount; ++sub) {
      auto *a = new QAction(Translate(captions[sub]), actions);
      connect(a, &QAction::triggered, this, [this, sub] { ShowToolsPage(sub); });
      actions->insertAction(before, a);
      toolsActions_.push_back({a, captions[sub]});
    }
  }
}

void TMainWindow::ShowToolsPage(int subPage) {
  if (!tools_) return;
  if (subPage >= 0 && subPage < kToolKindCount) tools_->SetShown(TToolKind(subPage));
  // The page change goes through SelectMainPage (which leaves the other pages properly); it
  // comes back here for the sub-page.
  if (CurrentPage() != toolsPage_) {
    SelectMainPage(toolsPage_);
    return;
  }
  tools_->ProgramFile = ProgramFile;
  tools_->ShowSubPage(tools_->Shown());
  ShowPageTitle();
}

void TMainWindow::ConnectScheduler(std::function<void()> then) {
  if (!scheduler_) {
    scheduler_ = std::make_unique<TTaskScheduler>(Systemctl ? Systemctl : std::make_shared<TProcessSystemctl>(),
                                                  TTaskScheduler::UserUnitFolder(), ProgramFile);
    // The service manager answers beside the window, with the page's first listing.
    schedulerPage_->AvailabilityKnown = [this](bool available) {
      schedulerAvailable_ = available;
      wizard_->InitTaskScheduler(available ? scheduler_.get() : nullptr);
      ShowSchedulerButton();
      if (auto next = std::exchange(pendingScheduler_, {})) next();
    };
    schedulerPage_->SetScheduler(scheduler_.get());
  }
  if (!then) return;
  if (scheduler_->Checked()) {
    then();
    return;
  }
  // The command waits for the answer; the page asks unless it is already asking.
  const bool asking = static_cast<bool>(pendingScheduler_) || CurrentPage() == schedulerPageIndex_;
  pendingScheduler_ = std::move(then);
  if (!asking) schedulerPage_->PageShown();
}

void TMainWindow::ShowSchedulerButton() {
  // Once the service manager did not answer, the button says why instead of leading there.
  const bool refused = scheduler_ && scheduler_->Checked() && !schedulerAvailable_;
  taskScheduler_->setEnabled(info_.Ok && !refused);
  taskScheduler_->setToolTip(refused ? TSchedulerPage::UnavailableText() : _("Run the selected tasks as a scheduled task"));
}

void TMainWindow::ScheduleJobTask(int kind, const QString &taskFile) {
  static constexpr TArcavelAction kActions[kToolKindCount] = {akRestore, akVerify, akCleanup};
  if (!wizard_ || kind < 0 || kind >= kToolKindCount || taskFile.isEmpty()) return;
  ConnectScheduler([this, kind, taskFile] {
    // Without a service manager the page has said why.
    if (schedulerAvailable_) OpenJobTaskWizard(kActions[kind], taskFile);
  });
}

void TMainWindow::OpenJobTaskWizard(int action, const QString &taskFile) {
  wizard_->RunningProgram = ProgramFile;
  const QString folder = prefs_.TaskFolder.isEmpty() ? arcavel::TaskFolder : prefs_.TaskFolder;
  int taskNr = 0, trgNr = 0;
  if (wizard_->Prepare(-1, 0, TArcavelAction(action), folder, taskFile, taskNr, trgNr, false) != -1) return;
  // The wizard is shown without waiting for it here; Done registers the task.
  connect(
      wizard_, &QDialog::finished, this,
      [this](int result) {
        // The service manager registers it beside the window.
        if (result == mrOk) schedulerPage_->Register(wizard_->Confirmed());
      },
      Qt::SingleShotConnection);
  wizard_->open();
}

// The icon's Restore, Verify and Cleanup menus: the tools page's lists and its commands, so a
// task chosen there opens and starts as it does from the page.
QStringList TMainWindow::RecentJobTasks(int kind) const {
  if (!tools_ || kind < 0 || kind >= kToolKindCount) return {};
  return tools_->Mirror(TToolKind(kind));
}

void TMainWindow::NewJobTask(int kind) {
  if (tools_ && kind >= 0 && kind < kToolKindCount) tools_->NewTask(TToolKind(kind));
}

void TMainWindow::OpenRecentJobTask(int kind, const QString &entry) {
  if (tools_ && kind >= 0 && kind < kToolKindCount) tools_->HistoryClick(TToolKind(kind), entry);
}

}  // namespace arcavel
