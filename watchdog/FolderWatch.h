#pragma once
// Watches one folder and everything below it for changes of files, with one inotify descriptor
// and one watch per folder, read on the thread that owns the object (a socket notifier; no
// thread of its own). Folders created or moved into the tree are watched at once and their files
// reported as added; a folder renamed inside the tree reports its files under their new names.
// When the kernel drops records (its queue overflowed) the watcher reports error 1022 and
// Rescan, and the owner compares the tree with what it knows. A watched folder that vanishes
// ends its watch with one log line; the root vanishing ends the watching.
// Listing a tree and adding its watches runs beside the owner's thread (base/BackgroundJob.h):
// reading waits meanwhile, so that no record of a folder whose watch is not yet known is read.

#include "watchdog/WatchEvents.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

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
  // No tree is being listed: every folder below the root has its watch.
  bool Settled() const { return pending_ == 0; }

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
  struct TTreeWatches;
  // Watches the folders below Dir (relative, trailing "/"; Dir itself is watched already); with
  // Report, its files are reported added. Done beside this thread.
  void AddTree(const QString &relDir, bool report);
  void TreeWatched(int generation, TTreeWatches &&tree);
  void ReportAdded(int generation, std::shared_ptr<std::vector<QString>> files, size_t from);
  int AddOne(const QString &relDir);
  int id_;
  int fd_ = -1;
  QString root_;
  QSocketNotifier *notifier_ = nullptr;
  TEventTranslator translator_;
  bool limitLogged_ = false;
  int pending_ = 0;     // tree listings under way
  int generation_ = 0;  // of Start: the answer of a listing of an earlier start is dropped
  std::vector<std::shared_ptr<class TBackgroundJob>> jobs_;
};

}  // namespace arcavel
