#include "watchdog/MonTask.h"

#include "backup/ExternalProgram.h"
#include "base/CommaText.h"
#include "base/FileMask.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "model/ExtensionList.h"
#include "model/TaskFile.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"


#include <iterator>
#include <vector>

namespace arcavel {

int TMatchList::RemovePrefix(const QString &prefix) {
  int n = 0;
  Detach(prefix, n);
  return n;
}

std::shared_ptr<void> TMatchList::Detach(const QString &prefix, int &count) {
  if (prefix.isEmpty()) {
    count = int(items_.size());
    auto all = std::make_shared<std::set<QString, TLess>>(std::move(items_));
    items_ = std::set<QString, TLess>(all->key_comp());
    return all;
  }
  // The texts with the prefix lie together: from the prefix up to the first text beyond it.
  const auto first = items_.lower_bound(prefix);
  auto last = first;
  if (!items_.key_comp().IgnoreCase && prefix.back().unicode() < 0xFFFF) {
    // In the order of code units, the texts beyond them begin with the prefix's last unit raised.
    QString beyond = prefix;
    beyond.back() = QChar(char16_t(prefix.back().unicode() + 1));
    last = items_.lower_bound(beyond);
  } else {
    while (last != items_.end() && last->startsWith(prefix)) ++last;
  }
  if (first == last) {
    count = 0;
    return nullptr;
  }
  // Whichever part is smaller is walked: the texts that stay when most of the list goes (a folder
  // of a hundred thousand files moved out), else the texts that go.
  const size_t half = items_.size() / 2;
  size_t outside = 0;
  for (auto it = items_.begin(); it != first && outside <= half; ++it) ++outside;
  for (auto it = last; it != items_.end() && outside <= half; ++it) ++outside;
  if (outside <= half) {
    // The few that stay move to a new tree, and the old one goes whole.
    std::set<QString, TLess> rest(items_.key_comp());
    for (auto it = items_.begin(); it != items_.end();) {
      if (it == first) {
        it = last;
        continue;
      }
      const auto next = std::next(it);
      rest.insert(rest.end(), items_.extract(it));
      it = next;
    }
    count = int(items_.size());
    auto gone = std::make_shared<std::set<QString, TLess>>(std::move(items_));
    items_ = std::move(rest);
    return gone;
  }
  // The nodes leave the tree without being freed.
  auto nodes = std::make_shared<std::vector<std::set<QString, TLess>::node_type>>();
  for (auto it = first; it != last;) {
    const auto next = std::next(it);
    nodes->push_back(items_.extract(it));
    it = next;
  }
  count = int(nodes->size());
  return nodes;
}

namespace {

// Only the options and the source folders of a task matter here; a source on a medium that is
// not there is taken as it stands (nobody is asked).
TTaskLoadResult LoadForWatch(const QString &fileName, TBackupTask &task, const TWatchdogDefaults &defaults,
                             QString *error) {
  TTaskLoadOptions opts;
  opts.Parts = tpOptions | tpFolders;
  opts.Interaction = iaNone;
  opts.Defaults.DefDriveId = defaults.DriveId;
  opts.Defaults.NoCompress = defaults.NoCompress;
  opts.CheckVolumePresent = [](const QString &, const QString &, bool, QString &) { return int(kVolumeOk); };
  return LoadTaskFile(fileName, task, opts, error);
}

QString Extension(const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot <= 0 ? QString() : name.mid(dot + 1);
}

}  // namespace

bool DestinationPlaceholdersUsable(const QString &destination) {
  const QString dest = AddPathDelimiter(destination);
  static const QString mask = QStringLiteral("*%*%*");
  if (!MatchesMask(dest, mask)) return true;
  QString rest = dest;
  rest.remove(QStringLiteral("%hour%"), Qt::CaseInsensitive);
  return !MatchesMask(rest, mask);
}

int CheckTaskFile(const QString &fileName, QStringList *dirList, const TWatchdogDefaults &defaults) {
  if (!PathIsFile(fileName)) return 2;
  // As root a task file that another user can change is not read: it would choose what root's
  // copies read and where they write.
  if (!RootTaskFileRefusal(fileName).isEmpty()) return 4;
  TBackupTask task;
  const TTaskLoadResult rc = LoadForWatch(fileName, task, defaults, nullptr);
  if (rc == tlMissing) return 2;
  if (rc != tlOK) return 3;
  bool usable = !task.BuFtp && (task.DestMode == bmDriveFolders || task.DestMode == bmFullPath) && task.Encrypt == 0 &&
                DestinationPlaceholdersUsable(task.Destination);
  if (usable && dirList) {
    if (task.Dirs.empty()) usable = false;
    for (const TExtensionList &d : task.Dirs)
      if (!d.SPath.isEmpty() && PathIsFolder(d.SPath)) dirList->append(d.SPath);
  }
  return usable ? 0 : 1;
}

QString TaskFileCheckText(const QString &fileName, int code) {
  if (code == 4) return RootTaskFileRefusal(fileName);
  return InvalidSettingsText(fileName);
}

QString InvalidSettingsText(const QString &fileName) {
  return SafeFormat(_("The backup task \"%s\" has invalid settings!"), {fileName});
}

QString TaskConditionsText(const QString &fileName) {
  return InvalidSettingsText(fileName) + u'\n' + _("The following conditions must be met for ArcavelWatchdog:") +
         u'\n' + _("Backup method") + QStringLiteral(": ") + _("Separate files") + QStringLiteral(" - ") +
         _("Separate directories for volumes") + u'\n' + _("or") + u' ' + _("Original full directory structure") +
         QStringLiteral(", ") + _("no FTP, no encryption, no placeholders");
}

int ReadMonTask(TMonTask &task, const TLogFn &log, const TWatchdogDefaults &defaults) {
  const auto fail = [&](const QString &text) {
    if (log) log(text);
    task.MonStatus = mtInvalid;
    return 2;
  };
  if (const QString why = RootTaskFileRefusal(task.BuTask); !why.isEmpty()) return fail(why);
  TBackupTask bu;
  QString error;
  const TTaskLoadResult rc = LoadForWatch(task.BuTask, bu, defaults, &error);
  if (rc == tlMissing) return fail(task.BuTask + QStringLiteral(": ") + _("File not found"));
  if (rc != tlOK) return fail(task.BuTask + QStringLiteral(": ") + error);
  // Folders are file names: the same folder is the same text (no case folding on Linux).
  const TExtensionList *dir = nullptr;
  const QString want = RemovePathDelimiters(task.Dir);
  for (const TExtensionList &d : bu.Dirs)
    if (RemovePathDelimiters(d.SPath) == want || RemovePathDelimiters(d.VPath) == want) {
      dir = &d;
      break;
    }
  if (!dir) return fail(SafeFormat(_("Directory \"%s\" not specified in %s!"), {task.Dir, task.BuTask}));
  if (!PathIsFolder(dir->SPath)) return fail(SafeFormat(_("Directory \"%s\" not found!"), {task.Dir}));

  task.DestDir = AddPathDelimiter(bu.Destination);
  task.DestMode = bu.DestMode;
  task.DrvId = bu.DestMode == bmDriveFolders ? bu.DriveId : QString();
  task.Compress = !bu.Compress ? 0 : bu.CompressAsZip ? 2 : 1;
  task.NoCompCommaText = ListToCommaText(bu.NoCompTypes);

  TMonFilter &f = task.MonFilter;
  // The reader has applied the filter rules of the task file ("*.*" is the match-all text, a
  // mask filter "*" is off, an invalid text falls back to match-all).
  f.FileFilter.Assign(dir->FFilter);
  f.IncludeExts = dir->InclMode == buInclude;
  f.ExtList.Assign((f.IncludeExts ? dir->Include : dir->Exclude).Keys());
  f.IncludeSubDirs = dir->IncludeDirs;
  f.SubDirList.Clear();
  const QString base = AddPathDelimiter(dir->SPath);
  for (const QString &path : dir->SubDirList.HandChosen())
    if (path.startsWith(base) && path.size() > base.size()) f.SubDirList.Add(AddPathDelimiter(path.mid(base.size())));
  // Folder masks: "#" before the text makes it a regular expression ("##x" is the mask "#x").
  QString text = ListToCommaText(dir->DirMask);
  f.SubDirFilter.Reset();
  if (!text.isEmpty()) {
    bool regular = false;
    if (text.startsWith(u'#')) {
      regular = text.size() >= 2 && text[1] != u'#';
      text.remove(0, 1);
    }
    text.replace(u',', u'|');
    f.SubDirFilter.SetRegular(regular);
    f.SubDirFilter.SetMode(fmInclude);
    try {
      f.SubDirFilter.SetFilter(text);
    } catch (const EFilterError &) {
      // The filter keeps its match-all text.
    }
  }
  return 0;
}

bool MatchesSubDirList(const QString &relDir, const TMatchList &subDirList) {
  if (relDir.isEmpty()) return false;
  for (const QString &entry : subDirList) {
    const QString e = AddPathDelimiter(entry);
    if (relDir.startsWith(e)) return true;
  }
  return false;
}

bool MatchesDirFilter(const QString &relDir, const TTextFilter &subDirFilter) {
  for (const QString &part : relDir.split(u'/', Qt::SkipEmptyParts))
    if (subDirFilter.MatchesFilter(part)) return true;
  return false;
}

bool PassesChangeRule(const TMonTask &task, const QString &relName) {
  const TMonFilter &f = task.MonFilter;
  const qsizetype slash = relName.lastIndexOf(u'/');
  const QString relDir = slash < 0 ? QString() : relName.left(slash + 1);
  const QString file = relName.mid(slash + 1);
  const QString ext = Extension(file);
  const bool listed = f.ExtList.Contains(ext.isEmpty() ? kNoExtensionKey : ext);
  bool pending = listed == f.IncludeExts && f.FileFilter.MatchesFilter(file);
  if (!f.SubDirList.IsEmpty()) pending = pending && MatchesSubDirList(relDir, f.SubDirList) == f.IncludeSubDirs;
  if (f.SubDirFilter.Mode() != fmOff) pending = pending && MatchesDirFilter(relDir, f.SubDirFilter) == f.IncludeSubDirs;
  return pending;
}

}  // namespace arcavel
