#pragma once
// Starting other programs and waiting for them: the external programs of a task, further
// copies of the program for parallel runs, and a restart with administrator rights. Programs
// are started directly (never through a shell); a command line is split into arguments with
// the quoting rules of SplitCommandLine.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

class QProcess;

namespace arcavel {

// Result codes of the waiting operations besides 0 and the system's error codes.
enum : uint32_t {
  EXEC_EXIT_CODE_FLAG = 0x20000000,  // or-ed with a non-zero exit code
  EXEC_WAIT_TIMEOUT = 258,           // the time-out elapsed, or the wait was cancelled
  EXEC_STILL_ACTIVE = 259,           // exit code of a program that is still running
  EXEC_PIPE_FAILED = 535,            // the output pipe could not be set up
};

// Flags of ExecuteWithOutput (combined).
enum TExecOption : uint8_t {
  eoCaptureOutput = 1,  // standard output is collected
  eoCaptureErrors = 2,  // with eoCaptureOutput: standard error too, in the same stream
  eoOwnConsole = 4,     // with eoCaptureOutput: nothing is collected and the program is ended
                        // after the wait (so it does not outlive a time-out or cancel)
  eoShowOutput = 8,     // with eoCaptureOutput and no output target: show the output
  eoShowErrors = 16,    // also report set-up failures to the user
};

// Text encodings of ExecuteWithOutput (the system's code-page numbers).
enum : uint32_t { CP_UTF8 = 65001, CP_OEM_850 = 850, CP_WINDOWS_1252 = 1252 };

// Raised by the functions that hand back a running process.
class EProcessError : public std::runtime_error {
 public:
  explicit EProcessError(const QString &message);
  const QString &Message() const { return message_; }

 private:
  QString message_;
};

// A started program. Closing the handle (destroying it) while the program still runs leaves
// the program running.
class TProcessHandle {
 public:
  explicit TProcessHandle(std::unique_ptr<QProcess> process);
  ~TProcessHandle();
  TProcessHandle(const TProcessHandle &) = delete;
  TProcessHandle &operator=(const TProcessHandle &) = delete;
  int64_t ProcessId() const;
  QProcess *Process() const { return process_.get(); }
  // Gives the program up without ending it.
  void Release();

 private:
  std::unique_ptr<QProcess> process_;
};

// Splits a command line into program and arguments the way a POSIX shell splits words, without
// any expansion: blanks separate; '...' keeps everything literally; "..." keeps everything but
// \" \\ \$ \` (the backslash is dropped); outside quotes a backslash keeps the next character.
// Unbalanced quotes end at the end of the text.
QStringList SplitCommandLine(const QString &commandLine);
// One argument quoted so that SplitCommandLine gives it back unchanged ('...' when needed).
QString QuoteArgument(const QString &arg);
// Program and arguments as one command line (QuoteArgument for each).
QString JoinCommandLine(const QStringList &args);

// Ends the unlimited wait of one execution when it returns true; asked every 100 ms. Each run
// passes its own, so that cancelling one run's program leaves another run's alone.
using TExecCancel = std::function<bool()>;

// Runs a program and waits for it (see the result codes). ApplicationName, when not empty,
// is the program and the first word of CommandLine only its name for the program; otherwise
// the first word is the program. Timeout in milliseconds, its absolute value is used; 0 waits
// without limit until the program ends or cancel returns true. A program that is still
// running after a time-out or cancel keeps running (except with eoOwnConsole); with
// KeepCodeOnTimeout the result is then EXEC_STILL_ACTIVE | EXEC_EXIT_CODE_FLAG. A program that
// ended with a non-zero code gives that code | EXEC_EXIT_CODE_FLAG; one that died by a signal
// gives (128 + signal) | EXEC_EXIT_CODE_FLAG. The output is decoded from CodePage; with an
// OutputTarget its text is replaced by the output (also by an empty one).
uint32_t ExecuteWithOutput(const QString &applicationName, const QString &commandLine, const QString &workDir,
                           uint8_t flags, int32_t timeout, bool keepCodeOnTimeout, QStringList *outputTarget,
                           uint32_t codePage, const TExecCancel &cancel = {});
// The same with the program and its arguments given apart (no splitting).
uint32_t ExecuteArgsWithOutput(const QString &program, const QStringList &arguments, const QString &workDir,
                               uint8_t flags, int32_t timeout, bool keepCodeOnTimeout,
                               QStringList *outputTarget, uint32_t codePage, const TExecCancel &cancel = {});
// ExecuteWithOutput without application name, reading the output as UTF-8 (the encoding in
// which programs on this system write).
uint32_t ExecuteCommand(const QString &commandLine, const QString &workDir, uint8_t flags, int32_t timeout,
                        bool keepCodeOnTimeout, QStringList *outputTarget);
// Starts a command line and hands back the running program; raises EProcessError with the
// system's text when it cannot be started.
std::unique_ptr<TProcessHandle> StartProcess(const QString &commandLine, const QString &workDir);
// Waits for a started program: Milliseconds 0 waits until it ends. A time-out without
// KeepCodeOnTimeout gives EXEC_WAIT_TIMEOUT and keeps the handle, so the caller can poll again;
// otherwise the handle is closed (reset) and the result is 0 or the exit code as above (a
// program still running reports EXEC_STILL_ACTIVE).
uint32_t WaitForProcess(std::unique_ptr<TProcessHandle> &handle, int32_t milliseconds,
                        bool keepCodeOnTimeout);

// Runs a program, or opens a document or folder with the desktop's application, and waits as
// ExecuteWithOutput does (no cancel; nothing collected). Elevated runs the program through
// pkexec. A document handed to the desktop gives 0 without waiting for its application.
uint32_t ShellExecuteAndWait(const QString &fileName, const QString &params, const QString &workDir,
                             bool elevated, int32_t timeout, bool keepCodeOnTimeout);

// Starts a program with administrator rights through pkexec, without waiting; false when the
// process runs elevated already, pkexec is not installed, or the start fails.
bool RunElevated(const QString &fileName, const QString &params, const QString &workDir);
bool RunElevatedInCurrentDir(const QString &fileName, const QString &params);

// Text of output bytes in a code page (CP_UTF8, CP_OEM_850, CP_WINDOWS_1252; others as UTF-8).
QString DecodeCodePageText(const QByteArray &bytes, uint32_t codePage);

// Where captured output goes with eoShowOutput (set by the window code; nothing is shown
// without it). Title is the application name.
using TShowTextHandler = std::function<void(const QString &title, const QString &text)>;
void SetShowTextHandler(TShowTextHandler handler);

}  // namespace arcavel
