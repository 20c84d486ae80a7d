#pragma once
// How the name of a stored copy shows the way it was stored: a compressed single copy (".gz",
// ".gze" compressed and encrypted, ".zip") or an encrypted one (".enc"), any case; Inner is the
// name it stands for, without the added extension.

#include "copyengine/CopyHelpers.h"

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

}  // namespace arcavel
