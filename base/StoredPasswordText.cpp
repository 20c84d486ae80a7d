#include "base/StoredPasswordText.h"

#include "base/SafeFormat.h"
#include "base/TextFileEncoding.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

const QByteArray kUtf8Mark("\xEF\xBB\xBF", 3);

}  // namespace

QByteArray TextToStoredBytes(const QString &text) {
  QByteArray bytes;
  // A Windows-1252 text that begins like the mark takes the UTF-8 form, so it cannot be misread.
  if (EncodeWindows1252(text, &bytes) && !bytes.startsWith(kUtf8Mark)) return bytes;
  return kUtf8Mark + text.toUtf8();
}

QString StoredBytesToText(const QByteArray &bytes) {
  if (bytes.startsWith(kUtf8Mark)) return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
  return DecodeWindows1252(bytes.constData(), bytes.size());
}

bool StoredPasswordFits(const QString &text) { return TextToStoredBytes(text).size() <= kMaxStoredPasswordBytes; }

QString StoredPasswordTooLongText() {
  return SafeFormat(_("The password is too long to be stored (at most %d bytes)."), {kMaxStoredPasswordBytes});
}

}  // namespace arcavel
