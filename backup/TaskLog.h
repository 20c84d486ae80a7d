#pragma once
// The log of a backup, restore, verify or cleanup run: a UTF-8 text file with byte-order mark
// and CR LF line ends, appended run after run, with detail levels, numbered errors and their
// summary, an optional temporary copy of the run's lines (for the report mail or printing), and
// the error journal that collects one entry per failed run. One run at a time uses a log; it
// belongs to the run's thread.

#include "model/ArcavelSettings.h"
#include "model/LogLevel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <deque>
#include <vector>
#include <functional>

namespace arcavel {

// Bits of a task's log mode word beyond those it shares with the preferences' LogMode
// (lmLevelMask, lmDetails, lmPrint, lmDeletePrevious in model/ArcavelSettings.h).
enum : int32_t {
  lmErrorSummary = 0x80,   // number the errors and list them at the end
  lmShowErrors = 0x400,    // show the errors in a list while the run goes on
};

// What the log needs of the program's settings and surroundings.
struct TTaskLogSettings {
  int LogSize = 1000;              // size limit of a log in kByte
  bool DecimalSizes = false;       // kByte of 1000 (true) or 1024 bytes
  QString MailLogPrefix = QStringLiteral("ARCAVEL");
  QString LogDir;                  // folder of relative log names and of the error journal
  QString DefaultLogFile;          // log used when a run names none
  QString TempDir;                 // per-user staging folder of the temporary log
  QString ProgramName = QStringLiteral("Arcavel");
  QString BitnessText = QStringLiteral(" - 64-bit");
  QString VersionText;             // "Version 1.2.3.4"
  QString SystemText;              // operating system line
  bool Portable = false;           // no error journal for a portable installation
  int CmdLogMode = -1;            // log mode from the command line, -1 when none
};

// Reports that belong to the program, not to the log file.
struct TTaskLogHooks {
  // A failed open without a window to show it (event log entry).
  std::function<void(uint32_t eventId, const QStringList &strings)> EventLog;
  // A failed open with a window: the message for the user.
  std::function<void(const QString &message)> ShowError;
  // A failed run that was not cancelled raises the program's error counter.
  std::function<void()> RaiseErrorCount;
  // The run's log is to be printed (mode bit 0x40).
  std::function<void(const QString &fileName)> Print;
  // Numbered errors while the run goes on (mode bit 0x400): first call opens the list.
  std::function<void(const QString &title, const QString &line)> ErrorListItem;
  std::function<void()> CloseErrorList;
};

class TTaskLog {
 public:
  explicit TTaskLog(TTaskLogSettings settings = {}, TTaskLogHooks hooks = {});
  ~TTaskLog();
  TTaskLog(const TTaskLog &) = delete;
  TTaskLog &operator=(const TTaskLog &) = delete;

  TTaskLogSettings &Settings() { return settings_; }
  TTaskLogHooks &Hooks() { return hooks_; }

  // Opens the log of a run. Returns 0 or the error code of the failed open (the run then goes
  // on without a task log).
  int OpenLogFile(int mode, const QString &logName, bool mailLog);
  void CheckLogError(int errorCode, bool prompt);
  void InitLog(const QString &action);
  void BeginLog(const QDateTime &start, const QString &desc);

  // Called on the writing thread before a line is written (not again while it runs), so that
  // a run can first report what it started before. release: the line is a numbered error, or
  // many lines are held (below): the run should write what it holds back first.
  void SetBeforeWrite(std::function<void(bool release)> hook) { beforeWrite_ = std::move(hook); }

  // Held parts: a run whose earlier part has not ended yet (its copies wait for their sync)
  // goes on, and the lines it writes meanwhile wait behind that part's end. HoldLater starts a
  // new held part; lines written while SetAhead(true) go before every held part (the waiting
  // part's own end); WriteOldestHeld writes the oldest held part where it belongs.
  void HoldLater();
  void WriteOldestHeld();
  void WriteAllHeld();
  int HeldParts() const { return int(held_.size()); }
  void SetAhead(bool on) { ahead_ = on; }
  bool LogTime() const { return logTime_; }

  void WriteToLog(TLogLevel level, const QString &msg);
  void WriteToLog(const QString &msg) { WriteToLog(llShort, msg); }
  void WriteToLog() { WriteToLog(llShort, QString()); }

  void WriteErrorToLog(TLogLevel level, const QString &gmsg, const QString &amsg, const QString &emsg1,
                       const QString &emsg2 = QString());
  void WriteErrorToLog(TLogLevel level, const QString &gmsg, const QString &amsg, uint32_t errCode);
  void WriteErrorToLog(TLogLevel level, const QString &gmsg, const QString &amsg) {
    WriteErrorToLog(level, gmsg, amsg, QString(), QString());
  }
  void WriteErrorSummary();

  TLogLevel CurrentLogMode() const { return TLogLevel(actMode_ & lmLevelMask); }
  // A line of this level would be written (so that busy callers build it only then).
  bool Writes(TLogLevel level) const;
  int ActMode() const { return actMode_; }
  void FlushLogFile(TLogLevel level);
  void ReleaseLogFile(TLogLevel level);
  void ReopenLogFile(TLogLevel level);
  // Ends the log of a run; exitCode is the run's exit code for the error journal, whose entry
  // says status (the run's own result text, "2 errors during verification") or, when empty,
  // the backup's text of the exit code, and names the run's failures.
  void CloseLogFile(bool errorLog, int exitCode, const QString &status = QString());
  // Closes the temporary log (the report-mail step does this before CloseLogFile).
  void CloseTempLog();
  // The first error of opening or writing the task log in this run (0: every line reached
  // the file). Kept after CloseLogFile, whose own flush and close count too.
  uint32_t WriteError() const { return writeError_; }
  // A run whose log could not be written ends with exit code 4 (unless it already failed
  // otherwise) and says so in its result text, which the console shows.
  void ApplyWriteError(int &exitCode, QString &statusText) const;

  void SetLogTime(bool on) { logTime_ = on; }
  void SetLogInfo(const QString &info) { logInfo_ = info; }
  void SetTaskName(const QString &name) { taskName_ = name; }
  void SetShowErrors(bool on) { showErrors_ = on; }
  void SetTaskProtMode(int mode) { taskProtMode_ = mode; }

  const QString &LastLogFile() const { return lastLogFile_; }
  const QString &TempLogName() const { return tempLogName_; }
  bool TempLogOpen() const { return temp_ != nullptr; }
  const QString &LogHeader() const { return logHeader_; }
  const QString &LogBegin() const { return logBegin_; }
  const QString &LogInfo() const { return logInfo_; }
  const QStringList &ErrorList() const { return errorList_; }
  int ErrorCount() const { return int(errorList_.size()); }
  // Every failure of the run (what each error entry names), whatever the log level: the
  // result window's "Log" and the error journal show them when the log holds nothing.
  // At most kKeptFailures are kept; FailureCount() counts them all.
  void NoteFailure(const QString &text);
  const QStringList &Failures() const { return failures_; }
  int FailureCount() const { return failureCount_; }
  static constexpr int kKeptFailures = 1000;

  // The journal of failed runs ("ArcavelErrors.log" in the log folder).
  QString ErrorJournalName() const;

 private:
  bool Passes(int actMode, TLogLevel level) const;
  std::function<void(bool release)> beforeWrite_;
  bool inBeforeWrite_ = false;
  void BeforeWrite(bool release);
  struct THeldLine {
    QByteArray Bytes;
    bool Prot = false, Temp = false;
  };
  std::deque<std::vector<THeldLine>> held_;
  size_t heldLines_ = 0;
  bool ahead_ = false;
  void WriteBytes(std::FILE *f, const QByteArray &b);
  void WriteLine(std::FILE *f, const QString &line);
  void NoteWriteError(std::FILE *f);
  uint32_t writeError_ = 0;

  TTaskLogSettings settings_;
  TTaskLogHooks hooks_;
  std::FILE *prot_ = nullptr;
  std::FILE *temp_ = nullptr;
  int actMode_ = 0;
  int tempMode_ = 0;
  bool errorSummary_ = false;
  bool showErrors_ = false;
  bool logTime_ = false;
  bool listOpen_ = false;
  bool haveErrorList_ = false;
  int taskProtMode_ = 0;
  QString lastLogFile_;
  QString tempLogName_;
  QString logHeader_;
  QString logBegin_;
  QString logInfo_;
  QString taskName_;
  QStringList errorList_;
  QStringList failures_;
  int failureCount_ = 0;
};

// Log path of a name: absolute as it is, relative below logDir, empty = defaultLog.
QString ResolveLogName(const QString &name, const QString &logDir, const QString &defaultLog);

}  // namespace arcavel
