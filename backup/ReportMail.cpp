/*
 * Collects the text of a run's mail in mailer_ and turns it into a delivered message when the run
 * ends. InitMail has to come first, since it empties the body that AddToMail then extends line by
 * line. SendMail closes the temporary log, checks the mode against the run's error state and
 * passes a due mail to Send, which fills in the rest of the message, calls ZipLog for a packed log
 * and hands everything to the mailer. Failures end as log lines and a false result. The free
 * functions hold the rules for subject, recipients and mode and use no state of the class.
 */
#include "backup/ReportMail.h"

#include "backup/EngineText.h"
#include "base/CommaText.h"
#include "base/SafeFormat.h"
#include "base/SystemFunctions.h"
#include "copyengine/ZipWrite.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "platform/Exception.h"
#include "platform/FileName.h"
#include "platform/FileNameDisplay.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>

namespace arcavel {

namespace {

QString Replaced(QString text, const QString &name, const QString &value) {
  return text.replace(name, value, Qt::CaseInsensitive);
}

QString Minutes(const QDateTime &dt) { return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm")); }

}  // namespace

QString ReportDurationText(const QDateTime &start, const QDateTime &end) {
  // An invalid time or an end before the start counts as zero seconds, giving "0:00:00". A run of
  // 90061 seconds gives 90061 / 3600 = 25 hours, then 1501 % 60 = 1 minute and 1 second:
  // "25:01:01".
  int64_t s = start.isValid() && end.isValid() ? start.secsTo(end) : 0;
  if (s < 0) s = 0;
  // Whole hours, not the hour of a day: a run of 25 hours is not a run of one.
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600)
      .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString ReportSubject(const QString &subject, const TReportSubjectValues &v) {
  QString s = subject;
  s = Replaced(s, QStringLiteral("%taskname%"), BaseNameOfPath(v.Task));
  s = Replaced(s, QStringLiteral("%username%"), v.UserName);
  s = Replaced(s, QStringLiteral("%computername%"), v.ComputerName);
  s = Replaced(s, QStringLiteral("%start%"), Minutes(v.Start));
  s = Replaced(s, QStringLiteral("%end%"), Minutes(v.End));
  s = Replaced(s, QStringLiteral("%duration%"), ReportDurationText(v.Start, v.End));
  s = Replaced(s, QStringLiteral("%status%"), v.Status);
  s = Replaced(s, QStringLiteral("%computer%"), v.ComputerName);
  return s;
}

// The list "a,#b,*c" gives "a" after a run without errors and "a,b" after one with errors; "*c" is
// dropped both times. The result can be empty, which Send treats as nothing to deliver.
QString ReportRecipients(const QString &recipients, bool error, const QString &userName) {
  QStringList out;
  for (QString entry : recipients.split(u',')) {
    if (entry.isEmpty() || entry.startsWith(u'*')) continue;
    if (entry.startsWith(u'#')) {
      if (!error) continue;
      entry.remove(0, 1);
    }
    // The user name goes in after the marks are handled, so a name that starts with "#" or "*" is
    // not taken for one. An entry that ends up empty, such as a lone "#", is left out.
    entry = Replaced(entry, QStringLiteral("%username%"), userName);
    if (!entry.isEmpty()) out << entry;
  }
  return out.join(u',');
}

TMailMode ReportMailMode(int sendMail, const TMailData &data) {
  // The range is checked on the plain number before the cast, so a stored value outside mmAlways
  // to mmError becomes mmNone instead of an undefined mode.
  if (sendMail < mmAlways || sendMail > mmError || data.SMTP.isEmpty() || data.Recipients.isEmpty()) return mmNone;
  return TMailMode(sendMail);
}

// Whether the run will have errors is no input here, so an errors-only log mode counts as needing
// the log too; Send makes the final choice once run.Error is known.
bool ReportNeedsLog(TMailMode mode, const TMailData &data) { return mode != mmNone && data.LogMode != mmNone; }

// A mode above mmError is turned into mmNone, which makes Active() false and InitMail and
// AddToMail do nothing. Empty names are filled in here once, so the subject and recipient
// placeholders later have a value to use.
TReportMail::TReportMail(TMailMode mode, const TMailData &data, TReportMailSettings settings)
    : mode_(mode > mmError ? mmNone : mode), data_(data), settings_(std::move(settings)) {
  if (settings_.UserName.isEmpty()) settings_.UserName = GetCurrentUserName();
  if (settings_.ComputerName.isEmpty()) settings_.ComputerName = GetComputerNameStr();
  mailer_.ContentType = TMailContentType::ctUtf8;
}

void TReportMail::InitMail(const QDateTime &start, const QString &action, const QString &text,
                           const TTaskLogSettings &program) {
  if (!Active()) return;
  // The mailer lives as long as this object, so the digest of an earlier run would otherwise stay
  // in front of the new one.
  mailer_.ClearBody();
  const QString version =
      program.VersionText.isEmpty() ? _("Version") + QStringLiteral(" 0.0.0.0") : program.VersionText;
  QString first = program.ProgramName + program.BitnessText + QStringLiteral(" (") + version + u')';
  if (!action.isEmpty()) first += QStringLiteral(" - ") + action;
  mailer_.AddToBody(first);
  mailer_.AddToBody(QStringLiteral("  ==> ") + _("Start: ") + FormatLogDateTime(start) + QStringLiteral(" - ") + text);
}

void TReportMail::AddToMail(const QString &line) {
  if (Active()) mailer_.AddToBody(LineForDisplay(line));
}

bool TReportMail::SendMail(TTaskLog &log, const TReportRun &run) {
  // The temporary log is complete from here on, whether or not a mail goes.
  log.CloseTempLog();
  // With mmError only a run with errors gets past this point; mmNone never does. Returning false
  // here means no mail was due, so nothing is logged.
  if (!(mode_ == mmAlways || (mode_ == mmError && run.Error))) return false;
  try {
    return Send(log, run);
  } catch (const Exception &e) {
    log.WriteToLog(llShort, QStringLiteral("  *** ") + _("Sending mail") + QStringLiteral(" (") + e.Message() + u')');
  } catch (const std::exception &e) {
    log.WriteToLog(llShort, QStringLiteral("  *** ") + _("Sending mail") + QStringLiteral(" (") +
                          QString::fromLocal8Bit(e.what()) + u')');
  }
  mailer_.WriteLogFile = false;
  return false;
}

// Returns the path of the finished archive, or an empty string after cleaning up its folder. On
// success the folder stays and belongs to the caller: Send removes it after the delivery.
QString TReportMail::ZipLog(TTaskLog &log, const QString &tempLog) {
  // The archive has the log's name with ".zip", in a folder of its own, so that two runs that
  // end in the same second never write into one archive.
  QString staging = settings_.TempDir.isEmpty() ? GetTempDir() : settings_.TempDir;
  QDir().mkpath(staging);
  QTemporaryDir dir(staging + QStringLiteral("/mail-XXXXXX"));
  if (!dir.isValid()) {
    log.WriteToLog(llShort, QStringLiteral("  *** ") + SafeFormat(_("Error creating zip compressed log file as mail attachment (%s)"),
                                                             {dir.errorString()}));
    return QString();
  }
  // Without this the folder and the archive in it would vanish when dir goes out of scope, before
  // the mailer could attach the file. From here on each exit has to account for the folder itself.
  dir.setAutoRemove(false);
  const QString zipName = dir.path() + u'/' + BaseNameOfPath(tempLog) + QStringLiteral(".zip");
  try {
    // The key is passed on only for zmEncrypt; a plain zip stays unencrypted even when the task
    // has a key stored. Send does not call this for zmEncrypt with an empty key.
    TZipWrite zip(zipName, QFileInfo(tempLog).absolutePath(), data_.ZipMode == zmEncrypt ? data_.CryptKey : QString(), 0, 0);
    zip.SetTempDir(staging);
    zip.AddFile(tempLog, true);
    zip.WriteDirectory();
  } catch (const EZipError &e) {
    log.WriteToLog(llShort, QStringLiteral("  *** ") +
                          SafeFormat(_("Error creating zip compressed log file as mail attachment (%s)"), {e.Message()}));
    QDir(dir.path()).removeRecursively();
    return QString();
  }
  if (!PathIsFile(zipName)) {
    QDir(dir.path()).removeRecursively();
    return QString();
  }
  return zipName;
}

bool TReportMail::Send(TTaskLog &log, const TReportRun &run) {
  const bool quiet = run.InterAct == iaQuiet || run.InterAct == iaQuietError;
  const bool attachLog = data_.LogMode == mmAlways || (data_.LogMode == mmError && run.Error);
  // An encrypted log needs its key: without one it stays at home rather than go readable.
  const bool lockedOut = attachLog && data_.ZipMode == zmEncrypt && data_.CryptKey.isEmpty();
  if (log.CurrentLogMode() == llVerbose) {
    QString line = QStringLiteral("  ==> ") +
                   SafeFormat(_("Preparing mail delivery (Mode: %u - SMTP: %s:%u - Security: %s)"),
                              {unsigned(mode_) + (run.Error ? 4u : 0u), data_.SMTP, unsigned(data_.Port),
                               MailSecurityName(data_.SecureMode)});
    if (attachLog && !lockedOut) {
      line += u' ' + _("with attached log");
      if (data_.ZipMode != zmNo) line += QStringLiteral(" (") + _("zip") + u')';
    }
    log.WriteToLog(llVerbose, line);
  }
  mailer_.ContinueOnFailedRecipient = true;
  const QString recipients = ReportRecipients(data_.Recipients, run.Error, settings_.UserName);
  // Possible although the task names recipients: a list made up only of "#" entries is empty after
  // a run without errors.
  if (recipients.isEmpty()) {
    log.WriteToLog(llShort, QStringLiteral("  *** ") + _("No recipients specified to receive a mail after backup without errors"));
    return false;
  }
  // Includes the null check of Progress, so the event handlers below can test show alone before
  // they use the pointer.
  const bool show = !quiet && Progress;
  if (show) {
    Progress->SetPrompt(_("Sending mail"));
    Progress->SetStepProgress(0);
  }
  // Message and server: every property is set anew, nothing carries over from an earlier run.
  if (data_.Subject.isEmpty())
    mailer_.Subject = QStringLiteral("Arcavel: ") + run.Subject + FormatLogDateTime(run.Start);
  else
    mailer_.Subject = ReportSubject(data_.Subject, {run.Task, settings_.UserName, settings_.ComputerName, run.Start,
                                                     run.End, run.Status});
  if (!run.Text.isEmpty()) mailer_.AddToBody(run.Text);
  mailer_.Recipients = TmMailer::AddressList(recipients);
  mailer_.CCList.clear();
  mailer_.BCCList.clear();
  mailer_.Host = data_.SMTP;
  mailer_.Port = data_.Port;
  mailer_.UserId = data_.Username;
  mailer_.Password = data_.Password;
  mailer_.SecureTransfer = data_.SecureMode;
  mailer_.HeloName = QStringLiteral("Arcavel");
  mailer_.Priority = run.Error ? mpHigh : mpNormal;
  mailer_.TlsFolders = settings_.TlsFolders;
  mailer_.TimeoutMs = settings_.TimeoutMs;
  mailer_.Logname = QDir(settings_.LogDir.isEmpty() ? GetLogDir() : settings_.LogDir).filePath(QStringLiteral("ArcavelSmtp.log"));
  mailer_.WriteLogFile = settings_.SmtpLog;
  // A sender without "@" is a display name only, and the reply address becomes the address of
  // From.
  if (!data_.Sender.contains(u'@')) {
    mailer_.From = {data_.Sender, data_.ReplyTo};
  } else {
    // "Name <address>" keeps its name; a bare address goes out as the program's.
    const std::vector<TMailAddress> parsed = TmMailer::AddressList(data_.Sender);
    // Text that does not parse to exactly one address is used whole as the address, with no name.
    mailer_.From = parsed.size() == 1 ? parsed.front() : TMailAddress{QString(), data_.Sender};
    if (mailer_.From.Name.isEmpty()) mailer_.From.Name = QStringLiteral("Arcavel");
  }

  mailer_.Attachments.clear();
  QString zipName;
  if (lockedOut) {
    log.WriteToLog(llShort, QStringLiteral("  *** ") +
                          _("The log was not attached: its encrypted zip archive has no password"));
  } else if (attachLog) {
    const QString tempLog = log.TempLogName();
    if (!tempLog.isEmpty() && PathIsFile(tempLog)) {
      if (data_.ZipMode == zmNo) {
        mailer_.Attachments << tempLog + QStringLiteral("|text/plain; charset=utf-8");
      } else {
        // A failed archive leaves zipName empty; the mail still goes out, without the log.
        zipName = ZipLog(log, tempLog);
        if (!zipName.isEmpty()) mailer_.Attachments << zipName + QStringLiteral("|zip");
      }
    }
  }
  // Files that no longer exist are passed over without a log line and do not hold up the mail.
  for (const QString &file : CommaTextToList(data_.Attachments))
    if (!file.isEmpty() && PathIsFile(file)) mailer_.Attachments << file;

  mailer_.ClearExtraHeaders();
  mailer_.AddExtraHeader(QStringLiteral("User-Agent"),
                         settings_.UserAgent.isEmpty() ? ProgramVersionText(3) : settings_.UserAgent);
  // Reads mailer_.From, so it has to come after the sender has been worked out above.
  mailer_.AddExtraHeader(QStringLiteral("Sender"), mailer_.From.Address);
  mailer_.AddExtraHeader(QStringLiteral("Reply-To"), data_.ReplyTo);

  // OnBeginSend supplies the total that OnSending divides by. Starting at zero keeps an earlier
  // mail's size out and, with the size_ > 0 test, prevents a division by zero. With 200 bytes in
  // total, 50 sent shows 25 percent.
  size_ = 0;
  mailer_.Events.OnBeginSend = [this](int64_t size) { size_ = size; };
  mailer_.Events.OnSending = [this, show](int64_t sent) {
    if (show && size_ > 0) Progress->SetStepProgress(int(std::lround(double(sent) * 100.0 / double(size_))));
  };
  mailer_.Events.OnEndSend = [this, show] {
    if (show) Progress->SetStepProgress(100);
  };
  bool sent = false;
  try {
    sent = mailer_.Send();
  } catch (...) {
    sent = false;  // the mailer raises nothing; anything that still escapes is a failed delivery
  }
  if (show) Progress->SetPrompt(QString());
  // One entry in the error list is enough for a false result, even if the mailer reports success.
  // As delivery continues past a refused recipient, others may still have received the mail.
  if (sent && mailer_.ErrorList().empty()) {
    log.WriteToLog(llShort, QStringLiteral("  ==> ") + SafeFormat(_("Mail notifications were sent to: %s"), {recipients}));
  } else {
    sent = false;
    log.WriteToLog(llShort, QStringLiteral("  *** ") + SafeFormat(_("Error during mail delivery (SMTP: %s:%u)"),
                                                             {mailer_.Host, unsigned(mailer_.Port)}));
    if (log.CurrentLogMode() == llVerbose) {
      for (const TSendError &e : mailer_.ErrorList())
        log.WriteToLog(llShort, QStringLiteral("      - ") + (e.ErrType == seFailedRecipient
                                                            ? SafeFormat(_("Could not deliver mail to %s!"), {e.ErrMsg})
                                                            : e.ErrMsg));
    }
  }
  mailer_.WriteLogFile = false;
  // Nothing of the delivery outlives it: no password is kept in the mailer between runs.
  mailer_.Password.clear();
  // The parent of zipName is the folder ZipLog created for this one archive, not the shared
  // staging folder, so removing it whole touches no other run's files.
  if (!zipName.isEmpty()) QDir(QFileInfo(zipName).absolutePath()).removeRecursively();
  return sent;
}

}  // namespace arcavel
