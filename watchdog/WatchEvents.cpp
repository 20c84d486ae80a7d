/*
 * Turns raw inotify records into the steps the watcher carries out. A read buffer is cut into
 * records first, then Translate walks them in order and names each one through the map from watch
 * descriptor to folder. Translate itself changes that map when a watch ends or a folder is
 * renamed, so the records must come in the order they were read.
 */
#include "watchdog/WatchEvents.h"

#include "platform/FileName.h"

#include <sys/inotify.h>

#include <cstring>

namespace arcavel {

std::vector<TRawEvent> SplitInotifyBuffer(const char *data, size_t size) {
  std::vector<TRawEvent> out;
  size_t pos = 0;
  while (pos + sizeof(inotify_event) <= size) {
    // Copied out because a record inside a byte buffer need not be aligned for a direct cast.
    inotify_event ev;
    std::memcpy(&ev, data + pos, sizeof ev);
    const size_t next = pos + sizeof(inotify_event) + ev.len;
    if (next > size) break;
    TRawEvent r;
    r.Wd = ev.wd;
    r.Mask = ev.mask;
    r.Cookie = ev.cookie;
    const char *name = data + pos + sizeof(inotify_event);
    // ev.len counts the padding zeros too, so the name ends at the first zero, or at ev.len if
    // there is none.
    r.Name = QByteArray(name, qsizetype(strnlen(name, ev.len)));
    out.push_back(std::move(r));
    pos = next;
  }
  return out;
}

QByteArray PackInotifyEvent(const TRawEvent &event) {
  inotify_event ev{};
  ev.wd = event.Wd;
  ev.mask = event.Mask;
  ev.cookie = event.Cookie;
  // Room for one closing zero, rounded up to a multiple of 16: names of 5 and 15 bytes take 16,
  // one of 16 bytes takes 32.
  ev.len = event.Name.isEmpty() ? 0 : uint32_t((event.Name.size() + 1 + 15) / 16 * 16);
  QByteArray out(reinterpret_cast<const char *>(&ev), sizeof ev);
  QByteArray name = event.Name;
  name.resize(ev.len, '\0');
  return out + name;
}

void TEventTranslator::MoveWatches(const QString &from, const QString &to) {
  // Folder names end in "/", so moving "a/" to "b/" turns "a/x/" into "b/x/" and leaves "ab/"
  // alone.
  for (auto &[wd, dir] : dirs_)
    if (dir.startsWith(from)) dir = to + dir.mid(from.size());
}

std::vector<int> TEventTranslator::WatchesBelow(const QString &relDir) const {
  std::vector<int> out;
  for (const auto &[wd, dir] : dirs_)
    if (dir.startsWith(relDir)) out.push_back(wd);
  return out;
}

QString TEventTranslator::DirOf(int wd) const {
  const auto it = dirs_.find(wd);
  return it == dirs_.end() ? QString() : it->second;
}

std::vector<TWatchStep> TEventTranslator::Translate(const std::vector<TRawEvent> &events) {
  std::vector<TWatchStep> steps;
  std::vector<bool> used(events.size(), false);
  const auto nameOf = [this](const TRawEvent &e) {
    return DirOf(e.Wd) + FileNameFromBytes(e.Name) + ((e.Mask & IN_ISDIR) ? QStringLiteral("/") : QString());
  };
  for (size_t i = 0; i < events.size(); ++i) {
    if (used[i]) continue;
    const TRawEvent &e = events[i];
    // Tested before Knows, as an overflow record carries the descriptor -1, which belongs to no
    // watch.
    if (e.Mask & IN_Q_OVERFLOW) {
      steps.push_back({TWatchStep::Overflow});
      continue;
    }
    if (!Knows(e.Wd)) continue;
    if (e.Mask & (IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED)) {
      // One step per watch, however many of these records the kernel sends for it.
      TWatchStep s{TWatchStep::WatchEnded};
      // Read before RemoveWatch, after which DirOf would give an empty name.
      s.Name = DirOf(e.Wd);
      s.Wd = e.Wd;
      RemoveWatch(e.Wd);
      steps.push_back(s);
      continue;
    }
    if (e.Name.isEmpty()) continue;  // records about the folder itself (attributes, self-move)
    const bool isDir = (e.Mask & IN_ISDIR) != 0;
    const QString name = nameOf(e);
    if (e.Mask & IN_MOVED_FROM) {
      size_t j = i + 1;
      while (j < events.size() && !(events[j].Cookie == e.Cookie && (events[j].Mask & IN_MOVED_TO) && !used[j])) ++j;
      const bool paired = j < events.size() && Knows(events[j].Wd);
      // Keeps the outer loop from reporting the other half again as an addition.
      if (paired) used[j] = true;
      if (isDir) {
        if (paired) {
          TWatchStep s{TWatchStep::FolderMoved};
          s.From = name;
          s.Name = nameOf(events[j]);
          // Both names are built before the map changes; later records of this read from watches
          // below the folder then come out under its new name.
          MoveWatches(s.From, s.Name);
          steps.push_back(s);
        } else {
          TWatchStep s{TWatchStep::FolderGone};
          s.Name = name;
          steps.push_back(s);
        }
      } else if (paired) {
        steps.push_back({TWatchStep::File, waRenamedOld, name});
        steps.push_back({TWatchStep::File, waRenamedNew, nameOf(events[j])});
      } else {
        steps.push_back({TWatchStep::File, waRemoved, name});
      }
      continue;
    }
    if (isDir) {
      if (e.Mask & (IN_CREATE | IN_MOVED_TO)) steps.push_back({TWatchStep::NewFolder, waAdded, name});
      // A deleted folder: its own watch ends by itself (IN_IGNORED), its files were reported.
      continue;
    }
    if (e.Mask & IN_MOVED_TO)
      steps.push_back({TWatchStep::File, waAdded, name});
    else if (e.Mask & IN_CREATE)
      steps.push_back({TWatchStep::File, waAdded, name});
    else if (e.Mask & IN_DELETE)
      steps.push_back({TWatchStep::File, waRemoved, name});
    else if (e.Mask & (IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB))
      steps.push_back({TWatchStep::File, waModified, name});
  }
  return steps;
}

}  // namespace arcavel
