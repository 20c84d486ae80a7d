#pragma once
// The rules of the mail settings dialog and its test mail, free of widgets: the recipient list
// and its states, what the dialog refuses, the attachment limit, the test message and the
// texts of its outcome.

#include "net/MailData.h"
#include "net/Mailer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace arcavel {

// The recipient list as stored: entries in order joined by ",", "#" before an entry that gets
// mail only on errors, "*" before a disabled one.
QString JoinRecipients(const std::vector<TMailRecipient> &recipients);
// Why an address cannot join the recipient list (empty: it can). A "," would split it and a
// control character corrupt the stored list.
QString RecipientRefusal(const QString &address);

// The attached files a task keeps (more are lost when the task file is read).
inline constexpr int kMaxAttachments = 10;
// Whether adding Adding files to Count listed ones stays within the limit.
inline bool AttachmentsFit(int count, int adding) { return count + adding <= kMaxAttachments; }
QString AttachmentLimitText();

// The zip choice after the "Encrypted" password dialog: kept with a key (a new one or the one
// the task has), else back to the previous choice (an encrypted log without key is a plain zip).
TZipMode ZipModeAfterKeyDialog(TZipMode previous, bool keyGiven, const QString &currentKey);

// Why OK or "Test" is refused, and where the user goes.
enum TMailCheckField { mcNone, mcServer, mcUser, mcRecipients, mcReplyTo };
struct TMailSettingsCheck {
  TMailCheckField Field = mcNone;
  QString Message;
};
TMailSettingsCheck CheckMailSettings(const QString &server, const QString &user, int recipientCount,
                                     const QString &sender, const QString &replyTo);

// The port a security mode brings: 465 for "Always (implicit)", else 25.
inline int MailPortForSecureMode(int mode) { return mode == stImplicit ? 465 : 25; }

// The test mail: a mailer of its own set from the dialog's values (recipients in every state,
// the display-name rule, the extra headers, the protocol log in logFile).
void PrepareTestMail(TmMailer &mailer, const TMailData &values, const QDateTime &now, const QString &logFile);
// The sender of a mail: a Sender without "@" is a display name at the reply-to address.
TMailAddress MailSenderAddress(const QString &sender, const QString &replyTo);
// The outcome as the delivery status shows it.
QString TestMailFailureText(const QString &host, int port, const TSendErrors &errors);
QString TestMailSuccessText(const std::vector<TMailAddress> &recipients);

}  // namespace arcavel
