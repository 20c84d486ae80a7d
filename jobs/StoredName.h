#pragma once
// How the name of a stored copy shows the way it was stored: a compressed single copy (".gz",
// ".gze" compressed and encrypted, ".zip") or an encrypted one (".enc"), any case; Inner is the
// name it stands for, without the added extension.

#include "copyengine/CopyHelpers.h"
#include "copyengine/Storage.h"

#include <QHash>
#include <QStringList>

#include <QString>

namespace arcavel {

enum class TStoredKind { Plain, Gzip, GzipEncrypted, Zip, Encrypted };

struct TStoredName {
  TStoredKind Kind = TStoredKind::Plain;
  QString Inner;  // the stored name itself for a plain copy
  bool Compressed() const { return Kind == TStoredKind::Gzip || Kind == TStoredKind::GzipEncrypted || Kind == TStoredKind::Zip; }
};

TStoredName StoredNameOf(const QString &stored);

// What the header of a packed single copy holds (a gzip copy, encrypted or not, or a
// single-file ZIP copy), read from the file at Path, in a folder or as it came from a server;
// false when the file is none (it is then restored as it is stored). A copy's name says only
// how it may have been stored: the header decides, so a user's "b.gze" is never taken for an
// encrypted copy of "b".
bool ReadPackedCopyInfo(const QString &path, bool zip, TGzFileInfo &info);

// Why the listed entry E cannot be used, empty when it can: its name is no plain name here, the
// task's change of names turns it into another file on the server, or it stands for several
// entries of LocalFolder (Shared: such listed names, each with those entries' names; which of
// them a copy belongs to is not the server's to say). Shown names the entry; Detail gets what
// the text leaves out. Restore and verify refuse such an entry alike: reported, never used.
QString RefusedNameText(const TStorageEntry &e, const QString &shown, const QString &localFolder,
                        const QHash<QString, QStringList> &shared, QString &detail);

}  // namespace arcavel
