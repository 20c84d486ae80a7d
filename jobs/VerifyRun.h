#pragma once
// The state of one verify run, shared by the walk over separate copies (VerifyEngine.cpp, in a
// folder or on a server alike), the walks over ZIP archives (VerifyZip.cpp) and the start on a
// server (VerifyFtp.cpp). Internal to jobs/.

#include "base/TextFilter.h"
#include "jobs/AgeFilter.h"
#include "jobs/JobFiles.h"
#include "jobs/PasswordQuestion.h"
#include "jobs/SecCopyFilter.h"
#include "jobs/VerifyEngine.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace arcavel {

class IStorage;
struct TStorageEntry;
class TEncryption;
class TWorkPool;

class TVerifyRun {
 public:
  TVerifyRun(const TVerifyRequest &request, TVerifyHost &host, TTaskLog &log);
  ~TVerifyRun();
  TVerifyOutcome Run();

  // A file taken for comparison, and the files of one folder (VerifyEngine.cpp).
  struct TFileJob;
  struct TFolderJobs;

 private:
  // ---- shared
  bool Stopped() const;
  bool MayAsk() const;
  void LogCompareHeader(const QString &source, const QString &reference);
  bool CheckRefDir(QString &refDir);
  // A password for encrypted data: the run's, the task's, or asked; else the file is skipped, or
  // the run was cancelled.
  enum class TPasswordAnswer : uint8_t { Known, Skipped, Cancelled };
  TPasswordAnswer NeedPassword(const QString &shownName);
  void ForgetPassword();
  void LogVerified(const QString &name, int64_t size, const QString &refPath);
  void LogNotFound(TLogLevel level, int32_t code, const QString &name, const QString &refPath);
  void LogSkipped(const QString &name);
  // A file left unverified (its password skipped): counted as not found and named.
  void NotVerified(const QString &name);
  void Progress(const QString &prompt, int64_t size);
  // The progress shows a folder being scanned.
  void ShowScan();
  QString CountText() const;
  QString NotVerifiedText() const;
  void FailStart(const QString &message);

  // ---- separate copies, in whatever storage holds them
  // The storage the run works on: the task's own, or the one the host puts in its place.
  IStorage &StorageOf(IStorage &own);
  // Counts and then verifies the copies below base (a folder of the storage) against reference.
  void VerifyTree(IStorage &st, const QString &base, QString reference);
  // The copies to verify below folder (counting stops at 1 without a progress display);
  // rootError: the failure of listing folder itself.
  uint32_t CountFiles(IStorage &st, const QString &folder, const QString &refFolder, uint32_t *rootError = nullptr);
  // A file or folder named like a security copy that the walk leaves out, decided as the
  // restore decides (by the mark where the storage has local files), else by the source:
  // refPath (and sameName) are where the source would hold it.
  bool IsLeftOutCopy(IStorage &st, const QString &storePath, const QString &stored, const QString &refPath,
                     const QString &sameName) const;
  // localPath: the folder's own local path, empty where it has none.
  bool IsLeftOutFolder(const QString &localPath, const QString &name, const QString &refPath) const;
  // An entry whose listed name cannot be used: an error of the run, true when reported.
  bool ReportRefused(const TStorageEntry &e, const QString &shown, const QString &refFolder,
                     const QHash<QString, QStringList> &shared);
  // folder: in the storage; name: the same folder below the backup's start (for the log);
  // refFolder: the local folder it was made from.
  void VerifyFolder(IStorage &st, const QString &folder, const QString &name, const QString &refFolder);
  // A copy taken for comparison, or null when the filters leave it out.
  std::unique_ptr<TFileJob> TakeCopy(IStorage &st, const QString &folder, const QString &name,
                                     const QString &refFolder, const TStorageEntry &e,
                                     const QHash<QString, QString> &sourceNames,
                                     const QHash<QString, QStringList> &shared);
  // A folder the storage could not list: an error of the run; a lost connection ends the walk.
  void ReportUnlisted(IStorage &st, uint32_t code, const QString &folder, const QString &name);
  // Returns once a shared job is compared: compares it, or others of its folder meanwhile.
  void AwaitJob(TFolderJobs &batch, TFileJob &job);
  void CompareFile(TFileJob &job);
  int32_t RunCompare(TFileJob &job, QString &sysMsg);

  // ---- ZIP archives
  void VerifyZipPerFolder(const QString &source, const QString &zipName, const QString &reference);
  TArchiveAccess CheckZipPassword(const QString &archive);
  bool ReadZipDirectory(class TZipRead &zip, const QString &shownName);
  // The reader of an archive with its directory read; null (error logged and counted) when it
  // cannot be read.
  std::unique_ptr<class TZipRead> OpenArchive(const QString &archive, const QString &shown);
  void VerifyDirZips(const QString &baseDir, const QString &zipName, const QString &refDir, const QString &subDir);
  uint32_t CountDirZipEntries(const QString &folder, const QString &zipName, const QString &refFolder);
  void VerifyZipArchive(const QString &baseDir, const QString &zipName, const QString &refDir);
  void CompareZipEntry(class TZipRead &zip, int index, const QString &name, const QString &refPath, TLogLevel level);

  // ---- the start on an FTP server
  TVerifyOutcome RunFtp();

  TVerifyOutcome Finish(bool found);
  // The report mail of the run (the run's start began its text).
  void StartMail(const QDateTime &start);
  void SendReport(const QString &text, const QString &status, bool error);

  const TVerifyRequest &req_;
  const TVerifyTask &task_;
  TVerifyHost &host_;
  TTaskLog &log_;
  TAgeSelection age_;
  TTextFilter nameFilter_{true, true};
  TSecCopyFilter secCopies_;
  QString cryptPwd_;
  bool askedPwdInvalid_ = false;  // the next prompt says the password was wrong
  int keyMode_ = 0;
  uint32_t count_ = 0, notFound_ = 0, errors_ = 0, totalFiles_ = 0;
  bool lost_ = false;  // the storage's connection is lost: the walk ends
  bool dropped_ = false;  // the last copy read lost its connection
  QDateTime startTime_;
  QString taskText_;
  std::unique_ptr<TEncryption> decryption_;
  std::unique_ptr<TWorkPool> pool_;
  TVerifyOutcome out_;
  TReportMail mail_;
};

}  // namespace arcavel
