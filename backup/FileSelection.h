#pragma once
// Whether one found file is selected by its source folder's selection: name filter,
// attributes, size, time period and file type. The walker, the synchronisation and the task
// editor's statistics scan ask the same tests.

#include "base/FileData.h"
#include "base/TimePeriod.h"
#include "model/ExtensionList.h"

#include <QString>

#include <cstdint>

namespace arcavel {

// What the time tests compare with, fixed when a run or a rescan starts.
struct TSelectionContext {
  TDateTime Today = 0;           // today's date (whole days)
  TDateTime LastBackupTime = 0;  // the task's last backup (tmUpdate)
  // A period given for the whole run from outside: tmOff uses each folder's own, tmError
  // selects nothing, any other replaces the folders' periods.
  TTimePeriod CmdTimePeriod{tmOff};
};

// Archive $20, read-only $01, hidden $02, system $04: an attribute set to amInclude must be
// there, one set to anything but amIgnore and amInclude must not.
bool AttributesMatch(const TAttributes &attributes, uint32_t attr);

// The time test of a period on a file's local last-write and creation times (creation time 0
// when the file system keeps none: the last-write time then stands in for it).
bool DateFilterMatches(TDateTime lastWrite, TDateTime creation, const TTimePeriod &period,
                       const TSelectionContext &context);

// Name (file-name filter), attributes, size and time all pass.
bool FileMatchesFilter(const QString &name, const TFileInfo &info, const TExtensionList &list,
                       const TSelectionContext &context);
bool FileDataMatchesFilter(const TFileInfo &info, const TExtensionList &list, const TSelectionContext &context);

// The file's type key ("<ohne>" without extension) in ext; true when the folder's type lists
// select it.
bool FileTypeSelected(const QString &fileName, const TExtensionList &list, QString &ext);

// With an include list of sub-folders: path (a full path with a trailing "/" below the source
// folder root) or a folder between it and root is listed, so the folder takes part.
bool InListedFolder(const TSubDirList &list, const QString &path, const QString &root);

// The information the tests read, from a directory entry (times as local date-times; left 0
// without withTimes, for selections whose period takes every file).
TFileInfo FileInfoOfFindData(const TFindData &data, bool withTimes = true);
// The selection looks at the files' times at all.
bool SelectionNeedsTimes(const TExtensionList &list, const TSelectionContext &context);

}  // namespace arcavel
