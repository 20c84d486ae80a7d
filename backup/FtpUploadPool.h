#pragma once
// Small uploads of an FTP backup on a few connections of their own beside the run's one. Each
// upload is all that the run's connection would do for the file (to its temporary name, renamed
// into place, its time set); the lines it would write are kept and written when the walk takes
// its end, in the order the walk handed the files over. A connection that cannot log in (a
// server that takes fewer sessions) is not used; when none can, the walk uploads on its own.

#include "backup/CopyPipeline.h"
#include "backup/TaskLog.h"
#include "net/ExtFtp.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace arcavel {

class TEncryption;
class TRateLimit;

// The lines of an upload: written at once, or kept for the walk's turn.
class TFtpLines {
 public:
  explicit TFtpLines(TTaskLog *direct = nullptr) : direct_(direct) {}
  void Line(TLogLevel level, const QString &text);
  void Error(TLogLevel level, const QString &text, const QString &detail);
  // Writes the kept lines, in their order.
  void WriteTo(TTaskLog &log);

 private:
  struct TLine {
    bool Error;
    TLogLevel Level;
    QString Text, Detail;
  };
  TTaskLog *direct_;
  std::vector<TLine> kept_;
};

// One file to upload into the current remote folder.
struct TFtpUpload {
  QString Source;  // the path the data is read from
  QString PlainName;   // the plain name (without the compression or encryption extension)
  QString FinalName;   // the final name in the remote folder
  bool Exists = false;  // a file stands under the final name
  TFindData SInfo;
  TEncryption *Encryption = nullptr;
  TCopyOptions Options = 0;
  uint32_t BufSize = 1 << 20;
  int TimeoutSec = 0;  // a transfer that reports nothing for this long is cancelled (0: never)
  // The run's speed limit, shared by every upload beside it (null: none); the upload's worker
  // takes it with SetRateLimit.
  std::shared_ptr<TRateLimit> RateLimit;
  // The source entries' own names in the folder: never deleted as other forms of this file.
  std::shared_ptr<const QSet<QString>> Taken;
};

// An upload handed to the pool, and its end.
struct TFtpPooledUpload {
  enum TState { Queued, Running, Done, NotRun };
  TFtpUpload Upload;
  QString Folder;         // the remote folder, absolute
  bool Leftover = false;  // a killed run left its temporary name
  QStringList Stale;      // other forms of the file in the folder, deleted once it is in place
  TCopyProps Props;       // the walk's record of the file
  TFtpLines Lines;        // kept until the walk takes the end
  // The end (Done): the copy's end, the error text, and whether the connection was lost for good.
  TCopyEnd End;
  QString ErrorText;
  bool Lost = false;
  bool StorageRefused = false;
  // Pool state (under the pool's lock).
  TState State = Queued;
  bool Cancelled = false;
  TExtFtp *Conn = nullptr;
  std::atomic<int64_t> LastProgress{0};  // steady ms of the last bytes moved
};

class TFtpUploadPool {
 public:
  // A new client with the run's settings, not connected yet; the pool's threads log it in.
  using TConnect = std::function<std::unique_ptr<TExtFtp>()>;
  // The upload on a connection of the pool (on its thread); entered: the remote folder the
  // connection was last taken into (empty: none known).
  using TRun = std::function<void(TExtFtp &, QString &entered, TFtpPooledUpload &)>;
  using TAsk = std::function<bool()>;

  TFtpUploadPool(int connections, TConnect connect, TRun run, TAsk stopped, TAsk paused);
  // Ends the threads after their uploads; those not begun are not run.
  ~TFtpUploadPool();
  TFtpUploadPool(const TFtpUploadPool &) = delete;
  TFtpUploadPool &operator=(const TFtpUploadPool &) = delete;

  void Add(std::shared_ptr<TFtpPooledUpload> upload);
  size_t Pending() const { return items_.size(); }
  bool FrontDone();
  // The oldest upload at its end, watched meanwhile: a stop cancels it, and so does a transfer
  // silent for its TimeoutSec. NotRun when no connection began it (none could log in,
  // or the run stopped, or the pool was halted).
  std::shared_ptr<TFtpPooledUpload> TakeFront();
  // No upload begins any more (the walk ends, or the server refused to store).
  void Halt();
  // Every connection failed: nothing is uploaded here any more.
  bool Failed();

 private:
  void Work();
  TConnect connect_;
  TRun run_;
  TAsk stopped_, paused_;
  std::deque<std::shared_ptr<TFtpPooledUpload>> items_;  // in the order added (the walk's thread only)
  std::mutex m_;
  std::condition_variable work_, done_;
  std::deque<std::shared_ptr<TFtpPooledUpload>> queue_;  // not begun
  int connecting_ = 0, live_ = 0;
  std::vector<TExtFtp *> clients_;  // of the threads, to cancel a login under way at the end
  bool stop_ = false, halt_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace arcavel
