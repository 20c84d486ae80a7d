/*
 * Drives the snapshot worker for a backup run. Begin starts a TSnapshotThread and polls it until
 * it ends, a stop is requested or the time limit passes; it then either sets active_ or logs the
 * failure and drops the thread. While active_ is set, MapPath asks the worker's session, and End
 * releases that session. thread_ outlives Begin only on success, so a failed step acts like one
 * that was never begun.
 */
#include "backup/ShadowCopyStep.h"

#include "backup/ProgressModel.h"
#include "backup/RunControl.h"
#include "backup/ShadowCopyTexts.h"
#include "base/Drives.h"
#include "base/SafeFormat.h"
#include "platform/Clock.h"
#include "platform/Translate.h"

#include <QElapsedTimer>
#include <QLocale>

namespace arcavel {

namespace {

// Bounds how late a stop request is noticed: about 25 ms, or some 12000 slices for a limit of 300
// seconds.
constexpr int kWaitSliceMs = 25;

QString LocalNowText() {
  const QLocale locale = QLocale::system();
  return locale.toString(Clock().NowLocal(), locale.dateFormat(QLocale::ShortFormat) + u' ' +
                                                 locale.timeFormat(QLocale::LongFormat));
}

}  // namespace

TShadowCopyStep::TShadowCopyStep(TShadowCopyHost host) : host_(std::move(host)) {}

TShadowCopyStep::~TShadowCopyStep() {
  active_ = false;
  thread_.reset();
}

void TShadowCopyStep::Log(TLogLevel level, const QString &line) const {
  if (host_.WriteToLog) host_.WriteToLog(level, line);
}

void TShadowCopyStep::Mail(const QString &line) const {
  if (host_.AddToMail) host_.AddToMail(line);
}

bool TShadowCopyStep::Begin(const QString &firstSource) {
  // A repeated call while a snapshot is held changes nothing. After a failure or End, thread_ is
  // empty and a new attempt starts.
  if (thread_) return active_;
  failReason_.clear();
  reportedNested_.clear();
  drive_ = ExtractDrive(firstSource);
  if (drive_.isEmpty()) drive_ = firstSource;

  const QString creating = VssCreatingText(drive_);
  Log(llShort, kVssLinePrefix + creating);
  Mail(kVssLinePrefix + creating);
  if (host_.Progress) {
    host_.Progress->SetDestination(host_.Destination);
    host_.Progress->UpdatePrompt(ssNoSrc, creating, QString(), 0);
    host_.Progress->SetStepStyle(TStepStyle::Continuous);
  }

  thread_ = std::make_unique<TSnapshotThread>(firstSource);
  if (!host_.LogDir.isEmpty()) {
    QString dir = host_.LogDir;
    if (!dir.endsWith(u'/')) dir += u'/';
    thread_->SetLogFileName(dir + QStringLiteral("ArcavelVss.log"));
  }
  thread_->SetWriteLog(host_.VssLog);
  // The worker's thread calls this sink with a plain pointer to the progress model, so it must be
  // cleared before the model goes. Both outcomes below do that.
  if (TProgressModel *progress = host_.Progress)
    thread_->SetOnStatusMessage([progress](const QString &s) { progress->SetPrompt(s); });
  thread_->Start();
  thread_->WriteLineToLog(SafeFormat(_("Arcavel is creating a snapshot: %s"), {LocalNowText()}));

  QElapsedTimer waited;
  waited.start();
  // Widened before the multiplication: 3000000 seconds give 3000000000 ms, more than an int holds.
  // A limit of 0 fails on the first pass, without waiting.
  const qint64 limitMs = qint64(host_.TimeoutSeconds) * 1000;
  bool ended = false;
  for (;;) {
    // Tested before the time limit, so a stop request is the reason given when both apply.
    if (host_.Control && host_.Control->Stopped()) {
      failReason_ = _("Terminated by user");
      break;
    }
    if (waited.elapsed() >= limitMs) {
      failReason_ = VssTimeoutText(host_.TimeoutSeconds);
      break;
    }
    if ((ended = thread_->WaitFor(kWaitSliceMs))) break;
  }

  // After a stop or time-out ended is false and a late success of the worker is not looked at.
  if (ended && thread_->Success()) {
    active_ = true;
    thread_->SetOnStatusMessage(nullptr);
    Log(llShort, kVssLinePrefix + VssCreatedText(thread_->ShadowDeviceName()));
  } else {
    // Otherwise the reason set in the loop stands.
    if (ended) failReason_ = thread_->ErrorText();
    thread_->SetOnStatusMessage(nullptr);
    thread_->WriteLineToLog(QStringLiteral("\r\n") + _("Snapshot creation failed"));
    const QString failed = kVssErrorPrefix + VssFailedText(drive_);
    Log(llShort, failed);
    Mail(failed);
    if (!failReason_.isEmpty()) {
      Log(llShort, kVssLinePrefix + failReason_);
      Mail(kVssLinePrefix + failReason_);
    }
    // Cancels the worker and may block for up to two seconds if it is still busy.
    thread_.reset();
  }
  if (host_.Progress) host_.Progress->SetStepStyle(TStepStyle::Normal);
  return active_;
}

QString TShadowCopyStep::ShadowDeviceName() const {
  return active_ ? thread_->ShadowDeviceName() : QString();
}

TSnapshotPath TShadowCopyStep::MapPath(const QString &path, bool isFolder, bool *newNested) {
  if (newNested) *newNested = false;
  if (!active_) {
    TSnapshotPath live;
    live.Path = path;
    return live;
  }
  TSnapshotPath mapped = thread_->Session().MapPath(path, isFolder);
  // Compared by boundary, not by path: a thousand files below one nested mount give one line.
  if (mapped.Kind == spkNested && !reportedNested_.contains(mapped.Boundary)) {
    reportedNested_.append(mapped.Boundary);
    Log(llShort, kVssLinePrefix + VssNestedText(mapped.Boundary));
    if (newNested) *newNested = true;
  }
  return mapped;
}

bool TShadowCopyStep::End() {
  // Also the way out after a failed Begin: no line is logged and the result is true.
  if (!thread_) return true;
  active_ = false;
  Log(llShort, kVssLinePrefix + VssDeletingText(drive_));
  thread_->DeleteShadowCopy();
  QString error;
  // Released explicitly, because the session's destructor would drop the reason of a failure.
  const bool ok = thread_->Session().Release(&error);
  if (!ok) Log(llShort, kVssErrorPrefix + error);
  thread_.reset();
  return ok;
}

}  // namespace arcavel
