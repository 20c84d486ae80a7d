#include "net/MailData.h"

#include "base/CommaText.h"
#include "model/IniKeyTable.h"
#include "model/StoredPasswords.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

using TMailKeys = TIniKeyTable<TMailData, TMemIniFile>;

const QString kAttachment = QStringLiteral("Attachment");

// Files store an ordinal as a byte; an unknown value falls back to the first member.
template <typename E>
TMailKeys &Ordinal(TMailKeys &t, QStringView key, E TMailData::*member, E maxValue) {
  return t.Custom(key,
                  [member, maxValue](const TMemIniFile &ini, const QString &s, const QString &k, TMailData &d) {
                    const int v = ini.ReadInteger(s, k, 0) & 0xFF;
                    d.*member = v <= int(maxValue) ? E(v) : E(0);
                  },
                  [member](TMemIniFile &ini, const QString &s, const QString &k, const TMailData &d) {
                    ini.WriteInteger(s, k, d.*member);
                  });
}

const TTextConv kStoredPassword{EncryptStoredPassword, DecryptStoredPassword};

const TMailKeys &MailKeys() {
  static const TMailKeys table = [] {
    TMailKeys t;
    t.Text(u"SMTP", &TMailData::SMTP, QString())
        .Int(u"Port", &TMailData::Port, 25)
        .Text(u"Username", &TMailData::Username, QString())
        .Text(u"Password", &TMailData::Password, QString(), kStoredPassword)
        .Text(u"Sender", &TMailData::Sender, QString())
        .Text(u"ReplyTo", &TMailData::ReplyTo, QString())
        .Text(u"Recipients", &TMailData::Recipients, QString())
        .Text(u"Subject", &TMailData::Subject, QString());
    Ordinal(t, u"UseTLS", &TMailData::SecureMode, stImplicit);
    Ordinal(t, u"AttachLog", &TMailData::LogMode, mmError);
    Ordinal(t, u"AsZip", &TMailData::ZipMode, zmEncrypt);
    // Older files only said whether the log goes along; the key is never written again.
    t.Custom(u"SendLog",
             [](const TMemIniFile &ini, const QString &s, const QString &k, TMailData &d) {
               if (ini.ReadBool(s, k, false) && d.LogMode == mmNone) d.LogMode = mmAlways;
             },
             [](TMemIniFile &, const QString &, const QString &, const TMailData &) {})
        // An encrypted log without a key stays "encrypted": the report then leaves the log out
        // rather than mail it readable to everyone on the recipient list.
        .Text(u"Encrypt", &TMailData::CryptKey, QString(), kStoredPassword)
        // One entry per key, numbered from 0 without gaps and without a count; a key may hold a
        // quoted entry (a path with blanks or commas), so each value is read as comma text,
        // never cut at a bare comma.
        .Custom(kAttachment,
                [](const TMemIniFile &ini, const QString &s, const QString &k, TMailData &d) {
                  QStringList items;
                  for (int i = 0;; ++i) {
                    const QString key = k + QString::number(i);
                    if (!ini.ValueExists(s, key)) break;
                    for (const QString &item : CommaTextToList(ini.ReadString(s, key, QString())))
                      if (!item.isEmpty()) items << item;
                  }
                  d.Attachments = ListToCommaText(items);
                },
                [](TMemIniFile &ini, const QString &s, const QString &k, const TMailData &d) {
                  int n = 0;
                  for (const QString &item : CommaTextToList(d.Attachments))
                    if (!item.isEmpty()) ini.WriteString(s, k + QString::number(n++), ListToCommaText({item}));
                });
    return t;
  }();
  return table;
}

}  // namespace

void InitMailData(TMailData &data) { data = TMailData(); }

void ReadMailData(const TMemIniFile &ini, const QString &section, TMailData &data) {
  InitMailData(data);
  MailKeys().ReadIn(ini, data, section);
}

void WriteMailData(TMemIniFile &ini, const QString &section, const TMailData &data) {
  ini.EraseSection(section);
  MailKeys().WriteIn(ini, data, section);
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
