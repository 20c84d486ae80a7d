#pragma once
// The schedules page of the program window, from the window's side: makes the page and adds it
// to the window, shows it on a schedule, keeps the schedules in the preferences file the moment
// they change (after the run, while one is going) and takes back what a run moved on. The
// window reaches it as its own; it reaches the window through IPageHost.

#include "app/ui/PageHost.h"
#include "model/AutoTask.h"

#include <QObject>

#include <array>
#include <memory>

class QWidget;

namespace arcavel {

class TPreferences;
class TSchedulePage;
class TTaskEditor;

class TSchedulesControl : public QObject {
  Q_OBJECT
 public:
  // Window: the parent of the page's file dialogs.
  TSchedulesControl(TPreferences &prefs, IPageHost &host, QWidget *window);
  ~TSchedulesControl() override;

  TSchedulePage *Page() const { return schedulePage_; }
  int PageIndex() const { return schedulePageIndex_; }
  // The schedules page on schedule index (0..15; negative: the first); the schedule page on
  // schedule index (0-based), its start kind focused.
  void ShowAutoBackups(int index);
  void ShowSchedulePage(int index);
  // A new schedule of a task (asked first): its index, -1 when none was made.
  int AddScheduleOf(const QString &taskFile);
  // Writes the preferences after a change of a schedule (after the run, while one is going:
  // the run writes the state of its schedules into the same file).
  void SaveSchedules();
  // A run of the window starts with a copy of the schedules (kept here to compare); its end
  // takes back the schedules it moved on, keeping those changed on the page meanwhile.
  void KeepRunStart();
  void TakeRunSchedules(const TPreferences *runPrefs);
  // A run of schedule index was recorded (its last run, exit code, next start): the page shows
  // it at once, unless the schedule was changed on the page since the run began.
  void RunRecorded(int index, const TAutoTask &schedule);
  void SetTrayAvailable(bool available);
  // The editor's schedule buttons reach the schedules page (the page then asks as the window).
  void ConnectEditor(TTaskEditor *editor);

 private:
  TPreferences &prefs_;
  IPageHost &host_;
  QWidget *window_;
  std::unique_ptr<IUserPrompts> pagePrompts_;  // the page asks through the window's prompts
  TSchedulePage *schedulePage_ = nullptr;
  int schedulePageIndex_ = -1;
  std::array<TAutoTask, kAutoTaskCount> runStartSchedules_;  // the schedules as a run got them
  bool schedulesToSave_ = false;
  bool scheduleSaveFailed_ = false;  // told once until a write succeeds
};

}  // namespace arcavel
