#include "portavel/DeviceNames.h"

#include "base/SafeFormat.h"
#include "platform/FileName.h"
#include "platform/Translate.h"

namespace arcavel {

bool IsSafeDeviceName(const QString &name) { return IsSafeOutsideName(name); }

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
