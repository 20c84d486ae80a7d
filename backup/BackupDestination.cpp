// The copy's paths for a file of a folder, shared by the destinations that copy file by file.

#include "backup/BackupDestination.h"

#include "backup/CopiedSources.h"
#include "backup/DestinationFiles.h"
#include "backup/RunControl.h"
#include "backup/TaskLog.h"
#include "base/PathUtils.h"
#include "model/DestNames.h"
#include "model/Destinations.h"
#include "platform/Translate.h"

namespace arcavel {

QString DestRootFor(const TBackupDestinationHost &h, const QString &dir) {
  // The root of Files wins over BaseDir when both are set; with neither, dir serves as its own
  // root.
  if (h.Files && !h.Files->Root().isEmpty()) return h.Files->Root();
  return h.BaseDir.isEmpty() ? dir : h.BaseDir;
}

QString DestFileNameOf(const TFolderFiles &f, const QString &name) {
  return f.Names ? DestinationFileName(name, f.Names->FnMode, f.Names->ReplMode, f.Names->ReplChar) : name;
}

// Reads f.Names through DestFileNameOf, so that must be set first. For a folder "a.gz" and a file
// "a" whose copy name is "a.gz", Taken holds "a" and "a.gz", and CopyNames counts "a.gz" twice,
// which shows the clash.
void TakeNamesOf(TFolderFiles &f, const std::vector<TFindData> &entries,
                 const std::function<QString(const QString &)> &copyNameOf) {
  auto taken = std::make_shared<QSet<QString>>();
  auto copies = std::make_shared<QHash<QString, int>>();
  taken->reserve(qsizetype(2 * entries.size()));
  for (const TFindData &e : entries) {
    const QString plain = DestFileNameOf(f, e.FileName);
    taken->insert(plain);
    // A link to a folder is named like a file; only a real folder keeps its plain name.
    const QString copy = e.Stat.IsDir() && !e.Stat.IsLink() ? plain : copyNameOf(plain);
    taken->insert(copy);
    ++(*copies)[copy];
  }
  // New sets replace the old ones, so copy properties that still share the earlier Taken are
  // unaffected.
  f.Taken = std::move(taken);
  f.CopyNames = std::move(copies);
}

TCopyProps CopyPropsOf(const TFolderFiles &f, const TFindData &e, const QString &copyName) {
  TCopyProps p;
  p.Taken = f.Taken;
  // The source side keeps the entry's own name; only the destination names below go through the
  // task's name processing.
  p.Rel = AddPath(f.SubDir, e.FileName);
  p.SourcePath = AddPath(f.SrcRoot, p.Rel);
  p.SInfo = e;
  p.DestRoot = f.DestRoot;
  p.DDir = f.DestDir;
  const QString plain = DestFileNameOf(f, e.FileName);
  p.PlainName = AddPath(p.DDir, plain);
  p.FinalName = copyName == plain ? p.PlainName : AddPath(p.DDir, copyName);
  return p;
}

void TBackupDestinationHost::ConnectionLost() const {
  // Log and Status must be set, while Control may be null. A repeated call returns here, as the
  // status is then bsBroken.
  if (*Status != bsOK) return;
  Log->WriteToLog(llShort, QStringLiteral("  *** ") + _("FTP connection lost!"));
  *Status = bsBroken;
  if (Control) Control->Stop();
}

QString IBackupDestination::SourceFolder(const QString &root, const QString &sourcePath, const QString &driveId) const {
  return DestinationDir(method_, driveId, root, sourcePath);
}

void IBackupDestination::NoteCopiedSource(TCopiedSources &sources, const TCopyProps &p, bool plainCopy) {
  sources.Note(p, false, plainCopy);
}

}  // namespace arcavel
