/*
 * Starts external programs through QProcess, waits for them and turns their end into a result
 * code. Command lines are first split into words; Start then checks program and folder, wires up
 * the streams and launches. WaitFor polls in short steps, ExitResult encodes how the program
 * ended, and LetRun takes over a program that is still running, because destroying its QProcess
 * would kill it. Execute joins these steps for the capturing calls, while StartProcess and
 * WaitForProcess spread them over a handle the caller owns. The only shared state is the handler
 * that displays output, guarded by a mutex.
 */
#include "base/ProcessExec.h"

#include "base/SystemFunctions.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace arcavel {

namespace {

constexpr uint32_t kErrorNoAssociation = 1155;  // no program is set to open the document

std::mutex gShowMutex;
TShowTextHandler gShowText;

// The handler is copied under the lock and called after it is released, so a slow handler blocks
// nobody and one that calls SetShowTextHandler does not deadlock.
void ShowText(const QString &title, const QString &text) {
  TShowTextHandler handler;
  {
    std::lock_guard lock(gShowMutex);
    handler = gShowText;
  }
  if (handler) handler(title, text);
}

// Checks that program can be run and finds it on the PATH; 0 or the error of a failed start.
uint32_t ResolveProgram(const QString &program, QString &resolved) {
  if (program.isEmpty()) return ERROR_FILE_NOT_FOUND;
  // A slash makes it a path that is checked as given; a bare name such as "tar" is looked up on
  // the PATH.
  if (program.contains(u'/')) {
    QByteArray p = FileNameToBytes(program);
    struct stat st;
    if (sys::Stat(p.constData(), &st) != 0) return LastError();
    if (S_ISDIR(st.st_mode) || sys::Access(p.constData(), X_OK) != 0) return ERROR_ACCESS_DENIED;
    resolved = program;
    return ERROR_SUCCESS;
  }
  resolved = QStandardPaths::findExecutable(program);
  return resolved.isEmpty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

// Checked before the start so that a bad folder gets its own error; QProcess would report it as a
// failed start, which Start maps to ERROR_BAD_EXE_FORMAT.
uint32_t CheckWorkDir(const QString &dir) {
  if (dir.isEmpty()) return ERROR_SUCCESS;
  struct stat st;
  if (sys::Stat(FileNameToBytes(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_DIRECTORY;
  return ERROR_SUCCESS;
}

enum class TOutput { kNone, kStdout, kMerged };

// A QProcess set up for one program; 0 or the error of a failed start.
uint32_t Start(QProcess &p, const QString &program, const QStringList &args, const QString &workDir,
               TOutput output) {
  QString resolved;
  if (uint32_t rc = ResolveProgram(program, resolved)) return rc;
  if (uint32_t rc = CheckWorkDir(workDir)) return rc;
  p.setProgram(resolved);
  p.setArguments(args);
  if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
  // A program that reads its input meets the end of file at once instead of waiting for input that
  // never comes.
  p.setStandardInputFile(QProcess::nullDevice());
  switch (output) {
    case TOutput::kNone:
      p.setStandardOutputFile(QProcess::nullDevice());
      p.setStandardErrorFile(QProcess::nullDevice());
      break;
    case TOutput::kStdout:
      // Only standard error is discarded; standard output stays on the pipe to be read after the
      // wait.
      p.setStandardErrorFile(QProcess::nullDevice());
      break;
    case TOutput::kMerged:
      p.setProcessChannelMode(QProcess::MergedChannels);
      break;
  }
  p.start(QIODevice::ReadOnly);
  if (!p.waitForStarted(-1)) {
    // The program exists and may be run (checked above): the kernel refused it or a pipe
    // could not be made.
    return p.error() == QProcess::FailedToStart ? ERROR_BAD_EXE_FORMAT : ERROR_GEN_FAILURE;
  }
  return ERROR_SUCCESS;
}

// The result code of an ended (or still running) program: 0, or its code with the flag. A
// death by a signal is a failure, reported as the shell does (128 + signal).
uint32_t ExitResult(const QProcess &p) {
  // The state comes first because the exit code means nothing until the program has ended.
  // Examples: exit code 3 gives 0x20000003, death by signal 9 gives 137 with the flag
  // (0x20000089), and a running program gives 0x20000103.
  if (p.state() != QProcess::NotRunning) return EXEC_STILL_ACTIVE | EXEC_EXIT_CODE_FLAG;
  if (p.exitStatus() == QProcess::CrashExit) return uint32_t(128 + p.exitCode()) | EXEC_EXIT_CODE_FLAG;
  uint32_t code = uint32_t(p.exitCode());
  return code == 0 ? 0 : code | EXEC_EXIT_CODE_FLAG;
}

// Waits; true when the program ended. limitMs < 0 waits without limit (ended early when cancel
// returns true). Output is read into the process's buffer while waiting, so a program that
// writes more than a pipe holds never blocks.
bool WaitFor(QProcess &p, int64_t limitMs, const TExecCancel &cancel = {}) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    int step = 100;
    if (limitMs >= 0) {
      int64_t remaining = limitMs - t.elapsed();
      // A limit of 0 gets here in the first round and reports the present state without waiting.
      if (remaining <= 0) return p.state() == QProcess::NotRunning;
      // The last step is shortened to meet the limit: 250 ms is waited as about 100, 100 and 50.
      step = int(std::min<int64_t>(100, remaining));
    }
    // waitForFinished also returns false for a process that had already ended, hence the second
    // test.
    if (p.waitForFinished(step) || p.state() == QProcess::NotRunning) return true;
    // cancel is asked only in waits without limit; with a time-out set it has no effect.
    if (limitMs < 0 && cancel && cancel()) return false;
  }
}

// Gives up a process that is still running without ending it: QProcess would end it when
// destroyed, so the object lives on until the program has ended.
void LetRun(std::unique_ptr<QProcess> p) {
  if (!p) return;
  // An ended process needs no keeping and is deleted here with the pointer.
  if (p->state() == QProcess::NotRunning) return;
  // Nobody will read the output any more, so it must not go on collecting in the buffers.
  p->closeReadChannel(QProcess::StandardOutput);
  p->closeReadChannel(QProcess::StandardError);
  QProcess *raw = p.release();
  // From here the object owns itself. The deferred deletion needs an event loop in the thread the
  // object belongs to.
  QObject::connect(raw, &QProcess::finished, raw, &QObject::deleteLater);
}

// Asks the program to end and kills it if it is still there after two seconds. The second wait
// collects the killed process, so the call can take about four seconds.
void EndProcess(QProcess &p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(2000)) {
    p.kill();
    p.waitForFinished(2000);
  }
}

// Of each 1024-byte block of the output only the bytes before its first zero byte count.
QByteArray CollectBlocks(const QByteArray &raw) {
  // Blocks are counted from the start of the whole output, not per write. With 2000 bytes and a
  // single zero at offset 10, bytes 0 to 9 and 1024 to 1999 remain, 986 in all.
  QByteArray out;
  out.reserve(raw.size());
  for (qsizetype off = 0; off < raw.size(); off += 1024) {
    QByteArray block = raw.mid(off, 1024);
    qsizetype zero = block.indexOf('\0');
    out.append(zero < 0 ? block : block.left(zero));
  }
  return out;
}

QStringList TextToLines(const QString &text) {
  if (text.isEmpty()) return {};
  QString t = text;
  // Only one final line break is dropped, so "a\n" gives one line but "a\n\n" gives "a" and an
  // empty line.
  if (t.endsWith(u'\n')) t.chop(1);
  QStringList lines = t.split(u'\n');
  for (QString &l : lines)
    if (l.endsWith(u'\r')) l.chop(1);
  return lines;
}

// Maps 0 to -1, WaitFor's sign for no limit; -5000 and 5000 both give 5000. Widening before llabs
// keeps the smallest int32_t from overflowing.
int64_t TimeoutLimit(int32_t timeout) { return timeout == 0 ? -1 : std::llabs(int64_t(timeout)); }

}  // namespace

EProcessError::EProcessError(const QString &message)
    : std::runtime_error(message.toStdString()), message_(message) {}

TProcessHandle::TProcessHandle(std::unique_ptr<QProcess> process) : process_(std::move(process)) {}

// Without this the QProcess would be destroyed along with the handle, which kills a running
// program.
TProcessHandle::~TProcessHandle() { Release(); }

void TProcessHandle::Release() {
  LetRun(std::move(process_));
  process_.reset();
}

int64_t TProcessHandle::ProcessId() const { return process_ ? process_->processId() : 0; }

// Walks the text once, building the current word in cur. inWord records that a word has begun even
// if it is still empty, so '' yields an empty argument while repeated blanks yield none. Quoted
// and plain pieces that touch form one word: a'b c'd becomes "ab cd".
QStringList SplitCommandLine(const QString &line) {
  QStringList out;
  QString cur;
  bool inWord = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    QChar c = line[i];
    if (c == u'\'') {
      inWord = true;
      qsizetype end = line.indexOf(u'\'', i + 1);
      // An unclosed quote takes the rest of the line, and i then lies at the end so that the loop
      // stops.
      if (end < 0) end = line.size();
      cur += line.mid(i + 1, end - i - 1);
      i = end;
    } else if (c == u'"') {
      inWord = true;
      for (++i; i < line.size() && line[i] != u'"'; ++i) {
        // Skips the backslash only before one of the four listed characters; before any other, as
        // in "\n", both characters are kept.
        if (line[i] == u'\\' && i + 1 < line.size() && QStringView(u"\"\\$`").contains(line[i + 1])) {
          ++i;
        }
        cur += line[i];
      }
    } else if (c == u'\\') {
      inWord = true;
      // A backslash at the very end adds no character, but the word it began still counts.
      if (i + 1 < line.size()) cur += line[++i];
    } else if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
      if (inWord) out << cur;
      cur.clear();
      inWord = false;
    } else {
      inWord = true;
      cur += c;
    }
  }
  if (inWord) out << cur;
  return out;
}

QString QuoteArgument(const QString &arg) {
  // Without the quotes an empty argument would vanish when the joined line is split again.
  if (arg.isEmpty()) return QStringLiteral("''");
  bool plain = true;
  for (QChar c : arg)
    if (!(c.isLetterOrNumber() || QStringView(u"-_./=:,+@%").contains(c))) plain = false;
  if (plain) return arg;
  QString q = arg;
  // A single quote cannot stand inside '...', so the quotes are closed, an escaped quote is added
  // and they are opened again: it's becomes 'it'\''s'.
  q.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + q + u'\'';
}

QString JoinCommandLine(const QStringList &args) {
  QStringList quoted;
  for (const QString &a : args) quoted << QuoteArgument(a);
  return quoted.join(u' ');
}

QString DecodeCodePageText(const QByteArray &bytes, uint32_t codePage) {
  if (codePage == CP_OEM_850 || codePage == CP_WINDOWS_1252) {
    QStringDecoder dec(codePage == CP_OEM_850 ? "IBM850" : "windows-1252");
    // Which converters exist depends on the Qt build. The Latin-1 fallback turns each byte into
    // one character, so ASCII text still reads correctly.
    if (dec.isValid()) return dec.decode(bytes);
    return QString::fromLatin1(bytes);
  }
  return QString::fromUtf8(bytes);
}

void SetShowTextHandler(TShowTextHandler handler) {
  std::lock_guard lock(gShowMutex);
  gShowText = std::move(handler);
}

namespace {

uint32_t Execute(const QString &title, const QString &program, const QStringList &arguments,
                 const QString &workDir, uint8_t flags, int32_t timeout, bool keepCodeOnTimeout,
                 QStringList *outputTarget, uint32_t codePage, const TExecCancel &cancel) {
  const bool capture = flags & eoCaptureOutput;
  const bool ownConsole = capture && (flags & eoOwnConsole);
  // eoCaptureErrors and eoOwnConsole count only together with eoCaptureOutput: flags 3 merge both
  // streams, 2 alone collects nothing, and 7 collects nothing because eoOwnConsole wins.
  TOutput output = !capture || ownConsole      ? TOutput::kNone
                   : (flags & eoCaptureErrors) ? TOutput::kMerged
                                               : TOutput::kStdout;
  auto p = std::make_unique<QProcess>();
  uint32_t rc = Start(*p, program, arguments, workDir, output);
  // Start gives this code for a failure other than FailedToStart. It is reported as a pipe failure
  // only when a pipe was asked for; otherwise it is returned unchanged below.
  if (rc == ERROR_GEN_FAILURE && capture && !ownConsole) {
    if (flags & eoShowErrors) ShowText(_("Error executing process"), _("Stdout pipe creation failed"));
    return EXEC_PIPE_FAILED;
  }
  if (rc) return rc;

  bool ended = WaitFor(*p, TimeoutLimit(timeout), cancel);
  uint32_t result = ended ? 0u : uint32_t(EXEC_WAIT_TIMEOUT);
  // After a time-out the plain EXEC_WAIT_TIMEOUT stands unless keepCodeOnTimeout lets ExitResult
  // replace it with the still-running code.
  if (result == 0 || keepCodeOnTimeout) {
    if (uint32_t code = ExitResult(*p)) result = code;
  }
  // Must come after the result is taken; otherwise the signal sent here would be reported as the
  // program's own end instead of the time-out.
  if (ownConsole) EndProcess(*p);

  QByteArray raw;
  // Output is read only from a program that has ended; after a time-out or cancel, what it wrote
  // so far is dropped. This has to happen before LetRun takes the process away.
  if (output != TOutput::kNone && (result == 0 || (result & EXEC_EXIT_CODE_FLAG)) &&
      p->state() == QProcess::NotRunning)
    raw = p->readAllStandardOutput();
  LetRun(std::move(p));

  // Also runs when raw is empty, so after a time-out or with eoOwnConsole the target is cleared
  // and no old lines stay in it. Without eoCaptureOutput the target is not touched.
  if (capture) {
    QString text = DecodeCodePageText(CollectBlocks(raw), codePage);
    if (outputTarget)
      *outputTarget = TextToLines(text);
    else if ((flags & eoShowOutput) && !text.isEmpty())
      ShowText(title, text);
  }
  return result;
}

}  // namespace

uint32_t ExecuteArgsWithOutput(const QString &program, const QStringList &arguments, const QString &workDir,
                               uint8_t flags, int32_t timeout, bool keepCodeOnTimeout,
                               QStringList *outputTarget, uint32_t codePage, const TExecCancel &cancel) {
  return Execute(program, program, arguments, workDir, flags, timeout, keepCodeOnTimeout, outputTarget,
                 codePage, cancel);
}

uint32_t ExecuteWithOutput(const QString &applicationName, const QString &commandLine, const QString &workDir,
                           uint8_t flags, int32_t timeout, bool keepCodeOnTimeout, QStringList *outputTarget,
                           uint32_t codePage, const TExecCancel &cancel) {
  QStringList args = SplitCommandLine(commandLine);
  QString program = applicationName;
  if (program.isEmpty()) {
    if (args.isEmpty()) {
      return ERROR_FILE_NOT_FOUND;
    }
    program = args.takeFirst();
  } else if (!args.isEmpty()) {
    args.removeFirst();  // the program's own name
  }
  // The title is applicationName as passed, so it is empty when the program was taken from the
  // command line.
  return Execute(applicationName, program, args, workDir, flags, timeout, keepCodeOnTimeout, outputTarget,
                 codePage, cancel);
}

uint32_t ExecuteCommand(const QString &commandLine, const QString &workDir, uint8_t flags, int32_t timeout,
                        bool keepCodeOnTimeout, QStringList *outputTarget) {
  return ExecuteWithOutput(QString(), commandLine, workDir, flags, timeout, keepCodeOnTimeout, outputTarget,
                           CP_UTF8);
}

std::unique_ptr<TProcessHandle> StartProcess(const QString &commandLine, const QString &workDir) {
  QStringList args = SplitCommandLine(commandLine);
  // This value stands when the command line holds no words, so an empty line raises the same error
  // as a missing program.
  uint32_t rc = ERROR_FILE_NOT_FOUND;
  auto p = std::make_unique<QProcess>();
  if (!args.isEmpty()) {
    QString program = args.takeFirst();
    rc = Start(*p, program, args, workDir, TOutput::kNone);
  }
  if (rc) throw EProcessError(SystemErrorMessage(rc));
  return std::make_unique<TProcessHandle>(std::move(p));
}

uint32_t WaitForProcess(std::unique_ptr<TProcessHandle> &handle, int32_t milliseconds,
                        bool keepCodeOnTimeout) {
  if (!handle || !handle->Process()) return ERROR_INVALID_HANDLE;
  QProcess &p = *handle->Process();
  // Unlike TimeoutLimit, a negative time is not made positive but becomes 0: the call only looks
  // at the state and returns, which suits polling.
  bool ended = WaitFor(p, milliseconds == 0 ? -1 : std::max<int64_t>(0, milliseconds));
  if (!ended && !keepCodeOnTimeout) return EXEC_WAIT_TIMEOUT;
  uint32_t result = ended ? 0u : uint32_t(EXEC_WAIT_TIMEOUT);
  if (uint32_t code = ExitResult(p)) result = code;
  // Closes the handle on this path even if the program still runs; its destructor lets the program
  // go on.
  handle.reset();
  return result;
}

uint32_t ShellExecuteAndWait(const QString &fileName, const QString &params, const QString &workDir,
                             bool elevated, int32_t timeout, bool keepCodeOnTimeout) {
  QString program = fileName;
  QStringList args = SplitCommandLine(params);
  QString resolved;
  // A file without execute permission fails here as well, which is how a document given by path
  // reaches the desktop branch. There params, elevated and timeout play no part.
  if (ResolveProgram(fileName, resolved) != ERROR_SUCCESS) {
    // A document or folder: the desktop opens it with its application, which we do not wait
    // for.
    struct stat st;
    if (sys::Stat(FileNameToBytes(fileName).constData(), &st) != 0) return LastError();
    QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return kErrorNoAssociation;
    if (!QProcess::startDetached(opener, {fileName}, workDir)) return kErrorNoAssociation;
    return ERROR_SUCCESS;
  }
  if (elevated && !IsElevated()) {
    QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty()) return ERROR_NOT_SUPPORTED;
    // The real program becomes pkexec's first argument, as an absolute path so that it does not
    // depend on the folder pkexec works in. The wait and the exit code below then concern pkexec.
    args.prepend(QDir(resolved).absolutePath());
    program = pkexec;
  }
  auto p = std::make_unique<QProcess>();
  if (uint32_t rc = Start(*p, program, args, workDir, TOutput::kNone)) return rc;
  bool ended = WaitFor(*p, TimeoutLimit(timeout));
  uint32_t result = ended ? 0u : uint32_t(EXEC_WAIT_TIMEOUT);
  if (ended || keepCodeOnTimeout) {
    if (uint32_t code = ExitResult(*p)) result = code;
  }
  LetRun(std::move(p));
  return result;
}

bool RunElevated(const QString &fileName, const QString &params, const QString &workDir) {
  if (IsElevated()) return false;
  QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
  QString resolved;
  if (pkexec.isEmpty() || ResolveProgram(fileName, resolved) != ERROR_SUCCESS) return false;
  // pkexec starts in another folder with a clean environment: the folder and the display are
  // handed over through env (no shell).
  QStringList args{QStringLiteral("/usr/bin/env")};
  if (!workDir.isEmpty()) args << QStringLiteral("--chdir=") + workDir;
  // The user's runtime folder is not handed over: root's instance files would lie in a folder
  // the user owns. Root makes its own; the display's socket is named by its full path instead.
  for (const char *var : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "LANG"}) {
    QByteArray v = qgetenv(var);
    if (v.isEmpty()) continue;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // A bare socket name is relative to the runtime folder: "wayland-0" with /run/user/1000
    // becomes /run/user/1000/wayland-0. An absolute name is passed on as it is.
    if (qstrcmp(var, "WAYLAND_DISPLAY") == 0 && !v.startsWith('/') && runtime.startsWith('/')) v = runtime + '/' + v;
    args << QString::fromLatin1(var) + u'=' + QString::fromLocal8Bit(v);
  }
  // The program must follow the variables, since env runs the first word that is not an option or
  // an assignment.
  args << QDir(resolved).absolutePath() << SplitCommandLine(params);
  // True means only that pkexec was started; the user may still refuse the authorisation.
  return QProcess::startDetached(pkexec, args, workDir);
}

bool RunElevatedInCurrentDir(const QString &fileName, const QString &params) {
  return RunElevated(fileName, params, QDir::currentPath());
}

}  // namespace arcavel
