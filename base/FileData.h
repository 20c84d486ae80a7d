#pragma once
// What the system knows about one file between the directory scan, the copy threads and the
// transfers: name, size, attributes and UTC time stamps (TFileTimestamps, base/FileTimes.h),
// or a stream for sources that are not files on disk.

#include "base/FileTimes.h"
#include "platform/DirectorySearch.h"
#include "platform/FileStat.h"
#include "platform/Streams.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace arcavel {

struct TFileStreamData {
  std::shared_ptr<TStream> FileStream;
  uint32_t BufferSize = 0;
  void Reset() { FileStream.reset(), BufferSize = 0; }
};

struct TFileData {
  QString FileName;
  QString FullPath;
  TFileStreamData StreamData;
  int64_t FileSize = 0;
  uint32_t FileAttr = faArchive;
  TFileTimestamps TimeStamps;
  void Reset();
};

struct TFileInfo {
  QString Name;
  TDateTime CreationTime = 0;
  TDateTime DateTime = 0;
  FILETIME FileTime = 0;
  int64_t Size = 0;
  uint32_t Attr = INVALID_FILE_ATTRIBUTES;
  uint32_t Res = 0;
};

// Fills Data from the entry of FileName (a folder is found too; a link describes its target,
// a dangling link itself).
bool GetFileData(const QString &FileName, TFileData &Data);
// The file data of a directory entry (a link's entry: the target's values under its name).
TFileData FileDataOfFindData(const TFindData &findData);

bool GetFileInfo(const QString &FileName, TFileInfo &Info, bool IncludeDirs);
bool GetFileInfoEx(const QString &FileName, int64_t &Size, FILETIME &FileTime, uint32_t &Attr,
                   uint32_t &Res, bool IncludeDirs);
TFileInfo FileInfoFromSearchRec(const TSearchRec &SearchRec);

}  // namespace arcavel
