#include "model/PreferencesCore.h"

#include "base/FileUtils.h"
#include "base/MemIniFile.h"
#include "base/PathUtils.h"
#include "base/ShellServices.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace arcavel {
namespace {

const QString kRegistryKey = QStringLiteral("Software\\Arcavel6");
const QString kIniPathValue = QStringLiteral("IniPath");

}  // namespace

bool UserFolderVerbExists() { return IsFolderVerbRegistered(kFolderVerbId); }

bool MachineFolderVerbExists() {
  // The launcher folders of all users: the data folders other than the user's own.
  const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
  for (const QString &dir : dirs.split(u':', Qt::SkipEmptyParts)) {
    if (QDir::cleanPath(dir) == QDir::cleanPath(own)) continue;
    if (EntryExists(dir + QStringLiteral("/applications/") + kFolderVerbId + QStringLiteral(".desktop")))
      return true;
  }
  return false;
}

void RegisterContextMenu(bool registered, const QString &program) {
  if (registered) {
    UnregisterFolderVerb(kFolderVerbId);
    return;
  }
  // A launcher hands the folder over as an argument of its own; the program takes it only
  // inside "-dir:", so a shell joins the two.
  RegisterFolderVerb(kFolderVerbId, _("Backup this folder using Arcavel .."), QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("exec \"$0\" -hide \"-dir:$1\""), program});
}

QString ReadIniPath() {
  try {
    const TMemIniFile registry(UserRegistryFile());
    return registry.ReadString(kRegistryKey, kIniPathValue, QString());
  } catch (const EIniError &) {
    return QString();
  }
}

QString SetIniPath(const QString &dir, const QString &defaultSettingsDir) {
  try {
    QDir().mkpath(QFileInfo(UserRegistryFile()).path());
    TMemIniFile registry(UserRegistryFile());
    // Only our value goes: other values of the key belong to others.
    if (dir.isEmpty())
      registry.DeleteKey(kRegistryKey, kIniPathValue);
    else
      registry.WriteString(kRegistryKey, kIniPathValue, dir);
    registry.UpdateFile();
  } catch (const EIniError &) {
    // Not reported, as before; the new folder still holds for this run.
  }
  const QString folder = dir.isEmpty() ? defaultSettingsDir : dir;
  return MakeFileName(folder, QStringLiteral("Arcavel"), QStringLiteral("ini"));
}

QString StoredDriveId(const QString &driveId) {
  return driveId.contains(u'?') ? driveId : driveId + u'?';
}

QString NormalizedFileType(const QString &typed) {
  QString s = typed.trimmed();
  if (s.isEmpty() || s == QStringLiteral(".")) return QStringLiteral("<ohne>");
  if (s.startsWith(u'.')) s.remove(0, 1);
  return s;
}

bool MoveSettingsFiles(const TSettingsMove &move, const TAskOverwrite &overwrite, QStringList &errors) {
  QList<std::pair<QString, QString>> copies;
  for (const auto &[from, to] : {std::pair{move.OldCfg, move.NewCfg}, std::pair{move.OldIni, move.NewIni}}) {
    if (from.isEmpty() || to.isEmpty() || !PathIsFile(from)) continue;
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath()) continue;
    copies.append({from, to});
  }
  QStringList existing;
  for (const auto &c : copies)
    if (EntryExists(c.second)) existing << c.second;
  if (!existing.isEmpty() && !(overwrite && overwrite(existing))) return false;
  for (const auto &[from, to] : copies) {
    try {
      QDir().mkpath(QFileInfo(to).path());
      // Through a temporary name: a failed copy leaves what stood there.
      CopyFileWithAttributes(from, to, -1, 262144);
    } catch (const std::exception &e) {
      errors << to + QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
  }
  return true;
}

QStringList RestartArguments(bool iniFromCommand, const QString &iniName) {
  // Arguments go to the new process as they are: no quotes around a name with blanks.
  if (iniFromCommand) return {QStringLiteral("-ini:") + iniName};
  return {};
}

bool RestartProgram(const QString &program, const QStringList &arguments, const std::function<void()> &releaseLock) {
  // The new instance must find no running one: the lock goes first.
  if (releaseLock) releaseLock();
  return QProcess::startDetached(program, arguments);
}

}  // namespace arcavel
