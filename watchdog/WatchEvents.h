#pragma once
// The translation of the kernel's change records (inotify) into the five actions the watchdog
// knows, separate from the descriptor so that it can be tested on made-up buffers. One watch per
// folder: the translator knows which folder each watch stands for (relative to the watched
// root) and keeps that map right when folders are created, moved or renamed.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace arcavel {

enum TWatchAction : uint8_t { waAdded, waRemoved, waModified, waRenamedOld, waRenamedNew };

// One record as the kernel wrote it.
struct TRawEvent {
  int Wd = -1;
  uint32_t Mask = 0;
  uint32_t Cookie = 0;
  QByteArray Name;  // without the padding zeros
};

// The records of one read; a truncated record at the end is dropped.
std::vector<TRawEvent> SplitInotifyBuffer(const char *data, size_t size);
// A buffer in the kernel's layout (for tests).
QByteArray PackInotifyEvent(const TRawEvent &event);

// What the watcher does for the records of one read, in order.
struct TWatchStep {
  enum TKind : uint8_t {
    File,        // Action on the file Name
    NewFolder,   // a folder created or moved in: watch it and below, report its files as added
    FolderGone,  // a folder moved out or deleted: forget Name and below (pending names too)
    FolderMoved, // a folder renamed inside the tree: From -> Name (its files are added anew)
    WatchEnded,  // a watched folder vanished (deleted, unmounted): its watch is gone
    Overflow,    // the kernel dropped records: rescan
  };
  TKind Kind = File;
  TWatchAction Action = waAdded;
  QString Name;  // relative to the root; folders with a trailing "/"
  QString From;  // FolderMoved: the old name
  int Wd = -1;   // WatchEnded
};

class TEventTranslator {
 public:
  // The root folder itself has the relative name "".
  void AddWatch(int wd, const QString &relDir) { dirs_[wd] = relDir; }
  void RemoveWatch(int wd) { dirs_.erase(wd); }
  // Renames every watched folder below From (trailing "/") to lie below To.
  void MoveWatches(const QString &from, const QString &to);
  // Drops the watches of Dir and below; their descriptors.
  std::vector<int> WatchesBelow(const QString &relDir) const;
  bool Knows(int wd) const { return dirs_.count(wd) != 0; }
  QString DirOf(int wd) const;
  int Count() const { return int(dirs_.size()); }

  // The steps for the records of one read. A move is paired by its cookie within the read; one
  // whose other half is not in the read counts as a removal or an addition.
  std::vector<TWatchStep> Translate(const std::vector<TRawEvent> &events);

 private:
  std::map<int, QString> dirs_;
};

}  // namespace arcavel
