/*
 * Gathers what the system knows about a file into one of two records. GetFileData follows links
 * and fills a TFileData with time stamps; GetFileInfo passes the entry through a TSearchRec into a
 * TFileInfo with local date-times. Both set their output before returning false, so a caller that
 * reuses a record does not see values of the previous file.
 */
#include "base/FileData.h"

#include "base/FileTimes.h"

namespace arcavel {

void TFileData::Reset() {
  FileName.clear();
  FullPath.clear();
  FileSize = 0;
  FileAttr = faArchive;
  TimeStamps.Reset();
  StreamData.Reset();
}

namespace {
// Trailing slashes are dropped first, so "/a/b/" gives "b". The loop keeps the last character, so
// "/" gives an empty name, and a path without "/" is returned whole.
QString NamePart(const QString &path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  return p.mid(p.lastIndexOf(u'/') + 1);
}
}  // namespace

bool GetFileData(const QString &FileName, TFileData &Data) {
  TFindData fd;
  // A copy reads what a link points to, so it takes the target's size and times too.
  if (GetFileAttributeData(FileName, fd, true) != 0) {
    Data.Reset();
    Data.FileName = NamePart(FileName);
    return false;
  }
  Data = FileDataOfFindData(fd);
  // The name comes from the path as asked for and replaces the one in the entry data.
  Data.FileName = NamePart(FileName);
  return true;
}

TFileData FileDataOfFindData(const TFindData &findData) {
  TFileData data;
  data.FileName = findData.FileName;
  data.TimeStamps = FindDataTimestamps(findData);
  data.FileSize = findData.Size;
  data.FileAttr = findData.Attr;
  return data;
}

TFileInfo FileInfoFromSearchRec(const TSearchRec &SearchRec) {
  TFileInfo info;
  info.Name = SearchRec.Name;
  info.Attr = SearchRec.Attr;
  info.Size = SearchRec.Size;
  info.CreationTime = FileTimeToLocalDateTimeDef(SearchRec.FindData.CreationTime);
  info.DateTime = FileTimeToLocalDateTimeDef(SearchRec.FindData.LastWriteTime);
  info.FileTime = SearchRec.FindData.LastWriteTime;
  info.Res = SearchRec.FindData.ReparseTag;
  return info;
}

bool GetFileInfo(const QString &FileName, TFileInfo &Info, bool IncludeDirs) {
  FILETIME nowLocal = 0;
  FileTimeToLocalFileTime(NowFileTime(), nowLocal);
  // These defaults are what the caller gets when nothing is found or a folder is refused: the
  // current time, size 0 and INVALID_FILE_ATTRIBUTES.
  Info = TFileInfo{};
  Info.CreationTime = Info.DateTime = FileTimeToDateTime(nowLocal);
  Info.FileTime = nowLocal;
  TSearchRec rec;
  if (FindDataOfPath(FileName, rec.FindData) != 0) return false;
  if (!IncludeDirs && (rec.FindData.Attr & faDirectory)) return false;
  rec.Name = rec.FindData.FileName;
  rec.Attr = rec.FindData.Attr;
  rec.Size = rec.FindData.Size;
  Info = FileInfoFromSearchRec(rec);
  return true;
}

bool GetFileInfoEx(const QString &FileName, int64_t &Size, FILETIME &FileTime, uint32_t &Attr,
                   uint32_t &Res, bool IncludeDirs) {
  TFileInfo info;
  const bool found = GetFileInfo(FileName, info, IncludeDirs);
  // The values are copied whether or not the file was found; the result tells them apart from
  // defaults.
  Size = info.Size;
  FileTime = info.FileTime;
  Attr = info.Attr;
  Res = info.Res;
  return found;
}

}  // namespace arcavel
