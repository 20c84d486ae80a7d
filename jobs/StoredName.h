#pragma once
// How the name of a stored copy shows the way it was stored: a compressed single copy (".gz",
// ".gze" compressed and encrypted, ".zip") or an encrypted one (".enc"), any case; Inner is the
// name it stands for, without the added extension.

#include <QString>

namespace arcavel {

enum class TStoredKind { Plain, Gzip, GzipEncrypted, Zip, Encrypted };

struct TStoredName {
  TStoredKind Kind = TStoredKind::Plain;
  QString Inner;  // the stored name itself for a plain copy
  bool Compressed() const { return Kind == TStoredKind::Gzip || Kind == TStoredKind::GzipEncrypted || Kind == TStoredKind::Zip; }
};

TStoredName StoredNameOf(const QString &stored);

}  // namespace arcavel
