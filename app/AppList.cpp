/*
 * Keeps an ordered list of captioned programs, stores it as numbered keys of an ini section, and
 * builds paths and argument lists for starting programs. Loading replaces the whole list and drops
 * entries it cannot use, so list indexes need not match the key numbers afterwards. The free
 * functions share no state with the list; ReadRestoreZipValues delivers the three values that
 * RestoreZipArguments turns into arguments.
 */
#include "app/AppList.h"

#include "base/UnicodeIniFile.h"
#include "model/BackupTask.h"
#include "model/Placeholders.h"
#include "platform/PathQueries.h"

#include <QFileInfo>

namespace arcavel {

namespace {
// Pads to at least two digits: 3 gives "App03", 100 gives "App100".
QString AppKey(int index) { return QStringLiteral("App%1").arg(index, 2, 10, QLatin1Char('0')); }
}  // namespace

int TAppList::AddApp(const QString &caption, const QString &appPath) {
  items_.push_back({caption, appPath});
  return Count() - 1;
}

int TAppList::MoveUp(int index) {
  if (index <= 0 || index >= Count()) return index;
  items_.swapItemsAt(index, index - 1);
  return index - 1;
}

int TAppList::MoveDown(int index) {
  if (index < 0 || index >= Count() - 1) return index;
  items_.swapItemsAt(index, index + 1);
  return index + 1;
}

void TAppList::LoadFromIni(const TMemIniFile &ini, const QString &section) {
  items_.clear();
  const int count = ini.ReadInteger(section, QStringLiteral("Count"), 0);
  // Count comes from the file, so the cap of 1000 bounds the loop whatever number stands there.
  for (int i = 0; i < count && i < 1000; ++i) {
    const QString value = ini.ReadString(section, AppKey(i), QString());
    const qsizetype bar = value.indexOf(u'|');
    // Catches both a missing bar (-1) and an empty caption (0). The first bar splits, so a path
    // may itself contain one.
    if (bar <= 0) continue;
    const QString path = value.mid(bar + 1);
    if (!PathIsFile(path)) continue;
    items_.push_back({value.left(bar), path});
  }
}

void TAppList::SaveToIni(TMemIniFile &ini, const QString &section) const {
  // Must be read before Count is overwritten, as it tells which keys are left over: with 5 stored
  // and 3 now, App03 and App04 are deleted.
  const int old = ini.ReadInteger(section, QStringLiteral("Count"), 0);
  ini.WriteInteger(section, QStringLiteral("Count"), Count());
  for (int i = 0; i < Count(); ++i) ini.WriteString(section, AppKey(i), items_[i].Caption + u'|' + items_[i].AppPath);
  for (int i = Count(); i < old && i < 1000; ++i) ini.DeleteKey(section, AppKey(i));
}

bool IsValidAppCaption(const QString &caption) { return !caption.trimmed().isEmpty() && !caption.contains(u'|'); }

TUtilityStart ResolveProgram(const QString &progName, const QStringList &arguments, const QString &programDir) {
  TUtilityStart s;
  s.Program = progName.contains(u'/') ? progName
                                      : (programDir.endsWith(u'/') ? programDir : programDir + u'/') + progName;
  s.Arguments = arguments;
  const QFileInfo fi(s.Program);
  s.Exists = fi.isFile();
  s.Executable = s.Exists && fi.isExecutable();
  return s;
}

QStringList RestoreFilesArguments(const QString &destination, bool ftp) {
  if (ftp || destination.isEmpty()) return {};
  return {QStringLiteral("-path"), PathBeforePlaceholder(destination)};
}

bool ReadRestoreZipValues(const QString &taskFile, QString &destination, int &destMode, QString &zipName) {
  destination.clear();
  zipName.clear();
  destMode = 0;
  if (!PathIsFile(taskFile)) return false;
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(taskFile);
    const QString global = QStringLiteral("Global");
    destination = ini.ReadString(global, QStringLiteral("Destination"), QString());
    destMode = ini.ReadInteger(global, QStringLiteral("DestMode"), 0);
    zipName = ini.ReadString(global, QStringLiteral("ZipName"), QString());
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

QStringList RestoreZipArguments(const QString &destination, int destMode, const QString &zipName) {
  // An archive name that does not qualify becomes an empty argument instead of being left out, so
  // the list keeps four elements.
  const QString archive = IsZipMethod(destMode) && !zipName.contains(u'%') ? zipName : QString();
  return {QStringLiteral("-zip"), archive, QStringLiteral("-path"), PathBeforePlaceholder(destination)};
}

}  // namespace arcavel
