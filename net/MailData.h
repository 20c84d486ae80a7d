#pragma once
// The mail settings of a task: the SMTP account, the addresses, the subject and the attachments
// of the report mail, kept in the task file's section "Mail". The task model carries the section
// as its key list (TBackupTask::Mail); the readers below work on that list or on an open file.

#include "base/MemIniFile.h"
#include "model/BackupTask.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace arcavel {

// TLS of an SMTP connection; files store the ordinal.
enum TSecTransfer : uint8_t {
  stNone,      // no TLS
  stExplicit,  // STARTTLS when the server offers it
  stRequired,  // STARTTLS required
  stImplicit   // TLS from the first byte
};
// When a report is mailed (the task's "SendMail") and when the log is attached.
enum TMailMode : uint8_t { mmNone, mmAlways, mmError };
// Form of the attached log.
enum TZipMode : uint8_t { zmNo, zmYes, zmEncrypt };

struct TMailData {
  QString SMTP;
  QString Username;
  QString Password;  // plain in memory, enciphered in the file
  QString Sender;    // an address (holds "@") or a display name
  QString ReplyTo;   // also the sender address when Sender is only a name
  QString Recipients;  // "," separated; "#" prefix = only on errors, "*" = disabled
  QString Subject;     // with placeholders; empty = the report mail's default
  QString Attachments;  // comma text (base/CommaText.h)
  QString CryptKey;     // password of the encrypted zip of the attached log
  int32_t Port = 25;
  TSecTransfer SecureMode = stNone;
  TMailMode LogMode = mmNone;
  TZipMode ZipMode = zmNo;
  bool operator==(const TMailData &) const = default;
};

inline constexpr const char *kMailSection = "Mail";

void InitMailData(TMailData &data);

// Reading and writing the section of an open task file. Writing erases the section first.
void ReadMailData(const TMemIniFile &ini, const QString &section, TMailData &data);
void WriteMailData(TMemIniFile &ini, const QString &section, const TMailData &data);
// The same through the task model's key list of the section.
TMailData MailDataFromValues(const TIniValues &values);
TIniValues MailDataToValues(const TMailData &data);

// "STARTTLS", "TLS", "SSL", or the translated "No".
QString MailSecurityName(TSecTransfer mode);

// One entry of the recipient list.
enum TRecipientState : uint8_t { rsAlways, rsOnError, rsDisabled };
struct TMailRecipient {
  QString Address;  // without the state character
  TRecipientState State = rsAlways;
  bool operator==(const TMailRecipient &) const = default;
};
// The entries of a recipient list; only the first character of an entry is a state character,
// and empty entries are dropped.
std::vector<TMailRecipient> ParseRecipients(const QString &recipients);

}  // namespace arcavel
