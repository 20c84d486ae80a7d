/*
 * Checks names a device reports before they are used locally, words the refusal, and makes a
 * substitute where one is needed. The substitute is lossy: "a/b" and "a_b" give the same path
 * part.
 */
#include "portavel/DeviceNames.h"

#include "base/SafeFormat.h"
#include "platform/FileName.h"
#include "platform/Translate.h"

namespace arcavel {

bool IsSafeDeviceName(const QString &name, bool localNames) {
  if (!localNames) return IsSafeOutsideName(name);
  if (name.isEmpty() || name == u"." || name == u"..") return false;
  if (name.contains(u'/') || name.contains(QChar(0))) return false;
  constexpr qsizetype kNameMax = 255;  // the kernel's limit for one level of a path
  // The limit counts bytes, not characters, and the round trip refuses a name the conversion
  // cannot carry unchanged.
  const QByteArray bytes = FileNameToBytes(name);
  return bytes.size() <= kNameMax && FileNameFromBytes(bytes) == name;
}

QString UnsafeDeviceNameText(const QString &path, const QString &name) {
  QString shown = name;
  shown.replace(QChar(0), QStringLiteral("\\0"));
  return SafeFormat(_("Invalid name on the device, not copied: \"%s\" in \"%s\""), {shown, path});
}

QString DeviceNameAsPathPart(const QString &name) {
  QString part = name;
  part.replace(u'/', u'_');
  part.replace(QChar(0), u'_');
  if (part.isEmpty() || part == u"." || part == u"..") return QStringLiteral("_");
  return part;
}

}  // namespace arcavel
