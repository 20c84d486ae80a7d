/*
 * Works out the program's own folders from /proc/self/exe and the user's folders from the
 * environment, and builds the version and title texts. Folders() finds the program and data
 * folders once, on first use, and keeps them for the life of the process. SetProgramFolders
 * overwrites that shared pair, so call it before anything copies the old values. The user's
 * folders are looked up afresh on each call.
 */
#include "base/ProgramPaths.h"

#include "base/PathUtils.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/PathQueries.h"
#include "platform/Translate.h"

#include <QDateTime>
#include <QLocale>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace arcavel {

namespace {

struct TProgramFolders {
  QString program;
  QString data;
};

// readlink writes no terminating zero, so the text is cut by the returned length; a failure gives
// empty text.
QString ExecutablePath() {
  char buf[PATH_MAX];
  const ssize_t n = sys::ReadLink("/proc/self/exe", buf, sizeof buf);
  return n > 0 ? FileNameFromBytes(buf, n) : QString();
}

TProgramFolders &Folders() {
  static TProgramFolders folders = [] {
    TProgramFolders f;
    const QString exe = ExecutablePath();
    f.program = exe.isEmpty() ? QStringLiteral("./") : AddPathDelimiter(ParentDir(exe));
    if (EntryExists(f.program + "locale") || EntryExists(f.program + "Language.cfg"))
      f.data = f.program;
    else
      f.data = ExpandPath(f.program, QStringLiteral("../share/arcavel/"));
    return f;
  }();
  return folders;
}

QString EnvPath(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? FileNameFromBytes(v, qsizetype(strlen(v))) : QString();
}

QString HomePath() {
  QString home = EnvPath("HOME");
  return home.isEmpty() ? QStringLiteral("/") : home;
}

}  // namespace

QString ProgramFolder() { return Folders().program; }

// The name comes from the running executable, so SetProgramFolders does not change it.
QString ProgramName() {
  const QString name = ExtractLastDir(ExecutablePath());
  return name.isEmpty() ? QStringLiteral("arcavel") : RemoveFileExt(name);
}

QString ProgramDataFolder() { return Folders().data; }

// The two parts are independent: giving a program folder alone does not derive the data folder
// again.
void SetProgramFolders(const QString &programFolder, const QString &dataFolder) {
  if (!programFolder.isEmpty()) Folders().program = AddPathDelimiter(programFolder);
  if (!dataFolder.isEmpty()) Folders().data = AddPathDelimiter(dataFolder);
}

QString GetAppDataPath() {
  const QString xdg = EnvPath("XDG_CONFIG_HOME");
  // The XDG rules ignore a relative value.
  if (IsAbsolutePath(xdg)) return xdg.size() > 1 && xdg.endsWith(u'/') ? xdg.chopped(1) : xdg;
  return AddPath(HomePath(), QStringLiteral(".config"));
}

// An existing link to a folder counts as a folder, since stat follows it. Missing parents are made
// first, by recursion.
bool ForceDirectories(const QString &dir) {
  if (dir.isEmpty()) return false;
  const QByteArray path = FileNameToBytes(dir);
  struct stat st {};
  if (sys::Stat(path.constData(), &st) == 0) return S_ISDIR(st.st_mode);
  const QString parent = ParentDir(dir);
  // A parent equal to dir, with or without its delimiter, is the top of the path; both forms must
  // end the recursion.
  if (parent != dir && parent != AddPathDelimiter(dir) && !ForceDirectories(parent)) return false;
  if (sys::MkDir(path.constData(), 0777) == 0) return true;
  // Made meanwhile by someone else: success only when it is a folder.
  return errno == EEXIST && sys::Stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString GetAppSubDir(const QString &subDir, bool create) {
  const QString base = GetAppDataPath();
  if (base.isEmpty()) return ProgramFolder();
  const QString dir = AddPath(base, subDir);
  if (create && !ForceDirectories(dir)) return ProgramFolder();
  return dir;
}

QString GetDocumentsPath() {
  QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (docs.isEmpty()) docs = AddPath(HomePath(), QStringLiteral("Documents"));
  return docs;
}

QString GetProgramFilesPath() { return QStringLiteral("/usr/bin"); }

QString DefaultSettingsFolder() { return AddPathDelimiter(AddPath(GetAppDataPath(), kSettingsSubDir)); }

QString DefaultTaskFolder() { return AddPathDelimiter(AddPath(GetDocumentsPath(), kTaskSubDir)); }

QString GetVersionText(const QString &version, int parts) {
  QString v = version;
  // With parts 2, "6.1.3" keeps sections 0 to 1 and gives "6.1".
  if (parts > 0) v = version.section(u'.', 0, parts - 1);
  return _("Version") + u' ' + v;
}

QString GetProgramVersionText(int parts, const QString &defaultVersion) {
  const QString version = QStringLiteral(ARCAVEL_VERSION);
  return GetVersionText(version.isEmpty() ? defaultVersion : version, parts);
}

void GetProgramTitle(const QString &defName, const QString &defVersion, const QString &defNotice, int parts,
                     QString &title, QString &date) {
  (void)defNotice;
  title = defName + QStringLiteral(" (") + GetProgramVersionText(parts, defVersion) + u')';
  struct stat st {};
  // Cleared first, so the date stays empty when the executable cannot be looked up.
  date.clear();
  if (sys::Stat(FileNameToBytes(ExecutablePath()).constData(), &st) == 0)
    date = QLocale().toString(QDateTime::fromSecsSinceEpoch(st.st_mtime).date(), QLocale::ShortFormat);
}

}  // namespace arcavel
