/*
 * Edits a backup list made of task entries and comment lines, and gathers what is displayed about
 * one task file. The model holds a reference to the caller's list, so an edit changes that list
 * directly, and indexes taken before an insert, move or removal may be out of date. Tasks are
 * stored by name but compared by expanded path, so searches, removals and the matching of schedule
 * slots go through FullPath. ReadBackupTaskInfo works without the list: it takes a path and the
 * schedule slots and fills one record.
 */
#include "app/BackupListModel.h"

#include "base/MemIniFile.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "model/Destinations.h"
#include "model/ExternalProg.h"
#include "model/TaskFile.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "net/FtpParams.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QTime>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace arcavel {

namespace {

// "hh:mm" of a day fraction (days since 1899-12-30).
QString HourMinuteText(double dt) {
  const double frac = dt - std::floor(dt);
  // Rounds to the nearest minute: 0.75 gives 1080, shown as 18:00. The last half minute of a day
  // rounds to 1440, which the remainder turns into 00:00 because QTime has no hour 24.
  const int minutes = int(std::lround(frac * 24 * 60)) % (24 * 60);
  return QTime(minutes / 60, minutes % 60).toString(QStringLiteral("hh:mm"));
}

}  // namespace

QString TBackupListModel::FullPath(const QString &entryText) { return ExpandTaskFileName(entryText, QStringLiteral("buj")); }

QString TBackupListModel::FullPathAt(int index) const {
  const TTaskListEntry &e = entries_.at(index);
  return e.Comment ? QString() : FullPath(e.Text);
}

QString TBackupListModel::StoredName(const QString &fullPath) { return TaskNameForHistory(fullPath); }

// Expands the stored text of a task entry before comparing, so a relative and an absolute entry
// for one file both match. The first match wins.
int TBackupListModel::IndexOfTask(const QString &fullPath) const {
  if (fullPath.isEmpty()) return -1;
  for (int i = 0; i < Count(); ++i)
    if (!entries_[i].Comment && FullPath(entries_[i].Text) == fullPath) return i;
  return -1;
}

int TBackupListModel::FirstTask() const {
  for (int i = 0; i < Count(); ++i)
    if (!entries_[i].Comment) return i;
  return -1;
}

int TBackupListModel::InsertTaskName(const QString &fullPath, int index) {
  const int at = IndexOfTask(fullPath);
  if (at < 0) {
    // In a list of 4, index -1 becomes 0 and 9 becomes 4. InsertComment differs: there a negative
    // index appends.
    const int to = std::clamp(index < 0 ? 0 : index, 0, Count());
    entries_.insert(to, TTaskListEntry{StoredName(fullPath), false});
    return to;
  }
  if (index < 0 && at > 0) {
    entries_.move(at, 0);
    return 0;
  }
  return at;
}

int TBackupListModel::InsertComment(const QString &text, int index) {
  const int to = index < 0 || index > Count() ? Count() : index;
  entries_.insert(to, TTaskListEntry{text, true});
  return to;
}

void TBackupListModel::SetComment(int index, const QString &text) {
  if (index >= 0 && index < Count() && entries_[index].Comment) entries_[index].Text = text;
}

void TBackupListModel::SortBlocks() {
  int start = 0;
  while (start < Count()) {
    int end = start;
    while (end < Count() && !entries_[end].Comment) ++end;
    // Compares the stored text, not the full path. The sort is stable, so names that differ only
    // in case keep their order. From b, a, comment, d, c it makes a, b, comment, c, d; adjacent
    // comment lines give an empty run.
    std::stable_sort(entries_.begin() + start, entries_.begin() + end, [](const TTaskListEntry &a, const TTaskListEntry &b) {
      return a.Text.compare(b.Text, Qt::CaseInsensitive) < 0;
    });
    start = end + 1;
  }
}

// Works from the top down, so a selected entry has moved away before the one below it swaps into
// its place. The limit is the topmost place not yet taken by selected entries packed against the
// edge. With 0, 1 and 3 selected, 0 and 1 stay and raise the limit to 2, then 3 swaps to 2; the
// result is 0, 1, 2. Duplicates go first, as a second swap could undo the first. Indexes out of
// range come back unchanged.
std::vector<int> TBackupListModel::MoveUp(std::vector<int> selected) {
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  int limit = 0;
  for (int &i : selected) {
    if (i < 0 || i >= Count()) continue;
    if (i > limit) {
      entries_.swapItemsAt(i, i - 1);
      --i;
    }
    if (i == limit) ++limit;
  }
  return selected;
}

// Mirrors MoveUp with descending order and a limit that sinks from the last index. In a list of 5
// with 1, 3 and 4 selected, 4 and 3 stay, 1 moves to 2, and the result is 4, 3, 2.
std::vector<int> TBackupListModel::MoveDown(std::vector<int> selected) {
  std::sort(selected.begin(), selected.end(), std::greater<int>());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  int limit = Count() - 1;
  for (int &i : selected) {
    if (i < 0 || i >= Count()) continue;
    if (i < limit) {
      entries_.swapItemsAt(i, i + 1);
      ++i;
    }
    if (i == limit) --limit;
  }
  return selected;
}

int TBackupListModel::Remove(std::vector<int> selected) {
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  selected.erase(std::remove_if(selected.begin(), selected.end(), [this](int i) { return i < 0 || i >= Count(); }),
                 selected.end());
  if (selected.empty()) return Count() > 0 ? 0 : -1;
  // Highest index first, because a removal shifts the entries behind it and would make the
  // remaining indexes wrong.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) entries_.removeAt(*it);
  if (entries_.isEmpty()) return -1;
  return std::min(selected.front(), Count() - 1);
}

bool TBackupListModel::RemoveTask(const QString &fullPath) {
  bool removed = false;
  // Searches anew after each removal, since the indexes shift. A file can be listed more than
  // once, for example in relative and absolute form.
  for (int i = IndexOfTask(fullPath); i >= 0; i = IndexOfTask(fullPath)) {
    entries_.removeAt(i);
    removed = true;
  }
  return removed;
}

QStringList TBackupListModel::TaskPaths(const std::vector<int> &indexes) const {
  QStringList out;
  for (int i : indexes)
    if (i >= 0 && i < Count() && !entries_[i].Comment) out << FullPath(entries_[i].Text);
  return out;
}

QStringList NoteLinesOf(const QString &commaText) {
  QStringList lines;
  QString rest = commaText;
  // The body runs before the test so that an empty text still yields one line. The loop ends when
  // the reads have used up rest, a copy of the text.
  do {
    lines << ReadNextQuotedItem(rest, u',', u'"');
  } while (!rest.isEmpty());
  return lines;
}

QString ScheduleLineText(const TAutoTask &t) {
  switch (t.BuProcess) {
    case asLogon: return _("Always on logon");
    case asDaily: return _("Once per day on logon");
    case asDailyAt: return SafeFormat(_("At %s on %s"), {HourMinuteText(t.NextTime), WeekdayListText(int32_t(t.WeekDay))});
    case asLogoff: return SafeFormat(_("On logoff not before %s"), {HourMinuteText(t.NextTime)});
    case asWeekly: return _("On first logon on ") + WeekdayListText(int32_t(t.WeekDay));
    case asWeekDay: return _("On first logoff on ") + WeekdayListText(int32_t(t.WeekDay));
    case asByRequest: return _("By request");
    default: return _("Deactivated");
  }
}

std::vector<int> SchedulesOfTask(const std::array<TAutoTask, kAutoTaskCount> &autoTasks, const QString &fullPath) {
  std::vector<int> out;
  for (int j = 0; j < kAutoTaskCount; ++j) {
    const TAutoTask &t = autoTasks[size_t(j)];
    if (!t.TaskPath.isEmpty() && TBackupListModel::FullPath(t.TaskPath) == fullPath) out.push_back(j);
  }
  return out;
}

QString ServerSpaceText(bool success, int64_t freeBytes, int64_t totalBytes) {
  const QString detail = success ? SafeFormat(_("%s free of %s"), {FormatSize(freeBytes, false), FormatSize(totalBytes, false)})
                                 : _("not connected");
  return _("Backup destination on server") + QStringLiteral(" (") + detail + u')';
}

TBackupTaskInfo ReadBackupTaskInfo(const QString &fullPath, const std::array<TAutoTask, kAutoTaskCount> &autoTasks) {
  TBackupTaskInfo info;
  info.Path = fullPath;
  // A missing file returns with Ok and ReadError both false, which tells it apart from a file that
  // exists but fails to load.
  if (fullPath.isEmpty() || !PathIsFile(fullPath)) return info;
  std::unique_ptr<TMemIniFile> ini;
  try {
    ini = std::make_unique<TMemIniFile>(fullPath);
  } catch (const EIniError &) {
    info.ReadError = true;
    return info;
  }
  info.Ok = true;
  info.Name = BaseNameOfPath(fullPath);
  info.Note = DecodeHashQuotes(ini->ReadString(kGlobalSection, QStringLiteral("Note"), QString()));
  info.NoteLines = NoteLinesOf(info.Note);

  const bool compress = ini->ReadBool(kGlobalSection, QStringLiteral("Compress"), false);
  const int32_t encrypt = ini->ReadInteger(kGlobalSection, QStringLiteral("Encrypt"), 0);
  if (compress) {
    info.MethodIcon = encrypt <= 0 ? 1 : 2;
    info.MethodHint = encrypt <= 0 ? _("Compress files") : _("Encrypt and compress files");
  } else if (encrypt != 0) {
    info.MethodIcon = 0;
    info.MethodHint = _("Encrypt files");
  }
  info.ShowUser = !ini->ReadString(QStringLiteral("User"), QStringLiteral("Username"), QString()).isEmpty();
  // Both values are tested as bit masks: other bits without epEnabled do not set ShowExec.
  info.ShowExec = (ini->ReadInteger(kGlobalSection, QStringLiteral("PreWait"), 0) & epEnabled) != 0 ||
                  (ini->ReadInteger(kGlobalSection, QStringLiteral("PostWait"), 0) & epEnabled) != 0;
  info.ShowMail = ini->ReadInteger(kGlobalSection, QStringLiteral("SendMail"), 0) > 0;
  info.ShowSec = ini->ReadBool(kGlobalSection, QStringLiteral("SyncFiles"), false) || ini->ReadBool(kGlobalSection, QStringLiteral("BakFiles"), false);

  const int32_t destMode = ini->ReadInteger(kGlobalSection, QStringLiteral("DestMode"), 0);
  // Empty outside the zip methods, so the tests of zipName below also decide whether an archive is
  // shown.
  const QString zipName = IsZipMethod(destMode) ? AddFileExt(ini->ReadString(kGlobalSection, QStringLiteral("ZipName"), DefaultZipName()),
                                                     QStringLiteral("zip"), 0)
                                        : QString();
  info.Ftp = ini->ReadBool(kGlobalSection, QStringLiteral("FtpBackup"), false);
  if (info.Ftp) {
    TFtpParams ftp;
    LoadFtpParams(ftp, fullPath);
    info.Destination = FtpServerUrl(ftp) + (zipName.isEmpty() ? QString() : u'/' + zipName);
    info.DestTag = 2;
    info.StateText = _("Backup destination on FTP server");
    // Set without calling DestinationStateText; AskFreeSpace keeps its default of false for FTP.
    info.DestState = dsServer;
  } else {
    info.Destination = ini->ReadString(kGlobalSection, QStringLiteral("Destination"), QString());
    if (!zipName.isEmpty()) {
      info.Destination = AddPathDelimiter(info.Destination) + zipName;
      info.DestTag = 1;
    }
    uint8_t state = dsLocal;
    info.StateText = DestinationStateText(info.Destination, state);
    info.DestState = state;
    info.AskFreeSpace = state == dsServer;
  }
  info.DirSummary = _("Directories to be backed up") + QStringLiteral(":\r\n") + DirListSummary(*ini);
  info.LogMode = ini->ReadInteger(kGlobalSection, QStringLiteral("LogFile"), 1);
  info.LogText = _("Log: ") + LogModeText(info.LogMode);
  int64_t zipSize = 0;
  (void)ParseIniInt64(ini->ReadString(kGlobalSection, QStringLiteral("ZipSize"), QStringLiteral("0")), &zipSize);
  info.MethodText = _("Method: ") + DestModeText(destMode, zipSize);
  info.SyncText = BackupModeSummary(*ini);
  const QString last = ini->ReadString(kGlobalSection, QStringLiteral("LastBackup"), QString());
  info.LastBackup = last.isEmpty() ? QString() : _("Last backed up:") + u' ' + last;
  info.LogName = ini->ReadString(kGlobalSection, QStringLiteral("LogName"), QString());
  // Depends on DestState, so it must follow the destination branch above. A log kept under %dest%
  // cannot be shown while the destination is unavailable, so the hint then gives the name as
  // stored instead of the one from GetTaskLogName.
  info.ViewLogHint = info.DestState == dsNotAvailable && info.LogName.startsWith(QStringLiteral("%dest%"), Qt::CaseInsensitive)
                         ? _("Log not available") + QStringLiteral(":\r\n") + info.LogName
                         : _("Show log file") + QStringLiteral(":\r\n") + GetTaskLogName(fullPath);
  // n numbers the lines while j + 1 is the slot: a task found at indexes 2 and 6 gives lines "1:
  // ... (3)" and "2: ... (7)".
  int n = 1;
  for (int j : SchedulesOfTask(autoTasks, fullPath))
    info.Schedules.push_back({QStringLiteral("%1: %2 (%3)").arg(n++).arg(ScheduleLineText(autoTasks[size_t(j)])).arg(j + 1), j + 1});
  return info;
}

// With closeAutomatically true and the name x.ini the result is -force -noaction -prompt:delay
// -ini:x.ini -hide; an empty name leaves out the -ini argument.
QStringList SequenceChildArgs(bool closeAutomatically, const QString &iniName) {
  QStringList args{QStringLiteral("-force"), QStringLiteral("-noaction"),
                   QStringLiteral("-prompt:") + (closeAutomatically ? QStringLiteral("delay") : QStringLiteral("wait"))};
  if (!iniName.isEmpty()) args << QStringLiteral("-ini:") + iniName;
  args << QStringLiteral("-hide");
  return args;
}

}  // namespace arcavel
