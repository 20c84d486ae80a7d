#include "net/MailData.h"

#include "base/CommaText.h"
#include "model/StoredPasswords.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

const QString kAttachment = QStringLiteral("Attachment");

template <typename E>
E Ordinal(const TMemIniFile &ini, const QString &section, const char *key, E maxValue) {
  // Files store the ordinal as a byte; an unknown value falls back to the first member.
  const int v = ini.ReadInteger(section, QString::fromLatin1(key), 0) & 0xFF;
  return v <= int(maxValue) ? E(v) : E(0);
}

}  // namespace

void InitMailData(TMailData &data) { data = TMailData(); }

void ReadMailData(const TMemIniFile &ini, const QString &section, TMailData &data) {
  InitMailData(data);
  data.SMTP = ini.ReadString(section, QStringLiteral("SMTP"), QString());
  data.Port = ini.ReadInteger(section, QStringLiteral("Port"), 25);
  data.Username = ini.ReadString(section, QStringLiteral("Username"), QString());
  data.Password = DecryptStoredPassword(ini.ReadString(section, QStringLiteral("Password"), QString()));
  data.Sender = ini.ReadString(section, QStringLiteral("Sender"), QString());
  data.ReplyTo = ini.ReadString(section, QStringLiteral("ReplyTo"), QString());
  data.Recipients = ini.ReadString(section, QStringLiteral("Recipients"), QString());
  data.Subject = ini.ReadString(section, QStringLiteral("Subject"), QString());
  data.SecureMode = Ordinal(ini, section, "UseTLS", stImplicit);
  data.LogMode = Ordinal(ini, section, "AttachLog", mmError);
  data.ZipMode = Ordinal(ini, section, "AsZip", zmEncrypt);
  // Older files only said whether the log goes along.
  if (ini.ReadBool(section, QStringLiteral("SendLog"), false) && data.LogMode == mmNone) data.LogMode = mmAlways;
  data.CryptKey = DecryptStoredPassword(ini.ReadString(section, QStringLiteral("Encrypt"), QString()));
  // An encrypted log without a key stays "encrypted": the report then leaves the log out rather
  // than mail it readable to everyone on the recipient list.
  // One entry per key, numbered from 0 without gaps; a key may hold a quoted entry (a path with
  // blanks or commas), so each value is read as comma text, never cut at a bare comma.
  QStringList items;
  for (int i = 0;; ++i) {
    const QString key = kAttachment + QString::number(i);
    if (!ini.ValueExists(section, key)) break;
    for (const QString &item : CommaTextToList(ini.ReadString(section, key, QString())))
      if (!item.isEmpty()) items << item;
  }
  data.Attachments = ListToCommaText(items);
}

void WriteMailData(TMemIniFile &ini, const QString &section, const TMailData &data) {
  ini.EraseSection(section);
  ini.WriteString(section, QStringLiteral("SMTP"), data.SMTP);
  ini.WriteInteger(section, QStringLiteral("Port"), data.Port);
  ini.WriteString(section, QStringLiteral("Username"), data.Username);
  ini.WriteString(section, QStringLiteral("Password"), EncryptStoredPassword(data.Password));
  ini.WriteString(section, QStringLiteral("Sender"), data.Sender);
  ini.WriteString(section, QStringLiteral("ReplyTo"), data.ReplyTo);
  ini.WriteString(section, QStringLiteral("Recipients"), data.Recipients);
  ini.WriteString(section, QStringLiteral("Subject"), data.Subject);
  ini.WriteInteger(section, QStringLiteral("UseTLS"), data.SecureMode);
  ini.WriteInteger(section, QStringLiteral("AttachLog"), data.LogMode);
  ini.WriteInteger(section, QStringLiteral("AsZip"), data.ZipMode);
  ini.WriteString(section, QStringLiteral("Encrypt"), EncryptStoredPassword(data.CryptKey));
  int n = 0;
  for (const QString &item : CommaTextToList(data.Attachments))
    if (!item.isEmpty()) ini.WriteString(section, kAttachment + QString::number(n++), ListToCommaText({item}));
}

TMailData MailDataFromValues(const TIniValues &values) {
  // The same reading rules as a file: the values go through an INI object held in memory.
  TMemIniFile ini{QString()};
  const QString section = QString::fromLatin1(kMailSection);
  for (const auto &[key, value] : values) ini.WriteString(section, key, value);
  TMailData data;
  ReadMailData(ini, section, data);
  return data;
}

TIniValues MailDataToValues(const TMailData &data) {
  TMemIniFile ini{QString()};
  const QString section = QString::fromLatin1(kMailSection);
  WriteMailData(ini, section, data);
  TIniValues out;
  for (const QString &key : ini.ReadSection(section)) out.emplace_back(key, ini.ReadString(section, key, QString()));
  return out;
}

QString MailSecurityName(TSecTransfer mode) {
  switch (mode) {
    case stExplicit: return QStringLiteral("STARTTLS");
    case stRequired: return QStringLiteral("TLS");
    case stImplicit: return QStringLiteral("SSL");
    default: return _("No");
  }
}

std::vector<TMailRecipient> ParseRecipients(const QString &recipients) {
  std::vector<TMailRecipient> out;
  for (const QString &entry : recipients.split(u',', Qt::SkipEmptyParts)) {
    TMailRecipient r;
    r.Address = entry;
    if (entry.startsWith(u'#')) {
      r.State = rsOnError;
      r.Address = entry.mid(1);
    } else if (entry.startsWith(u'*')) {
      r.State = rsDisabled;
      r.Address = entry.mid(1);
    }
    if (!r.Address.isEmpty()) out.push_back(r);
  }
  return out;
}

}  // namespace arcavel
