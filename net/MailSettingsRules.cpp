/*
 * Stateless helpers that take the values of the mail settings and return a text, a choice or a
 * filled mailer. CheckMailSettings and MailSenderAddress rest on one rule: an "@" in either the
 * sender or the reply address is enough to give the mail a sender address. PrepareTestMail only
 * fills the mailer; sending is left to the caller, whose error list or recipients then feed the
 * two outcome texts.
 */
#include "net/MailSettingsRules.h"

#include "base/ProgramPaths.h"
#include "base/SafeFormat.h"
#include "model/DateTimeText.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"

namespace arcavel {

// The inverse of ParseRecipients: A always, B on errors and C disabled give "A,#B,*C".
QString JoinRecipients(const std::vector<TMailRecipient> &recipients) {
  QStringList entries;
  for (const TMailRecipient &r : recipients) {
    const QString prefix = r.State == rsOnError ? QStringLiteral("#") : r.State == rsDisabled ? QStringLiteral("*") : QString();
    entries << prefix + r.Address;
  }
  return entries.join(u',');
}

QString RecipientRefusal(const QString &address) {
  if (address.trimmed().isEmpty()) return _("Please specify at least one recipient!");
  for (const QChar c : address) {
    if (c == u',' || c.category() == QChar::Other_Control)
      return SafeFormat(_("Invalid mail address: %s"), {address});
  }
  return {};
}

QString AttachmentLimitText() {
  return SafeFormat(_("The maximum number of attachments is %u!"), {kMaxAttachments});
}

// Without any key zmEncrypt falls to zmYes, so the log is still zipped, while zmNo and zmYes stay
// as they were.
TZipMode ZipModeAfterKeyDialog(TZipMode previous, bool keyGiven, const QString &currentKey) {
  if (keyGiven || !currentKey.isEmpty()) return zmEncrypt;
  return previous == zmEncrypt ? zmYes : previous;
}

// The first failing field wins, in the order server, user, recipients, reply address. An empty
// result (mcNone) means the settings are accepted.
TMailSettingsCheck CheckMailSettings(const QString &server, const QString &user, int recipientCount,
                                     const QString &sender, const QString &replyTo) {
  if (server.trimmed().isEmpty()) return {mcServer, _("Please specify an SMTP server!")};
  if (user.trimmed().isEmpty()) return {mcUser, _("Please specify a user name!")};
  if (recipientCount == 0) return {mcRecipients, _("Please specify at least one recipient!")};
  if (sender.contains(u'@') || replyTo.contains(u'@')) return {};
  return {mcReplyTo, _("Please specify a valid reply address!")};
}

TMailAddress MailSenderAddress(const QString &sender, const QString &replyTo) {
  // The sender text becomes the display name here, so replyTo must hold the address;
  // CheckMailSettings asks for exactly that.
  if (!sender.contains(u'@')) return {sender, replyTo};
  return {QStringLiteral("Arcavel"), sender};
}

void PrepareTestMail(TmMailer &mailer, const TMailData &values, const QDateTime &now, const QString &logFile) {
  mailer.ClearBody();
  mailer.Subject = QStringLiteral("Arcavel: ") + _("Mail delivery test on ") + FormatDateTimeText(DateTimeToValue(now));
  mailer.AddToBody(_("This is a test mail from ") + ProgramDisplayName() + QStringLiteral(" (") +
                   GetProgramVersionText(4, QStringLiteral("0.0.0.0")) + u')');
  mailer.Recipients.clear();
  // ParseRecipients strips "#" and "*", and the state is not looked at, so disabled recipients get
  // the test mail too.
  for (const TMailRecipient &r : ParseRecipients(values.Recipients)) mailer.Recipients.push_back({QString(), r.Address});
  mailer.Host = values.SMTP;
  mailer.Port = values.Port;
  mailer.UserId = values.Username;
  mailer.Password = values.Password;
  mailer.SecureTransfer = values.SecureMode;
  mailer.HeloName = QStringLiteral("Arcavel");
  mailer.Logname = logFile;
  mailer.WriteLogFile = true;
  // One refused recipient must not end the test: the others are still tried, and each refusal gets
  // its own line in TestMailFailureText.
  mailer.ContinueOnFailedRecipient = true;
  mailer.From = MailSenderAddress(values.Sender, values.ReplyTo);
  mailer.Attachments.clear();
  mailer.ClearExtraHeaders();
  mailer.AddExtraHeader(QStringLiteral("User-Agent"), ProgramVersionText(3));
  // Needs mailer.From, which is therefore set above.
  mailer.AddExtraHeader(QStringLiteral("Sender"), mailer.From.Address);
  mailer.AddExtraHeader(QStringLiteral("Reply-To"), values.ReplyTo);
}

QString TestMailFailureText(const QString &host, int port, const TSendErrors &errors) {
  QString text = SafeFormat(_("Error during mail delivery (SMTP: %s:%u)"), {host, port});
  for (const TSendError &e : errors) {
    // For seFailedRecipient ErrMsg holds just the address, so the sentence is built around it;
    // other kinds carry a finished text.
    text += QStringLiteral("\n - ") +
            (e.ErrType == seFailedRecipient ? SafeFormat(_("Could not deliver mail to %s!"), {e.ErrMsg}) : e.ErrMsg);
  }
  return text;
}

QString TestMailSuccessText(const std::vector<TMailAddress> &recipients) {
  QStringList addresses;
  for (const TMailAddress &a : recipients) addresses << a.Address;
  QString text = SafeFormat(_("Mail notifications were sent to: %s"), {addresses.join(QStringLiteral(", "))});
  text.replace(QStringLiteral(": "), QStringLiteral(":\n"));
  return text;
}

}  // namespace arcavel
