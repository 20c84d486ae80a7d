/*
 * Finds the folders and the main program that the companion programs need, by chains of fallbacks
 * in which a more specific source is tried before a default. GetDataPaths supplies the two base
 * folders; the settings folder derived from the first is where CompanionTaskFolder looks for the
 * main program's settings file. SystemConfigValue serves GetMainProgramPath as its middle step.
 * Ini files that raise EIniError count as having no value, so the search simply goes on.
 */
#include "model/DataPaths.h"

#include "base/Drives.h"
#include "base/Language.h"
#include "base/MemIniFile.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "model/TaskTexts.h"
#include "platform/PathQueries.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace arcavel {

namespace {

// An EIniError and a missing name both give an empty string, so a caller can chain sources by
// testing isEmpty alone.
QString IniValue(const QString &file, const QString &section, const QString &name) {
  try {
    const TMemIniFile ini(file);
    return ini.ReadString(section, name, QString());
  } catch (const EIniError &) {
    return {};
  }
}

bool IsExecutableFile(const QString &path) {
  const QFileInfo fi(path);
  return fi.isFile() && fi.isExecutable();
}

}  // namespace

void GetDataPaths(QString &appPath, QString &userPath) {
  const TDefaultFolders folders = GetDefaultFolders();
  appPath = folders.Settings;
  userPath = folders.Documents;
}

QString CompanionSettingsFolder(const QString &appPath, const QString &programFolder) {
  // Tested before any mkpath, so a run from a removable drive creates no settings folder on the
  // computer.
  if (appPath.isEmpty() || IsUsbDrive(programFolder)) return AddPathDelimiter(programFolder);
  const QString chosen = AddPathDelimiter(GetIniPathFromRegistry(appPath));
  // mkpath also succeeds for a folder that already exists, so this one call both checks and
  // creates.
  if (QDir().mkpath(chosen)) return chosen;
  QDir().mkpath(appPath);
  return AddPathDelimiter(appPath);
}

QString CompanionTaskFolder(const QString &settingsFolder, const QString &userPath) {
  QString folder = AddPathDelimiter(userPath) + QStringLiteral("Arcavel/");
  const QString prefs = AddPathDelimiter(settingsFolder) + QStringLiteral("Arcavel.ini");
  if (EntryExists(prefs)) {
    try {
      const TMemIniFile ini(prefs);
      const QString jobDir = ini.ReadString(QStringLiteral("Config"), QStringLiteral("JobDir"), QString());
      if (!jobDir.isEmpty() && PathIsFolder(jobDir)) folder = AddPathDelimiter(jobDir);
    } catch (const EIniError &) {
    }
  }
  return AddPathDelimiter(QDir::isAbsolutePath(folder) ? folder : QDir::current().absoluteFilePath(folder));
}

QString SystemConfigValue(const QString &name, const QString &folder) {
  const QString dir = AddPathDelimiter(folder);
  const QString value = IniValue(dir + QStringLiteral("arcavel.conf"), QStringLiteral("Paths"), name);
  if (!value.isEmpty()) return value;
  // The older name and layout, as machines set up before still have it.
  return IniValue(dir + QStringLiteral("registry.ini"), QStringLiteral("Software\\Arcavel6"), name);
}

QString GetMainProgramPath(const QString &programFolder, const QString &systemConfigFolder) {
  const QString local = AddPathDelimiter(programFolder) + QStringLiteral("arcavel");
  if (IsExecutableFile(local)) return local;
  const QString registered = SystemConfigValue(QStringLiteral("Program"), systemConfigFolder);
  // A registered program ends the search even when it is not executable: the result is then empty
  // and the PATH is not tried.
  if (!registered.isEmpty()) return IsExecutableFile(registered) ? registered : QString();
  const QString onPath = QStandardPaths::findExecutable(QStringLiteral("arcavel"));
  return IsExecutableFile(onPath) ? onPath : QString();
}

void InitProgramLanguage(const QStringList &args) {
  InitLanguage(GetIniPathFromRegistry(DefaultSettingsFolder()), QStringLiteral("Arcavel.cfg"), {}, args);
}

}  // namespace arcavel
