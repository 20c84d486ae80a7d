#include "jobs/StoredName.h"

#include "jobs/JobFiles.h"

#include "copyengine/GzipVariant.h"
#include "copyengine/SegmentFiles.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include <exception>

namespace arcavel {

TStoredName StoredNameOf(const QString &stored) {
  struct TExt {
    const char16_t *Ext;
    TStoredKind Kind;
  };
  static const TExt kExts[] = {{u".gz", TStoredKind::Gzip},
                               {u".gze", TStoredKind::GzipEncrypted},
                               {u".zip", TStoredKind::Zip},
                               {u".enc", TStoredKind::Encrypted}};
  for (const TExt &e : kExts) {
    const QStringView ext(e.Ext);
    if (stored.endsWith(ext, Qt::CaseInsensitive)) return {e.Kind, stored.left(stored.size() - ext.size())};
  }
  return {TStoredKind::Plain, stored};
}

bool ReadPackedCopyInfo(const QString &path, bool zip, TGzFileInfo &info) {
  try {
    return zip ? GetZipFileInfo(path, info) == 0 : GetGzFileInfo(path, info);
  } catch (const std::exception &) {
    return false;  // an unreadable header: restored as it is stored
  }
}

QString RefusedNameText(const TStorageEntry &e, const QString &shown, const QString &localFolder,
                        const QHash<QString, QStringList> &shared, QString &detail) {
  detail.clear();
  if (e.NameUse == TNameUse::Unsafe) return _("Unsafe name in the listing of the server") + QStringLiteral(": ") + shown;
  // Not stored by this task's backup: the task's change of names reaches another file.
  if (e.NameUse == TNameUse::Unreachable)
    return SafeFormat(_("The task's change of names leads to another file on the FTP server: \"%s\""), {shown});
  const auto it = shared.constFind(e.Name);
  if (it == shared.cend() || it->size() < 2) return QString();
  // Writing into or comparing with either could take the other's files for its own.
  detail = shown;
  return SafeFormat(_("On the FTP server this name stands for several local entries: \"%s\" and \"%s\""),
                    {JoinPath(localFolder, it->at(0)), JoinPath(localFolder, it->at(1))});
}

}  // namespace arcavel
