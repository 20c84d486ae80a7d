#pragma once
// The options list of a task ("Miscellaneous" on the page "Other options"): its topics, and
// what each topic's page shows and stores. Values are taken into the task only by "Apply
// changes"; these rules hold the conversions the page needs (buffer in KiB with its bound per
// destination kind, the priority choices, the junction boxes, the task password).

#include "model/BackupTask.h"

#include <QString>

namespace arcavel {

class IUserPrompts;

enum TOptionsTopic : int {
  otDescription, otSecurity, otLogFile, otLogSettings, otFilenames, otJunctions, otCopySettings, otTimeout,
  otPriority, otSpeed, otTimestamp, otSkipDirs, otScanDirs, otPower, otRemovable, kOptionsTopicCount
};

// The list text and the page caption of a topic (untranslated); any other index is topic 0.
const char *OptionsTopicText(int topic);
const char *OptionsTopicCaption(int topic);
inline int ValidOptionsTopic(int topic) { return topic >= 0 && topic < kOptionsTopicCount ? topic : 0; }

// The copy buffer in KiB: at most 16384 for an FTP server, 524288 for a folder.
int BufferUpperKiB(bool ftp);
int BufferShownKiB(int32_t bufferBytes, bool ftp);

// "Copy priority": the choices "Normal", "Very low", "Low", "High", "Very high" and the stored
// thread priorities 3, 1, 2, 4, 5; any other priority shows "Normal".
int PriorityIndexOf(int32_t priority);
int32_t PriorityOfIndex(int index);

// The junction boxes: "Include files from junctions" while junctions are not ignored; "Use
// junction paths" while they are included, for a folder destination with method 0 or 6.
struct TJunctionStates {
  bool IncludeEnabled = false;
  bool FollowEnabled = false;
  bool operator==(const TJunctionStates &) const = default;
};
TJunctionStates JunctionStates(bool ignore, bool include, const TBackupTask &task);

// "Task security" applied: the two entries must agree ("Passwords do not match!"); replacing an
// existing password asks for it ("Unauthorized attempt to change the password!" when wrong).
// Empty text when TaskPwd took the entry; else the error, TaskPwd unchanged.
QString ApplyTaskPassword(TBackupTask &task, const QString &pwd, const QString &confirm, IUserPrompts &prompts);
// "Show list of errors during backup" applied: ticking it also switches the error summary on.
void ApplyErrorList(TBackupTask &task, bool on);
// The replacement character of "Replace with": the first of the entry, "-" when it is empty.
QChar ReplacementChar(const QString &entry);

}  // namespace arcavel
