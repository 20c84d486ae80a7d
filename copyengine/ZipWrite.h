#pragma once
// The archive writer: folders and files added one after the other, optionally AES-encrypted
// (names optionally hidden), optionally split into segment files of a maximum size, with Zip64
// records where sizes, offsets or counts need them.
//
// The archive is written under temporary names in its folder; WriteDirectory flushes it and
// renames every part to its final name, so a broken run never leaves a truncated archive (or a
// mix of old and new segments) under the archive's name. An add that fails leaves the archive
// as it was before the add, also when the failure came after a segment change.
//
// Entry data can be produced away from the archive: PrepareZipEntry (any thread, one per
// entry) compresses and encrypts a file into staged data, and AddPrepared appends such data in
// the order of its calls. A backup can so deflate independent files in parallel while the
// archive is written in order.

#include "copyengine/ZipBase.h"
#include "base/FileData.h"
#include "copyengine/ZipEntryWork.h"
#include "platform/NoFollowFolder.h"
#include "platform/OwnTemporaries.h"

#include <QStringList>

#include <atomic>

namespace arcavel {

class TWorkPool;

// What the writer needs to know about a source file.
class TZipWriteThread;

struct TZipSourceData {
  int64_t Size = 0;
  FILETIME LastWrite = 0;  // UTC
  uint32_t Attr = 0x20;  // the system's attribute bits
};
// Reads size, time and attributes of a file (links followed); 0 or the system error code.
uint32_t GetZipSourceData(const QString &fileName, TZipSourceData &data);
// The same values from the record a directory scan filled.
TZipSourceData ZipSourceData(const TFileData &fileData);

// How entries of an archive are to be made (taken from the writer, used on any thread).
struct TZipEntrySettings {
  QString Password;  // empty: not encrypted
  int KeyMode = 0;
  int BufSize = kZipDefaultBufferSize;
  TZCompressionLevel Level = zcDefault;
  QString TempDir;
  int64_t MemoryLimit = kZipWriteStagingLimit;  // staged data beyond this goes to a file
  bool SpeedLimit = true;
  TWorkPool *DeflatePool = nullptr;  // not owned: large files are deflated in pieces on its threads
};

// Entry data made ready for AddPrepared.
struct TZipPreparedEntry {
  int32_t Error = 0;  // 0 or a copy-engine code (without the action)
  QString SysErrMsg;
  std::unique_ptr<TSpillStream> Data;
  int64_t USize = 0;
  int64_t CSize = 0;
  uint32_t Crc = 0;
  bool Compressed = false;
  bool Encrypted = false;
  int KeyMode = 0;
};

// Compresses (and with a password encrypts) a whole source file into staged data. Safe to run
// on several threads at once: each call has its own encryption object and buffers.
TZipPreparedEntry PrepareZipEntry(const TZipEntrySettings &settings, const QString &sourceName, bool compress,
                                  const TFileProgressEvent &onProgress = nullptr,
                                  const std::atomic<bool> *cancel = nullptr);

// A part of an archive written in a folder held open (segments first, the archive file last):
// its temporary name in that folder and the file written under it.
struct TArchivePart {
  QByteArray Name;
  TFileIdentity Id;
};

class TZipWrite : public TZip {
 public:
  // Creates the archive (under a temporary name until WriteDirectory). maxSize >= 1 splits it
  // into segments of at most that size. Raises EZipError 257 when it cannot be created.
  // folder: the archive's folder, open (zipName's folder names it in messages only). Its parts
  // are then made, reopened and removed there by name, each only while the name still holds
  // the part written, and WriteDirectory leaves them under their temporary names for
  // TakeParts: whoever can change the folder's path cannot lead them elsewhere.
  TZipWrite(const QString &zipName, const QString &basicDirectory, int64_t maxSize, const QString &password,
            int keyMode = 0, int bufSize = 0, TSharedFolder folder = nullptr);
  TZipWrite(const QString &zipName, const QString &basicDirectory, const QString &password = QString(),
            int keyMode = 0, int bufSize = 0)
      : TZipWrite(zipName, basicDirectory, 0, password, keyMode, bufSize) {}
  // Without WriteDirectory the unfinished archive is removed.
  ~TZipWrite() override;

  TFileProgressEvent OnVerifyProgress;
  std::function<bool()> OnFullDisk;  // a new segment may not fit: true = give up (7)
  bool ResetArchiveBit = false;
  TZCompressionLevel CompressionLevel = zcDefault;
  int64_t MaxSize() const { return fMaxSize; }
  const QString &BaseDir() const { return FBaseDir; }

  void AddDir(const QString &dirName);
  void AddFile(const QString &sourceName, const QString &fileName, bool compress);
  void AddFile(const QString &sourceName, const QString &fileName, int &ratio, bool compress);
  void AddFile(const QString &sourceName, int &ratio, bool compress);
  void AddFile(const QString &sourceName, bool compress);
  void AddFile(const QString &sourceName, const TZipSourceData &data, bool compress);
  void AddFile(const QString &sourceName, const QString &fileName, const TZipSourceData &data, int &ratio,
               bool compress);
  // Entry name from filePath (relative to the base folder), data read from sourceName.
  void AddFileFrom(const QString &sourceName, const QString &filePath, const TZipSourceData &data, int &ratio,
                   bool compress);
  // Adds the files of one folder that match the masks of filter (";" between them) under the
  // entry names subDir + file name; a failing file goes to errList and the loop goes on.
  void AddFiles(const QString &directory, const QString &filter, const QString &subDir, int &count,
                QStringList *errList);
  // The rest of a stream as an entry.
  void AddStream(TStream &source, const QString &name, bool compress);
  // The settings PrepareZipEntry needs for entries of this archive.
  TZipEntrySettings EntrySettings() const;
  // Appends prepared data as the entry fileName.
  void AddPrepared(const QString &fileName, const TZipSourceData &data, TZipPreparedEntry &&entry, int &ratio);

  // Removes the last entry when it is a folder; returns its name, else empty.
  QString RemLastDir();
  int NewSegment();
  bool CheckSegment(int64_t space);
  // Central directory and end records; then the archive gets its final name(s).
  void WriteDirectory();
  // Checks every entry written (after WriteDirectory).
  void Verify();
  void DeleteZipFile();
  void RenameZipFile(const QString &newName);
  // Of an archive in a held folder: whether WriteDirectory completed it; then its parts, which
  // the caller places or removes from now on (the writer no longer removes them).
  bool Written() const { return written_; }
  std::vector<TArchivePart> TakeParts();
  void Cancel();
  void Suspend();
  void Resume();

 private:
  struct TEntryHeader;
  TEntryHeader BuildHeader(const QString &entryName, const TZipSourceData &data, bool compress);
  void AddFileImpl(const QString &sourceName, const QString &entryName, const TZipSourceData &data, int &ratio,
                   bool compress);
  int AppendStaged(TEntryHeader &h, TStream &data, QString &msg, int64_t &offset, int &segment);
  int RunEntryThread(TZipWriteThread &thread, int64_t size, QString &msg);
  int AppendFromStart(TEntryHeader &h, TStream &data, QString &msg, int64_t &offset, int &segment);
  void EndEntry(int result, const QString &text, const QString &msg, int startSeg, int64_t startPos, int startNum,
                const QString &name, const TEntryHeader &h, int64_t offset, int segment, int &ratio);
  void RecordEntry(const QString &entryName, const TEntryHeader &h, int64_t offset, int segment);
  QString RelativeName(const QString &path) const;
  int OpenNewPart(QString &msg);
  void Rollback(int segment, int64_t offset, int numSeg);
  void RemoveParts();
  void RemovePart(const QString &path, const TFileIdentity &id);
  int OpenSegment(int segment, std::unique_ptr<TZipStream> &stream) override;
  [[noreturn]] void Fail(const QString &text, int code, const QString &msg);

  int64_t fMaxSize = 0;
  QString FBaseDir;
  QString FPassword;
  std::vector<QString> segTemps_;  // closed segments, under their temporary names
  QString curTemp_;                // temporary name of the part being written
  TSharedFolder folder_;           // the archive's folder, when held open
  std::vector<TFileIdentity> segIds_;  // the files of segTemps_ and curTemp_ (held folder)
  TFileIdentity curId_;
  bool written_ = false;
  bool committed_ = false;
  bool closed_ = false;
};

}  // namespace arcavel
