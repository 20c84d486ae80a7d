#pragma once
// A monitoring task: one source folder of one backup task file, with what the watchdog takes
// from that file (destination, its structure, compression, file-type and name filters,
// sub-folder selection) and the files of the folder that are waiting for their copy. The task
// file is read by the task-file reader of the main program (model/TaskFile.h); this file only
// decides whether a task can be watched and which changed files become pending.

#include "base/TextFilter.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <set>

namespace arcavel {

enum TMonTaskStatus : uint8_t { mtEnabled, mtDisabled, mtInvalid };
// rsCheck: a pass asks whether the task's destination can take copies (beside the window).
enum TRunStatus : uint8_t { rsOff, rsWatch, rsBackup, rsCheck };

// A sorted list of texts without duplicates. Extension lists compare without regard to case;
// lists of file names compare exactly (two names that differ in case are two files here).
class TMatchList {
 public:
  explicit TMatchList(bool ignoreCase = false) : items_(TLess{ignoreCase}) {}
  // False when the text was present already (the list is unchanged then).
  bool Add(const QString &text) { return items_.insert(text).second; }
  bool Remove(const QString &text) { return items_.erase(text) != 0; }
  bool Contains(const QString &text) const { return items_.count(text) != 0; }
  int Count() const { return int(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  void Clear() { items_.clear(); }
  QStringList Items() const { return QStringList(items_.begin(), items_.end()); }
  void Assign(const QStringList &texts) {
    items_.clear();
    for (const QString &t : texts) items_.insert(t);
  }
  // Removes the texts that start with Prefix; their number.
  int RemovePrefix(const QString &prefix);
  // The same (every text when Prefix is empty), handing back the memory of what went instead of
  // freeing it: a hundred thousand names take longer to free than a window may stop, so the
  // caller lets the last reference go elsewhere. Count gets their number.
  std::shared_ptr<void> Detach(const QString &prefix, int &count);
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  struct TLess {
    bool IgnoreCase = false;
    bool operator()(const QString &a, const QString &b) const {
      return QString::compare(a, b, IgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) < 0;
    }
  };
  std::set<QString, TLess> items_;
};

struct TMonFilter {
  bool IncludeSubDirs = false;  // only the listed sub-folders (true), or all but them (false)
  bool IncludeExts = false;     // only the listed extensions (true), or all but them (false)
  TMatchList SubDirList{false};  // relative to the source folder, each with a trailing "/"
  TMatchList ExtList{true};      // without the dot
  TTextFilter SubDirFilter{false, true};
  TTextFilter FileFilter{true, true};
};

struct TMonTask {
  TMonTask(const QString &task, const QString &dir) : BuTask(task), Dir(dir) {}
  TMonTaskStatus MonStatus = mtEnabled;
  QString BuTask;           // full path of the backup task file
  QString Dir;              // the watched source folder, as the task file names it
  QString DestDir;          // with trailing "/"
  QString DrvId;            // drive folder template; empty: the full source path below DestDir
  QString NoCompCommaText;  // extensions never compressed
  int ErrCount = 0;         // passes in a row that found the destination not ready
  int DestMode = 0;         // 0 a folder per drive, 1 the full source path
  int Compress = 0;         // 0 none, 1 gzip, 2 single-file zip
  int RetainBak = 0;        // older versions kept per file
  TMonFilter MonFilter;
  TMatchList FileList{false};  // pending files, relative to Dir
};

// What the program passes to the task reader: its drive folder template and its list of
// extensions that are never compressed (used where a task file leaves them open).
struct TWatchdogDefaults {
  QString DriveId = QStringLiteral("Drv?");
  QString NoCompress;
};

// 0 usable, 1 settings not usable, 2 file missing, 3 file cannot be read, 4 refused unread (as
// root: a task file that another user owns or can change, see RootTaskFileRefusal). DirList,
// when given, receives the task's source folders that exist (a task without any folder is not
// usable then).
int CheckTaskFile(const QString &fileName, QStringList *dirList, const TWatchdogDefaults &defaults = {});

using TLogFn = std::function<void(const QString &)>;
// Fills the task from its task file: 0, or 2 with the reason logged and the task mtInvalid.
int ReadMonTask(TMonTask &task, const TLogFn &log, const TWatchdogDefaults &defaults = {});

// The message shown when a chosen task file cannot be watched.
QString TaskConditionsText(const QString &fileName);
QString InvalidSettingsText(const QString &fileName);
// The log line of a task file that CheckTaskFile found unusable (code: its result, not 0 or 2):
// the refusal's reason for 4, else InvalidSettingsText.
QString TaskFileCheckText(const QString &fileName, int code);

// A destination with no placeholder other than "%hour%" (any case, any number of times).
bool DestinationPlaceholdersUsable(const QString &destination);

// RelDir: the folder part of a changed name, relative to the source folder, with a trailing
// "/" (empty for a file directly in the source folder). An entry covers its folder and
// everything below it, never a folder whose name merely begins with the entry.
bool MatchesSubDirList(const QString &relDir, const TMatchList &subDirList);
// True when a folder name of RelDir matches the folder filter.
bool MatchesDirFilter(const QString &relDir, const TTextFilter &subDirFilter);
// The change rule: a changed file (name relative to the source folder) becomes pending.
bool PassesChangeRule(const TMonTask &task, const QString &relName);

}  // namespace arcavel
