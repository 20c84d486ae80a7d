#pragma once
// What the scheduled-task wizard proposes, checks and writes, without a widget: the kind
// tables, the name and arguments of a new task, the task files of the settings page, the
// schedule page's values of a trigger and back, and the program's path in the action.

#include "schedule/AdvancedSettings.h"
#include "schedule/StartOptions.h"
#include "schedule/TaskDefinition.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace arcavel {

// The kinds of task the program schedules itself.
bool WizardKindSupported(TArcavelAction kind);
QString KindExtension(TArcavelAction kind);  // "buj", "rsj", "cuj", "vfj"
QString KindTag(TArcavelAction kind);        // the UserData tag: "Backup" ...
QString KindPrefix(TArcavelAction kind);     // "Backup-" ...
QString KindActionText(TArcavelAction kind); // "Backup" ..., translated
QString KindFileFilter(TArcavelAction kind); // "Backup tasks (*.buj)"

// The items of the task field (comma-separated, double quotes honoured) and back (an item with
// a blank or comma in double quotes).
QStringList TaskFieldItems(const QString &field);
QString TaskFieldText(const QStringList &items);

// A new task: its proposed name and the task field (files relative to the task folder).
struct TWizardProposal {
  QString Name;
  QString TaskField;
};
TWizardProposal ProposeTask(TArcavelAction kind, const QString &tasks, const QString &taskFolder);

// Whether a task name can be a unit name ("/" and control characters cannot).
bool ValidTaskName(const QString &name);

// The first task file of the field that does not exist (completed with the kind's extension
// in the task folder); empty when all exist.
QString MissingTaskFile(TArcavelAction kind, const QString &field, const QString &taskFolder);

// The action's arguments at Done: each task file absolute (quoted when needed), then the
// start options with the settings file, then the user's own options.
QString WizardArguments(const QString &field, const QString &taskFolder, const TSchedStartOptions &options,
                        const QString &userOptions);

// The program an action starts: the running program when the action's lies elsewhere.
QString WizardProgram(const QString &actionProgram, const QString &runningProgram);

// The schedule page.
enum TWizardCycle : uint8_t { wcDaily, wcWeekly, wcMonthly, wcOneTime, wcLogon };
struct TWizardSchedule {
  TWizardCycle Cycle = wcDaily;
  bool Enabled = true;
  QDateTime Start;          // date and time of every page
  int DaysInterval = 1;     // daily: 1 every day
  int WeeksInterval = 1;
  uint32_t WeekDays = 1;    // bit 0 Monday .. bit 6 Sunday
  bool ByWeekday = false;   // monthly "On:"
  uint32_t MonthDays = 1;   // bit n-1 day n, bit 31 the last day
  uint32_t WeeksOfMonth = 1;  // bit 0 first .. bit 4 last
  uint32_t Months = 0xFFF;  // bit 0 January
  uint32_t RandomDelay = 0; // seconds; one time only
  uint32_t Delay = 0;       // seconds; logon
  bool Activate = false;    // logon: a start boundary
  bool operator==(const TWizardSchedule &) const = default;
};

// Sunday-first masks of the definition and the Monday-first ones of the pages.
uint32_t ToMondayFirst(uint32_t sundayFirst);
uint32_t ToSundayFirst(uint32_t mondayFirst);

// The page of a trigger; false for kinds the wizard cannot edit (their type text in kind).
bool ScheduleOfTrigger(const TTaskTrigger &trigger, TWizardSchedule &schedule);
TTaskTriggerType TriggerTypeOf(const TWizardSchedule &schedule);
// Writes the page into a trigger of its type: empty selections take their first item, the
// start is rounded to whole minutes.
void ApplySchedule(TTaskTrigger &trigger, const TWizardSchedule &schedule);

// Everything the wizard's pages hold.
struct TWizardState {
  TArcavelAction Kind = akBackup;
  QString TaskField;
  TSchedStartOptions Options;  // Tasks and UserOptions unused
  QString UserOptions;
  QString WorkDir;
  TWizardSchedule Schedule;
  TAdvancedSettings Advanced;
  QString Description;
  bool AnyUser = false;  // "As any user with password": runs whether logged on or not
  QString User;
};

// The kind a definition runs: the kind its start options name ("-restore", "-clean", "-verify",
// "-force"), else the kind of its UserData tag; false when neither names one the wizard makes.
bool KindOfDefinition(const TTaskDefinition &task, const QString &taskFolder, TArcavelAction &kind);

// The pages of a definition and its trigger (-1: a new schedule); false when the trigger is
// of a kind the wizard cannot edit.
bool WizardStateOf(const TTaskDefinition &task, int trigger, const QString &taskFolder, const QDateTime &now,
                   TWizardState &state);
// Writes the pages into the definition: tag, account, settings, the program's action and the
// schedule (a changed kind replaces the old trigger, which is appended anew). The trigger's
// index.
int ApplyWizard(TTaskDefinition &task, int trigger, const TWizardState &state, const QString &taskFolder,
                const QString &runningProgram);

}  // namespace arcavel
