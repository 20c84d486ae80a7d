#include "backup/VisibleFiles.h"

#include "base/PathUtils.h"
#include "model/Destinations.h"
#include "platform/DirectorySearch.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"

#include <fcntl.h>

#include <vector>

namespace arcavel {

bool IsOwnLogFile(const QString &name, const QString &path) {
  if (!name.endsWith(QStringLiteral(".log"), Qt::CaseInsensitive)) return false;
  // Only a plain file is opened: opening a device or a pipe may do something.
  TFileStat st;
  const QByteArray bytes = FileNameToBytes(path);
  if (StatPath(bytes, false, st) != 0 || !st.IsRegular()) return false;
  const int fd = sys::Open(bytes.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char head[256];
  const ssize_t n = sys::Read(fd, head, sizeof head);
  sys::Close(fd);
  if (n <= 0) return false;
  QByteArray text(head, int(n));
  if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
  while (text.startsWith("\r\n") || text.startsWith('\n')) text.remove(0, text.startsWith('\n') ? 1 : 2);
  return text.startsWith("  ==> ");
}

bool HoldsVisibleFiles(const QString &folder) {
  // A stack instead of recursion: a deep tree of empty folders costs no stack depth.
  std::vector<QString> todo{RemovePathDelimiters(folder)};
  while (!todo.empty()) {
    const QString dir = std::move(todo.back());
    todo.pop_back();
    TSearchRec rec;
    rec.KindOnly = true;  // names and kinds are all it needs
    rec.WithoutArchiveBit = true;
    bool found = false;
    for (uint32_t rc = FindFirst(AddPath(dir, QStringLiteral("*")), faAnyFile, rec); rc == 0 && !found;
         rc = found ? rc : FindNext(rec)) {
      const QString &name = rec.Name;
      if (!IsNormalDirName(name) || name.startsWith(u'.')) continue;
      const QString path = AddPath(dir, name);
      if (rec.FindData.Stat.IsDir()) {
        todo.push_back(path);
        continue;
      }
      found = !IsSpecialDestFile(true, name) && !IsRunTemporaryName(name) && !IsOwnLogFile(name, path);
    }
    FindClose(rec);
    if (found) return true;
  }
  return false;
}

}  // namespace arcavel
