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

QString SystemRegistryValue(const QString &key, const QString &name) {
  try {
    const TMemIniFile registry(QStringLiteral("/etc/arcavel/registry.ini"));
    return registry.ReadString(key, name, QString());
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
  if (appPath.isEmpty() || IsUsbDrive(programFolder)) return AddPathDelimiter(programFolder);
  const QString chosen = AddPathDelimiter(GetIniPathFromRegistry(appPath));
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

QString GetMainProgramPath(const QString &programFolder) {
  const QString local = AddPathDelimiter(programFolder) + QStringLiteral("arcavel");
  if (IsExecutableFile(local)) return local;
  const QString registered = SystemRegistryValue(QStringLiteral("Software\\Arcavel6"), QStringLiteral("Program"));
  if (!registered.isEmpty()) return IsExecutableFile(registered) ? registered : QString();
  const QString onPath = QStandardPaths::findExecutable(QStringLiteral("arcavel"));
  return IsExecutableFile(onPath) ? onPath : QString();
}

void InitProgramLanguage(const QStringList &args) {
  InitLanguage(GetIniPathFromRegistry(DefaultSettingsFolder()), QStringLiteral("Arcavel.cfg"), {}, args);
}

}  // namespace arcavel
