#pragma once
// The walker of the synchronisation step over a destination folder (internal to the step;
// callers use backup/SyncDestination.h).

#include "backup/SyncRequest.h"
#include "base/PathUtils.h"
#include "platform/RootedTree.h"
#include "platform/Trash.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

#include <vector>

namespace arcavel {
namespace sync {

inline const QString kCatSync = QStringLiteral("S");

// The source folder of a step can be used: 0, or the code and the text that say why not. An
// emptied source (backup/VisibleFiles.h) is refused while destHoldsFiles answers true.
uint32_t CheckSyncSource(const TSyncRequest &req, const std::function<bool()> &destHoldsFiles, QString &text);

// What differs between the steps of a local and of a remote destination: the checks before
// anything is touched, the count of the destination's files (none: empty), and the walk.
struct TStepParts {
  std::function<uint32_t(QString &text)> Check;
  std::function<void()> Count;
  std::function<bool(int &deleted, int &examined)> Walk;
};
// The step around a walk: its lines for log and mail, the progress, and SyncCount.
TSyncOutcome RunSyncStep(const TSyncRequest &request, TSyncHost &host, const TStepParts &parts);

// The entries of a folder without "." and "..", links described as links. 0 (also for an empty
// folder) or the error code; 3 when the folder does not exist.
uint32_t ListEntries(const QString &dir, std::vector<TFindData> &out);

// Path lies at or below Root and no component after Root is a link.
bool ReachedWithoutLinks(const QString &root, const QString &path);

// Whether the request's selection covers a destination file (SyncRequest.h, TSyncSelection).
bool SelectedBy(const TSyncRequest &req, const QString &name, const TFindData *source);

// Name begins with the prefix of security folders; never for an empty prefix, which would
// take every folder for one.
bool StartsWithPrefix(const QString &name, const QString &prefix);

// Name is an old version that a backup kept beside its file under the suffix template Tmpl:
// true and the name of that file in Source. Numbered versions are also recognised in the
// one-digit form that earlier versions of the program wrote ("a.bak-1.txt"), and a template
// of placeholders alone by its mask ("a.2024-03-05.txt" for "%bdate%"). The copy of a name too
// long to take its suffix has a cut stem: Named then offers the destination names of the
// source folder, each until it returns true, and the one whose copy Name is becomes Source.
bool BackupCopySource(const QString &name, const QString &tmpl, QString &source,
                      const std::function<void(const std::function<bool(const QString &)> &)> &named = {});
// The source file whose old version Name is, when the backup kept it beside that file: by the
// rule of names under the task's suffix template FileSuffix (also a template without text,
// "notes.01.txt" by "#", and a cut name, which Named resolves as for BackupCopySource), else by
// the suffix's shape. Has gives a source file's index by name, -1 for none.
bool VersionOwner(const QString &name, const QString &fileSuffix, const std::function<int(const QString &)> &has,
                  const std::function<void(const std::function<bool(const QString &)> &)> &named, QString &owner);
// Name is an old version of the file N0 (CompExt: the extension a compressed or encrypted copy
// adds) in a folder of old versions; without a template the versions there keep N0 itself
// (the dated folders hold them under the file's own name).
bool IsBackupCopyOf(const QString &name, const QString &n0, const QString &tmpl, const QString &compExt);

// One source file or folder as the destination names it.
struct TSourceEntry {
  QString Dir;  // the source folder holding it
  TFindData Data;
};

// What a group of source folders holds, by destination name.
struct TSourceIndex {
  std::vector<TSourceEntry> Entries;
  QHash<QString, int> Files;         // key of the destination name -> first entry
  QHash<QString, QStringList> Dirs;  // key of the destination folder name -> source folders
};

class TSyncWalker {
 public:
  TSyncWalker(const TSyncRequest &req, TSyncHost &host);

  bool Walk(const QStringList &srcDirs, const QString &destSub, bool selected, bool volumeRoot, uint64_t dev);
  void Count(const QString &srcDir, const QString &destSub);

  int Deleted() const { return deleted_; }
  int Examined() const { return examined_; }

 private:
  // Destination names compare exactly, and also without case where the destination's file
  // system ignores case (a copy there keeps the case it was first written with).
  QString Key(const QString &s) const { return foldCase_ ? s.toCaseFolded() : s; }
  bool Stopped() const { return host_.Control && host_.Control->Stopped(); }
  TLogLevel Level() const { return host_.Log ? host_.Log->CurrentLogMode() : llOff; }
  void Log(TLogLevel level, const QString &line) const {
    if (host_.Log) host_.Log->WriteToLog(level, line);
  }
  void Error(TLogLevel level, const QString &text, uint32_t code) const {
    if (host_.Log) host_.Log->WriteErrorToLog(level, kCatSync, text, code);
  }
  void Error(TLogLevel level, const QString &text) const {
    if (host_.Log) host_.Log->WriteErrorToLog(level, kCatSync, text);
  }
  QString Rel(const QString &path) const { return MakeRelativePath(destRoot_, path); }
  // " (Symbolic link: "...")" when a change failed on a link where a folder belongs.
  QString Because(uint32_t rc) const;
  void ShowDeleted() const;
  void LogDeletion(const QString &message) const;

  bool BuildIndex(const QStringList &srcDirs, TSourceIndex &index) const;
  bool Selected(const QString &name, const TFindData *source) const;
  bool NoComp(const QString &ext) const;
  QString SecurityFolder(const QString &destSub) const;
  bool MakeSecurityFolder(const QString &dir) const;
  void BackupCopyFolders(const QString &destSub, QStringList &folders) const;

  // A destination file as the synchronisation judges it.
  struct TDestVerdict {
    bool Remove = false;
    QString N, N0, CompExt;  // its source name, before a security-copy suffix went, its extension
    bool Zip = false, Gz = false, Enc = false;
    const TFindData *Source = nullptr;
    QString SourcePath;
  };
  bool WalkFolders(const QStringList &srcDirs, const QString &destSub, bool selected, bool volumeRoot, uint64_t dev,
                   const TSourceIndex &src, const std::vector<TFindData> &entries, int &subCount);
  TDestVerdict ExamineFile(const TSourceIndex &src, const QString &fPath, const QString &e, bool top) const;
  bool FileStep(const QString &d, const QString &destSub, const TFindData &f, const QString &n0, const QString &compExt, bool zip, bool gz, bool enc, int &gone);
  bool FolderStep(const QString &d, const QString &destSub, const TFindData &x);
  bool DeleteTree(const QString &dir, int &deleted, uint32_t &err);
  void DeleteBackupCopies(const QString &destSub, const QString &n0, const QString &compExt) const;
  void RemoveEmptyBackupFolders(const QString &destSub) const;

  const TSyncRequest &req_;
  TSyncHost &host_;
  const TBackupTask &t_;
  const TExtensionList &e_;
  QString destRoot_;
  QString baseDir_;
  QString secName_;  // name of the synchronisation security folders
  bool foldCase_ = false;
  QSet<QString> writtenFiles_, writtenDirs_;
  mutable TRootedTree tree_;  // every change at the destination goes through it
  TTrash trash_;              // deletions to the trash go through tree_ into it
  int deleted_ = 0;
  int examined_ = 0;
};

}  // namespace sync
}  // namespace arcavel
