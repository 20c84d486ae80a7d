#pragma once
// The lines at the head of a backup run's log that say what the run does: where it runs, its
// method, the processing boxes of the task and its options (synchronisation, old versions,
// mail, external programs).

#include "model/BackupTask.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace arcavel {

// The captions of the task's checked processing boxes, in the editor's order. encrypting: the
// run encrypts (a task whose password was left empty does not).
QStringList RunSettingsItems(const TBackupTask &t, bool encrypting);
// The task's options as the log names them; externalText gives the shown form of a program's
// command line (an enciphered one is not shown).
QStringList RunOptionItems(const TBackupTask &t, const std::function<QString(const QString &)> &externalText);
// The log lines of a list: "  " + label + the first item, each further item on a line of its
// own indented below it; none for an empty list.
QStringList IndentedList(const QString &label, const QStringList &items);

}  // namespace arcavel
