#include "model/DataPaths.h"

#include "base/Drives.h"
#include "base/MemIniFile.h"
#include "base/ProgramPaths.h"
#include "model/TaskTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace arcavel {

namespace {

QString WithSlash(const QString &dir) { return dir.isEmpty() || dir.endsWith(u'/') ? dir : dir + u'/'; }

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
  if (appPath.isEmpty() || IsUsbDrive(programFolder)) return WithSlash(programFolder);
  const QString chosen = WithSlash(GetIniPathFromRegistry(appPath));
  if (QDir().mkpath(chosen)) return chosen;
  QDir().mkpath(appPath);
  return WithSlash(appPath);
}

QString CompanionTaskFolder(const QString &settingsFolder, const QString &userPath) {
  QString folder = WithSlash(userPath) + QStringLiteral("Arcavel/");
  const QString prefs = WithSlash(settingsFolder) + QStringLiteral("Arcavel.ini");
  if (QFileInfo::exists(prefs)) {
    try {
      const TMemIniFile ini(prefs);
      const QString jobDir = ini.ReadString(QStringLiteral("Config"), QStringLiteral("JobDir"), QString());
      if (!jobDir.isEmpty() && QFileInfo(jobDir).isDir()) folder = WithSlash(jobDir);
    } catch (const EIniError &) {
    }
  }
  return WithSlash(QDir::isAbsolutePath(folder) ? folder : QDir::current().absoluteFilePath(folder));
}

QString GetMainProgramPath(const QString &programFolder) {
  const QString local = WithSlash(programFolder) + QStringLiteral("arcavel");
  if (IsExecutableFile(local)) return local;
  const QString registered = SystemRegistryValue(QStringLiteral("Software\\Arcavel6"), QStringLiteral("Program"));
  if (!registered.isEmpty()) return IsExecutableFile(registered) ? registered : QString();
  const QString onPath = QStandardPaths::findExecutable(QStringLiteral("arcavel"));
  return IsExecutableFile(onPath) ? onPath : QString();
}

}  // namespace arcavel
