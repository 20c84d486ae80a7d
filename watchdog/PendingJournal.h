#pragma once
// The pending files on disk as they arrive, so that a watchdog killed between a change and its
// next saved settings loses none: the next start takes them up again. An append-only file in
// the watchdog's own state folder ("$XDG_STATE_HOME/arcavel/watchdog/pending.log", ~/.local/state
// when unset; the folder 0700, the file 0600), one line per file made pending:
//   <task file> <watched folder> <name relative to it>
// each percent-encoded from the file system's bytes. A line cut off by a kill has no line end
// and is ignored. The settings file holds every pending list after each save: the journal is
// emptied then. Older versions know nothing of the file; the settings file stays as it was.
//
// Writes go out on a thread of the journal's own: the thread that reports changes never waits
// for the disk.

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace arcavel {

class TPendingJournal {
 public:
  struct TRecord {
    QString Task, Dir, Name;
  };

  explicit TPendingJournal(QString path);
  // Writes what is still held and ends the writer.
  ~TPendingJournal();
  TPendingJournal(const TPendingJournal &) = delete;
  TPendingJournal &operator=(const TPendingJournal &) = delete;

  static QString DefaultPath();
  const QString &Path() const { return path_; }

  // The records on disk (read at the start, before anything is added).
  std::vector<TRecord> Read() const;
  // One file made pending; written beside the caller's thread at once.
  void Add(const QString &task, const QString &dir, const QString &name);
  // The settings file holds every pending list now: what the journal holds so far goes.
  void Clear();
  // Waits until everything added so far is on disk (tests, and the end).
  void Flush();

 private:
  void Writer();
  bool OpenFile(bool truncate);

  QString path_;
  int fd_ = -1;
  std::mutex lock_;
  std::condition_variable wake_, done_;
  QByteArray buffer_;
  bool truncate_ = false, stop_ = false, busy_ = false;
  std::thread thread_;
};

}  // namespace arcavel
