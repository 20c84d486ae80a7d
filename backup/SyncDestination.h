#pragma once
// Synchronisation of a local destination folder with its source folder: what has no source any
// more, or what the task's selection no longer covers, is deleted, moved to the trash, or
// renamed into a synchronisation security copy, as the task says. The backup run calls one
// step per source folder, before or after the backup of that folder (SyncBefore).
//
// Safety rules the step keeps whatever the task says:
// - A source that cannot be seen (missing, unreadable, on a medium that is not mounted) touches
//   nothing at the destination; neither does an emptied source folder (backup/VisibleFiles.h)
//   while its destination holds files, whatever the mount table says.
// - A source folder that cannot be listed leaves its destination folder untouched.
// - A name the run itself wrote (Written) is never removed as obsolete, and destination names
//   are compared with the name mapping of the backup (ChangeNames, ReplMode).
// - Links at the destination are removed or renamed as links, never entered or followed; a
//   destination or security folder reached through a link is not used.

#include "backup/SyncRequest.h"

namespace arcavel {

// The synchronisation step of one source folder (local or network destination).
TSyncOutcome SyncDestination(const TSyncRequest &request, TSyncHost &host);

// Counts the destination files the step will examine (the scale of its progress bar) into
// Entry's SyncCount.
void CountDestinationFiles(const TSyncRequest &request, TSyncHost &host);

// The local destination folder dest holds anything but hidden names and the destination's own
// files (a folder counts); what an emptied source must not delete.
bool DestinationHoldsFiles(const QString &dest);

}  // namespace arcavel
