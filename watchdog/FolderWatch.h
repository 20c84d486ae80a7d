#pragma once
// Watches one folder and everything below it for changes of files, with one inotify descriptor
// and one watch per folder, read on the thread that owns the object (a socket notifier; no
// thread of its own). Folders created or moved into the tree are watched at once and their files
// reported as added; a folder renamed inside the tree reports its files under their new names.
// When the kernel drops records (its queue overflowed) the watcher reports error 1022 and
// Rescan, and the owner compares the tree with what it knows. A watched folder that vanishes
// ends its watch with one log line; the root vanishing ends the watching.

#include "watchdog/WatchEvents.h"

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace arcavel {

// The code of lost change records (the system's error code for them).
inline constexpr int kWatchOverflow = 1022;

class TFolderWatch : public QObject {
  Q_OBJECT
 public:
  TFolderWatch(int id, QObject *parent = nullptr);
  ~TFolderWatch() override;

  int Id() const { return id_; }
  // Starts watching Dir and below; false with the reason in Error when the folder cannot be
  // watched at all. A second Start while running does nothing.
  bool Start(const QString &dir, QString *error = nullptr);
  void Stop();
  bool Running() const { return fd_ >= 0; }
  const QString &Directory() const { return root_; }
  int WatchCount() const { return translator_.Count(); }

  // Reads what the kernel has queued now (the notifier calls it; tests may too).
  void ReadEvents();

 signals:
  // Name relative to the watched folder ("a/b.txt").
  void Notify(int id, arcavel::TWatchAction action, const QString &name);
  // A folder renamed inside the tree (both with a trailing "/"), or gone (To empty).
  void FolderRenamed(int id, const QString &from, const QString &to);
  void Error(int id, int code, const QString &message);
  // Records were lost: the owner compares the tree with its copies.
  void Rescan(int id);

 private:
  // Watches Dir (relative, trailing "/") and below; with Report, its files are reported added.
  void AddTree(const QString &relDir, bool report);
  int AddOne(const QString &relDir);
  int id_;
  int fd_ = -1;
  QString root_;
  QSocketNotifier *notifier_ = nullptr;
  TEventTranslator translator_;
  bool limitLogged_ = false;
};

}  // namespace arcavel
