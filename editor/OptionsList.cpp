/*
 * Converts between the values stored in a task and what the options pages show: topic texts,
 * buffer size, priority index, junction boxes and the replacement character. The functions share
 * no state beyond two constant tables, so they can be called in any order. ApplyTaskPassword and
 * ApplyErrorList are the two that write into the task; the others compute a result from their
 * arguments.
 */
#include "editor/OptionsList.h"

#include "base/UserPrompts.h"
#include "model/BackupTask.h"
#include "model/LogSettings.h"
#include "platform/Translate.h"

#include <algorithm>
#include <array>

namespace arcavel {

namespace {

struct TTopic {
  const char *Text;
  const char *Caption;
};
// Rows are found by position, so their order must follow TOptionsTopic. A missing row would still
// compile and leave null pointers at the end of the table.
constexpr std::array<TTopic, kOptionsTopicCount> kTopics{{
    {N_("Task description"), N_("Task description")},
    {N_("Task security"), N_("Task security")},
    {N_("Log file"), N_("Log file")},
    {N_("Log settings"), N_("Log settings")},
    {N_("Filename processing"), N_("Filename processing")},
    {N_("Folder links"), N_("Folder links")},
    {N_("Copy settings"), N_("Copy settings")},
    {N_("Copy time out"), N_("Copy time out")},
    {N_("Copy priority"), N_("Copy priority")},
    {N_("Transfer speed"), N_("Transfer speed")},
    {N_("Timestamp file"), N_("Timestamp file")},
    {N_("Skip directories"), N_("Skip directories")},
    {N_("Scan directories"), N_("Scan directories")},
    {N_("Status display"), N_("Power options")},
    {N_("Removable media"), N_("Removable media")},
}};

// The position is the combo index, the value the stored priority. 3 stands first because index 0
// is the fallback for an unknown priority.
constexpr std::array<int32_t, 5> kPriorities{3, 1, 2, 4, 5};

}  // namespace

const char *OptionsTopicText(int topic) { return kTopics[size_t(ValidOptionsTopic(topic))].Text; }
const char *OptionsTopicCaption(int topic) { return kTopics[size_t(ValidOptionsTopic(topic))].Caption; }

int BufferUpperKiB(bool ftp) { return ftp ? 16384 : 524288; }

// Integer division drops a partial KiB: 1023 bytes show 0. For FTP, 33554432 bytes give 32768 and
// are cut to 16384.
int BufferShownKiB(int32_t bufferBytes, bool ftp) { return std::clamp(bufferBytes / 1024, 0, BufferUpperKiB(ftp)); }

int PriorityIndexOf(int32_t priority) {
  const auto it = std::find(kPriorities.begin(), kPriorities.end(), priority);
  return it == kPriorities.end() ? 0 : int(it - kPriorities.begin());
}

int32_t PriorityOfIndex(int index) { return index >= 0 && index < int(kPriorities.size()) ? kPriorities[size_t(index)] : 3; }

TJunctionStates JunctionStates(bool ignore, bool include, const TBackupTask &task) {
  TJunctionStates s;
  s.IncludeEnabled = !ignore;
  s.FollowEnabled = s.IncludeEnabled && include && !task.BuFtp &&
                    (task.DestMode == bmDriveFolders || task.DestMode == bmZipDriveFolders);
  return s;
}

// Entries that differ are refused before any prompt. An empty new entry removes the password, but
// an existing one must still be typed first; re-entering the same password asks nothing.
QString ApplyTaskPassword(TBackupTask &task, const QString &pwd, const QString &confirm, IUserPrompts &prompts) {
  if (pwd != confirm) return _("Passwords do not match!");
  if (!task.TaskPwd.isEmpty() && pwd != task.TaskPwd) {
    const TPromptAnswer a =
        prompts.InputPassword(_("Password protection of task file"), _("Type the current password to confirm the change!"));
    if (a.Result != mrOk || !a.Password || *a.Password != task.TaskPwd)
      return _("Unauthorized attempt to change the password!");
  }
  task.TaskPwd = pwd;
  return QString();
}

// The summary flag is set just on the change from off to on, so applying an already ticked list
// again leaves a summary that was switched off alone. Unticking does not clear the summary.
void ApplyErrorList(TBackupTask &task, bool on) {
  const bool was = (task.TaskProtMode & kLogErrorList) != 0;
  if (on && !was) task.TaskProtMode |= kLogSummary;
  if (on)
    task.TaskProtMode |= kLogErrorList;
  else
    task.TaskProtMode &= ~kLogErrorList;
}

QChar ReplacementChar(const QString &entry) { return entry.isEmpty() ? QChar(u'-') : entry.front(); }

}  // namespace arcavel
