#include "backup/TaskLog.h"
#include "model/TaskTexts.h"

#include "backup/EngineText.h"
#include "base/SafeFormat.h"
#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/FileNameDisplay.h"
#include "platform/PathCalls.h"
#include "platform/PathQueries.h"
#include "platform/Security.h"
#include "platform/Streams.h"
#include "platform/Translate.h"
#include "platform/TrustedPath.h"

#include <QDateTime>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

// The detail level is the long level with the mode word's details bit.
static_assert(llDetail == (int(llLong) | lmDetails));

namespace {

const char kBom[] = "\xEF\xBB\xBF";

QByteArray Bytes(const QString &path) { return FileNameToBytes(path); }

int64_t SizeOf(const QString &path) {
  struct stat st;
  if (sys::LStat(Bytes(path).constData(), &st) != 0) return -1;
  return st.st_size;
}

// A log is a regular file reached by its own name: another user's link in a shared log folder
// never leads root's lines into a file it names, and a FIFO there never holds the run up.
// Its folder is opened level by level: another user's link on the way is not followed. A file
// of another user's in a folder that others can change is not written either: root's lines
// would be theirs to read (error ERROR_INVALID_OWNER, errno EPERM).
int OpenLogForAppend(const QString &path, int extra = 0, uint32_t *refused = nullptr) {
  if (refused) *refused = 0;
  const qsizetype slash = path.lastIndexOf(u'/');
  uint32_t error = 0;
  const int dir = slash < 0 ? AT_FDCWD : OpenTrustedFolder(slash == 0 ? QStringLiteral("/") : path.left(slash), error);
  if (dir < 0 && dir != AT_FDCWD) {
    errno = error == ERROR_PATH_NOT_FOUND ? ENOENT : error == ERROR_DIRECTORY ? ENOTDIR : ELOOP;
    return -1;
  }
  int fd = OpenRegularFile(Bytes(path.mid(slash + 1)), O_WRONLY | O_APPEND | O_NOFOLLOW | extra, 0644, dir);
  struct stat file {}, folder {};
  if (fd >= 0 && sys::FStat(fd, &file) == 0 && file.st_uid != ::geteuid() &&
      (dir >= 0 ? sys::FStat(dir, &folder) : sys::Stat(".", &folder)) == 0 && OthersMayWriteFolder(folder)) {
    sys::Close(fd);
    fd = -1;
    if (refused) *refused = ERROR_INVALID_OWNER;
    errno = EPERM;
  }
  if (dir >= 0) {
    const int saved = errno;
    sys::Close(dir);
    errno = saved;
  }
  return fd;
}

// 0 when path can be opened for writing, ERROR_INVALID_OWNER when it is another user's file
// that is not written, else the error.
uint32_t TryOpenForWriting(const QString &path) {
  uint32_t refused = 0;
  const int fd = OpenLogForAppend(path, 0, &refused);
  if (fd < 0) return refused != 0 ? refused : LastError();
  sys::Close(fd);
  return 0;
}

// Creates the file holding only the byte-order mark; 0 or the error code.
int CreateBomFile(const QString &path) {
  // Only a name that is free: a dangling link never creates the file it names.
  uint32_t refused = 0;
  int fd = OpenLogForAppend(path, O_CREAT | O_EXCL, &refused);
  if (fd < 0) return int(refused != 0 ? refused : LastError());
  int rc = 0;
  if (sys::Write(fd, kBom, 3) != 3) rc = int(LastError());
  if (sys::Close(fd) != 0 && rc == 0) rc = int(LastError());
  return rc;
}

QString WithoutExt(const QString &path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  const qsizetype dot = path.lastIndexOf(u'.');
  return dot > slash ? path.left(dot) : path;
}

// Creates a new file holding only the byte-order mark under path or, when that name is taken
// (another run started in the same second, or a planted link in a shared folder), under
// "<name>-2.log", "<name>-3.log" ...; path becomes the name used. Never opens an existing file.
std::FILE *CreateNewBomFile(QString &path, int &err) {
  const QString base = WithoutExt(path);
  for (int n = 1; n < 1000; ++n) {
    const QString name = n == 1 ? path : base + u'-' + QString::number(n) + QStringLiteral(".log");
    const int fd = sys::Open(Bytes(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      err = int(LastError());
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE *f = sys::FdOpen(fd, "ab");
    if (!f) {
      err = int(LastError());
      sys::Close(fd);
      sys::Unlink(Bytes(name).constData());
      return nullptr;
    }
    if (std::fwrite(kBom, 1, 3, f) != 3) {
      err = int(LastError());
      std::fclose(f);
      sys::Unlink(Bytes(name).constData());
      return nullptr;
    }
    path = name;
    err = 0;
    return f;
  }
  return nullptr;
}

std::FILE *OpenAppend(const QString &path, int &err) {
  uint32_t refused = 0;
  const int fd = OpenLogForAppend(path, 0, &refused);
  if (fd < 0) {
    err = int(refused != 0 ? refused : LastError());
    return nullptr;
  }
  std::FILE *f = sys::FdOpen(fd, "ab");
  if (!f) {
    err = int(LastError());
    sys::Close(fd);
    return nullptr;
  }
  err = 0;
  return f;
}

QString ExtOf(const QString &path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  const qsizetype dot = path.lastIndexOf(u'.');
  return dot > slash ? path.mid(dot) : QString();
}

// Moves a file to a name that must not exist yet.
bool MoveNoReplace(const QString &from, const QString &to) {
  const QByteArray f = Bytes(from), t = Bytes(to);
  if (sys::RenameAt2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (sys::Link(f.constData(), t.constData()) != 0) return false;
  sys::Unlink(f.constData());
  return true;
}

bool MakePath(const QString &dir) {
  if (dir.isEmpty()) return true;
  QByteArray b = Bytes(dir);
  for (qsizetype i = 1; i <= b.size(); ++i) {
    if (i == b.size() || b[i] == '/') {
      const QByteArray part = b.left(i);
      if (sys::MkDir(part.constData(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return sys::Stat(b.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString Hex2(int v) { return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }

}  // namespace

QString ResolveLogName(const QString &name, const QString &logDir, const QString &defaultLog) {
  if (name.isEmpty()) return defaultLog;
  if (name.startsWith(u'/')) return name;
  QString dir = logDir;
  if (!dir.isEmpty() && !dir.endsWith(u'/')) dir += u'/';
  return dir + name;
}

TTaskLog::TTaskLog(TTaskLogSettings settings, TTaskLogHooks hooks)
    : settings_(std::move(settings)), hooks_(std::move(hooks)) {}

TTaskLog::~TTaskLog() {
  if (prot_) std::fclose(prot_);
  if (temp_) std::fclose(temp_);
}

QString TTaskLog::ErrorJournalName() const {
  QString dir = settings_.LogDir;
  if (!dir.isEmpty() && !dir.endsWith(u'/')) dir += u'/';
  return dir + QStringLiteral("ArcavelErrors.log");
}

int TTaskLog::OpenLogFile(int mode, const QString &logName, bool mailLog) {
  bool deleteOld;
  if (settings_.CmdLogMode >= 0) {
    // A command-line mode sets only the level bits; the summary and printing stay off.
    deleteOld = settings_.CmdLogMode > 10;
    mode = settings_.CmdLogMode % 10;
  } else {
    deleteOld = (mode & lmDeletePrevious) != 0;
  }
  actMode_ = mode & 7;
  errorSummary_ = (mode & lmErrorSummary) != 0;
  tempMode_ = 0;
  if (mailLog || (mode & lmPrint)) tempMode_ = actMode_ ? actMode_ : 1;

  int result = 0;
  writeError_ = 0;
  if (prot_) {
    std::fclose(prot_);
    prot_ = nullptr;
  }
  if (actMode_ > 0) {
    QString name = ResolveLogName(logName, settings_.LogDir, settings_.DefaultLogFile);
    // Missing folders are made only where no other user's link leads elsewhere.
    const QString folder = FolderOfPath(name);
    QString refused;
    if (CheckTrustedFolderToBe(folder, refused) == 0 || refused.isEmpty()) MakePath(folder);
    // A log held by another program continues under Name-1.log, Name-2.log ...
    QString candidate = name;
    // So does a name taken by something that is no file of its own: a FIFO, or a link (also one
    // that leads nowhere yet). Another user's file where others can change the folder is
    // refused: the run goes on without a log and says so.
    uint32_t ownerRefused = 0;
    for (int n = 1; n < 1000 && EntryExists(candidate, false); ++n) {
      const uint32_t rc = TryOpenForWriting(candidate);
      if (rc == 0 || rc == ERROR_INVALID_OWNER) {
        ownerRefused = rc;
        break;
      }
      candidate = WithoutExt(name) + u'-' + QString::number(n) + QStringLiteral(".log");
    }
    lastLogFile_ = candidate;

    // A refused file is neither moved nor deleted: it is not the run's.
    QString movedTo;
    const int64_t limit = int64_t(settings_.LogSize) * (settings_.DecimalSizes ? 1000 : 1024);
    const int64_t size = ownerRefused != 0 ? -1 : SizeOf(lastLogFile_);
    if (settings_.LogSize > 0 && size > limit) {
      const QString dated = WithoutExt(lastLogFile_) + u' ' +
                            Clock().NowLocal().date().toString(QStringLiteral("yyyy-MM-dd")) +
                            ExtOf(lastLogFile_);
      if (MoveNoReplace(lastLogFile_, dated)) movedTo = dated;
    }
    if (ownerRefused != 0) result = int(ownerRefused);
    else if (deleteOld) sys::Unlink(Bytes(lastLogFile_).constData());
    if (result == 0 && !EntryExists(lastLogFile_, false)) result = CreateBomFile(lastLogFile_);
    if (result == 0) prot_ = OpenAppend(lastLogFile_, result);
    if (result == 0 && !movedTo.isEmpty()) {
      WriteLine(prot_, SafeFormat(_("Continuation of \"%s\""), {movedTo}));
      WriteLine(prot_, QString());
    }
    if (result != 0) {
      actMode_ = 0;
      writeError_ = uint32_t(result);
    }
  }

  if (temp_) {
    std::fclose(temp_);
    temp_ = nullptr;
  }
  tempLogName_.clear();
  logHeader_.clear();
  if (result == 0 && tempMode_ > 0) {
    QString dir = settings_.TempDir;
    if (dir.isEmpty()) dir = QStringLiteral("/tmp");
    MakePath(dir);
    if (!dir.endsWith(u'/')) dir += u'/';
    tempLogName_ = dir + settings_.MailLogPrefix +
                   Clock().NowLocal().toString(QStringLiteral(" yy-MM-dd hh-mm-ss")) +
                   QStringLiteral(".log");
    temp_ = CreateNewBomFile(tempLogName_, result);
    if (!temp_) {
      // Nothing of this run's is under that name: the end of the run must not delete it.
      tempMode_ = 0;
      tempLogName_.clear();
    }
  } else if (tempMode_ > 0 && actMode_ == 0 && result != 0) {
    tempMode_ = 0;
  }
  errorList_.clear();
  failures_.clear();
  failureCount_ = 0;
  haveErrorList_ = true;
  listOpen_ = false;
  return result;
}

void TTaskLog::CheckLogError(int errorCode, bool prompt) {
  if (errorCode <= 0) return;
  if (prompt) {
    if (hooks_.ShowError)
      hooks_.ShowError(_("Error opening log file!") + QStringLiteral("\r\n") +
                       SystemErrorText(uint32_t(errorCode)) + QStringLiteral("\r\n") + lastLogFile_);
  } else if (hooks_.EventLog) {
    hooks_.EventLog(0xC000000D, {});
  }
}

bool TTaskLog::Passes(int act, TLogLevel level) const {
  if (act <= 0) return false;
  const int line = level;
  if ((act & lmLevelMask) >= (line & lmLevelMask)) return true;
  return (act & lmDetails) && (act & lmLevelMask) == llShort && (line & lmDetails);
}

namespace {

// Bytes of names that are not UTF-8 would become "?" and name no file; a line break in a name
// would split its line in two.
QByteArray LineBytes(const QString &line) {
  QByteArray b = LineForDisplay(line).toUtf8();
  b.append("\r\n", 2);
  return b;
}

// Beyond this many held lines the run is asked to write them (a verbose log of a long walk).
constexpr size_t kHeldLinesBeforeRelease = 20000;

}  // namespace

void TTaskLog::WriteBytes(std::FILE *f, const QByteArray &b) {
  // A failed write loses the line for this file only; the run goes on, and ends saying so.
  if (f && std::fwrite(b.constData(), 1, size_t(b.size()), f) != size_t(b.size())) NoteWriteError(f);
}

void TTaskLog::NoteWriteError(std::FILE *f) {
  if (f != prot_ || writeError_ != 0) return;
  writeError_ = errno != 0 ? LastError() : uint32_t(ERROR_WRITE_FAULT);
}

void TTaskLog::ApplyWriteError(int &exitCode, QString &statusText) const {
  if (writeError_ == 0) return;
  const QString text = SafeFormat(_("The log file could not be written: \"%s\""), {lastLogFile_}) +
                       QStringLiteral(" (") + SystemErrorText(writeError_) + u')';
  // Codes 1, 2, 3, 5 and 6 say more about the run than 4 would.
  if (exitCode == 0 || exitCode == 4) {
    if (exitCode == 0) statusText = text;
    else statusText = statusText.isEmpty() ? text : statusText + QStringLiteral("; ") + text;
    exitCode = 4;
  } else {
    statusText = statusText.isEmpty() ? text : statusText + QStringLiteral("; ") + text;
  }
}

void TTaskLog::WriteLine(std::FILE *f, const QString &line) {
  if (f) WriteBytes(f, LineBytes(line));
}

bool TTaskLog::Writes(TLogLevel level) const {
  return (prot_ && Passes(actMode_, level)) || (temp_ && Passes(tempMode_, level));
}

void TTaskLog::BeforeWrite(bool release) {
  if (!beforeWrite_ || inBeforeWrite_) return;
  inBeforeWrite_ = true;
  beforeWrite_(release);
  inBeforeWrite_ = false;
}

void TTaskLog::HoldLater() { held_.emplace_back(); }

void TTaskLog::WriteOldestHeld() {
  if (held_.empty()) return;
  for (const THeldLine &l : held_.front()) {
    if (l.Prot) WriteBytes(prot_, l.Bytes);
    if (l.Temp) WriteBytes(temp_, l.Bytes);
  }
  heldLines_ -= held_.front().size();
  held_.pop_front();
  if ((actMode_ & lmLevelMask) == llVerbose) {
    if (prot_ && std::fflush(prot_) != 0) NoteWriteError(prot_);
    if (temp_) std::fflush(temp_);
  }
}

void TTaskLog::WriteAllHeld() {
  while (!held_.empty()) WriteOldestHeld();
}

void TTaskLog::WriteToLog(TLogLevel level, const QString &msg) {
  if (beforeWrite_ && Writes(level)) BeforeWrite(!ahead_ && heldLines_ >= kHeldLinesBeforeRelease);
  QString line = msg;
  if ((actMode_ & lmLevelMask) == llVerbose && logTime_ && !msg.isEmpty()) {
    int n = 0;
    while (n < 4 && n < msg.size() && msg[n] == u' ') ++n;
    line = Clock().NowLocal().toString(QStringLiteral("  hh:mm:ss.zzz:")) + u' ' + msg.mid(n);
  }
  if (!held_.empty() && !ahead_) {
    THeldLine held{LineBytes(line), prot_ && Passes(actMode_, level), temp_ && Passes(tempMode_, level)};
    if (held.Prot || held.Temp) {
      held_.back().push_back(std::move(held));
      ++heldLines_;
    }
    return;
  }
  if (prot_ && Passes(actMode_, level)) {
    WriteLine(prot_, line);
    if ((actMode_ & lmLevelMask) == llVerbose && std::fflush(prot_) != 0) NoteWriteError(prot_);
  }
  if (temp_ && Passes(tempMode_, level)) {
    WriteLine(temp_, line);
    if ((actMode_ & lmLevelMask) == llVerbose) std::fflush(temp_);
  }
}

void TTaskLog::WriteErrorToLog(TLogLevel level, const QString &gmsg, const QString &amsg,
                               const QString &emsg1, const QString &emsg2) {
  // A numbered error follows every line before it: nothing may wait behind it.
  BeforeWrite(!ahead_ && !held_.empty());
  NoteFailure(amsg);
  const int act = actMode_ & lmLevelMask;
  QString line;
  if (act >= llLong && level <= act && errorSummary_ && haveErrorList_) {
    QString text = u'(' + QString::number(errorList_.size() + 1) + u')';
    if (!gmsg.isEmpty()) text += u' ' + gmsg;
    text += QStringLiteral(": ") + amsg;
    errorList_.append(text);
    line = QStringLiteral("  *** ") + text;
    if (showErrors_ && hooks_.ErrorListItem) {
      listOpen_ = true;
      hooks_.ErrorListItem(taskName_, u'(' + QString::number(errorList_.size()) + QStringLiteral(") ") +
                                          LineForDisplay(amsg));
    }
  } else {
    line = QStringLiteral("  *** ") + amsg;
  }
  WriteToLog(level, line);
  if (act >= llLong || (actMode_ & lmDetails)) {
    if (!emsg1.isEmpty()) WriteToLog(level, QStringLiteral("      -> ") + emsg1);
    if (!emsg2.isEmpty()) WriteToLog(level, QStringLiteral("      -> ") + emsg2);
  }
}

void TTaskLog::NoteFailure(const QString &text) {
  ++failureCount_;
  if (failures_.size() < kKeptFailures) failures_.append(LineForDisplay(text));
}

void TTaskLog::WriteErrorToLog(TLogLevel level, const QString &gmsg, const QString &amsg, uint32_t errCode) {
  QString detail;
  if (errCode != 0) detail = SafeFormat(_("System error: %s"), {SystemErrorText(errCode)});
  WriteErrorToLog(level, gmsg, amsg, detail, QString());
}

void TTaskLog::WriteErrorSummary() {
  WriteAllHeld();
  logTime_ = false;
  if (!haveErrorList_ || !errorSummary_ || errorList_.isEmpty()) return;
  WriteToLog(llLong, QStringLiteral("  *** ") + _("Summary of errors:"));
  const qsizetype shown = std::min<qsizetype>(errorList_.size(), 100);
  for (qsizetype i = 0; i < shown; ++i) WriteToLog(llLong, QStringLiteral("      => ") + errorList_[i]);
  if (errorList_.size() > 100)
    WriteToLog(llLong, QStringLiteral("      => ") +
                      SafeFormat(_("%u more errors"), {unsigned(errorList_.size() - 100)}));
}

void TTaskLog::InitLog(const QString &action) {
  logTime_ = false;
  const QString version = settings_.VersionText.isEmpty()
                              ? _("Version") + QStringLiteral(" 0.0.0.0")
                              : settings_.VersionText;
  logHeader_ = settings_.ProgramName + settings_.BitnessText + QStringLiteral(" (") + version +
               QStringLiteral(") [") + Hex2(actMode_) +
               QStringLiteral("]") + QStringLiteral(" - ") + action;
  WriteToLog(llShort, logHeader_);
  WriteToLog(llLong, QStringLiteral("  ") + _("Operating system: ") + settings_.SystemText);
  logInfo_.clear();
}

void TTaskLog::BeginLog(const QDateTime &start, const QString &desc) {
  logBegin_ = QStringLiteral("  ==> ") + _("Start: ") + FormatLogDateTime(start) +
              QStringLiteral(" - ") + desc;
  WriteToLog(llShort, logBegin_);
}

void TTaskLog::FlushLogFile(TLogLevel level) {
  WriteAllHeld();
  if (prot_ && (actMode_ & lmLevelMask) >= level && std::fflush(prot_) != 0) NoteWriteError(prot_);
  if (temp_) std::fflush(temp_);
}

void TTaskLog::ReleaseLogFile(TLogLevel level) {
  WriteAllHeld();
  if (prot_ && (actMode_ & lmLevelMask) >= level) {
    if (std::fflush(prot_) != 0) NoteWriteError(prot_);
    std::fclose(prot_);
    prot_ = nullptr;
  }
}

void TTaskLog::ReopenLogFile(TLogLevel level) {
  if (!prot_ && actMode_ > 0 && (actMode_ & lmLevelMask) >= level && !lastLogFile_.isEmpty()) {
    int err = 0;
    prot_ = OpenAppend(lastLogFile_, err);
    if (!prot_ && writeError_ == 0) writeError_ = uint32_t(err);
  }
}

void TTaskLog::CloseTempLog() {
  if (temp_) {
    std::fclose(temp_);
    temp_ = nullptr;
  }
}

void TTaskLog::CloseLogFile(bool errorLog, int exitCode, const QString &status) {
  WriteAllHeld();
  if (errorLog && exitCode != 0 && !settings_.Portable) {
    if (exitCode != 5 && hooks_.RaiseErrorCount) hooks_.RaiseErrorCount();
    const QString journal = ErrorJournalName();
    bool ok = EntryExists(journal, false) || (MakePath(FolderOfPath(journal)) && CreateBomFile(journal) == 0);
    if (ok) {
      int err = 0;
      std::FILE *f = OpenAppend(journal, err);
      if (!f) {
        ::usleep(2000 * 1000);
        f = OpenAppend(journal, err);
      }
      if (f) {
        WriteLine(f, logHeader_);
        WriteLine(f, logBegin_);
        if (!logInfo_.isEmpty()) WriteLine(f, logInfo_);
        WriteLine(f, QStringLiteral("  *** ") + (status.isEmpty() ? TaskErrorText(exitCode) : status));
        // What failed, by name: the journal is read when the run's log holds nothing.
        const qsizetype shown = std::min<qsizetype>(failures_.size(), 100);
        for (qsizetype i = 0; i < shown; ++i) WriteLine(f, QStringLiteral("      => ") + failures_[i]);
        if (failureCount_ > shown)
          WriteLine(f, QStringLiteral("      => ") + SafeFormat(_("%u more errors"), {unsigned(failureCount_ - shown)}));
        WriteLine(f, QString());
        std::fclose(f);
      }
    }
  }
  if (actMode_ > 0 && prot_) {
    WriteLine(prot_, QString());
    // A full volume often shows only here, when the buffered lines go out.
    if (std::fflush(prot_) != 0) NoteWriteError(prot_);
    if (std::fclose(prot_) != 0 && writeError_ == 0) writeError_ = LastError();
    prot_ = nullptr;
  }
  actMode_ = 0;
  tempMode_ = 0;
  if (temp_) {
    std::fclose(temp_);
    temp_ = nullptr;
  }
  if ((taskProtMode_ & lmPrint) && !tempLogName_.isEmpty() && hooks_.Print) hooks_.Print(tempLogName_);
  if (!tempLogName_.isEmpty()) {
    sys::Unlink(Bytes(tempLogName_).constData());
    tempLogName_.clear();
  }
  errorList_.clear();
  failures_.clear();
  failureCount_ = 0;
  haveErrorList_ = false;
  if (showErrors_ && listOpen_ && hooks_.CloseErrorList) hooks_.CloseErrorList();
  listOpen_ = false;
}

}  // namespace arcavel
