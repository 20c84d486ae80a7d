// The restore run: start checks, the restore of the selected items, the synchronisation of the
// destination and the final status.

#include "backup/SyncDestination.h"
#include "backup/VisibleFiles.h"
#include "jobs/JobRun.h"
#include "jobs/PasswordQuestion.h"
#include "jobs/RestoreRun.h"
#include "jobs/StoredName.h"
#include "copyengine/LocalStorage.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/OwnTemporaries.h"
#include "platform/PathCalls.h"
#include "platform/Security.h"
#include "platform/TrustedPath.h"
#include "platform/PathQueries.h"
#include "base/PathIdentity.h"
#include "base/PathUtils.h"

namespace arcavel {

using namespace restore;

namespace {

QString CountText(uint32_t n, const char *none, const char *one, const char *many) {
  if (n == 0) return _(none);
  if (n == 1) return _(one);
  return SafeFormat(_(many), {QLocale().toString(n)});
}

QString RestoredText(uint32_t n) { return CountText(n, N_("No files restored"), N_("1 file restored"), N_("%s files restored")); }
QString ErrorsText(uint32_t n) { return n == 1 ? _("1 error") : SafeFormat(_("%u errors"), {n}); }
QString DeletedText(uint32_t n) { return CountText(n, N_("No files deleted"), N_("1 file deleted"), N_("%s files deleted")); }

}  // namespace

uint32_t restore::WholeSeconds(FILETIME t) {
  // Cut, never rounded: a copy 2.7 s newer than a file is 2 s newer, as the file's own
  // whole-second time (st_mtime) reads it.
  constexpr uint64_t kTicksPerSecond = 10000000, kSeconds1601To1970 = 11644473600;
  return ClampUnixTime32(int64_t(t / kTicksPerSecond) - int64_t(kSeconds1601To1970));
}

// The entries of a folder, "." and ".." left out.
std::vector<TListEntry> restore::ListFolder(const QString &folder, uint32_t *error) {
  std::vector<TListEntry> out;
  TSearchRec rec;
  rec.WithoutArchiveBit = true;
  uint32_t rc = FindFirst(JoinPath(folder, QStringLiteral("*")), faAnyFile, rec);
  while (rc == 0) {
    if (rec.Name != u"." && rec.Name != u"..") {
      TListEntry e;
      e.Name = rec.Name;
      e.Dir = rec.Attr & faDirectory;
      e.Link = rec.Attr & faReparsePoint;
      e.Attr = rec.Attr;
      e.Time = WholeSeconds(rec.FindData.LastWriteTime);
      e.Size = rec.Size;
      out.push_back(std::move(e));
    }
    rc = FindNext(rec);
  }
  FindClose(rec);
  if (error) *error = rc == ERROR_NO_MORE_FILES || rc == ERROR_FILE_NOT_FOUND ? 0 : rc;
  return out;
}


bool IsPlainName(const QString &name) { return IsSafeOutsideName(name); }

bool IsPlainRelativePath(const QString &path) {
  if (path.isEmpty() || path.startsWith(u'/')) return false;
  const QStringList parts = path.split(u'/');
  for (qsizetype i = 0; i < parts.size(); ++i) {
    // A trailing "/" (a folder entry) leaves one empty last part.
    if (parts[i].isEmpty() && i == parts.size() - 1 && i > 0) continue;
    if (!IsPlainName(parts[i])) return false;
  }
  return true;
}

bool RestoreOverwrites(int mode, bool destExists, uint32_t copyTime, uint32_t destTime, int deltaTime,
                       bool dstIgnore) {
  if (!destExists || mode == owAll) return true;
  if (mode == owNone) return false;
  const int32_t diff = int32_t(copyTime - destTime);
  if (diff <= deltaTime) return false;
  if (dstIgnore && std::abs(int64_t(diff) - 3600) <= deltaTime) return false;
  return true;
}


QString TRestoreRun::SelectionText() const {
  QString text = age_.Compare == acmAll ? age_.Description : _("Only files ") + age_.Description;
  if (nameFilter_.Mode() != fmOff) text += QStringLiteral(" [") + task_.Filter + u']';
  return text;
}

TRestoreOutcome TRestoreRun::FailStart(int exitCode, const QString &message) {
  out_.ExitCode = exitCode;
  out_.Result = brError;
  out_.StatusText = message;
  log_.BeginLog(Clock().NowLocal(), taskText_);
  log_.WriteToLog(llShort, QStringLiteral("  *** ") + message);
  return out_;
}

// ---- restore --------------------------------------------------------------------------------

uint32_t TRestoreRun::OpenFolder(const QString &folder, bool create) {
  // A folder below a target's root is written only through a handle opened level by level
  // without following links: a link there (one the target held, one swapped in by another
  // user meanwhile, or a name made to look like a folder) would lead the restore elsewhere.
  for (const QString &r : destRoots_) tree_.AddRoot(r);
  if (const uint32_t rc = tree_.Open(folder, create)) return rc;
  if (!swept_.contains(folder)) {
    swept_.insert(folder);
    tree_.RemoveLeftovers(folder);
  }
  return 0;
}

QString TRestoreRun::FolderError(const QString &folder, uint32_t rc) const {
  if (rc == ERROR_CANT_RESOLVE_FILENAME || rc == ERROR_DIRECTORY || rc == ERROR_ACCESS_DENIED)
    return SafeFormat(_("The folder \"%s\" is a link or no folder"), {folder}) + LinkedFolderNote(rc, tree_.FailedPath());
  return SafeFormat(_("Could not create directory: \"%s\""), {folder}) + QStringLiteral(" (") + SystemErrorMessage(rc) + u')';
}

TSharedFolder TRestoreRun::SharedFolder() {
  const TNoFollowFolder &f = tree_.Folder();
  if (!shared_ || sharedDev_ != f.Dev() || sharedIno_ != f.Ino()) {
    shared_ = std::make_shared<const TFolderFd>(f.Fd());
    sharedDev_ = f.Dev();
    sharedIno_ = f.Ino();
  }
  return shared_;
}

int32_t TRestoreRun::RunCopyThread(TCopyThread &thread, QString &msg, bool compressed, bool smallFile, bool staged) {
  thread.SetCopyCreationTime(false);
  thread.SetCopyPermissions(task_.CopyPermissions && !staged);
  // Summaries and streams are not kept in gzip and single-file ZIP copies, nor in a file
  // fetched from elsewhere, whose staging file's own values say nothing of the copy.
  thread.SetCopyStorage(task_.CopySummary && !compressed && !staged);
  thread.SetCopyAltStreams(task_.CopyAltStreams && !compressed && !staged);
  if (staged) {
    thread.SetNarrowMode(false);
    thread.SetCopyAttr(false);
  }
  // "Reset archive state" is recorded for the final name after the rename, never for a temporary one.
  thread.SetResetArchiveBit(false);
  thread.SetOverwrite(true);
  if (host_.OnCopyWritten) thread.SetOnWritten(host_.OnCopyWritten);
  if (smallFile) {
    // A small file is done on this thread: a thread of its own would cost more than the copy.
    thread.Run();
    msg = thread.ErrorCode() ? thread.SysErrorMsg() : QString();
    return thread.ErrorCode();
  }
  thread.Start();
  WaitForWorker(thread, host_.Control);
  msg = thread.ErrorCode() ? thread.SysErrorMsg() : QString();
  return thread.ErrorCode();
}

TRestoreRun::TPasswordNeed TRestoreRun::NeedPassword(const QString &name, TShownName shown, bool wrongBefore,
                                                     int32_t &code, QString &msg) {
  if (!task_.Password.isEmpty()) {
    cryptPwd_ = task_.Password;
    return TPasswordNeed::Known;
  }
  if (!MayAsk()) {
    // A run that may not ask has no password: an error, never a quiet skip that a script
    // would take for success.
    code = eaDecrypt | ceDecrypt;
    msg = NoPasswordText();
    return TPasswordNeed::NotAsked;
  }
  const TPromptAnswer a =
      AskFilePassword(*host_.Prompts, _("Restore files"), _("To restore encrypted file:\r\n%s\r\nrequires a password!"),
                      name, wrongBefore, shown);
  if (a.Result == mrOk && a.Password) {
    if (a.Password->isEmpty()) return TPasswordNeed::Empty;
    cryptPwd_ = *a.Password;
    return TPasswordNeed::Known;
  }
  if (a.Result != mrYes && host_.Control) host_.Control->Stop();
  return TPasswordNeed::Skipped;
}

namespace {

// Only a packed or encrypted copy has a stored time of its own (whole seconds); a plain copy's
// worker keeps its time to the nanosecond.
uint32_t TimeOf(const TFileTransferInfo &item) {
  return (item.Compressed || item.Encrypted) && item.FTimeStamp.isValid() ? ToUnix(item.FTimeStamp) : 0;
}

// The time the scan judged an unpacked or decrypted copy by goes onto the restored file: a
// stored date ahead of the clock stands for the copy's own time, so that neither a later
// restore nor the next backup of the file takes it for a newer one (the worker set the present).
void SetJudgedTime(const TSharedFolder &dir, const QString &temp, uint32_t time) {
  if (!dir || time == 0) return;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(time), 0}};
  sys::UTimeNsAt(dir->Fd(), FileNameToBytes(temp.mid(temp.lastIndexOf(u'/') + 1)).constData(), times,
                 AT_SYMLINK_NOFOLLOW);
}

}  // namespace

void TRestoreRun::RestoreFile(TFileTransferInfo &item, TZipRead *zip, const QString &readFrom) {
  const bool staged = !readFrom.isEmpty();
  const QString &source = staged ? readFrom : item.FSource;
  QString dest = item.FDest;
  const QString folder = dest.left(dest.lastIndexOf(u'/'));
  int32_t code = 0;
  QString msg;
  QString temp;
  bool skipped = false;
  if (const uint32_t rc = OpenFolder(folder, true)) {
    code = kFolderError;
    msg = FolderError(folder, rc);
  } else {
    const TSharedFolder dir = SharedFolder();
    bool encrypted = item.Encrypted;
    bool passwordWrongAsked = false;
    for (;;) {
      if (encrypted && cryptPwd_.isEmpty()) {
        // A copy from elsewhere is named whole: its folders tell which file is meant.
        const TPasswordNeed need = NeedPassword(item.FSource, staged ? TShownName::Whole : TShownName::Shortened,
                                                passwordWrongAsked, code, msg);
        if (need == TPasswordNeed::NotAsked) break;
        if (need == TPasswordNeed::Skipped || (need == TPasswordNeed::Empty && zip)) {
          skipped = true;
          break;
        }
        if (need == TPasswordNeed::Empty) {
          // No password: the stored copy is written as it is, under a name that says so.
          if (item.ZipCompressed)
            dest += QStringLiteral(".zip");
          else if (item.Compressed)
            dest += QStringLiteral(".gze");
          else
            dest += QStringLiteral(".enc");
          item.Compressed = item.ZipCompressed = false;
          encrypted = false;
        }
      }
      if (encrypted && zip) {
        zip->InitEncryption(cryptPwd_, keyMode_);
      } else if (encrypted && !decryption_) {
        const QByteArray pwd = PasswordBytes(cryptPwd_);
        decryption_ = std::make_unique<TEncryption>(pwd, PasswordKeyMode(pwd), int(host_.BufferSize));
      }
      if (host_.Progress) host_.Progress->UpdatePrompt(ssFile, QString(), item.FSource, item.USize);
      if (zip) {
        temp = folder + u'/' + QString::fromLatin1(NewOwnTempName());
        code = ExtractEntry(*zip, item.DirIndex, dir, temp, msg);
        if (code != 0) temp.clear();
      } else {
        // Written under a temporary name of its folder; synced and renamed with its batch.
        temp = folder + u'/' + QString::fromLatin1(NewOwnTempName());
        std::unique_ptr<TCopyThread> t;
        TEncryption *dec = encrypted ? decryption_.get() : nullptr;
        if (item.Compressed && item.ZipCompressed)
          t = std::make_unique<TRestoreWorker<TUnZipThread>>(source, temp, dec, host_.BufferSize, dir);
        else if (item.Compressed)
          t = std::make_unique<TRestoreWorker<TGUnZipThread>>(source, temp, dec, host_.BufferSize, dir);
        else
          t = std::make_unique<TRestoreWorker<TDecryptThread>>(source, temp, dec, host_.BufferSize, dir);
        code = RunCopyThread(*t, msg, item.Compressed, item.FSize < (1 << 20) && item.USize < (1 << 20), staged);
        // A fetched plain copy has the listed time, which the backup set from the source.
        if (code == 0)
          SetJudgedTime(dir, temp, staged && !(item.Compressed || item.Encrypted) && item.FTimeStamp.isValid()
                                       ? ToUnix(item.FTimeStamp)
                                       : TimeOf(item));
      }
      if (encrypted && CopyErrorIndex(code) == CopyErrorIndex(ceDecrypt)) {
        // A wrong password is forgotten; only a password the user typed is asked again.
        cryptPwd_.clear();
        decryption_.reset();
        if (task_.Password.isEmpty() && MayAsk() && !Stopped()) {
          passwordWrongAsked = true;
          continue;
        }
      }
      break;
    }
  }
  if (skipped) {
    log_.WriteToLog(llLong, kSix + _("Skipped: ") + dest);
    ++skipped_;
    return;
  }
  Written(item.FSource, dest, temp, folder, item.USize, code, msg);
}

int32_t TRestoreRun::Fetch(const QString &path, TStagingFile &staging, QString &msg) {
  std::unique_ptr<TStream> in;
  if (const uint32_t rc = store_->OpenRead(path, in)) {
    msg = store_->LastError();
    if (rc == ERROR_CANCELLED) return ceUserBreak;
    // A transfer cut or stalled is this file's error; the next file is fetched on the session
    // as it then stands. Lost twice in a row, nothing more can be read: the walk ends.
    if (rc == ERROR_CONNECTION_ABORTED) {
      if (dropped_) lost_ = true;
      dropped_ = true;
    }
    return eaCopy | ceOpen;
  }
  dropped_ = false;
  if (staging.Create(QStringLiteral("restore")) != 0) {
    msg = _("Cannot create a staging file");
    return eaCopy | ceCreate;
  }
  try {
    TFileStream out(staging.Path(), uint16_t(fmOpenReadWrite | fmShareDenyNone));
    const int64_t size = in->Size();
    QByteArray buf(int(std::min<int64_t>(std::max<int64_t>(size, 1), host_.BufferSize)), Qt::Uninitialized);
    int64_t done = 0;
    for (;;) {
      if (Stopped()) return ceUserBreak;
      const int64_t n = in->Read(buf.data(), buf.size());
      if (n < 0) {
        msg = SystemErrorMessage(ERROR_READ_FAULT);
        return eaCopy | ceRead;
      }
      if (n == 0) break;
      out.WriteBuffer(buf.constData(), n);
      done += n;
    }
    // A transfer cut short is no copy: what came is never restored as the whole file.
    if (done != size) {
      msg = SystemErrorMessage(ERROR_HANDLE_EOF);
      return eaCopy | ceRead;
    }
  } catch (const std::exception &e) {
    msg = QString::fromLocal8Bit(e.what());
    return eaCopy | ceCreate;
  }
  return 0;
}

void TRestoreRun::RestoreStored(TFileTransferInfo &item, const QString &path) {
  const QString folder = item.FDest.left(item.FDest.lastIndexOf(u'/'));
  if (const uint32_t rc = OpenFolder(folder, true)) {
    Report(item.FSource, item.FDest, kFolderError, FolderError(folder, rc));
    return;
  }
  if (host_.Progress) host_.Progress->UpdatePrompt(ssFile, QString(), item.FSource, item.FSize);
  TStagingFile staging;
  QString msg;
  if (const int32_t code = Fetch(path, staging, msg)) {
    Report(item.FSource, item.FDest, code, msg);
    return;
  }
  if (item.Compressed) {
    // The header decides, as it does for a copy in a folder: a user's "b.gze" that holds no
    // gzip data is no encrypted copy of "b".
    TGzFileInfo info;
    if (ReadPackedCopyInfo(staging.Path(), item.ZipCompressed, info)) {
      item.Encrypted = info.Encrypted;
      if (item.ZipCompressed && info.EncMode >= 0) keyMode_ = info.EncMode;
    } else {
      // No packed copy (a user's own archive, a ".gz" without gzip data): it comes back as it
      // is stored, under its own name.
      const QString raw = JoinPath(folder, FileNameOfPath(path));
      log_.WriteToLog(llLong, kSix + SafeFormat(_("No packed copy, restored as stored: %s"), {raw}));
      item.Compressed = item.ZipCompressed = false;
      item.FDest = raw;
      if (!TakeCopy(raw, item.FTimeStamp.isValid() ? ToUnix(item.FTimeStamp) : 0)) {
        log_.WriteToLog(llLong, kSix + _("Skipped: ") + raw);
        return;
      }
    }
  }
  RestoreFile(item, nullptr, staging.Path());
}

void TRestoreRun::Written(const QString &source, const QString &dest, const QString &temp, const QString &folder,
                          int64_t size, int32_t code, const QString &msg) {
  if (!temp.isEmpty() && (code == 0 || (code & ecError2) == ecWarning)) {
    batches_.Add({temp, dest, source, code, msg, RootOfFolder(destRoots_, folder)}, folder, size, true);
    return;
  }
  Report(source, dest, code, msg);
}

bool TRestoreRun::QueueCopy(const TFileTransferInfo &item) {
  if (!pool_ || item.Encrypted) return false;
  const bool large = item.FSize >= (1 << 20) || item.USize >= (1 << 20);
  // A few large copies at a time: more would only make the disk seek between them.
  if (large)
    while (std::count_if(queued_.begin(), queued_.end(), [](const TQueued &q) { return q.Thread != nullptr; }) >= 2)
      Drain(queued_.size() - 1);
  const QString folder = item.FDest.left(item.FDest.lastIndexOf(u'/'));
  if (OpenFolder(folder, true) != 0) return false;  // reported by the file procedure
  const TSharedFolder dir = SharedFolder();
  TQueued q;
  q.Source = item.FSource;
  q.Dest = item.FDest;
  q.Folder = folder;
  q.Size = item.USize;
  q.Temp = folder + u'/' + QString::fromLatin1(NewOwnTempName());
  q.Dir = dir;
  q.Time = TimeOf(item);
  const QString source = q.Source, temp = q.Temp;
  const bool comp = item.Compressed, zip = item.ZipCompressed;
  const uint32_t buf = host_.BufferSize;
  const bool perms = task_.CopyPermissions, summary = task_.CopySummary && !comp,
             streams = task_.CopyAltStreams && !comp;
  TRunControl *control = host_.Control;
  const std::function<void(const QString &)> written = host_.OnCopyWritten;
  const auto worker = [=]() {
    std::unique_ptr<TCopyThread> t;
    if (comp && zip)
      t = std::make_unique<TRestoreWorker<TUnZipThread>>(source, temp, nullptr, buf, dir);
    else if (comp)
      t = std::make_unique<TRestoreWorker<TGUnZipThread>>(source, temp, nullptr, buf, dir);
    else
      t = std::make_unique<TRestoreWorker<TDecryptThread>>(source, temp, nullptr, buf, dir);
    t->SetCopyCreationTime(false);
    t->SetCopyPermissions(perms);
    t->SetCopyStorage(summary);
    t->SetCopyAltStreams(streams);
    t->SetResetArchiveBit(false);
    t->SetOverwrite(true);
    if (written) t->SetOnWritten(written);
    return t;
  };
  if (large) {
    // On a thread of its own, which a pause or a stop reaches while the small ones go on.
    q.Thread = worker();
    q.Thread->Start();
  } else {
    q.Result = pool_->Run<std::pair<int32_t, QString>>([=]() -> std::pair<int32_t, QString> {
      if (control && control->Stopped()) return {ceUserBreak, QString()};
      const std::unique_ptr<TCopyThread> t = worker();
      t->Run();
      return {t->ErrorCode(), t->ErrorCode() ? t->SysErrorMsg() : QString()};
    });
  }
  queued_.push_back(std::move(q));
  // Many small copies may wait to be taken behind a large one, so that it holds none of them up.
  Drain(size_t(256 * pool_->Size()));
  return true;
}

void TRestoreRun::Drain(size_t keep) {
  while (queued_.size() > keep) {
    TQueued q = std::move(queued_.front());
    queued_.pop_front();
    std::pair<int32_t, QString> r{ceUserBreak, QString()};
    if (q.Thread) {
      // A pause or a stop reaches every large copy under way.
      while (!q.Thread->WaitFor(std::chrono::milliseconds(50))) {
        const bool stop = host_.Control && host_.Control->Stopped();
        const bool pause = host_.Control && host_.Control->Paused();
        const auto reach = [&](TCopyThread &t) {
          if (stop)
            t.CancelThread();
          else if (host_.Control)
            t.SetPaused(pause);
        };
        reach(*q.Thread);
        for (TQueued &o : queued_)
          if (o.Thread) reach(*o.Thread);
      }
      r = {q.Thread->ErrorCode(), q.Thread->ErrorCode() ? q.Thread->SysErrorMsg() : QString()};
      q.Thread.reset();
    } else {
      try {
        r = q.Result.get();
      } catch (const std::exception &e) {
        r = {ecError | 0x05, QString::fromLocal8Bit(e.what())};
      }
    }
    if (host_.Progress) host_.Progress->UpdatePrompt(ssFile, QString(), q.Source, q.Size);
    if (r.first == 0) SetJudgedTime(q.Dir, q.Temp, q.Time);
    Written(q.Source, q.Dest, r.first == 0 || (r.first & ecError2) == ecWarning ? q.Temp : QString(), q.Folder,
            q.Size, r.first, r.second);
  }
}

void TRestoreRun::Report(const QString &source, const QString &dest, int32_t code, const QString &msg) {
  if (code == 0) {
    ++restored_;
    written_.insert(dest);
    log_.WriteToLog(llLong, kSix + _("Restored: ") + dest);
  } else if (IsUserBreak(code)) {
    // Only the temporary file went; nothing is counted.
  } else {
    ++restored_;
    if ((code & ecError2) == ecWarning)
      ++warnings_;
    else
      ++errors_;
    log_.WriteErrorToLog(llShort, QStringLiteral("R"),
                         CopyErrorText(code & 0xFFF) + QStringLiteral(": ") + SafeFormat(_("Restoring %s to %s"), {source, dest}),
                         msg);
  }
  if (host_.Progress) {
    host_.Progress->WriteStatus(1, errors_ > 0 ? RestoredText(restored_ - errors_) + QStringLiteral(" - ") +
                                                     ErrorsText(errors_)
                                               : RestoredText(restored_));
    if (totalSelected_ > 0)
      host_.Progress->SetTotalProgress(int(std::min<uint64_t>(99, 100ull * restored_ / totalSelected_)));
  }
}

namespace {

// Extracts an archive entry into the new temporary file temp with the time mtime (Unix
// seconds) and the entry's attributes; not synced. 0 or the code (a warning leaves the file,
// an error removes it). Any thread; one reader per thread.
int32_t ExtractEntryTo(TZipRead &zip, int index, const TSharedFolder &folder, const QString &temp, int64_t mtime,
                       QString &msg) {
  const QByteArray path = FileNameToBytes(temp);
  const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
  const int fd = CreateOwnTemp(folder->Fd(), name.constData(), O_RDWR, 0666);
  if (fd < 0) {
    msg = SystemErrorMessage(ErrnoToError(errno));
    return eaZip | ceCreate;
  }
  int32_t code = 0;
  try {
    THandleStream stream(fd);
    if (!zip.ExtractToStream(index, stream)) code = eaZip | ceRead;
  } catch (const EZipError &e) {
    code = e.ZipError();
    msg = e.SysErrorMsg();
  } catch (const std::exception &e) {
    code = kZipOtherError;
    msg = QString::fromLocal8Bit(e.what());
  }
  const TPkHeader &h = zip.Directory()[size_t(index)];
  if (code == 0) {
    // The entry's time goes onto the file before it takes its final name.
    const struct timespec times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
    if (sys::FUTimeNs(fd, times) != 0) {
      code = cwTimeStamp;
      msg = SystemErrorMessage(ErrnoToError(errno));
    }
  }
  if (code == 0) {
    // Never wider than the archive's own bits; then the attributes (read-only ...), never
    // with the archive bit reset; both through the descriptor. A new file already counts as
    // changed (no record in the archive-state store), so an entry with nothing but the
    // archive bit needs no call, which would commit a store transaction per file.
    struct stat archive {};
    if (sys::Stat(FileNameToBytes(zip.ZipName()).constData(), &archive) == 0) NarrowCopyMode(fd, archive);
    const uint32_t attr = h.Attr & ~uint32_t(faDirectory);
    if ((attr & ~uint32_t(faArchive)) != 0) {
      if (const uint32_t e = FileSetAttributesFd(fd, temp, attr)) {
        code = cwAttributes;
        msg = SystemErrorMessage(e);
      }
    }
  }
  if (sys::Close(fd) != 0 && code == 0) {
    code = eaZip | ceWrite;
    msg = SystemErrorMessage(ErrnoToError(errno));
  }
  if ((code & ecError2) == ecError || IsUserBreak(code)) sys::UnlinkAt(folder->Fd(), name.constData(), 0);
  return code;
}

}  // namespace

int32_t TRestoreRun::ExtractEntry(TZipRead &zip, int index, const TSharedFolder &folder, const QString &temp,
                                  QString &msg) {
  return ExtractEntryTo(zip, index, folder, temp, DosTime(zip.Directory()[size_t(index)].TimeStamp), msg);
}

bool TRestoreRun::QueueExtract(const TFileTransferInfo &item, const QString &archive) {
  // Side by side only what needs no question: small entries, unencrypted or with a password
  // already known.
  if (!pool_ || item.FSize >= (1 << 20) || item.USize >= (1 << 20)) return false;
  if (item.Encrypted) {
    // A typed password may be wrong and is asked again: those entries go one by one.
    if (MayAsk()) return false;
    if (cryptPwd_.isEmpty()) cryptPwd_ = task_.Password;
    if (cryptPwd_.isEmpty()) return false;
  }
  const QString folder = item.FDest.left(item.FDest.lastIndexOf(u'/'));
  if (OpenFolder(folder, true) != 0) return false;
  const TSharedFolder dir = SharedFolder();
  TQueued q;
  q.Source = item.FSource;
  q.Dest = item.FDest;
  q.Folder = folder;
  q.Size = item.USize;
  q.Temp = folder + u'/' + QString::fromLatin1(NewOwnTempName());
  const QString temp = q.Temp, password = cryptPwd_;
  const int index = item.DirIndex, keyMode = keyMode_, bufSize = int(host_.BufferSize);
  const int64_t mtime = DosTime(zipTimes_.value(index));
  TRunControl *control = host_.Control;
  std::shared_ptr<TReaderCache> readers = readers_;
  q.Result = pool_->Run<std::pair<int32_t, QString>>([=]() -> std::pair<int32_t, QString> {
    if (control && control->Stopped()) return {ceUserBreak, QString()};
    QString msg;
    TZipRead *zip = nullptr;
    try {
      zip = readers->For(archive, password, keyMode, bufSize, control);
    } catch (const EZipError &e) {
      return {e.ZipError(), e.SysErrorMsg()};
    } catch (const std::exception &e) {
      return {kZipOtherError, QString::fromLocal8Bit(e.what())};
    }
    const int32_t code = ExtractEntryTo(*zip, index, dir, temp, mtime, msg);
    return {code, msg};
  });
  queued_.push_back(std::move(q));
  Drain(64);
  return true;
}

TZipRead *TReaderCache::For(const QString &archive, const QString &password, int keyMode, int bufSize,
                            TRunControl *control) {
  const std::thread::id me = std::this_thread::get_id();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = readers_.find(me);
    if (it != readers_.end() && it->second.first == archive) return it->second.second.get();
  }
  // Each worker reads the archive through a reader of its own.
  auto zip = std::make_unique<TZipRead>(archive, password, keyMode, bufSize);
  zip->OnTimeout = [control] { return control && control->Stopped(); };
  zip->ReadDirectory();
  TZipRead *raw = zip.get();
  const std::lock_guard<std::mutex> lock(mutex_);
  readers_[me] = {archive, std::move(zip)};
  return raw;
}

void TReaderCache::Clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  readers_.clear();
}

void TRestoreRun::PlaceBatch(std::vector<TRestoredFile> &batch, uint32_t rc) {
  for (const TRestoredFile &p : batch) {
    if (rc != 0) {
      tree_.DeleteFile(p.Temp);
      Report(p.Source, p.Final, ecError | 0x05, SystemErrorMessage(rc));
    } else if (TFileStat st; !p.Placed && tree_.Stat(p.Temp, st) == 0 &&
                             !OwnTempStillNamed(tree_.Folder().Fd(), FileNameToBytes(FileNameOfPath(p.Temp)).constData())) {
      // Whoever can write the folder put something else under the temporary's name: that is
      // neither renamed nor deleted.
      Report(p.Source, p.Final, ecError | 0x01, SystemErrorMessage(ERROR_FILE_INVALID));
    } else if (const uint32_t e = p.Placed ? 0 : tree_.Rename(p.Temp, p.Final)) {
      const QString msg = SystemErrorMessage(e) + LinkedFolderNote(e, tree_.FailedPath());
      tree_.DeleteFile(p.Temp);
      Report(p.Source, p.Final, ecError | 0x01, msg);
    } else {
      if (task_.ArchBit) {
        // The archive attribute of the restored file is cleared: its values go to the store.
        TFileStat st;
        const QByteArray abs = AbsolutePathBytes(FileNameToBytes(p.Final));
        if (StatPath(abs, false, st) == 0) TArchiveStateStore::Default().Clear(abs, st);
      }
      Report(p.Source, p.Final, p.Warning, p.WarningMsg);
      if (p.Warning != 0) written_.insert(p.Final);
    }
  }
  if (task_.ArchBit) TArchiveStateStore::Default().Flush();
}

bool TRestoreRun::RecreateLink(const QString &infoFile, const QString &linkPath) {
  QByteArray content;
  std::unique_ptr<TStream> in;
  if (store_->OpenRead(infoFile, in) == 0 && in->Size() < (1 << 20)) {
    content.resize(in->Size());
    content.resize(std::max<int64_t>(0, in->Read(content.data(), content.size())));
  }
  if (!in || content.size() != in->Size()) {
    log_.WriteErrorToLog(llShort, QStringLiteral("R"), SafeFormat(_("File not found: \"%s\""), {linkPath}));
    return false;
  }
  QString text = QString::fromUtf8(content);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  const QStringList lines = text.split(QStringLiteral("\r\n"));
  const QString target = lines.size() > 1 ? lines[1] : QString();
  const QString folder = linkPath.left(linkPath.lastIndexOf(u'/'));
  QString problem;
  if (target.isEmpty()) {
    problem = _("no link target");
  } else if (const uint32_t rc = OpenFolder(folder)) {
    problem = FolderError(folder, rc);
  } else {
    const QByteArray name = FileNameToBytes(linkPath.mid(linkPath.lastIndexOf(u'/') + 1));
    TFileStat st;
    if (StatAt(tree_.Folder().Fd(), name.constData(), false, st) == 0) {
      if (S_ISLNK(st.mode)) {
        // Already the link it should be (an earlier restore): nothing to do.
        char buf[4096];
        const ssize_t n = sys::ReadLinkAt(tree_.Folder().Fd(), name.constData(), buf, sizeof buf);
        if (n >= 0 && QByteArray(buf, int(n)) == FileNameToBytes(target)) return true;
        problem = SystemErrorMessage(183);
      } else if (const uint32_t rc = S_ISDIR(st.mode) ? tree_.RemoveFolder(linkPath) : ERROR_ALREADY_EXISTS) {
        // An empty folder in its place goes first; a file or a folder with content stays.
        problem = SystemErrorMessage(rc == ERROR_DIR_NOT_EMPTY ? uint32_t(ERROR_ALREADY_EXISTS) : rc);
      }
    }
    if (problem.isEmpty()) {
      if (const uint32_t rc = tree_.Symlink(target, linkPath))
        problem = SystemErrorMessage(rc) + LinkedFolderNote(rc, tree_.FailedPath());
    }
  }
  if (problem.isEmpty()) return true;
  log_.WriteErrorToLog(llShort, QStringLiteral("R"),
                       SafeFormat(_("Error creating symbolic link: \"%s\" (%s)"), {problem, linkPath}));
  return false;
}

void TRestoreRun::FolderPass() {
  // The values of the backup's folders are read where they lie in a local folder.
  if (!localStore_) return;
  for (int i = 0; i < list_.Count(); ++i) {
    const TFileTransferInfo &it = list_.GetFileTransferInfo(i);
    if (!it.IsSelected || (it.FType != ftDir && it.FType != ftEmpty)) continue;
    // The one archive stores no folder times; an archive per folder lies in the backed-up
    // folder, which carries them.
    if (it.FromZip || task_.RestoreMode == rmSingleZip) continue;
    if (OpenFolder(NoSlash(it.FDest)) != 0) continue;
    // The folder's values are set through its handle: never through a link swapped in.
    const QString handle = tree_.HandlePath();
    if (task_.CopyPermissions && task_.RestoreMode == rmSeparate) {
      if (const uint32_t rc = CopyFileAcl(it.FSource, handle))
        log_.WriteErrorToLog(llDetail, QStringLiteral("R"), SafeFormat(_("Error setting permissions of \"%s\""), {it.FDest}),
                             rc);
    }
    const TFileTimestamps ts = GetDirTimestamps(it.FSource, false);
    if (ts.Valid) {
      if (const uint32_t rc = SetFileTimestampsAt(tree_.Folder().Fd(), ".", ts, false, false, false))
        log_.WriteErrorToLog(llDetail, QStringLiteral("R"), SafeFormat(_("Error setting timestamps of \"%s\""), {it.FDest}),
                             rc);
    }
  }
}

void TRestoreRun::RestoreSelectedFiles() {
  decryption_.reset();
  if (host_.Workers > 1 && !pool_) pool_ = std::make_unique<TWorkPool>(host_.Workers);
  std::unique_ptr<TZipRead> zip;
  bool zipOk = false;
  const bool singleZip = task_.RestoreMode == rmSingleZip;
  for (int i = 0; i < list_.Count() && !Stopped() && !lost_; ++i) {
    TFileTransferInfo &it = list_.GetFileTransferInfo(i);
    if (it.FType == ftZipName) {
      zip.reset();
      int32_t code = 0;
      QString detail;
      Drain(0);  // the queued entries of the archive before read by their own readers
      zip = OpenArchive(it.FSource, code, detail);
      zipOk = zip != nullptr;
      zipTimes_.clear();
      if (zip)
        for (size_t k = 0; k < zip->Directory().size(); ++k) zipTimes_.insert(int(k), zip->Directory()[k].TimeStamp);
      if (!zipOk && !(IsUserBreak(code) && Stopped())) {
        ++errors_;
        log_.WriteErrorToLog(llShort, QStringLiteral("R"), CopyErrorText(code, it.FSource), detail);
      }
      continue;
    }
    if (!it.IsSelected) continue;
    if (it.FType == ftDir || (it.FType == ftEmpty && task_.EmptyDirs)) {
      OpenFolder(NoSlash(it.FDest), true);  // a failure is reported with the folder's files
    } else if (it.FType == ftLink) {
      links_todo_.emplace_back(stored_.value(i), it.FDest.left(it.FDest.lastIndexOf(u'.')));
    } else if (it.FType == ftFile) {
      if (!localStore_ && stored_.contains(i)) {
        Drain(0);
        RestoreStored(it, stored_.value(i));
        continue;
      }
      if (!it.FromZip && !singleZip && QueueCopy(it)) continue;
      if ((it.FromZip || singleZip) && zipOk && zip && QueueExtract(it, zip->ZipName())) continue;
      Drain(0);
      if (it.FromZip && !zipOk) continue;  // the archive's failure is counted once
      if (singleZip || it.FromZip) {
        OpenFolder(it.FDest.left(it.FDest.lastIndexOf(u'/')), true);
      }
      RestoreFile(it, it.FromZip ? zip.get() : nullptr);
    }
  }
  zip.reset();
  Drain(0);
  readers_->Clear();
  // What was written completely is kept, also after a cancel.
  batches_.Commit();
  if (Stopped()) return;
  // Links come last, so that no file of this run is written through one.
  for (const auto &[info, link] : links_todo_) {
    if (Stopped() || lost_) return;
    ++restored_;
    if (RecreateLink(info, link))
      log_.WriteToLog(llLong, kSix + _("Restored: ") + link);
    else
      ++errors_;
  }
  FolderPass();
}

// ---- synchronisation ------------------------------------------------------------------------

void TRestoreRun::ScanSyncDir(const QString &backupFolder, const QString &backupRoot, const QString &destRoot,
                              const QString &relPath, TFileTransferList &doomed) {
  if (Stopped() || lost_) return;
  const QString destFolder = JoinPath(destRoot, relPath);
  const QString folder = StoragePath(backupFolder, relPath);
  // What the backup holds of this folder, by name; a folder it lacks holds nothing. A folder
  // that cannot be read says nothing: none of its files is deleted.
  std::vector<TStorageEntry> held;
  if (const uint32_t code = store_->List(folder, held);
      code != 0 && code != ERROR_PATH_NOT_FOUND && code != ERROR_FILE_NOT_FOUND) {
    ReportUnlisted(*store_, code, folder);
    return;
  }
  QSet<QString> names;
  for (const TStorageEntry &e : held)
    if (e.Kind != TStorageKind::Folder || e.Link) names.insert(e.Name);
  const QString local = store_->LocalPath(folder);
  const std::vector<TListEntry> entries = ListFolder(destFolder);
  int dirEntry = -1;
  for (const TListEntry &e : entries) {
    if (Stopped()) return;
    if (e.Dir) continue;
    if (IsLinkFile(e.Name) || !nameFilter_.MatchesFilter(e.Name)) continue;
    const QString path = JoinPath(destFolder, e.Name);
    if (written_.contains(path)) continue;
    if (names.contains(e.Name) || names.contains(e.Name + QStringLiteral(".enc")) ||
        names.contains(e.Name + QStringLiteral(".gz")) || names.contains(e.Name + QStringLiteral(".gze")))
      continue;
    // A single-file ZIP copy is told by its header where it can be read in place.
    if (names.contains(e.Name + QStringLiteral(".zip")) && (local.isEmpty() || IsZipCopy(JoinPath(local, e.Name))))
      continue;
    // The folder's entry comes before its files: the confirmation shows them below it.
    if (dirEntry < 0)
      dirEntry = doomed.AddItem(relPath.isEmpty() ? NoSlash(destRoot) : QStringLiteral("./") + relPath, ftDir,
                                NoSlash(destFolder), relPath, QDateTime(), faDirectory, 0, 0, 0, false, false, false,
                                true);
    doomed.AddItem(e.Name, ftFile, path, JoinPath(relPath, e.Name), QDateTime::fromSecsSinceEpoch(e.Time),
                   0, dirEntry, e.Size, e.Size, false, false, false, true);
  }
  for (const TListEntry &e : entries) {
    if (Stopped() || lost_) return;
    if (!e.Dir || e.Link) continue;
    // The backup folder, or a folder that holds it, met on the way down (a mount made during
    // the run) is never emptied.
    TFileStat st;
    if (!Lstat(JoinPath(destFolder, e.Name), st)) continue;  // gone meanwhile
    if (backupHolders_.contains({uint64_t(st.dev), uint64_t(st.ino)})) {
      log_.WriteToLog(llShort, QStringLiteral("  ->  ") + SafeFormat(_("The destination \"%s\" holds the backup folder \"%s\""),
                                                               {JoinPath(destFolder, e.Name), NoSlash(backupRoot)}));
      continue;
    }
    ScanSyncDir(backupFolder, backupRoot, destRoot, JoinPath(relPath, e.Name), doomed);
  }
}

bool TRestoreRun::StoreHoldsFiles(IStorage &st, const QString &folder) {
  // A local folder is asked as the other guards ask it (logs the program wrote are no files).
  if (const QString local = st.LocalPath(folder); !local.isEmpty()) return HoldsVisibleFiles(local);
  std::vector<QString> todo{folder};
  while (!todo.empty()) {
    const QString dir = std::move(todo.back());
    todo.pop_back();
    std::vector<TStorageEntry> entries;
    // A folder that cannot be read tells nothing: the scan reports it.
    if (st.List(dir, entries) != 0) return true;
    for (const TStorageEntry &e : entries) {
      if (e.Name.startsWith(u'.')) continue;
      if (e.Kind == TStorageKind::Folder && !e.Link)
        todo.push_back(StoragePath(dir, e.Name));
      else if (!IsSpecialDestFile(true, e.Name) && !IsRunTemporaryName(e.Name))
        return true;
    }
  }
  return false;
}

void TRestoreRun::Synchronise(const QString &backupFolder, const QString &backupRoot, const QString &destRoot) {
  if (restored_ == 0) log_.WriteToLog(llShort, QStringLiteral("  ->  ") + _("No matching files for Restore found!"));
  log_.WriteToLog(llShort, QStringLiteral("  ->  ") + _("Synchronize") + QStringLiteral(": ") + destRoot);
  if (host_.Progress) host_.Progress->SetActionHint(_("Scanning directories for synchronizing"));
  // The list the user confirms is the list that is deleted: its root is the destination, each
  // file has its folder, time and size, and only its selected files go.
  backupHolders_.clear();
  if (localStore_)
    for (const TFolderId &id : FolderChainOf(NoSlash(backupRoot)).Ids) backupHolders_.insert({id.Dev, id.Ino});
  TFileTransferList list;
  list.AddItem(ShortenPath(NoSlash(destRoot), 50), ftRoot, NoSlash(destRoot), QString(), QDateTime(), 0);
  ScanSyncDir(backupFolder, backupRoot, destRoot, QString(), list);
  // A folder of the backup that could not be read leaves the destination as it is.
  if (lost_) return;
  const auto selectedFiles = [&list] {
    std::vector<QString> out;
    for (int i = 0; i < list.Count(); ++i)
      if (list.GetFileType(i) == ftFile && list.GetSelected(i)) out.push_back(list.GetFileTransferInfo(i).FSource);
    return out;
  };
  std::vector<QString> doomed = selectedFiles();
  if (doomed.empty() || Stopped()) return;
  if (MayAsk() && host_.Confirm) {
    if (!host_.Confirm(list, true)) return;
    doomed = selectedFiles();
  }
  if (host_.Progress) host_.Progress->SetActionHint(_("Deleting files"));
  tree_.Forget();  // each folder is opened again: what the scan saw may have changed
  QSet<QString> emptied;
  for (const QString &p : doomed) {
    if (Stopped()) break;
    const QString rel = p.mid(NoSlash(destRoot).size() + 1);
    for (const QString &r : destRoots_) tree_.AddRoot(r);
    if (const uint32_t rc = tree_.DeleteFile(p)) {
      ++errors_;
      log_.WriteErrorToLog(llShort, QStringLiteral("R"),
                           SafeFormat(_("Error deleting file: \"%s\""), {rel}) + LinkedFolderNote(rc, tree_.FailedPath()), rc);
    } else {
      ++deleted_;
      emptied.insert(p.left(p.lastIndexOf(u'/')));
      log_.WriteToLog(llLong, kSix + SafeFormat(_("File was deleted: \"%s\""), {rel}));
    }
  }
  if (task_.EmptyDirs) return;
  // Only folders this step emptied go (and their parents that it emptied in turn), never the root.
  const QString root = NoSlash(destRoot);
  QStringList folders(emptied.begin(), emptied.end());
  std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
  for (QString f : folders) {
    while (f.size() > root.size() && f.startsWith(root + u'/')) {
      if (tree_.RemoveFolder(f) != 0) break;  // not empty, or no folder
      f = f.left(f.lastIndexOf(u'/'));
    }
  }
}

// ---- run frame ------------------------------------------------------------------------------

namespace {

// Whether a folder holds a file anywhere below it (links count as entries, never entered).
// A mount point (or "/"): a synchronisation never compares a whole volume.
bool IsVolumeRoot(const QString &path) {
  const QString p = NoSlash(path);
  if (p == u"/") return true;
  TFileStat a, b;
  if (!Lstat(p, a) || !Lstat(p.left(std::max<qsizetype>(1, p.lastIndexOf(u'/'))), b)) return false;
  return a.dev != b.dev;
}

}  // namespace

QString TRestoreRun::RefusedTarget(const QString &source, bool zipMode,
                                  const std::vector<std::pair<QString, QString>> &targets) const {
  TFolderId top;
  const bool haveTop = FolderIdOf(QStringLiteral("/"), top);
  const auto isTop = [&](const QString &folder) {
    TFolderId id;
    return haveTop && FolderIdOf(folder, id) && id == top;
  };
  const bool sync = task_.SyncMode && task_.RestoreMode == rmSeparate;
  const bool clears = task_.ClearDest && !task_.Origin;
  for (const auto &[backup, root] : targets) {
    // A chosen folder receives the backup's tree; a folder of origin is only compared and
    // emptied of what the backup lacks when synchronising.
    if (task_.Origin && !sync) continue;
    // One archive of a whole backup holds its files by their paths below "/": put back in place,
    // they go there, each to its own path; only emptying "/" is refused.
    const bool inPlace = task_.RestoreMode == rmSingleZip && !clears;
    if (isTop(root) && !inPlace) return SafeFormat(_("The destination \"%s\" is the root folder \"/\""), {root});
    // An archive may be unpacked beside itself; only emptying that folder would delete it.
    if (zipMode && !clears) continue;
    const QString held = zipMode ? NoSlash(source) : NoSlash(backup);
    switch (PathRelation(root, held)) {
      case prSame: return SafeFormat(_("The destination \"%s\" is the backup folder \"%s\""), {root, held});
      case prHolds: return SafeFormat(_("The destination \"%s\" holds the backup folder \"%s\""), {root, held});
      case prInside:
        if (zipMode) break;
        return SafeFormat(_("The destination \"%s\" lies inside the backup folder \"%s\""), {root, held});
      case prApart: break;
    }
    // A bind mount or a second mount of the backup's volume inside the destination shows the
    // backup there under another path: told by the file system's own folders, not the paths.
    if (const QStringList mounts = MountsShowing(root, held); !mounts.isEmpty())
      return SafeFormat(_("The destination \"%s\" holds the backup folder \"%s\""), {root, held}) +
             QStringLiteral(" (") + mounts.first() + u')';
  }
  // Whether the backup holds anything to synchronise with the walk asks its storage.
  return {};
}

TRestoreOutcome TRestoreRun::Run() {
  taskText_ = req_.TaskPath.isEmpty()
                  ? _("Restoring")
                  : _("Restore task") + QStringLiteral(": ") + FileNameOfPath(req_.TaskPath);
  if (!task_.MakeFilter(nameFilter_)) nameFilter_.Reset();
  if (task_.SecurityCopies) {
    // The filter of the kinds that stay out; included folder and file copies are mapped back.
    TSecSettings bak = task_.BakSec, sync = task_.SyncSec;
    secIncludedDirs_[0] = bak.Selection.Contains(ssDirs) && !bak.DirPrefix.isEmpty();
    secIncludedFiles_[0] = bak.Selection.Contains(ssFiles);
    secIncludedDirs_[1] = sync.Selection.Contains(ssDirs) && !sync.DirPrefix.isEmpty();
    secIncludedFiles_[1] = sync.Selection.Contains(ssFiles);
    bak.Selection = {};
    sync.Selection = {};
    if (!task_.BakSec.Selection.Contains(ssDirs)) bak.Selection.Include(ssDirs);
    if (!task_.BakSec.Selection.Contains(ssFiles)) bak.Selection.Include(ssFiles);
    if (!task_.SyncSec.Selection.Contains(ssDirs)) sync.Selection.Include(ssDirs);
    if (!task_.SyncSec.Selection.Contains(ssFiles)) sync.Selection.Include(ssFiles);
    secExcluded_ = TSecCopyFilter(bak, sync);
  }
  age_ = GetAgeFilter(task_.AgeMode, task_.TimeCount, task_.Date, Clock().NowLocal());
  links_ = task_.AllowJunctions;
  if (task_.FtpBackup) return RunFtp();

  const bool zipMode = task_.RestoreMode != rmSeparate;
  QString source = task_.Source;
  if (source.isEmpty()) return FailStart(ecSourceFailed, SafeFormat(_("Could not find directory: \"%s\""), {source}) + QStringLiteral(" (S)"));
  if (!task_.Origin && task_.DestDir.isEmpty())
    return FailStart(ecSourceFailed, SafeFormat(_("Could not find directory: \"%s\""), {task_.DestDir}) + QStringLiteral(" (D)"));
  bool reachable = ConnectDestination(_("Restore files"), task_.UserAccount, task_.UserPwd, source, !MayAsk(),
                                      host_.Prompts);
  if (reachable && zipMode) {
    zipName_ = source.mid(source.lastIndexOf(u'/') + 1);
    source = source.left(source.lastIndexOf(u'/') + 1);
    TFileStat st;
    reachable = task_.RestoreMode == rmSingleZip ? Lstat(source + zipName_, st) && S_ISREG(st.mode) : PathIsFolder(source);
  } else if (reachable) {
    reachable = PathIsFolder(source);
  }
  if (!reachable) {
    // A missing archive is a failed start, never "nothing found".
    return FailStart(ecSourceFailed,
                     SafeFormat(_("Could not find directory: \"%s\""), {task_.Source}) + QStringLiteral(" (S)"));
  }
  if (!zipMode && !source.endsWith(u'/')) source += u'/';

  std::vector<TTarget> targets;
  TFrame frame;
  if (const QString noTarget = LocalTargets(source, zipMode, targets, frame); !noTarget.isEmpty())
    return FailStart(ecSourceFailed, noTarget);

  // What a run may write into or delete, told by folder identity (links, "/.", "x/.." and bind
  // mounts name the same folder), before anything is read or made.
  if (const QString why = RefusedTarget(source, zipMode, [&] {
        std::vector<std::pair<QString, QString>> pairs;
        for (const TTarget &t : targets) pairs.emplace_back(t.Backup, t.Root);
        return pairs;
      }());
      !why.isEmpty())
    return FailStart(ecSourceFailed, why);

  // A target reached through another user's link is refused before anything is read or made.
  for (const TTarget &t : targets) {
    QString refused;
    if (CheckTrustedFolderToBe(t.Root, refused) != 0 && !refused.isEmpty())
      return FailStart(ecDestinationUnavailable, refused);
  }
  frame.Layout = task_.RestoreMode == rmSeparate      ? _("Separate files")
                 : task_.RestoreMode == rmZipPerFolder ? _("Zip archives per directory")
                                                       : _("Zip archive(s)");
  frame.From = source + zipName_;
  TLocalStorage own(zipMode ? QStringLiteral("/") : NoSlash(source));
  IStorage &st = StorageOf(own);
  frame.BeforeTransfer = [&st](QString &) { return &st; };
  return Walk(zipMode ? nullptr : &st, targets, frame);
}

QString TRestoreRun::LocalTargets(const QString &source, bool zipMode, std::vector<TTarget> &targets, TFrame &frame) {
  QString noTarget;
  if (task_.Origin) {
    const TPathOrigin origin = OriginOfPath(source, task_.DriveIdent);
    if (origin.At >= 0) {
      if (origin.Folder.isEmpty())
        noTarget = SafeFormat(_("The drive of \"%s\" is not mounted"), {origin.Component});
      else
        targets.push_back({source, QString(), NoSlash(origin.Folder)});
    } else if (!zipMode) {
      for (const TListEntry &e : ListFolder(source)) {
        QString dr;
        if (!e.Dir || e.Link || !DriveOfComponent(e.Name, task_.DriveIdent, dr)) continue;
        if (dr.isEmpty()) {
          // An unmounted drive is no target; its files are not restored, which the run reports.
          noTarget = SafeFormat(_("The drive of \"%s\" is not mounted"), {e.Name});
          frame.Unmounted << noTarget;
          continue;
        }
        targets.push_back({source + e.Name + u'/', e.Name, NoSlash(dr)});
      }
    }
    // No drive folder and no drive in the path: nothing says where the files belong. The run
    // does not go ahead and says why; that is no failure. A drive that is not mounted is one.
    if (targets.empty()) return noTarget;
  } else {
    targets.push_back({source, QString(), NoSlash(task_.DestDir)});
  }
  return {};
}

IStorage &TRestoreRun::StorageOf(IStorage &own) {
  IStorage *given = host_.Storage ? host_.Storage(own) : nullptr;
  return given ? *given : own;
}

void TRestoreRun::ScanTargets(IStorage *st, const std::vector<TTarget> &targets, const QString &zipName) {
  if (host_.Progress) {
    host_.Progress->Start(taskText_, _("Destination"), task_.Origin ? _("to source directory") : task_.DestDir,
                          poAction | poPause, 0, false);
    host_.Progress->SetSourceType(ssDir);
    host_.Progress->SetAction(acScan);
  }
  for (const TTarget &t : targets) {
    if (Stopped() || lost_) break;
    destRoot_ = t.Root;
    if (targets.size() > 1) list_.AddItem(QStringLiteral("=> ") + t.Root, ftTarget, QString(), QString(), QDateTime(), 0);
    if (task_.RestoreMode == rmSeparate) {
      ScanBackupDir(*st, t.Folder, t.Root, QString());
    } else if (task_.RestoreMode == rmZipPerFolder) {
      ScanZipFolders(NoSlash(t.Backup), zipName, t.Root, QString());
      SelectNewestInFolders();
    } else {
      ScanZipArchive(t.Backup + zipName, t.Root);
    }
  }
}

QStringList TRestoreRun::FileSystemWarnings(const std::vector<TTarget> &targets) {
  // Options the last target's file system cannot keep: said before the list is confirmed,
  // logged after the header.
  QStringList fsWarnings;
  if (targets.empty()) return fsWarnings;
  const TFileSystem fs = GetFileSystem(targets.back().Root);
  const bool known = fs != fsNotAvail, fat = fs == fsFat || fs == fsExtFat;
  const QString where = _("destination");
  if (known && task_.CopyPermissions && fat)
    fsWarnings << SafeFormat(_("The file system at the %s does not support file permissions!"), {where});
  if (known && task_.CopySummary && (fat || fs == fsRemote))
    fsWarnings << SafeFormat(_("The file system at the %s does not support file tags and comments!"), {where});
  if (known && task_.CopyAltStreams && (fat || fs == fsRemote))
    fsWarnings << SafeFormat(_("The file system at the %s does not support extended attributes!"), {where});
  if (known && task_.AllowJunctions && fat)
    fsWarnings << SafeFormat(_("The file system at the %s does not support creating of symbolic links!"), {where});
  if (MayAsk() && host_.Prompts)
    for (const QString &w : fsWarnings) host_.Prompts->Info(w);
  return fsWarnings;
}

bool TRestoreRun::PrepareTargets(const std::vector<TTarget> &targets, bool mayClear, bool &clearFailed) {
  // The chosen destination folder.
  if (!task_.Origin && !PathIsFolder(task_.DestDir) && !ForceDirectories(NoSlash(task_.DestDir))) {
    const QString status = SafeFormat(_("Could not create directory: \"%s\""), {task_.DestDir});
    log_.WriteToLog(llShort, QStringLiteral("  *** ") + status);
    out_.ExitCode = ecDestinationUnavailable;
    out_.Result = brError;
    out_.StatusText = status;
    log_.WriteErrorSummary();
    if (host_.Progress) host_.Progress->Finish();
    return false;
  }
  // A folder of origin that is gone (the source folder deleted) is made again with its parents;
  // when that fails, each of its files says so.
  if (task_.Origin && found_ > 0)
    for (const TTarget &t : targets)
      if (!PathIsFolder(t.Root)) ForceDirectories(t.Root);
  // "ClearDest" empties the chosen folder, and only when there is something to restore.
  if (mayClear && task_.ClearDest && !task_.Origin && found_ > 0) {
    if (DeleteDirectory(NoSlash(task_.DestDir), false)) {
      log_.WriteToLog(llLong, kSix + SafeFormat(_("Contents of directory was deleted: \"%s\""), {task_.DestDir}));
    } else {
      clearFailed = true;
      out_.StatusText = SafeFormat(_("Error deleting contents of directory: \"%s\""), {task_.DestDir});
      log_.WriteErrorToLog(llShort, QStringLiteral("R"), out_.StatusText);
    }
  }
  return true;
}

TRestoreOutcome TRestoreRun::TransferFailed(const QString &detail) {
  out_.StatusText = _("Connection to FTP server failed");
  out_.MailHead << QStringLiteral("  *** ") + out_.StatusText + QStringLiteral(": ") + FtpServerUrl(task_.FtpPar) +
                       (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + u')');
  out_.MailTail << QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") + FormatLogDateTime(Clock().NowLocal());
  out_.MailStatusLine =
      QStringLiteral("  ") + _("Status: ") + out_.StatusText + QStringLiteral(" (") + _("No files restored") + u')';
  log_.WriteToLog(llShort, out_.MailHead.last());
  log_.WriteToLog(llShort, out_.MailTail.last());
  log_.WriteToLog(llShort, out_.MailStatusLine);
  out_.ExitCode = ecSourceFailed;
  out_.Result = brError;
  if (host_.Progress) host_.Progress->Finish();
  return out_;
}

TRestoreOutcome TRestoreRun::Walk(IStorage *st, std::vector<TTarget> &targets, TFrame &frame) {
  store_ = st;
  localStore_ = !st || !st->LocalPath(QString()).isEmpty();
  // Synchronising with a backup that holds nothing but its own files (a disk not mounted, a
  // folder emptied) would delete every file of a destination that holds any.
  const bool sync = frame.MaySync && task_.SyncMode && task_.RestoreMode == rmSeparate;
  if (sync && st)
    for (const TTarget &t : targets)
      if (!StoreHoldsFiles(*st, t.Folder) && DestinationHoldsFiles(t.Root)) {
        if (frame.AfterScan) frame.AfterScan();
        return FailStart(ecSourceFailed, SafeFormat(_("Directory \"%s\" is empty or its volume is not mounted!"),
                                                    {st->Shown(t.Folder)}));
      }
  ScanTargets(st, targets, zipName_);
  // The connection is not held while the list waits for the user.
  if (frame.AfterScan) frame.AfterScan();
  if (Stopped()) {
    startTime_ = Clock().NowLocal();
    log_.BeginLog(startTime_, taskText_);
    return Finish(false, _("Canceled by user"));
  }
  const QStringList fsWarnings = lost_ ? QStringList() : FileSystemWarnings(targets);

  // Decision. An unattended run keeps the selection of the scan (the newest copies).
  bool proceed = !targets.empty() && (sync || found_ > 0) && !lost_;
  QString reason;
  if (targets.empty()) {
    reason = _("No information found to which source the files are to be restored!") + frame.NoTargetNote;
  } else if (found_ == 0) {
    reason = _("No matching files for Restore found!");
    if (skipped_ > 0 && MayAsk()) {
      reason += QStringLiteral("\r\n") +
                (skipped_ == 1 ? _("1 file is ") : SafeFormat(_("%u files are "), {skipped_})) +
                (task_.Overwrite == owOlder ? _("up to date!") : _("already existing!"));
    }
  }
  if (!reason.isEmpty() && !lost_ && MayAsk() && host_.Prompts) host_.Prompts->Info(reason);
  if (found_ > 0 && !lost_ && MayAsk() && host_.Confirm) {
    if (!host_.Confirm(list_, false)) {
      proceed = false;
      reason = _("Canceled by user");
    }
  }

  LogHeader(targets, frame, fsWarnings);
  // A connection lost while listing: nothing was written, the run failed.
  if (lost_) return FinishLost();
  if (!proceed) return Finish(false, reason);
  bool clearFailed = false;
  if (!PrepareTargets(targets, frame.MayClear, clearFailed)) return out_;
  if (host_.Progress) host_.Progress->SetAction(acCopy);
  if (st && found_ > 0) {
    QString detail;
    store_ = frame.BeforeTransfer(detail);
    if (!store_) return TransferFailed(detail);
  }
  for (int i = 0; i < list_.Count(); ++i)
    if (list_.GetSelected(i) && (list_.GetFileType(i) == ftFile || list_.GetFileType(i) == ftLink)) ++totalSelected_;
  // Everything the run changes lies below its targets: the files it writes and, when it
  // synchronises with nothing to restore, the files it deletes.
  destRoots_.clear();
  for (const TTarget &t : targets) destRoots_ << t.Root;
  if (!clearFailed && found_ > 0) {
    const uint32_t before = errors_;
    RestoreSelectedFiles();
    restoreErrors_ = errors_ - before;
  }
  // A connection lost during the transfer ended it with that file's error: what came before
  // stays restored, and the run ends with errors.
  if (sync && errors_ == 0 && !clearFailed && !Stopped() && !lost_) SyncStep(targets);
  if (clearFailed) return FinishClearFailed();
  return Finish(true, QString());
}

void TRestoreRun::LogHeader(const std::vector<TTarget> &targets, const TFrame &frame, const QStringList &fsWarnings) {
  startTime_ = Clock().NowLocal();
  log_.BeginLog(startTime_, taskText_);
  if (!frame.Layout.isEmpty()) log_.WriteToLog(llShort, QStringLiteral("  ") + _("Restore from") + u' ' + frame.Layout);
  QStringList roots;
  for (const TTarget &t : targets) roots << t.Root;
  const QString destText = task_.Origin ? _("to source directory") + QStringLiteral(" (") + roots.join(QStringLiteral(", ")) + u')'
                                        : _("to: ") + task_.DestDir;
  const QString fromLine = QStringLiteral("  ") + _("From: ") + frame.From + u' ' + destText;
  for (const QString &h : frame.Header) log_.WriteToLog(llLong, h);
  log_.WriteToLog(llShort, fromLine);
  out_.MailHead << fromLine;
  log_.WriteToLog(llShort, QStringLiteral("  ") + _("Selection: ") + SelectionText());
  if (unmarkedCopies_ > 0)
    log_.WriteToLog(llShort, QStringLiteral("    ") +
                           SafeFormat(_("Restored as the user's: %u file(s) or folder(s) named like security copies that "
                                        "carry no mark of a backup"),
                                      {unmarkedCopies_}));
  for (const QString &w : fsWarnings) log_.WriteToLog(llLong, QStringLiteral("  *** ") + w);
  for (const QString &u : frame.Unmounted) {
    ++errors_;
    log_.WriteErrorToLog(llShort, QStringLiteral("R"), u);
  }
}

void TRestoreRun::SyncStep(const std::vector<TTarget> &targets) {
  // A chosen folder, or one origin target that is no volume root.
  if (targets.size() == 1 && (!task_.Origin || !IsVolumeRoot(targets.front().Root))) {
    const uint32_t before = errors_;
    Synchronise(targets.front().Folder, NoSlash(targets.front().Backup), targets.front().Root);
    syncErrors_ = errors_ - before;
  } else {
    log_.WriteToLog(llShort, QStringLiteral("  ->  ") + _("Synchronize") + QStringLiteral(": ") +
                           _("skipped: the destination is the root of a volume"));
  }
}

TRestoreOutcome TRestoreRun::FinishLost() {
  Finish(true, QString());
  out_.ExitCode = ecSourceFailed;
  out_.Result = brError;
  return out_;
}

TRestoreOutcome TRestoreRun::FinishClearFailed() {
  out_.ExitCode = ecRunErrors;
  out_.Result = brError;
  log_.WriteErrorSummary();
  out_.MailTail << QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") + FormatLogDateTime(Clock().NowLocal());
  out_.MailStatusLine = QStringLiteral("  ") + _("Status: ") + out_.StatusText;
  log_.WriteToLog(llShort, out_.MailTail.last());
  log_.WriteToLog(llShort, out_.MailStatusLine);
  if (host_.Progress) host_.Progress->Finish();
  return out_;
}

TRestoreOutcome TRestoreRun::Finish(bool proceed, const QString &reason) {
  const bool cancelled = Stopped();
  // Only files that failed to be restored are taken from the count: errors of the scan (names,
  // unreachable folders, a drive not mounted) and of the synchronisation are errors of the run.
  const uint32_t good = restored_ >= restoreErrors_ ? restored_ - restoreErrors_ : 0;
  QString syncText = task_.SyncMode && deleted_ > 0 ? DeletedText(deleted_) : QString();
  if (!proceed && !cancelled) {
    log_.WriteToLog(llShort, QStringLiteral("  ==> ") + reason);
    out_.MailHead << QStringLiteral("  ==> ") + reason;
  }
  if (errors_ > 0 || zipFailed_) {
    out_.StatusText = SafeFormat(_("%u error(s) during restore"), {std::max<uint32_t>(errors_, 1)});
    out_.ExitCode = ecRunErrors;
    out_.Result = brError;
    if (host_.Progress)
      host_.Progress->ShowFinal(psError, _("Restore finished"), RestoredText(good) + QStringLiteral(" - ") + ErrorsText(errors_),
                                QString());
  } else if (warnings_ > 0) {
    out_.StatusText = SafeFormat(_("%u warning(s) during restore"), {warnings_});
    out_.ExitCode = ecRunErrors;
    out_.Result = brError;
    if (host_.Progress) host_.Progress->ShowFinal(psError, _("Restore finished"), out_.StatusText, QString());
  } else if (cancelled) {
    out_.StatusText = _("Canceled by user");
    out_.ExitCode = ecCancelled;
    out_.Result = brError;
    if (host_.Progress)
      host_.Progress->ShowFinal(psCancel, _("Restore finished"),
                                out_.StatusText + QStringLiteral(" - ") + RestoredText(restored_), syncText);
  } else {
    out_.StatusText = QStringLiteral("OK");
    out_.ExitCode = ecSuccess;
    out_.Result = brOK;
    // A run that did not go ahead (the list declined, nothing found) ends without a final
    // status: nothing waits for "Done" over a restore that never began.
    if (host_.Progress && proceed) {
      host_.Progress->SetTotalProgress(100);
      host_.Progress->ShowFinal(psOK, _("Restore finished"), RestoredText(restored_), syncText);
    }
  }
  log_.WriteErrorSummary();
  const QString endLine = QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") + FormatLogDateTime(Clock().NowLocal());
  const QString statusLine = QStringLiteral("  ") + _("Status: ") + out_.StatusText + QStringLiteral(" (") +
                             RestoredText(good) + (syncText.isEmpty() ? QString() : QStringLiteral(" - ") + syncText) +
                             u')';
  log_.WriteToLog(llShort, endLine);
  log_.WriteToLog(llShort, statusLine);
  // A run that went ahead closes its mail with its end and its counts.
  if (proceed || cancelled) {
    out_.MailTail << endLine;
    out_.MailStatusLine = statusLine;
  }
  if (host_.Progress) host_.Progress->Finish();
  out_.Found = found_;
  out_.Restored = restored_;
  out_.Errors = errors_;
  out_.Warnings = warnings_;
  out_.Skipped = skipped_;
  out_.Deleted = deleted_;
  decryption_.reset();
  cryptPwd_.clear();
  return out_;
}

namespace {

// The dialog's short form of the run's reason: the window has one line for it.
QString NoDriveFolderHint() { return _("No drive folder says where the files belong"); }

}  // namespace

bool RestoresArchivesFromServer(const TRestoreTask &task) { return task.FtpBackup && task.RestoreMode != rmSeparate; }

QString FtpArchivesRefusal(const TRestoreTask &task) {
  // The task's folder: the archives are copied with the folders they stand in below it.
  const QString url = FtpServerUrl(task.FtpPar);
  return SafeFormat(_("The backup on the FTP server consists of ZIP archives (\"%s\"), which are restored from a "
                      "local folder only: copy them with their folders into a local folder and restore from there"),
                    {url});
}

QString RestoreTargetText(const TRestoreTask &task) {
  static const QString kBelow = QStringLiteral("/\u2026");
  const QString goTo = _("Files go to: ");
  if (RestoresArchivesFromServer(task))
    return _("ZIP archives on an FTP server are restored from a local folder only");
  if (task.FtpBackup) {
    if (!task.Origin) return task.DestDir.isEmpty() ? QString() : goTo + NoSlash(task.DestDir) + kBelow;
    QString dir = task.FtpPar.Directory;
    if (!dir.startsWith(u'/')) dir.prepend(u'/');
    const TPathOrigin origin = OriginOfPath(dir, task.DriveIdent);
    if (origin.At >= 0 && origin.Folder.isEmpty())
      return SafeFormat(_("The drive of \"%s\" is not mounted"), {origin.Component});
    // The drive folders below the task's folder on the server are found by the run; the
    // dialog does not list the server.
    if (origin.At < 0) return _("Files go to the folders the drive folders on the server stand for");
    return goTo + NoSlash(origin.Folder) + kBelow;
  }
  if (task.Source.trimmed().isEmpty()) return {};
  // The folder the scan starts in: the backup folder, or the folder of the archive.
  QString folder = NoSlash(task.Source);
  if (task.RestoreMode != rmSeparate) folder = folder.left(std::max<qsizetype>(1, folder.lastIndexOf(u'/')));
  // The drive folders directly below it (a backup of whole drives).
  QStringList driveFolders, driveRoots;
  if (task.RestoreMode == rmSeparate && PathIsFolder(folder)) {
    for (const TListEntry &e : ListFolder(folder)) {
      QString dr;
      if (e.Dir && !e.Link && DriveOfComponent(e.Name, task.DriveIdent, dr)) {
        driveFolders << e.Name;
        if (!dr.isEmpty()) driveRoots << NoSlash(dr);
      }
    }
  }
  if (task.Origin) {
    const TPathOrigin origin = OriginOfPath(folder, task.DriveIdent);
    if (origin.At >= 0 && origin.Folder.isEmpty())
      return SafeFormat(_("The drive of \"%s\" is not mounted"), {origin.Component});
    if (origin.At >= 0) return goTo + NoSlash(origin.Folder) + kBelow;
    if (driveRoots.isEmpty()) return NoDriveFolderHint();
    QStringList shown;
    for (const QString &r : driveRoots) shown << (r == u"/" ? r : r + u'/') + QString(kBelow).mid(1);
    return goTo + shown.join(QStringLiteral(", "));
  }
  if (task.DestDir.trimmed().isEmpty()) return {};
  const QString dest = NoSlash(task.DestDir);
  if (!driveFolders.isEmpty()) {
    // The chosen folder receives the tree below the backup folder as it is: the drive folders
    // with the whole paths below them. Choosing the copy folder itself restores its files only.
    driveFolders.sort();
    return goTo + dest + u'/' + driveFolders.first() + kBelow + QStringLiteral("\n") +
           _("The drive folders of the backup are kept below the chosen folder; to restore the files of one "
             "folder into it, choose that folder of the backup.");
  }
  if (task.RestoreMode == rmSingleZip)
    return goTo + dest + kBelow + QStringLiteral(" ") + _("(the folders stored in the archive)");
  return goTo + dest + kBelow;
}

TRestoreOutcome RunRestore(const TRestoreRequest &request, TRestoreHost &host, TTaskLog &log) {
  TRestoreRun run(request, host, log);
  return RunReported<TRestoreOutcome>(
      log, request.Task, host.Mail, host.Progress, request.TaskPath, request.InterAct, _("Restore files from backup"),
      _("Restore task") + QStringLiteral(": ") + FileNameOfPath(request.TaskPath), _("Restore on "),
      [&] { return RunCatching<TRestoreOutcome>(log, _("Unexpected error"), [&] { return run.Run(); }); });
}

TRestoreOutcome DoRestoreJob(const QString &taskPath, TInteraction interAct, TRestoreHost &host,
                             const TTaskLogSettings &logSettings, const TRestoreDefaults &defaults) {
  return RunJobFile<TRestoreOutcome, TRestoreRequest>(
      taskPath, interAct, logSettings, _("Restore files from backup"), _("Restore task"),
      [&](TRestoreRequest &req, QString *error) { return LoadRestoreTask(req.TaskPath, req.Task, defaults, error); },
      [&](const TRestoreRequest &req, TTaskLog &log) { return RunRestore(req, host, log); });
}

}  // namespace arcavel
