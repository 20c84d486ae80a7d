#pragma once
// The backup wizard without its window: the result record, the user folders it offers, the
// checks of each step (made with the task editor's own checks, so the wizard refuses what the
// editor refuses), the controls each start kind of the schedule step shows, and how a finished
// wizard becomes a task file and a schedule.

#include "editor/TaskChecks.h"
#include "model/AutoTask.h"
#include "model/BackupTask.h"
#include "net/FtpParams.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace arcavel {

// Choices of compression, encryption and verification (bit set of 1 << TBackupOption).
enum TBackupOption : uint8_t { boGzComp, boZipComp, boEncrypt, boVerify };
using TBackupOptions = uint32_t;
inline constexpr TBackupOptions BoBit(TBackupOption o) { return TBackupOptions(1) << o; }

// What the wizard hands to the editor.
struct TWizardResult {
  QString NewTaskName;    // the task file chosen on "Done"
  QString TargetDir;      // the destination field (may hold placeholders or the volume form)
  bool FtpTarget = false;
  TFtpParams FtpSettings;
  QString DirList;        // the source folders as comma text
  int32_t TargetMode = 0; // the backup method (DestMode)
  QString ZipName;        // empty for separate files and for method 5
  QString EncPwd;         // the encryption password entered; empty when none
  TBackupOptions Options = 0;
  int32_t AutoNr = -1;    // the schedule slot reserved (0-15), -1 for none
  TAutoStart AutoMode = asNone;
  double AutoTime = 0;    // time of day (fraction of a day)
  uint32_t AutoDays = 0x7F;  // bit 0 Monday .. bit 6 Sunday
  bool Resume = false;
};

// A user folder offered on the sources step (empty Path: the system has none).
struct TUserFolder {
  QString Caption;
  QString Path;
  bool Checked = false;  // checked when the wizard opens
};
// The desktop's user folders that exist: Documents, Music, Pictures and Videos (checked), Desktop
// and Downloads; never the program settings.
std::vector<TUserFolder> WizardUserFolders();

// Adds Folder (without trailing "/") to List unless it is there already; true when added.
bool AddFolderOnce(QStringList &list, const QString &folder);

// What a step's "Next" found: an error to show, or a question to confirm, and for the method
// step the method to switch to after the source-drive errors (-1: keep).
struct TStepCheck {
  QString Error;
  QString Question;  // Yes goes on
  int32_t FallbackMode = -1;
  bool Ok() const { return Error.isEmpty() && Question.isEmpty(); }
};

// The state the checks see: the destination, the folders and the method chosen so far.
struct TBackupWizardState {
  bool Ftp = false;
  QString Destination;  // the folder field, or the FTP field for FTP
  QString FtpDirectory;
  QStringList Folders;
  int32_t Method = 0;
  QString ZipName;
};

// The wizard's values as a task (what the checks test and what the file holds).
TBackupTask WizardProbeTask(const TBackupWizardState &state);

TStepCheck CheckDestinationStep(const TBackupWizardState &state, const TCheckEnv &env = {});
TStepCheck CheckSourcesStep(const TBackupWizardState &state);
TStepCheck CheckMethodStep(const TBackupWizardState &state, const TCheckEnv &env = {});

// A folder picked as destination that is the root of its drive gets "Backup" appended.
QString DestinationFromPick(const QString &picked, const TCheckEnv &env = {});

// What the schedule step shows for a start kind.
struct TStartKindLayout {
  bool TimeShown = false;
  QString TimeLabel;          // "Start backup at" / "Start backup not before"
  bool TimeIsNow = false;     // preset: the current time to the minute (else 08:00)
  bool WeekdaysShown = false;
  bool WeekdaysMovedUp = false;  // in the time field's place
  uint32_t WeekdaysPreset = 1;   // Monday
  bool ResumeShown = false;
  bool ResumeChecked = false;
};
TStartKindLayout StartKindLayout(TAutoStart kind);
// The captions of the start kinds, in TAutoStart order.
QStringList StartKindCaptions();

// The first schedule slot without a task; -1 when all sixteen are in use.
int FreeAutoTask(const std::array<TAutoTask, kAutoTaskCount> &tasks);

// The task a finished wizard describes (the preferences' defaults for everything else).
TBackupTask WizardTask(const TWizardResult &result, const TTaskDefaults &defaults);
// The schedule of a finished wizard for the task file TaskPath; Today is the current day
// (days since 1899-12-30, whole days) on which a daily start is first due.
TAutoTask WizardSchedule(const TWizardResult &result, const QString &taskPath, double today);

// Writes the task of a finished wizard to NewTaskName and, when a slot was reserved, puts the
// schedule into AutoTasks. False with Error when the file could not be written (then no
// schedule is taken).
bool StoreWizardTask(const TWizardResult &result, const TTaskDefaults &defaults,
                     std::array<TAutoTask, kAutoTaskCount> *autoTasks, double today, QString *error = nullptr,
                     const QString &programVersion = QStringLiteral(ARCAVEL_VERSION));

}  // namespace arcavel
