#pragma once
// What the system knows about one file between the directory scan, the copy threads and the
// transfers: name, size, attributes and UTC time stamps, or a stream for sources that are not
// files on disk.

#include "platform/DirectorySearch.h"
#include "platform/FileStat.h"
#include "platform/Streams.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace arcavel {

// Days since 1899-12-30, the time of day as fraction.
using TDateTime = double;

struct TFileTimestamps {
  bool Valid = false;
  FILETIME CreationTime = 0;
  FILETIME LastAccessTime = 0;
  FILETIME LastWriteTime = 0;
  // Nanoseconds below the 100-ns tick of a FILETIME (0..99), so that a time read from a file
  // is set again exactly. Zero for times that came from elsewhere.
  uint8_t LastAccessSubTicks = 0;
  uint8_t LastWriteSubTicks = 0;

  void Reset() { *this = TFileTimestamps{}; }
  // Times given as local date-times: creation := CTime; last access and last write := MTime.
  void SetTimeStamps(TDateTime CTime, TDateTime MTime);
};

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

// The creation, access and write times of a directory entry, marked valid.
TFileTimestamps FindDataTimestamps(const TFindData &findData);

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
