/*
 * Formats user-visible texts and holds the rules by which task files, histories, settings and log
 * files get their names and folders. Four globals carry the folders and the default log, and they
 * have to be filled before the path functions are called, because these read them at call time.
 * Histories go through TaskNameForHistory, so a task inside TaskFolder is stored in one form. For
 * logs, GetTaskLogName reads template and destination from a backup task and expands them itself,
 * while GetJobLogName reads only a template and passes it to MakeLogFileName. Both return
 * DefaultLogFile when the task file is missing, unreadable or names no log.
 */
#include "model/TaskTexts.h"

#include "base/IniFileHelpers.h"
#include "base/MemIniFile.h"
#include "base/NumUtils.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "model/BuConsts.h"
#include "model/DateTimeText.h"
#include "model/Placeholders.h"
#include "model/Volumes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/StagingFolder.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

// These four are plain globals without a lock, so they must be set before other threads read them.
QString TaskFolder;
QString SettingsDir;
QString DefaultLogFile;
QString LogDirSetting;

namespace {

constexpr double kYear2500 = 219148;  // 2500-01-01 as a date-time value
constexpr double kYear2000 = 36526;   // 2000-01-01

QString TaskBaseName(const QString &taskFile) { return BaseNameOfPath(taskFile); }

}  // namespace

QString FormatTimestamp(double value) {
  // The whole part of the value counts days, so a value from 0 up to 1 is a bare time of day
  // without a date.
  if (value < 1 || value >= kYear2500) return _("Invalid timestamp");
  return FormatValueText(QStringLiteral("yyyy-mm-dd hh:nn:ss"), value);
}

QString FormatDateTimeText(double value) {
  if (value < kYear2000) return {};
  return FormatValueText(DisplayDateFormat + u' ' + DisplayTimeFormat, value);
}

QString DateComment(double value) {
  if (value <= 0) return {};
  return QStringLiteral(" ; ") + FormatValueText(QStringLiteral("yyyy-mm-dd"), value);
}

QString WeekdayListText(int32_t mask) {
  QStringList names;
  // Day 1 belongs to bit 0, so mask 17 (bits 0 and 4) lists days 1 and 5. Bits above 6 are
  // ignored, and mask 0 gives an empty text.
  for (int day = 1; day <= 7; ++day)
    if (mask & (1 << (day - 1))) names << ShortDayName(day);
  return names.join(u',');
}

QString CopiedFilesText(int32_t done, int32_t total, int64_t doneBytes, int64_t totalBytes, bool decimalSizes) {
  QString pattern = _("%u of %u files copied (%s of %s)");
  const QString a = SizeToStr(doneBytes, decimalSizes), b = SizeToStr(totalBytes, decimalSizes);
  // One large count switches both placeholders, so 9999 of 10000 uses "%.0n" twice. The argument
  // types must follow the pattern: doubles for "%.0n", unsigned for "%u".
  if (done >= 10000 || total >= 10000) {
    pattern.replace(QStringLiteral("%u"), QStringLiteral("%.0n"));
    return SafeFormat(pattern, {double(done), double(total), a, b});
  }
  return SafeFormat(pattern, {unsigned(done), unsigned(total), a, b});
}

QString OrdinalText(int32_t n) {
  switch (n) {
    case 0: return _("no ");
    case 1: return _("1st ");
    case 2: return _("2nd ");
    case 3: return _("3rd ");
    default: return QString::number(n) + _("th ");
  }
}

QString CmdSwitch(const QString &name) { return QStringLiteral(" -") + name; }

QString CmdStringOption(const QString &name, const QString &value) {
  const QString option = u'-' + name + u':' + value;
  // The quotes enclose the whole option, name included, and not just the value. Only a blank in
  // the value triggers them.
  return u' ' + (value.contains(u' ') ? QuoteIfNeeded(option) : option);
}

QString CmdIntOption(const QString &name, int32_t value) { return CmdStringOption(name, QString::number(value)); }

QString FilterDescription(const TTextFilter &filter) {
  const QString re = filter.Regular() ? QStringLiteral("RE: ") : QString();
  switch (filter.Mode()) {
    case fmInclude: return re + SafeFormat(_("only %s"), {filter.Filter()});
    case fmExclude: return re + SafeFormat(_("all except %s"), {filter.Filter()});
    // With the filter off the "RE: " prefix is left out, even if the filter is marked as regular.
    default: return _("All files");
  }
}

QString CommaItemAt(const QString &values, int pos) {
  // For "ab,cd,ef" and position 4 the comma before is at 2 and the next one at 5, so the item is
  // "cd". Position 2, just before the first comma, still gives "ab", since the backward search
  // starts one character earlier. Positions outside the text are clamped to its ends.
  const int p = std::clamp(pos, 0, int(values.size()));
  // Position 0 needs its own case, because lastIndexOf takes -1 as "start from the last character"
  // and would find the wrong comma.
  const qsizetype start = p == 0 ? 0 : values.lastIndexOf(u',', p - 1) + 1;
  qsizetype end = values.indexOf(u',', p);
  if (end < 0) end = values.size();
  return values.mid(start, end - start);
}

// Only the first name decides, without regard to case. An unknown or missing extension, and an
// empty list, count as a backup task.
QString TaskKindText(const QString &names) {
  const QString first = CopyToChar(names, u',');
  const QString ext = ExtractExt(first.trimmed());
  if (ext.compare(u"vfj", Qt::CaseInsensitive) == 0) return _("Verify task");
  if (ext.compare(u"rsj", Qt::CaseInsensitive) == 0) return _("Restore task");
  if (ext.compare(u"cuj", Qt::CaseInsensitive) == 0) return _("Cleanup task");
  return _("Backup task");
}

QString CopyActionText(bool reverse, bool compressed, bool encrypted) {
  const QString pack = reverse ? _("uncompressing") : _("compressing");
  const QString crypt = reverse ? _("decrypting") : _("encrypting");
  QString verb;
  if (compressed && encrypted)
    verb = pack + _(" and ") + crypt;
  else if (compressed)
    verb = pack;
  else if (encrypted)
    verb = crypt;
  else
    verb = _("copying");
  // Only the first letter of the joined verb is raised, so the second word stays small. The "%s"
  // places remain in the result for the caller to fill with three texts.
  if (!verb.isEmpty()) verb[0] = verb[0].toUpper();
  return verb + u' ' + _("of \"%s\" (%s) to \"%s\"");
}

QString DirErrorText(uint32_t code, const QString &dir) {
  // Only the low 16 bits are compared, so a code such as 0x80070002 also counts as 2, "not found".
  const uint32_t c = code & 0xFFFF;
  if (c == 2 || c == 3) return SafeFormat(_("Directory \"%s\" not found!"), {dir});
  return SafeFormat(_("Error accessing directory: \"%s\""), {dir});
}

QString TaskErrorText(int32_t status) {
  QString text;
  switch (status) {
    case 1: text = _("Task not found"); break;
    case 2: text = _("Destination path not found"); break;
    case 3: text = _("Source directory not found"); break;
    case 4: text = _("Errors during backup"); break;
    case 5: text = _("The backup was aborted by the user or due to an error"); break;
    case 6: text = _("Invalid task configuration"); break;
    // Every status outside 1 to 6 lands here, 0 included, so this is to be called only for a run
    // that failed.
    default: text = _("Unexpected error"); break;
  }
  return text + u'!';
}

int PasswordKeyMode(const QByteArray &password) {
  if (password.isEmpty()) return 0;
  // The size is in bytes, not characters: 15 bytes give 1 and 16 give 3. The value 2 is not
  // returned.
  return password.size() < 16 ? 1 : 3;
}

QString ExtensionToTypeKey(const QString &ext) {
  if (ext.isEmpty() || ext == u".") return QStringLiteral("<ohne>");
  // Only the first dot goes, so ".tar.gz" becomes "tar.gz".
  return ext.startsWith(u'.') ? ext.mid(1) : ext;
}

std::vector<std::pair<QString, QString>> FileTypeItems(const QString &text) {
  std::vector<std::pair<QString, QString>> items;
  const QStringList parts = text.split(u'|');
  // A last name without a mask gets an empty one: "A|*.a|B" gives (A, *.a) and (B, empty).
  // Splitting an empty text yields one empty part, hence the single empty pair.
  for (qsizetype i = 0; i < parts.size(); i += 2)
    items.emplace_back(parts.at(i), i + 1 < parts.size() ? parts.at(i + 1) : QString());
  return items;
}

QString ExpandTaskFileName(const QString &name, const QString &defaultExt) {
  if (name.isEmpty()) return {};
  QString n = ReplacePathPlaceholders(name);
  // The test comes after the placeholders are replaced, since one of them may turn the name into
  // an absolute path.
  if (!IsAbsolutePath(n)) n = AddPathDelimiter(TaskFolder) + n;
  return AddFileExt(n, defaultExt, 0);
}

QString DefaultZipName() { return QStringLiteral("ARCAVEL-Zip-%date%"); }

QString TaskNameForHistory(const QString &name) {
  if (!TaskFolder.isEmpty() && IsSubPath(TaskFolder, name)) return MakeRelativePath(TaskFolder, name);
  return name;
}

QString AddTaskToHistory(QStringList &history, const QString &name) {
  const QString stored = TaskNameForHistory(name);
  // Both forms are removed, because the list may still hold the full name of a task that is now
  // stored relative to TaskFolder; otherwise it would appear twice.
  history.removeAll(name);
  history.removeAll(stored);
  history.prepend(stored);
  return stored;
}

void InsertTaskName(QStringList &items, const QString &name, int index) {
  const QString stored = TaskNameForHistory(name);
  const qsizetype at = items.indexOf(stored);
  if (at < 0) {
    // The index is clamped to the list, so one past the end appends.
    items.insert(std::clamp<qsizetype>(index < 0 ? 0 : index, 0, items.size()), stored);
  } else if (at > 0 && index < 0) {
    items.move(at, 0);
  }
}

TDefaultFolders GetDefaultFolders() {
  TDefaultFolders f;
  f.Settings = DefaultSettingsFolder();
  f.Documents = AddPathDelimiter(GetDocumentsPath());
  f.ProgramFiles = AddPathDelimiter(GetProgramFilesPath());
  return f;
}

QString UserRegistryFile() { return GetAppDataPath() + QStringLiteral("/arcavel/registry.ini"); }

QString GetIniPathFromRegistry(const QString &defaultPath) {
  try {
    const TMemIniFile registry(UserRegistryFile());
    const QString value = registry.ReadString(QStringLiteral("Software\\Arcavel6"), QStringLiteral("IniPath"), QString());
    return value.isEmpty() ? defaultPath : value;
  } catch (const EIniError &) {
    // A registry file that cannot be read as INI counts like one without the value.
    return defaultPath;
  }
}

void MigrateOldSettings(const QString &appData, const QString &fileName) {
  // Any entry already at the target ends the migration, so existing settings are not overwritten
  // and calls after a successful one do nothing.
  if (fileName.isEmpty() || EntryExists(fileName)) return;
  const QString old = AddPathDelimiter(appData) + QStringLiteral("Arcavel5/") + FileNameOfPath(fileName);
  if (!PathIsFile(old)) return;
  // QFile::copy does not create folders, so the parent has to exist first.
  QDir().mkpath(QFileInfo(fileName).path());
  // Through a temporary name, so a broken copy never stands as the settings file.
  const QString temp = fileName + QStringLiteral(".migrate-tmp");
  // QFile::copy refuses an existing target, so a leftover from an interrupted run would block each
  // later attempt.
  QFile::remove(temp);
  if (!QFile::copy(old, temp)) return;
  QFile f(temp);
  if (f.open(QIODevice::ReadWrite)) {
    // The copy keeps the age of the old file. Flush and sync come before the rename, so that the
    // final name is not given to data still waiting to be written. If the file cannot be opened,
    // the rename goes ahead without both.
    f.setFileTime(QFileInfo(old).lastModified(), QFileDevice::FileModificationTime);
    f.flush();
    sys::FSync(f.handle());
    f.close();
  }
  // QFile::rename does not replace an existing file. If the target has appeared meanwhile, it
  // stays and the temporary copy is removed.
  if (!QFile::rename(temp, fileName)) QFile::remove(temp);
}

QString ForceDirOrDefault(const QString &dir, const QString &defaultDir) {
  const QString d = dir.isEmpty() ? defaultDir : dir;
  if (d.isEmpty()) return defaultDir;
  if (PathIsFolder(d) || QDir().mkpath(d)) return d;
  // The default is returned here without being checked or created, so the caller may get a folder
  // that does not exist.
  return defaultDir;
}

QString GetTempDir() {
  // The per-user staging folder of mode 0700 (never a fixed name in the shared folder).
  const QString staging = StagingFolder();
  return AddPathDelimiter(staging.isEmpty() ? QDir::tempPath() : staging);
}

// Each branch ends with the delimiter, because callers append a relative log name directly.
QString GetLogDir() {
  if (!LogDirSetting.isEmpty()) return AddPathDelimiter(LogDirSetting);
  if (!SettingsDir.isEmpty()) return AddPathDelimiter(SettingsDir);
  return AddPathDelimiter(GetAppDataPath());
}

QString TaskDestinationPath(const QString &destination, bool ftp, const QString &sourceVolume, int count) {
  if (ftp || destination.isEmpty()) return {};
  // As the run expands its destination (its backup mode is not known yet when the log opens).
  return ReplaceNamePlaceholders(ReplacePathPlaceholders(destination), sourceVolume, count);
}

QString GetTaskLogName(const QString &taskFile) {
  if (taskFile.isEmpty() || !PathIsFile(taskFile)) return DefaultLogFile;
  try {
    const TMemIniFile ini(taskFile);
    const QString global = QStringLiteral("Global");
    QString name = ini.ReadString(global, QStringLiteral("LogName"), QString());
    if (name.isEmpty()) return DefaultLogFile;
    name = ReplaceText(name, QStringLiteral("%taskname%"), TaskBaseName(taskFile));
    name = ReplaceEnvVarForms(name);
    const QString dest = ini.ReadString(global, QStringLiteral("Destination"), QString());
    // Only a name that begins with "%dest%" needs the destination as the run will see it. A plain
    // path passes IsVolumeAvailable, an empty one does not. In the other cases the stored
    // destination is used as it stands.
    if (name.startsWith(u"%dest%", Qt::CaseInsensitive) && IsVolumeAvailable(dest)) {
      const int count = ini.ReadInteger(global, QStringLiteral("BackupCount"), 1);
      const QString volume = ini.ReadString(QStringLiteral("Dir000"), QStringLiteral("Volume"), QString());
      // The volume form is turned into a mounted path first, without a prompt, so that looking up
      // a log name opens no dialog. The label of the first source and the run counter then fill
      // the name placeholders.
      const QString resolved = TaskDestinationPath(ExpandVolumePath(dest, false), false, volume, count);
      name = ReplaceLogPlaceholders(name, resolved);
    } else {
      name = ReplaceLogPlaceholders(name, dest);
    }
    return IsAbsolutePath(name) ? name : GetLogDir() + name;
  } catch (const EIniError &) {
    return DefaultLogFile;
  }
}

QString GetJobLogName(const QString &section, const QString &taskFile) {
  if (taskFile.isEmpty() || !PathIsFile(taskFile)) return DefaultLogFile;
  QString name;
  try {
    name = ReadIniString(taskFile, section, QStringLiteral("LogName"), QString());
  } catch (const EIniError &) {
    return DefaultLogFile;
  }
  if (name.isEmpty()) return DefaultLogFile;
  // The very name the run opens (MakeJobLogFileName in the log folder): a job has no
  // destination, so a name that begins with "%dest%" is the default log there too.
  return MakeLogFileName(name, taskFile, QString(), true);
}

QString MakeLogFileName(const QString &templ, const QString &taskFile, const QString &dest, bool withDir) {
  if (templ.isEmpty()) return {};
  QString name = templ;
  if (name.contains(u"%taskname%", Qt::CaseInsensitive)) {
    if (taskFile.isEmpty()) return {};
    name = ReplaceText(name, QStringLiteral("%taskname%"), TaskBaseName(taskFile));
  }
  name = ReplaceEnvVarForms(name);
  // Tested after the environment forms are replaced, so a value that brings "%dest%" to the front
  // counts too. Elsewhere in the name an empty destination is accepted. The default log is
  // returned as it is, whatever withDir says.
  if (!name.startsWith(u"%dest%", Qt::CaseInsensitive))
    name = ReplaceLogPlaceholders(name, dest);
  else if (!dest.isEmpty() && IsVolumeAvailable(dest))
    name = ReplaceLogPlaceholders(name, ExpandVolumePath(dest, false));
  else
    return DefaultLogFile;
  if (withDir && !IsAbsolutePath(name)) name = GetLogDir() + name;
  return name;
}

}  // namespace arcavel
