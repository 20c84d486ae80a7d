#include "app/ui/SchedulesControl.h"

#include "editor/ui/EditorFileDialogs.h"
#include "editor/ui/TaskEditor.h"
#include "model/PreferencesFile.h"
#include "model/TaskTexts.h"
#include "platform/Exception.h"
#include "platform/Translate.h"
#include "schedule/ScheduleList.h"
#include "schedule/ui/SchedulePage.h"

#include <QComboBox>
#include <QFileDialog>

#include <algorithm>
#include <utility>

namespace arcavel {

TSchedulesControl::TSchedulesControl(TPreferences &prefs, IPageHost &host, QWidget *window)
    : QObject(window), prefs_(prefs), host_(host), window_(window) {
  pagePrompts_ = std::make_unique<THostPrompts>(host_);
  const QString folder = prefs_.TaskFolder.isEmpty() ? arcavel::TaskFolder : prefs_.TaskFolder;
  const QString filter = TaskFileFilter();
  schedulePage_ = new TSchedulePage(prefs_, window_);
  schedulePage_->TaskFolder = folder;
  schedulePage_->SetPrompts(pagePrompts_.get());
  schedulePage_->ChooseTaskFile = [this, folder, filter] {
    return QFileDialog::getOpenFileName(window_, _("Select backup task"), folder, filter);
  };
  schedulePage_->EditTask = [this](const QString &file) { host_.EditTask(file); };
  schedulePage_->RunSchedule = [this](const QString &reference) { host_.RunTasks({reference}); };
  schedulePage_->ShowLog = [this](const QString &taskFile) { host_.ShowLog(taskFile); };
  // A schedule that waits for a time or the logoff keeps the program in the background.
  schedulePage_->FlagsChanged = [this] {
    if (prefs_.WaitActive) host_.SetKeepRunning(true);
  };
  // A schedule is kept the moment it is set: a crash or a kill must not take it.
  schedulePage_->SchedulesChanged = [this] { SaveSchedules(); };
  schedulePageIndex_ = host_.AddPage(N_("Schedules"), N_("Backup schedules"), schedulePage_, 1);
}

TSchedulesControl::~TSchedulesControl() = default;

void TSchedulesControl::ShowAutoBackups(int index) {
  if (!schedulePage_ || schedulePageIndex_ < 0) return;
  ShowSchedulePage(std::max(index, 0));
}

void TSchedulesControl::ShowSchedulePage(int index) {
  if (index < 0 || index >= kAutoTaskCount) return;
  schedulePage_->ShowAutoTask(index);
  schedulePage_->UpdateSchedules(index);
  host_.SelectMainPage(schedulePageIndex_);
  schedulePage_->StartKind()->setFocus();
}

int TSchedulesControl::AddScheduleOf(const QString &taskFile) { return schedulePage_->AddSchedule(taskFile, false); }

void TSchedulesControl::SaveSchedules() {
  // Until the run's end is taken (RunFinished), memory lacks what the run wrote.
  if (host_.RunUnfinished()) {
    schedulesToSave_ = true;
    return;
  }
  schedulesToSave_ = false;
  try {
    prefs_.SaveToIni();
    scheduleSaveFailed_ = false;
  } catch (const Exception &e) {
    // Told once: every further change would repeat the same message.
    if (!std::exchange(scheduleSaveFailed_, true)) host_.PagePrompts().Error(e.Message());
  }
}

void TSchedulesControl::KeepRunStart() { runStartSchedules_ = prefs_.AutoTasks; }

void TSchedulesControl::TakeRunSchedules(const TPreferences *runPrefs) {
  if (!runPrefs) return;
  // A schedule the run moved on comes back; one the run left may have been changed on the page.
  for (size_t i = 0; i < prefs_.AutoTasks.size(); ++i)
    if (!(runPrefs->AutoTasks[i] == runStartSchedules_[i])) prefs_.AutoTasks[i] = runPrefs->AutoTasks[i];
  UpdateScheduleFlags(prefs_);
  if (schedulesToSave_) SaveSchedules();
  if (schedulePage_) schedulePage_->Reload();
}

void TSchedulesControl::RunRecorded(int index, const TAutoTask &schedule) {
  if (index < 0 || index >= kAutoTaskCount) return;
  const size_t i = size_t(index);
  if (!(prefs_.AutoTasks[i] == runStartSchedules_[i])) return;  // the run's end decides
  prefs_.AutoTasks[i] = schedule;
  runStartSchedules_[i] = schedule;
  if (schedulePage_) schedulePage_->Reload();
}

void TSchedulesControl::SetTrayAvailable(bool available) {
  if (schedulePage_) schedulePage_->SetTrayAvailable(available);
}

void TSchedulesControl::ConnectEditor(TTaskEditor *editor) {
  // The schedule page's question comes from the editor's button: it asks as the window asks.
  if (schedulePage_) schedulePage_->SetPrompts(&host_.PagePrompts());
  editor->EditSchedule = [this](int nr) {
    if (!schedulePage_) return;
    host_.SelectMainPage(schedulePageIndex_);
    schedulePage_->ShowAutoTask(nr);
  };
  editor->AddSchedule = [this](const QString &file, bool noPrompt) {
    if (!schedulePage_) return false;
    const int nr = schedulePage_->AddSchedule(file, noPrompt);
    if (nr >= 0) host_.SelectMainPage(schedulePageIndex_);
    return nr >= 0;
  };
}

}  // namespace arcavel
