// The frame of a verify run (start checks, reference, final status, log lines) and the walk
// over a backup of separate files.

#include "jobs/JobRun.h"
#include "jobs/PasswordQuestion.h"
#include "jobs/VerifyEngine.h"

#include "jobs/StoredName.h"
#include "jobs/VerifyRun.h"

#include "backup/EngineText.h"
#include "base/FileTimes.h"
#include "base/SafeFormat.h"
#include "base/WorkPool.h"
#include "copyengine/AesCrypt.h"
#include "copyengine/CopyThreads.h"
#include "copyengine/GzipVariant.h"
#include "copyengine/LocalStorage.h"
#include "copyengine/PlainCompare.h"
#include "copyengine/SegmentFiles.h"
#include "model/Destinations.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "platform/Clock.h"
#include "platform/DirectorySearch.h"
#include "platform/ErrorCodes.h"
#include "platform/Exception.h"
#include "platform/FileAttributes.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/OldVersionMark.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QLocale>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <sys/stat.h>

namespace arcavel {

namespace {

// Files below this size are compared on the pool's thread itself; larger ones get a worker
// thread that a cancel can stop.
constexpr int64_t kSmallFile = 1 << 20;

QString WithSlash(const QString &p) { return p.endsWith(u'/') ? p : p + u'/'; }

bool EndsWithCi(const QString &s, const char16_t *ext) { return s.endsWith(QStringView(ext), Qt::CaseInsensitive); }

// The archive, or (for a name with wildcards, as presets from a task with a dated name give)
// any archive that matches it.
bool HasZipArchive(const QString &folder, const QString &zipName) {
  TSearchRec rec;
  rec.WithoutArchiveBit = true;
  const bool any = !zipName.isEmpty() && FindFirst(folder + zipName, faAnyFile & ~faDirectory, rec) == 0;
  FindClose(rec);
  return any;
}

TStopQuery StopQueryOf(const TRunControl *control) {
  if (!control) return {};
  return {[](const void *c) { return static_cast<const TRunControl *>(c)->Stopped(); }, control};
}

QString ErrorsText(uint32_t n) {
  return n == 1 ? _("1 error") : SafeFormat(_("%u errors"), {n});
}

}  // namespace

// One file of a folder of separate copies, taken for verification.
struct TVerifyRun::TFileJob {
  IStorage *Storage = nullptr;
  QString StorePath;  // the copy in its storage
  bool Local = false;  // Path is the copy's own local file; else it is read from the storage
  QString Path;      // the copy (its local file, or how the storage shows it)
  QString Name;      // relative to the backup folder (for the log)
  QString RefPath;
  QString SameName;  // the reference under the copy's own name, tried when RefPath is absent
  int64_t Size = 0, CopySize = 0;
  bool Compressed = false, ZipCompressed = false, Encrypted = false;
  bool RefMissing = false;
  // Why the copy's name cannot be used (reported as an error, nothing compared), with its detail.
  QString Refused, RefusedDetail;
  // Compared by whichever thread claims it first (a pool worker, or the reporting thread when
  // it gets there before them): kFree, kClaimed, then kDone with Result and SysMsg set.
  bool Shared = false;
  std::atomic<int> State{0};
  int32_t Result = 0;
  QString SysMsg;
  std::exception_ptr Failure;  // what the comparison raised, raised again by the reporting thread
};

namespace {

constexpr int kFree = 0, kClaimed = 1, kDone = 2;

// Finds the reference of a copy: its own name when the name it was made from is absent (then
// compared byte for byte), or missing.
void ResolveReference(TVerifyRun::TFileJob &job) {
  if (EntryExists(job.RefPath, false)) return;
  if (EntryExists(job.SameName, false)) {
    job.RefPath = job.SameName;
    job.Compressed = job.ZipCompressed = false;
    job.Size = job.CopySize;
  } else {
    job.RefMissing = true;
  }
}

// Compares an unencrypted copy with its reference (found first); the result stays in the job.
void CompareShared(TVerifyRun::TFileJob &job, uint32_t bufSize, TRunControl *control) {
  job.Result = 0;
  if (control && control->Stopped()) {
    job.Result = ceUserBreak;
    return;
  }
  // A plain copy whose reference opens needs no look-up first: it exists.
  int32_t quick = kCompareInFull;
  const bool tried = !job.Compressed;
  if (tried) quick = QuickComparePlain(job.Path, job.RefPath, bufSize, StopQueryOf(control));
  if (quick == kCompareInFull) {
    ResolveReference(job);
    if (job.RefMissing) return;
    // A compressed copy whose reference has the copy's own name is compared as it is.
    if (!tried && !job.Compressed)
      quick = QuickComparePlain(job.Path, job.RefPath, bufSize, StopQueryOf(control));
  }
  if (quick != kCompareInFull) {
    job.Result = quick;
    return;
  }
  TCompareThread t(job.Path, job.RefPath, nullptr, job.Compressed, job.ZipCompressed, bufSize);
  if (job.Size < kSmallFile) {
    t.Run();
  } else {
    // A large file on a worker of its own, so that a cancel reaches it.
    t.Start();
    while (!t.WaitFor(std::chrono::milliseconds(50)))
      if (control && control->Stopped()) t.CancelThread();
  }
  job.Result = t.ErrorCode();
  if (job.Result) job.SysMsg = t.SysErrorMsg();
}

// Compares a claimed job and marks it done, also when the comparison raised.
void CompareAndComplete(TVerifyRun::TFileJob &job, uint32_t bufSize, TRunControl *control) {
  try {
    CompareShared(job, bufSize, control);
  } catch (...) {
    job.Failure = std::current_exception();
  }
  job.State.store(kDone, std::memory_order_release);
  job.State.notify_all();
}

// Claims a job for the calling thread: false when another thread has it already.
bool Claim(TVerifyRun::TFileJob &job) {
  int expected = kFree;
  return job.State.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire);
}

}  // namespace

// The files of one folder in walk order, compared by the pool's workers in that order while
// the reporting thread takes its results (and compares a file itself when it reaches one no
// worker has taken yet). Shared with the workers, so that a folder left after a cancel stays
// valid until the last of them lets go.
struct TVerifyRun::TFolderJobs {
  std::vector<std::unique_ptr<TFileJob>> Jobs;
  std::atomic<size_t> Next{0};
};

TVerifyRun::TVerifyRun(const TVerifyRequest &request, TVerifyHost &host, TTaskLog &log)
    : req_(request), task_(request.Task), host_(host), log_(log),
      mail_(ReportMailMode(request.Task.MailMode, request.Task.MailData), request.Task.MailData, host.Mail) {
  mail_.Progress = host.Progress;
}

void TVerifyRun::StartMail(const QDateTime &start) {
  mail_.InitMail(start, _("Verify backed-up files"), taskText_, log_.Settings());
}

void TVerifyRun::SendReport(const QString &text, const QString &status, bool error) {
  TReportRun run;
  run.Start = startTime_.isValid() ? startTime_ : Clock().NowLocal();
  run.End = Clock().NowLocal();
  run.Task = req_.TaskPath;
  run.Subject = _("Verified on ");
  run.Text = text;
  run.Status = status;
  run.Error = error;
  run.InterAct = req_.InterAct;
  mail_.SendMail(log_, run);
}

TVerifyRun::~TVerifyRun() = default;

bool TVerifyRun::Stopped() const { return host_.Control && host_.Control->Stopped(); }

bool TVerifyRun::MayAsk() const {
  return RunMayAsk(req_.InterAct, host_.Prompts);
}

QString TVerifyRun::CountText() const {
  if (count_ == 0) return _("No files verified");
  if (count_ == 1) return _("1 file verified");
  return SafeFormat(_("%s files verified"), {QLocale().toString(count_)});
}

QString TVerifyRun::NotVerifiedText() const {
  // The total first, as the result text, the error journal and the exit code count it; the
  // files without reference (or left unverified) are part of it.
  if (notFound_ + errors_ == 0) return QString();
  QString s = ErrorsText(notFound_ + errors_);
  if (notFound_ > 0)
    s += QStringLiteral(" (") +
         (notFound_ == 1 ? _("1 file not found") : SafeFormat(_("%u files not found"), {notFound_})) + u')';
  return s;
}

void TVerifyRun::LogCompareHeader(const QString &source, const QString &reference) {
  log_.WriteToLog(llShort, QStringLiteral("  ") + _("Compare: ") + source);
  log_.WriteToLog(llShort, QStringLiteral("  ") + _("With: ") + reference);
  if (host_.Progress) {
    host_.Progress->SetDestination(reference);
    host_.Progress->SetAction(acScan);
    host_.Progress->SetPrompt(QString());
  }
}

bool TVerifyRun::CheckRefDir(QString &refDir) {
  if (!refDir.isEmpty() && ConnectDestinationPath(_("Verify files"), refDir, !MayAsk(), host_.Prompts) &&
      PathIsFolder(refDir))
    return true;
  const QString text = SafeFormat(_("Directory \"%s\" not found!"), {refDir});
  log_.WriteToLog(llLong, QString(kSix) + QStringLiteral("=> ") + text);
  log_.NoteFailure(text);
  ++errors_;
  return false;
}

TVerifyRun::TPasswordAnswer TVerifyRun::NeedPassword(const QString &shownName) {
  if (!cryptPwd_.isEmpty()) return TPasswordAnswer::Known;
  if (!task_.Password.isEmpty()) {
    cryptPwd_ = task_.Password;
    return TPasswordAnswer::Known;
  }
  // An unattended run never asks: the file stays unverified.
  if (!MayAsk()) return TPasswordAnswer::Skipped;
  const TPromptAnswer a = AskFilePassword(*host_.Prompts, _("Verify files"),
                                          _("To verify encrypted file:\r\n%s\r\nrequires a password!"), shownName,
                                          askedPwdInvalid_);
  if (a.Result == mrOk && a.Password) {
    cryptPwd_ = *a.Password;
    return cryptPwd_.isEmpty() ? TPasswordAnswer::Skipped : TPasswordAnswer::Known;
  }
  if (a.Result == mrYes) return TPasswordAnswer::Skipped;
  if (host_.Control) host_.Control->Stop();
  return TPasswordAnswer::Cancelled;
}

void TVerifyRun::ForgetPassword() {
  cryptPwd_.clear();
  decryption_.reset();
  askedPwdInvalid_ = true;
}

void TVerifyRun::LogVerified(const QString &name, int64_t size, const QString &refPath) {
  log_.WriteToLog(llLong, QString(kSix) + _("Verified: ") + name + QStringLiteral(" (") + FormatSize(size, true) + u')');
  log_.WriteToLog(llVerbose, QString(kSix) + QStringLiteral("=> ") + _("Reference file: ") + refPath);
}

void TVerifyRun::LogNotFound(TLogLevel level, int32_t code, const QString &name, const QString &refPath) {
  ++notFound_;
  log_.WriteErrorToLog(level, QStringLiteral("V"), CopyErrorText(code, name, QStringLiteral("N")));
  log_.WriteToLog(llLong, QString(kSix) + QStringLiteral("=> ") + _("Reference file not found: ") + refPath);
}

void TVerifyRun::NotVerified(const QString &name) {
  ++notFound_;
  log_.NoteFailure(SafeFormat(_("Not verified (no password): \"%s\""), {name}));
}

void TVerifyRun::LogSkipped(const QString &name) { log_.WriteToLog(llLong, QString(kSix) + _("Skipped: ") + name); }

void TVerifyRun::ShowScan() {
  if (!host_.Progress) return;
  host_.Progress->SetSourceType(ssDir);
  host_.Progress->SetAction(acScan);
}

void TVerifyRun::Progress(const QString &prompt, int64_t size) {
  if (!host_.Progress) return;
  host_.Progress->UpdatePrompt(ssFile, QString(), prompt, size);
  host_.Progress->WriteStatus(1, CountText());
  host_.Progress->WriteStatus(2, NotVerifiedText());
  if (totalFiles_ > 0) host_.Progress->SetTotalProgress(int(std::min<uint64_t>(100, 100ull * count_ / totalFiles_)));
}

// ---- separate copies -----------------------------------------------------------------------

namespace {

// The destination's own files (time stamp, run lock) and link information are no copies.
bool IsSkippedName(const QString &name) {
  return IsSpecialDestFile(true, name) || IsLinkFile(name) || IsRunTemporaryName(name);
}

// The name a copy stands for, judged by its name alone.
QString NamedReference(const QString &name, bool unCompress) {
  const TStoredName n = StoredNameOf(name);
  return (unCompress && n.Compressed()) || n.Kind == TStoredKind::Encrypted ? n.Inner : name;
}

uint32_t EntryTime(const TStorageEntry &e) { return e.TimeKnown ? ClampUnixTime32(e.Time) : 0; }

}  // namespace

IStorage &TVerifyRun::StorageOf(IStorage &own) {
  IStorage *given = host_.Storage ? host_.Storage(own) : nullptr;
  return given ? *given : own;
}

void TVerifyRun::VerifyTree(IStorage &st, const QString &base, QString reference) {
  uint32_t rootError = 0;
  totalFiles_ = CountFiles(st, base, reference, &rootError);
  if (lost_) return;
  if (rootError != 0 && !Stopped()) {
    ReportUnlisted(st, rootError, base, base);
    return;
  }
  if (totalFiles_ > 0 && CheckRefDir(reference)) VerifyFolder(st, base, QString(), reference);
}

bool TVerifyRun::IsLeftOutCopy(IStorage &st, const QString &storePath, const QString &stored, const QString &refPath,
                               const QString &sameName) const {
  switch (secCopies_.KeptCopyOf(st.LocalPath(storePath), stored)) {
    case TSecCopyFilter::TCopyMark::Marked: return true;
    // A name shaped like a kept copy, without the mark that tells one ("a.bak.txt" of the
    // user's, or a copy on a server), is one only where the source holds no file of that name.
    case TSecCopyFilter::TCopyMark::Unmarked: return !EntryExists(refPath, false) && !EntryExists(sameName, false);
    case TSecCopyFilter::TCopyMark::None: break;
  }
  return false;
}

bool TVerifyRun::IsLeftOutFolder(const QString &localPath, const QString &name, const QString &refPath) const {
  if (!secCopies_.IsCopyDir(name)) return false;
  // The backup's folder of old versions is told by its name, a folder the synchronisation kept
  // by its mark; any other of that shape (a user's "~tmp") is walked where the source holds a
  // folder of its name. The backup writes that folder in the case it is named in (on a server
  // as the task's case change stores it).
  if (task_.BakSec.Selection.Contains(ssDirs) &&
      IsVersionsFolderName(task_.BakSec.DirPrefix, name, Qt::CaseSensitive, task_.FtpBackup ? task_.FtpPar.CaseMode : tcNone))
    return true;
  if (!localPath.isEmpty() && !KeptFolderMarkOf(localPath).isEmpty()) return true;
  return refPath.isEmpty() || !PathIsFolder(refPath, false);
}

bool TVerifyRun::ReportRefused(const TStorageEntry &e, const QString &shown, const QString &refFolder,
                               const QHash<QString, QStringList> &shared) {
  QString detail;
  const QString error = RefusedNameText(e, shown, refFolder, shared, detail);
  if (error.isEmpty()) return false;
  ++errors_;
  log_.WriteErrorToLog(llShort, QStringLiteral("V"), error, detail);
  return true;
}

uint32_t TVerifyRun::CountFiles(IStorage &st, const QString &folder, const QString &refFolder, uint32_t *rootError) {
  uint32_t n = 0;
  // Without a progress display only "any file at all" matters: the walk stops at the first.
  const uint32_t limit = host_.Progress ? UINT32_MAX : 1;
  std::vector<TStorageEntry> entries;
  if (const uint32_t code = st.List(folder, entries)) {
    // A lost connection ends the run here; a folder below that cannot be listed is reported
    // by the walk when it gets there.
    if (code == ERROR_CONNECTION_ABORTED) ReportUnlisted(st, code, folder, folder);
    else if (rootError) *rootError = code;
    return 0;
  }
  // The source's names, asked only for a name shaped like a kept copy or a folder.
  std::optional<QHash<QString, QString>> sourceNames;
  const auto refOf = [&](const QString &listed) {
    // No reference folder (a drive that is not there): the source holds nothing.
    if (refFolder.isEmpty()) return QString();
    if (!sourceNames) sourceNames = st.SourceNames(folder, refFolder);
    return JoinPath(refFolder, sourceNames->value(listed, listed));
  };
  QStringList subDirs;
  for (const TStorageEntry &e : entries) {
    if (Stopped()) return n;
    if (e.Link) continue;
    if (e.NameUse != TNameUse::Usable) {
      ++n;  // the walk reports it
    } else if (e.Kind == TStorageKind::Folder) {
      subDirs << e.Name;
    } else if (!IsSkippedName(e.Name)) {
      const QString reference = NamedReference(e.Name, task_.UnCompress);
      if (!nameFilter_.MatchesFilter(reference) || !MatchesAgeSelection(age_, EntryTime(e))) continue;
      // Decided as the walk decides; the source is asked only for a name shaped like a copy.
      const auto mark = secCopies_.KeptCopyOf(st.LocalPath(StoragePath(folder, e.Name)), e.Name);
      if (mark == TSecCopyFilter::TCopyMark::Marked ||
          (mark == TSecCopyFilter::TCopyMark::Unmarked && !EntryExists(refOf(reference), false) &&
           !EntryExists(refOf(e.Name), false)))
        continue;
      ++n;
    }
    if (n >= limit) return n;
  }
  for (const QString &d : subDirs) {
    if (Stopped() || lost_ || n >= limit) break;
    const QString sub = StoragePath(folder, d);
    if (secCopies_.IsCopyDir(d) && IsLeftOutFolder(st.LocalPath(sub), d, refOf(d))) continue;
    n += CountFiles(st, sub, refOf(d));
  }
  return n;
}

void TVerifyRun::ReportUnlisted(IStorage &st, uint32_t code, const QString &folder, const QString &name) {
  if (code == ERROR_CANCELLED && Stopped()) return;
  // The copies in it are not verified: said, never passed over.
  ++errors_;
  if (code == ERROR_CONNECTION_ABORTED) {
    lost_ = true;
    log_.WriteErrorToLog(llShort, QStringLiteral("V"), st.LastError());
  } else if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) {
    log_.WriteErrorToLog(llShort, QStringLiteral("V"),
                         SafeFormat(_("Directory \"%s\" not found!"), {name.isEmpty() ? st.Shown(folder) : name}),
                         st.LastError());
  } else {
    log_.WriteErrorToLog(llShort, QStringLiteral("V"), SafeFormat(_("Error reading from \"%s\""), {st.Shown(folder)}),
                         st.LastError());
  }
}

std::unique_ptr<TVerifyRun::TFileJob> TVerifyRun::TakeCopy(IStorage &st, const QString &folder, const QString &name,
                                                           const QString &refFolder, const TStorageEntry &e,
                                                           const QHash<QString, QString> &sourceNames,
                                                           const QHash<QString, QStringList> &shared) {
  auto job = std::make_unique<TFileJob>();
  job->Storage = &st;
  job->StorePath = StoragePath(folder, e.Name);
  const QString local = st.LocalPath(job->StorePath);
  job->Local = !local.isEmpty();
  job->Path = job->Local ? local : st.Shown(job->StorePath);
  job->Name = JoinPath(name, e.Name);
  job->Size = e.Size;
  // A listed name that is no plain name here, or that the task's change of names turns into
  // another file, is never read: the restore refuses it too.
  if (e.NameUse != TNameUse::Usable) {
    job->Refused = RefusedNameText(e, job->Name, refFolder, {}, job->RefusedDetail);
    return job;
  }
  uint32_t fileTime = EntryTime(e);
  QString refName = e.Name;
  bool unpacked = false;
  if (task_.UnCompress && job->Local) {
    // A file in place tells its stored name and time from its header.
    TGzFileInfo info;
    try {
      if ((EndsWithCi(e.Name, u".gz") || EndsWithCi(e.Name, u".gze")) && GetGzFileInfo(job->Path, info)) {
        unpacked = job->Compressed = true;
      } else if (EndsWithCi(e.Name, u".zip") && GetZipFileInfo(job->Path, info) == 0) {
        unpacked = job->Compressed = job->ZipCompressed = true;
        if (info.EncMode >= 0) keyMode_ = info.EncMode;
      }
    } catch (const std::exception &) {
      unpacked = false;  // an unreadable header: compared as it is
    }
    if (unpacked) {
      // The stored name, unless it is no plain name; then the copy's name without extension.
      refName = IsSafeOutsideName(info.Filename) ? info.Filename : e.Name.left(e.Name.lastIndexOf(u'.'));
      fileTime = StoredTimeOfCopy(info.UnixTime, fileTime, job->ZipCompressed);  // judged as a restore judges it
      job->Encrypted = info.Encrypted;
      job->Size = info.USize;
    }
  } else if (task_.UnCompress) {
    // Elsewhere the name says how the copy was stored.
    const TStoredName n = StoredNameOf(e.Name);
    if (n.Compressed()) {
      unpacked = job->Compressed = true;
      job->ZipCompressed = n.Kind == TStoredKind::Zip;
      job->Encrypted = n.Kind == TStoredKind::GzipEncrypted;
      refName = n.Inner;
    }
  }
  if (!unpacked) {
    job->Encrypted = EndsWithCi(e.Name, u".enc") && !task_.NoDecrypt;
    if (job->Encrypted) refName.chop(4);
  }
  if (IsLinkFile(refName) || !MatchesAgeSelection(age_, fileTime) ||
      !nameFilter_.MatchesFilter(sourceNames.value(refName, refName)))
    return nullptr;
  // A name that cannot be used, or that the task's change of names leads to another file's.
  job->Refused = RefusedNameText({refName, e.Kind}, job->Name, refFolder, shared, job->RefusedDetail);
  if (!job->Refused.isEmpty()) return job;
  refName = sourceNames.value(refName, refName);
  job->RefPath = JoinPath(refFolder, refName);
  // A reference stored under the copy's own name is compared byte for byte.
  job->SameName = JoinPath(refFolder, sourceNames.value(e.Name, e.Name));
  // An old version or a synchronisation's copy is no file of the source.
  if (IsLeftOutCopy(st, job->StorePath, e.Name, job->RefPath, job->SameName)) return nullptr;
  job->CopySize = e.Size;
  job->Shared = !job->Encrypted && pool_ && job->Local;
  return job;
}

void TVerifyRun::VerifyFolder(IStorage &st, const QString &folder, const QString &name, const QString &refFolder) {
  if (Stopped() || lost_) return;
  ShowScan();
  std::vector<TStorageEntry> entries;
  if (const uint32_t code = st.List(folder, entries)) {
    ReportUnlisted(st, code, folder, name);
    return;
  }
  // A server that changed the case of names lists them so: each leads back to its source name.
  const QHash<QString, QString> sourceNames = st.SourceNames(folder, refFolder);
  // Names that stand for several source files are no refusal here: the backup stored one of
  // them by its rule, the source names lead to that one, and a verify writes nothing.
  const QHash<QString, QStringList> sharedNames;
  // The files of the folder in walk order; small ones are compared side by side while the
  // results are reported in this order.
  const auto batch = std::make_shared<TFolderJobs>();
  std::vector<const TStorageEntry *> subDirs;
  for (const TStorageEntry &e : entries) {
    if (Stopped()) break;
    // A link is no copy a backup made, and what it leads to lies outside the backup.
    if (e.Link) continue;
    if (e.Kind == TStorageKind::Folder) subDirs.push_back(&e);
    // Whatever else stands where a copy belongs (a FIFO, a device) is taken as one, and its
    // comparison fails: named as an error, never passed over.
    if (e.Kind == TStorageKind::Folder || IsSkippedName(e.Name)) continue;
    if (auto job = TakeCopy(st, folder, name, refFolder, e, sourceNames, sharedNames)) batch->Jobs.push_back(std::move(job));
  }
  // The workers take the shared files in walk order, as many at once as there are workers.
  const size_t shared =
      size_t(std::count_if(batch->Jobs.begin(), batch->Jobs.end(), [](const auto &j) { return j->Shared; }));
  if (shared > 0) {
    const uint32_t buf = host_.BufferSize;
    TRunControl *control = host_.Control;
    for (size_t w = 0, n = std::min<size_t>(shared, size_t(pool_->Size())); w < n; ++w)
      pool_->Run<void>([batch, buf, control] {
        for (size_t i; (i = batch->Next.fetch_add(1, std::memory_order_relaxed)) < batch->Jobs.size();) {
          TFileJob &job = *batch->Jobs[i];
          if (job.Shared && Claim(job)) CompareAndComplete(job, buf, control);
        }
      });
  }
  for (auto &job : batch->Jobs) {
    if (Stopped() || lost_) break;
    if (job->Shared) AwaitJob(*batch, *job);
    CompareFile(*job);
  }
  // Only what the backup holds is verified: files its filter left out, or that it never
  // copied, are no faults of the backup.
  for (const TStorageEntry *e : subDirs) {
    if (Stopped() || lost_) return;
    const QString &d = e->Name;
    // A folder whose name cannot be used is named as an error and never entered.
    if (ReportRefused(*e, JoinPath(name, d), refFolder, sharedNames)) continue;
    const QString sub = StoragePath(folder, d), refSub = JoinPath(refFolder, sourceNames.value(d, d));
    if (!IsLeftOutFolder(st.LocalPath(sub), d, refSub)) VerifyFolder(st, sub, JoinPath(name, d), refSub);
  }
}

void TVerifyRun::AwaitJob(TFolderJobs &batch, TFileJob &job) {
  if (Claim(job)) {
    CompareAndComplete(job, host_.BufferSize, host_.Control);
    return;
  }
  // While a worker compares it, this thread takes the next file nobody has taken; it sleeps
  // only when none is left.
  while (job.State.load(std::memory_order_acquire) != kDone) {
    const size_t i = batch.Next.fetch_add(1, std::memory_order_relaxed);
    if (i >= batch.Jobs.size()) {
      job.State.wait(kClaimed, std::memory_order_acquire);
      break;
    }
    TFileJob &next = *batch.Jobs[i];
    if (next.Shared && Claim(next)) CompareAndComplete(next, host_.BufferSize, host_.Control);
  }
}

int32_t TVerifyRun::RunCompare(TFileJob &job, QString &sysMsg) {
  TCompareThread t(job.Path, job.RefPath, job.Encrypted ? decryption_.get() : nullptr, job.Compressed,
                   job.ZipCompressed, host_.BufferSize);
  if (!job.Local) {
    std::unique_ptr<TStream> copy;
    if (const uint32_t code = job.Storage->OpenRead(job.StorePath, copy)) {
      sysMsg = job.Storage->LastError();
      if (code == ERROR_CANCELLED) return ceUserBreak;
      // A transfer cut or stalled is this file's error; the next copy is read on the session as
      // it then stands. Lost twice in a row, nothing more can be read: the walk ends.
      if (code == ERROR_CONNECTION_ABORTED) {
        if (dropped_) lost_ = true;
        dropped_ = true;
      }
      return ce2Open;
    }
    dropped_ = false;
    t.SetCopyStream(std::move(copy));
  }
  t.Start();
  WaitForWorker(t, host_.Control);
  sysMsg = t.ErrorCode() ? t.SysErrorMsg() : QString();
  return t.ErrorCode();
}

void TVerifyRun::CompareFile(TFileJob &job) {
  if (!job.Refused.isEmpty()) {
    ++errors_;
    log_.WriteErrorToLog(llShort, QStringLiteral("V"), job.Refused, job.RefusedDetail);
    Progress(job.Path, job.Size);
    return;
  }
  ++count_;
  int32_t r = 0;
  QString sysMsg;
  if (job.Shared) {
    if (job.Failure) std::rethrow_exception(job.Failure);
    r = job.Result;
    sysMsg = job.SysMsg;
  } else {
    ResolveReference(job);
  }
  const int32_t action = job.Encrypted ? eaDecrypt : job.Compressed ? eaGunzip : 0;
  if (job.RefMissing) {
    LogNotFound(llDetail, action | ecWarning | 0x0C, job.Name, job.RefPath);
    Progress(job.Path, job.Size);
    return;
  }
  if (!job.Shared) {
    for (;;) {
      if (job.Encrypted) {
        const TPasswordAnswer p = NeedPassword(job.Path);
        if (p != TPasswordAnswer::Known) {
          if (p == TPasswordAnswer::Skipped) NotVerified(job.Name);
          LogSkipped(job.Name);
          Progress(job.Path, job.Size);
          return;
        }
        if (!decryption_) {
          const QByteArray pwd = PasswordBytes(cryptPwd_);
          decryption_ = std::make_unique<TEncryption>(pwd, PasswordKeyMode(pwd), int(host_.BufferSize));
        }
      }
      if (host_.Progress) host_.Progress->UpdatePrompt(ssFile, QString(), job.Path, job.Size);
      r = RunCompare(job, sysMsg);
      if (job.Encrypted && CopyErrorIndex(r) == CopyErrorIndex(ceDecrypt)) {
        // A wrong password is forgotten; only a password the user typed is asked again.
        const bool fromTask = !task_.Password.isEmpty();
        ForgetPassword();
        if (!fromTask && MayAsk() && !Stopped()) continue;
      }
      break;
    }
  }
  if (r == 0) {
    LogVerified(job.Name, job.Size, job.RefPath);
  } else if (!IsUserBreak(r)) {
    ++errors_;
    const int32_t code = action | ecError | 0x0C;
    log_.WriteErrorToLog(llShort, QStringLiteral("V"), CopyErrorText(code, job.Name));
    QString detail = CopyErrorText(CopyErrorIndex(r) | ecError);
    if (!sysMsg.isEmpty()) detail += QStringLiteral(" (") + sysMsg + u')';
    log_.WriteToLog(llLong, QString(kSix) + QStringLiteral("=> ") + detail + QStringLiteral(" - ") + _("Reference file: ") +
                           job.RefPath);
  }
  Progress(job.Path, job.Size);
}

// ---- run frame ------------------------------------------------------------------------------

void TVerifyRun::FailStart(const QString &message) {
  out_.ExitCode = ecSourceFailed;
  out_.Result = brError;
  out_.StatusText = message;
  startTime_ = Clock().NowLocal();
  log_.BeginLog(startTime_, taskText_);
  log_.WriteToLog(llShort, QStringLiteral("  *** ") + message);
  // A run that could not start says so by mail too.
  StartMail(startTime_);
  SendReport(QStringLiteral("  *** ") + message, message, true);
}

TVerifyOutcome TVerifyRun::Run() {
  taskText_ = req_.TaskPath.isEmpty() ? _("Verifying")
                                      : _("Verify task") + QStringLiteral(": ") + FileNameOfPath(req_.TaskPath);
  if (!task_.MakeFilter(nameFilter_)) nameFilter_.Reset();
  secCopies_ = TSecCopyFilter(task_.BakSec, task_.SyncSec);
  age_ = GetAgeFilter(task_.AgeMode, task_.TimeCount, task_.Date, Clock().NowLocal());
  const int workers = host_.Workers > 0 ? host_.Workers : 4;
  if (workers > 1) pool_ = std::make_unique<TWorkPool>(workers);
  if (task_.FtpBackup) return RunFtp();

  const bool zipMode = task_.VerifyMode == vmZipPerFolder || task_.VerifyMode == vmSingleZip;
  if (task_.Source.isEmpty()) {
    FailStart(_("Please specify the directory to be verified!"));
    return out_;
  }
  if (!task_.Origin && task_.DestDir.isEmpty()) {
    FailStart(_("Please specify the directory used for verification!"));
    return out_;
  }
  QString source = task_.Source;
  QString zipName;
  bool reachable = ConnectDestination(_("Verify files"), task_.UserAccount, task_.UserPwd, source, !MayAsk(),
                                      host_.Prompts);
  if (reachable && zipMode) {
    zipName = source.mid(source.lastIndexOf(u'/') + 1);
    source = source.left(source.lastIndexOf(u'/') + 1);
    reachable = HasZipArchive(source, zipName);
  } else if (reachable) {
    reachable = PathIsFolder(source);
  }
  if (!reachable) {
    FailStart(zipMode ? SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {task_.Source})
                      : SafeFormat(_("Could not find directory: \"%s\""), {task_.Source}) + QStringLiteral(" (S)"));
    return out_;
  }
  if (!task_.Origin && !PathIsFolder(task_.DestDir)) {
    FailStart(SafeFormat(_("Could not find directory: \"%s\""), {task_.DestDir}) + QStringLiteral(" (D)"));
    return out_;
  }
  if (!zipMode) source = WithSlash(source);

  startTime_ = Clock().NowLocal();
  log_.BeginLog(startTime_, taskText_);
  StartMail(startTime_);
  log_.WriteToLog(llShort, QStringLiteral("  ") + _("Directory") + QStringLiteral(": ") + source + zipName);
  if (host_.Progress)
    host_.Progress->Start(taskText_, _("Compare to"), QString(), poAction | poPause, 0, false);

  // The backup of separate copies, reached through its folder.
  TLocalStorage own(source);
  IStorage &st = StorageOf(own);
  bool found = false;
  if (task_.Origin) {
    // The component of the backup path that names a drive ("Drvroot", "Drvdata" ...).
    const TPathOrigin origin = OriginOfPath(source, task_.DriveIdent);
    if (origin.At >= 0) {
      found = true;
      // A drive that is not mounted leaves the reference empty: "not found", never "/".
      QString reference = origin.Folder;
      if (zipMode) {
        LogCompareHeader(task_.Source, reference.isEmpty() ? origin.Component : reference);
        VerifyZipPerFolder(source, zipName, reference);
      } else {
        LogCompareHeader(source, reference.isEmpty() ? origin.Component : reference);
        VerifyTree(st, QString(), reference);
      }
    } else if (!zipMode) {
      std::vector<TStorageEntry> top;
      st.List(QString(), top);
      for (const TStorageEntry &e : top) {
        if (Stopped()) break;
        if (e.Kind != TStorageKind::Folder || e.Link) continue;
        const QString &d = e.Name;
        QString dr;
        if (!DriveOfComponent(d, task_.DriveIdent, dr)) continue;
        found = true;
        const QString folder = source + d + u'/';
        QString reference = dr.isEmpty() ? QString() : WithSlash(dr);
        LogCompareHeader(folder, reference.isEmpty() ? d : reference);
        VerifyTree(st, d, reference);
      }
    }
  } else {
    found = true;
    QString reference = task_.DestDir;
    if (task_.VerifyMode == vmSeparate) {
      LogCompareHeader(source, reference);
      VerifyTree(st, QString(), reference);
    } else if (task_.VerifyMode == vmZipPerFolder) {
      reference = WithSlash(reference);
      LogCompareHeader(task_.Source, reference);
      VerifyZipPerFolder(source, zipName, reference);
    } else {
      LogCompareHeader(task_.Source, reference);
      if (CheckRefDir(reference)) VerifyZipArchive(source, zipName, reference);
    }
  }
  return Finish(found);
}

TVerifyOutcome TVerifyRun::Finish(bool found) {
  const QString countText = CountText();
  const bool cancelled = Stopped();
  bool mailError = true;
  if (!found) {
    // No drive folder says what to compare with: the run ends quietly, its status and its mail
    // say why, the exit code stays as it was.
    const QString text = _("No information found concerning with which source the files are to be compared!");
    out_.StatusText = _("Verification failed") + QStringLiteral(" - ") + text;
    out_.Result = brOK;
    if (host_.Progress) host_.Progress->ShowFinal(psOK, _("Verification completed"), text, QString());
  } else if (notFound_ + errors_ > 0) {
    out_.StatusText = SafeFormat(_("%s during verification"), {ErrorsText(notFound_ + errors_)});
    out_.ExitCode = ecRunErrors;
    out_.Result = brError;
    if (host_.Progress) host_.Progress->ShowFinal(psError, _("Verification completed"), countText, NotVerifiedText());
  } else if (cancelled) {
    out_.StatusText = _("Canceled by user");
    out_.ExitCode = ecCancelled;
    out_.Result = brError;
  } else {
    out_.StatusText = QStringLiteral("OK");
    out_.ExitCode = ecSuccess;
    out_.Result = brOK;
    mailError = false;
    if (host_.Progress)
      host_.Progress->ShowFinal(psOK, _("Verification completed"), count_ > 0 ? countText : _("No files found"),
                                count_ > 0 ? _("No errors") : QString());
  }
  log_.WriteErrorSummary();
  // The digest of the mail: what went wrong, the end and the status; the log goes along.
  const QStringList &errors = log_.ErrorList();
  for (qsizetype i = 0; i < errors.size() && i < 100; ++i) mail_.AddToMail(QStringLiteral("  *** ") + errors[i]);
  const QString endLine = QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") + FormatLogDateTime(Clock().NowLocal());
  log_.WriteToLog(llShort, endLine);
  mail_.AddToMail(endLine);
  const QString statusLine = QStringLiteral("  ") + _("Status: ") + out_.StatusText + QStringLiteral(" (") +
                             (found && count_ == 0 && out_.ExitCode == ecSuccess ? _("No files found") : countText) + u')';
  log_.WriteToLog(llShort, statusLine);
  SendReport(statusLine, out_.StatusText, mailError);
  if (host_.Progress) host_.Progress->Finish();
  out_.Count = count_;
  out_.NotFound = notFound_;
  out_.Errors = errors_;
  decryption_.reset();
  return out_;
}

TVerifyOutcome RunVerify(const TVerifyRequest &request, TVerifyHost &host, TTaskLog &log) {
  TVerifyRun run(request, host, log);
  return RunCatching<TVerifyOutcome>(log, _("Verification failed"), [&] { return run.Run(); });
}

TVerifyOutcome DoVerifyJob(const QString &taskPath, TInteraction interAct, TVerifyHost &host,
                           const TTaskLogSettings &logSettings, const TVerifyDefaults &defaults) {
  return RunJobFile<TVerifyOutcome, TVerifyRequest>(
      taskPath, interAct, logSettings, _("Verify backed-up files"), _("Verify task"),
      [&](TVerifyRequest &req, QString *error) { return LoadVerifyTask(req.TaskPath, req.Task, defaults, error); },
      [&](const TVerifyRequest &req, TTaskLog &log) { return RunVerify(req, host, log); });
}

}  // namespace arcavel
