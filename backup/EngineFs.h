#pragma once
// The few file-system calls the backup run makes, over the lossless file-name conversion. A
// narrow seam of the engine: the file-system layer's walk and attribute routines take its place
// as they arrive.

#include <QString>

#include <cstdint>
#include <vector>

namespace arcavel::enginefs {

struct TEntry {
  QString Name;
  bool IsDir = false;
  bool IsLink = false;
  bool IsRegular = false;
  uint32_t Mode = 0;
  int64_t Size = 0;
  int64_t MtimeNs = 0;
  int64_t AtimeNs = 0;
  uint64_t Dev = 0;
  uint64_t Ino = 0;
};

// The entries of a folder (without "." and ".."), links not followed. 0 or the error code.
uint32_t ListDir(const QString &dir, std::vector<TEntry> &out);
// One path (links followed when asked). 0 or the error code.
uint32_t StatPath(const QString &path, TEntry &out, bool followLink = false);
bool Exists(const QString &path);
bool DirExists(const QString &path);
// Creates the folder with every missing parent; true when it exists afterwards.
bool ForceDirectories(const QString &dir);
uint32_t RenamePath(const QString &from, const QString &to);
uint32_t DeleteFile(const QString &path);
uint32_t RemoveDir(const QString &path);
uint32_t SetTimes(const QString &path, int64_t atimeNs, int64_t mtimeNs, bool followLink = false);
uint32_t SetMode(const QString &path, uint32_t mode);
bool IsDirEmpty(const QString &dir);
// The target of a symbolic link, empty when it is none.
QString LinkTarget(const QString &path);

}  // namespace arcavel::enginefs
