#pragma once
// Recognises the security copies that backups and synchronisations leave at a destination, so
// that verify, restore and cleanup runs leave them out: copy folders by their prefix, copy files
// by their suffix at the place the naming rule puts it (IsSecCopyName: before the extension, or
// at the end of a name without one; numbered copies with one or two digits), never by a bare
// wildcard.

#include "base/StrUtils.h"
#include "model/BuConsts.h"

#include <QString>
#include <QStringList>

namespace arcavel {

class TSecCopyFilter {
 public:
  TSecCopyFilter() = default;
  // BakSec: copies of backups (FileSuffix may list several templates separated by ";");
  // SyncSec: copies of synchronisations. Selection bit ssDirs enables the folder test, ssFiles
  // the file test.
  TSecCopyFilter(const TSecSettings &bakSec, const TSecSettings &syncSec);

  // Name (a file name without folder) is a security copy of a backup or synchronisation.
  bool IsCopyFile(const QString &name) const;
  // Name is a security copy of a backup of the file Of by the rule of names, also for a template
  // that names no copy by its shape alone ("#"): Of is what the copy's mark says.
  bool IsCopyFileOf(const QString &name, const QString &of) const;
  // A template names copies that have no shape of their own ("#" alone): only a mark tells them.
  bool HasShapelessTemplate() const { return shapeless_; }
  // Name (a folder name) is a copy folder.
  bool IsCopyDir(const QString &name) const;

 private:
  QStringList bakSuffixes_;
  QString syncSuffix_;
  bool syncFiles_ = false;
  bool shapeless_ = false;
  QString bakDirMask_, syncDirMask_;
};

// Name is the folder of old versions a backup makes, by its whole name: the prefix with the
// word "bak" ("~" + "bak"), or the prefix alone where it already holds the word ("~bak"), either
// also with "-yyyy-mm-dd" of a valid date (a dated folder; Dated says which). Change: the case
// a server's names were stored in. Any other name of that prefix ("~bakery", "~tmp") is a
// user's folder.
bool IsVersionsFolderName(const QString &dirPrefix, const QString &name, Qt::CaseSensitivity cs,
                          TTextChange change = tcNone, bool *dated = nullptr);

}  // namespace arcavel
