/*
 * Finds the user's standard folders, writes and reads program links as .desktop files, registers
 * folder commands, deletes, trashes and copies files, and tells what kind of program a file is. An
 * Exec line passes through two layers, ExecQuote for each word and DesktopEscape for the whole
 * value, and reading undoes them in reverse order. Files are written under a temporary name in the
 * target's folder and renamed when complete, so a failure leaves the old target as it was.
 * Operations that change files report error codes, with 0 for success.
 */
#include "base/ShellServices.h"

#include "base/ProcessExec.h"
#include "platform/ArchiveState.h"
#include "platform/DirCalls.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/PathQueries.h"
#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace arcavel {

namespace {

QString Location(QStandardPaths::StandardLocation loc) {
  QString p = QStandardPaths::writableLocation(loc);
  return p.endsWith(u'/') && p.size() > 1 ? p.chopped(1) : p;
}

QString Home() { return QDir::homePath(); }

// A value that is not an absolute path is ignored, as if the variable were not set.
QString XdgDir(const char *var, const char *fallback) {
  QString v = qEnvironmentVariable(var);
  if (v.startsWith(u'/')) return v;
  return Home() + u'/' + QString::fromLatin1(fallback);
}

// Escapes of a .desktop string value.
QString DesktopEscape(const QString &value) {
  // A leading space is written as \s because ReadDesktopEntry trims the value before it is
  // unescaped.
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    QChar c = value[i];
    if (c == u'\\')
      out += QStringLiteral("\\\\");
    else if (c == u'\n')
      out += QStringLiteral("\\n");
    else if (c == u'\t')
      out += QStringLiteral("\\t");
    else if (c == u'\r')
      out += QStringLiteral("\\r");
    else if (c == u' ' && i == 0)
      out += QStringLiteral("\\s");
    else
      out += c;
  }
  return out;
}

QString DesktopUnescape(const QString &value) {
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and stays; an unknown escape gives the
    // character after it.
    if (value[i] == u'\\' && i + 1 < value.size()) {
      QChar n = value[++i];
      if (n == u's')
        out += u' ';
      else if (n == u'n')
        out += u'\n';
      else if (n == u't')
        out += u'\t';
      else if (n == u'r')
        out += u'\r';
      else
        out += n;
    } else {
      out += value[i];
    }
  }
  return out;
}

// One argument of an Exec line: quoted when it holds a reserved character; "%" doubled.
QString ExecQuote(const QString &arg) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  // An empty argument needs quotes too, or the word would vanish from the line.
  bool quote = arg.isEmpty();
  for (QChar c : arg)
    if (reserved.contains(c)) quote = true;
  QString out;
  for (QChar c : arg) {
    // Inside quotes these four still need a backslash: a b$c becomes "a b\$c".
    if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) out += u'\\';
    out += c;
    if (c == u'%') out += u'%';
  }
  return quote ? u'"' + out + u'"' : out;
}

// The words of an Exec line (after the string escapes were removed); field codes are dropped.
QStringList ExecSplit(const QString &exec) {
  QStringList words;
  QString cur;
  // Set by an opening quote as well, so that "" counts as an empty word and not as a gap.
  bool inWord = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    QChar c = exec[i];
    if (c == u'"') {
      inWord = true;
      for (++i; i < exec.size() && exec[i] != u'"'; ++i) {
        // The escaped character is taken as it is, so \" does not end the quoted part.
        if (exec[i] == u'\\' && i + 1 < exec.size()) ++i;
        cur += exec[i];
      }
    } else if (c == u' ' || c == u'\t') {
      if (inWord) words << cur;
      cur.clear();
      inWord = false;
    } else {
      inWord = true;
      cur += c;
    }
  }
  if (inWord) words << cur;
  QStringList out;
  for (QString w : words) {
    QString unfolded;
    bool dropped = false;
    for (qsizetype i = 0; i < w.size(); ++i) {
      if (w[i] == u'%' && i + 1 < w.size()) {
        if (w[i + 1] == u'%')
          unfolded += u'%';
        else
          dropped = true;  // %f %U %i ...: filled in by the launcher
        ++i;
      } else {
        unfolded += w[i];
      }
    }
    // A word made up of field codes alone disappears: %f is dropped, --dir=%f leaves --dir=, and
    // 100%% becomes 100%. A word that was empty from the start is kept.
    if (!(dropped && unfolded.isEmpty())) out << unfolded;
  }
  return out;
}

// Writes bytes under a temporary name in the target's folder, flushes, renames.
uint32_t WriteFileAtomic(const QString &path, const QByteArray &data, mode_t mode) {
  QByteArray target = FileNameToBytes(path);
  QByteArray folder = FileNameToBytes(QFileInfo(path).path());
  // Same folder as the target, since rename cannot move a file across file systems.
  QByteArray tmpl = folder + "/." + FileNameToBytes(FileNameOfPath(path)) + ".XXXXXX";
  // mkstemp replaces the X's in tmpl itself, so from here on tmpl holds the real temporary name.
  int fd = sys::MkSTemp(tmpl.data());
  if (fd < 0) return LastError();
  uint32_t rc = ERROR_SUCCESS;
  qsizetype done = 0;
  while (rc == ERROR_SUCCESS && done < data.size()) {
    ssize_t n = sys::Write(fd, data.constData() + done, size_t(data.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      rc = LastError();
    else
      done += n;
  }
  // mkstemp makes the file for its owner alone, so the wanted mode is set here.
  if (rc == ERROR_SUCCESS && sys::FChMod(fd, mode) != 0) rc = LastError();
  // Flushed before the rename, so that a crash does not leave the target's name on incomplete
  // data.
  if (rc == ERROR_SUCCESS && sys::FSync(fd) != 0) rc = LastError();
  if (sys::Close(fd) != 0 && rc == ERROR_SUCCESS) rc = LastError();
  if (rc == ERROR_SUCCESS && sys::Rename(tmpl.constData(), target.constData()) != 0) rc = LastError();
  if (rc != ERROR_SUCCESS) sys::Unlink(tmpl.constData());
  return rc;
}

// The keys of the [Desktop Entry] group (unlocalised keys only, values unescaped).
bool ReadDesktopEntry(const QString &path, QMap<QString, QString> &keys) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  bool inGroup = false, seen = false;
  for (const QByteArray &raw : f.readAll().split('\n')) {
    QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[')) {
      inGroup = line == u"[Desktop Entry]";
      seen = seen || inGroup;
      continue;
    }
    qsizetype eq = line.indexOf(u'=');
    if (!inGroup || eq <= 0) continue;
    QString key = line.left(eq).trimmed();
    if (key.contains(u'[')) continue;
    // The first of several equal keys wins. Entries the caller already has in keys are kept too.
    if (!keys.contains(key)) keys.insert(key, DesktopUnescape(line.mid(eq + 1).trimmed()));
  }
  return seen;
}

// Deletes an entry and, for a folder, its contents first. Below the starting point, entries are
// reached through the open folder above them, so no long path is built or resolved again. A
// symbolic link is deleted itself; its target is not entered.
uint32_t RemoveAt(int parentFd, const char *name) {
  struct stat st;
  if (sys::FStatAt(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  if (!S_ISDIR(st.st_mode)) return sys::UnlinkAt(parentFd, name, 0) == 0 ? ERROR_SUCCESS : LastError();
  // If the name has become a link since the check above, O_NOFOLLOW makes the open fail.
  int fd = sys::OpenAt(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return LastError();
  DIR *d = sys::FdOpenDir(fd);
  if (!d) {
    uint32_t rc = LastError();
    // fdopendir takes over fd only when it succeeds; after that closedir closes it, so fd is
    // closed by hand just here.
    sys::Close(fd);
    return rc;
  }
  uint32_t first = ERROR_SUCCESS;
  while (dirent *e = sys::ReadDir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    uint32_t rc = RemoveAt(fd, e->d_name);
    // Goes on after a failure to delete as much as possible, but remembers the first error.
    if (rc && !first) first = rc;
  }
  sys::CloseDir(d);
  // Something is left inside, so removing the folder would fail and hide the real cause.
  if (first) return first;
  return sys::UnlinkAt(parentFd, name, AT_REMOVEDIR) == 0 ? ERROR_SUCCESS : LastError();
}

// The entry goes from the handle of its folder (platform/Trash.h): the folder is opened once
// and the entry looked at and moved through that handle, its path never resolved again. The
// home trash (and the data folder that holds it, which a fresh account may not have yet) is
// made where missing.
uint32_t Trash(const QString &path) {
  if (!EntryExists(path, false)) return ERROR_FILE_NOT_FOUND;
  if (FileNameHasRawBytes(path)) return ERROR_INVALID_NAME;
  QString p = path;
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  const QByteArray name = FileNameToBytes(FileNameOfPath(p));
  if (name.isEmpty() || name == "." || name == "..") return ERROR_ACCESS_DENIED;
  const int dir = sys::Open(FileNameToBytes(FolderOfPath(p)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return LastError();
  uint32_t rc = ERROR_SUCCESS;
  struct stat st;
  // Looks at the entry itself, not at a link's target; its device number goes to Put.
  if (sys::FStatAt(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    rc = LastError();
  } else {
    TTrash trash;
    rc = trash.Put(dir, name, FileNameFromBytes(AbsolutePathBytes(FileNameToBytes(p))), uint64_t(st.st_dev));
  }
  sys::Close(dir);
  return rc;
}

QString StripTrailingSlash(QString p) {
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  return p;
}

}  // namespace


QString GetDocumentsDir() { return Location(QStandardPaths::DocumentsLocation); }
QString GetAppDataDir() { return XdgDir("XDG_CONFIG_HOME", ".config"); }
QString GetPicturesDir() { return Location(QStandardPaths::PicturesLocation); }
QString GetVideosDir() { return Location(QStandardPaths::MoviesLocation); }
QString GetMusicDir() { return Location(QStandardPaths::MusicLocation); }
QString GetDesktopDir() { return Location(QStandardPaths::DesktopLocation); }
QString GetPublicDir() { return Location(QStandardPaths::PublicShareLocation); }
QString GetStartupDir() { return GetAppDataDir() + QStringLiteral("/autostart"); }
QString GetApplicationsDir() {
  return XdgDir("XDG_DATA_HOME", ".local/share") + QStringLiteral("/applications");
}

QString GetCommonAppDataDir() {
  // Takes the first absolute folder of the list: "etc:/opt/xdg/:/etc/xdg" gives /opt/xdg.
  for (const QString &d : qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts))
    if (d.startsWith(u'/')) return StripTrailingSlash(d);
  return QStringLiteral("/etc/xdg");
}

bool GetLibraryFolders(const QString &libraryName, QStringList &list) {
  QString dir;
  if (libraryName.compare(u"Documents", Qt::CaseInsensitive) == 0)
    dir = GetDocumentsDir();
  else if (libraryName.compare(u"Music", Qt::CaseInsensitive) == 0)
    dir = GetMusicDir();
  else if (libraryName.compare(u"Pictures", Qt::CaseInsensitive) == 0)
    dir = GetPicturesDir();
  else if (libraryName.compare(u"Videos", Qt::CaseInsensitive) == 0)
    dir = GetVideosDir();
  // An unknown library name leaves dir empty and gives false with the list untouched.
  if (dir.isEmpty()) return false;
  list << dir;
  return true;
}

int32_t CreateShellLink(const QString &linkFile, const QString &target, const QString &iconFile,
                        const QString &arguments, const QString &workDir, const QString &description,
                        int32_t iconIndex, bool runAsAdmin) {
  (void)iconIndex;
  if (target.isEmpty() || linkFile.isEmpty()) return HResultFromError(ERROR_INVALID_PARAMETER);
  QStringList words;
  if (runAsAdmin) words << QStringLiteral("pkexec");
  // The arguments are split first so that each word gets its own quotes in the Exec line.
  words << target << SplitCommandLine(arguments);
  QStringList exec;
  for (const QString &w : words) exec << ExecQuote(w);
  QString name = BaseNameOfPath(linkFile);
  QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
  text +=
      QStringLiteral("Name=") + DesktopEscape(name.isEmpty() ? FileNameOfPath(target) : name) + u'\n';
  if (!description.isEmpty()) text += QStringLiteral("Comment=") + DesktopEscape(description) + u'\n';
  // Quoting comes first, escaping second: $ in an argument is \$ after ExecQuote and \\$ in the
  // file.
  text += QStringLiteral("Exec=") + DesktopEscape(exec.join(u' ')) + u'\n';
  if (!workDir.isEmpty()) text += QStringLiteral("Path=") + DesktopEscape(workDir) + u'\n';
  if (!iconFile.isEmpty()) text += QStringLiteral("Icon=") + DesktopEscape(iconFile) + u'\n';
  text += QStringLiteral("Terminal=false\n");
  // The target and arguments as given, so that reading gives them back unchanged.
  text += QStringLiteral("X-Arcavel-Target=") + DesktopEscape(target) + u'\n';
  if (!arguments.isEmpty()) text += QStringLiteral("X-Arcavel-Arguments=") + DesktopEscape(arguments) + u'\n';
  if (runAsAdmin) text += QStringLiteral("X-Arcavel-RunAsAdmin=true\n");
  return HResultFromError(WriteFileAtomic(linkFile, text.toUtf8(), 0755));
}

int32_t CreateShellLink(const QString &linkFile, const QString &target, const QString &arguments,
                        const QString &workDir, const QString &description, bool runAsAdmin) {
  return CreateShellLink(linkFile, target, target, arguments, workDir, description, 0, runAsAdmin);
}

int32_t ReadShellLink(const QString &linkFile, QString &target, QString &arguments, QString &workDir,
                      QString &description, bool &runAsAdmin) {
  // Cleared before any check, so a failed call leaves no old values behind.
  target.clear();
  arguments.clear();
  workDir.clear();
  description.clear();
  runAsAdmin = false;
  if (!EntryExists(linkFile, false)) return ERROR_FILE_NOT_FOUND;
  QMap<QString, QString> keys;
  if (!ReadDesktopEntry(linkFile, keys)) return HResultFromError(ERROR_INVALID_DATA);
  runAsAdmin = keys.value(QStringLiteral("X-Arcavel-RunAsAdmin")) == u"true";
  workDir = keys.value(QStringLiteral("Path"));
  description = keys.value(QStringLiteral("Comment"));
  // The stored originals are preferred, because the Exec line was split and quoted again and need
  // not give the same text back. Links without them are taken apart below.
  if (keys.contains(QStringLiteral("X-Arcavel-Target"))) {
    target = keys.value(QStringLiteral("X-Arcavel-Target"));
    arguments = keys.value(QStringLiteral("X-Arcavel-Arguments"));
    return 0;
  }
  QStringList words = ExecSplit(keys.value(QStringLiteral("Exec")));
  // CreateShellLink puts pkexec in front to ask for administrator rights, so the word after it is
  // the target: pkexec /usr/bin/tool -v gives /usr/bin/tool and -v.
  if (!words.isEmpty() && (words.first() == u"pkexec" || words.first().endsWith(u"/pkexec"))) {
    runAsAdmin = true;
    words.removeFirst();
  }
  if (words.isEmpty()) return HResultFromError(ERROR_INVALID_DATA);
  target = words.takeFirst();
  arguments = JoinCommandLine(words);
  return 0;
}

bool ReadShellLink(const QString &linkFile, QString &target, QString &arguments, QString &workDir,
                   QString &description) {
  bool runAsAdmin = false;
  // A missing file is a failure here too (its code 2 is not negative).
  return ReadShellLink(linkFile, target, arguments, workDir, description, runAsAdmin) == 0;
}

void RefreshDesktop() {
  QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
  // The tool is optional; without it, or without the folder, nothing is done and nothing is
  // reported.
  if (tool.isEmpty() || !PathIsFolder(GetApplicationsDir())) return;
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(tool, {GetApplicationsDir()});
  // Can block the caller for up to 5 seconds for the start and 10 for the run; a tool still
  // running then is killed.
  if (p.waitForStarted(5000) && !p.waitForFinished(10000)) p.kill();
}

int32_t RegisterFolderVerb(const QString &id, const QString &caption, const QString &program,
                           const QStringList &arguments) {
  // The id becomes a file name in the applications folder, so a slash would lead into another
  // folder.
  if (id.isEmpty() || id.contains(u'/') || program.isEmpty())
    return HResultFromError(ERROR_INVALID_PARAMETER);
  // WriteFileAtomic makes its temporary file there and does not create the folder itself.
  QDir().mkpath(GetApplicationsDir());
  QStringList exec;
  for (const QString &w : QStringList{program} + arguments) exec << ExecQuote(w);
  // Added after the quoting, because ExecQuote would turn it into %%f, which is plain text; the
  // launcher puts the chosen folder here.
  exec << QStringLiteral("%f");
  QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
  text += QStringLiteral("Name=") + DesktopEscape(caption) + u'\n';
  text += QStringLiteral("Exec=") + DesktopEscape(exec.join(u' ')) + u'\n';
  // MimeType ties the command to folders, while NoDisplay keeps it out of the program menus.
  text += QStringLiteral("MimeType=inode/directory;\nNoDisplay=true\nTerminal=false\n");
  uint32_t rc = WriteFileAtomic(GetApplicationsDir() + u'/' + id + QLatin1StringView(kShellLinkExtension),
                                text.toUtf8(), 0644);
  if (rc == ERROR_SUCCESS) RefreshDesktop();
  return HResultFromError(rc);
}

int32_t UnregisterFolderVerb(const QString &id) {
  QString path = GetApplicationsDir() + u'/' + id + QLatin1StringView(kShellLinkExtension);
  if (id.isEmpty() || id.contains(u'/')) return HResultFromError(ERROR_INVALID_PARAMETER);
  if (sys::Unlink(FileNameToBytes(path).constData()) != 0) return HResultFromError(LastError());
  RefreshDesktop();
  return 0;
}

// The file's presence is the registration; its contents are not looked at.
bool IsFolderVerbRegistered(const QString &id) {
  return !id.isEmpty() && !id.contains(u'/') &&
         EntryExists(GetApplicationsDir() + u'/' + id + QLatin1StringView(kShellLinkExtension), false);
}

int32_t ShellDeleteFiles(const QString &path, bool toRecycleBin, bool) {
  struct stat st;
  // lstat looks at a link itself, so a link to a folder passes as a file and the link alone is
  // deleted.
  if (sys::LStat(FileNameToBytes(path).constData(), &st) != 0) return HResultFromError(LastError());
  if (S_ISDIR(st.st_mode)) return HResultFromError(ERROR_ACCESS_DENIED);  // files only
  if (toRecycleBin) return HResultFromError(Trash(path));
  return HResultFromError(sys::Unlink(FileNameToBytes(path).constData()) == 0 ? ERROR_SUCCESS : LastError());
}

int32_t ShellDeleteDir(const QString &dir, bool toRecycleBin, bool) {
  // With a trailing slash a link to a folder would be followed; without it the link itself is
  // deleted.
  QString d = StripTrailingSlash(dir);
  if (d.isEmpty() || d == u"/") return HResultFromError(ERROR_ACCESS_DENIED);
  if (toRecycleBin) return HResultFromError(Trash(d));
  return HResultFromError(RemoveAt(AT_FDCWD, FileNameToBytes(d).constData()));
}

// Copies the contents, permission bits and times of a regular file. A source link is followed; an
// existing destination is replaced by the rename.
int32_t ShellCopyFile(const QString &source, const QString &dest, bool) {
  int in = sys::Open(FileNameToBytes(source).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return HResultFromError(LastError());
  struct stat st;
  if (sys::FStat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    uint32_t rc = S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : LastError();
    sys::Close(in);
    return HResultFromError(rc ? rc : ERROR_ACCESS_DENIED);
  }
  QByteArray target = FileNameToBytes(dest);
  QByteArray tmpl = FileNameToBytes(QFileInfo(dest).path()) + "/." +
                    FileNameToBytes(FileNameOfPath(dest)) + ".XXXXXX";
  int out = sys::MkSTemp(tmpl.data());
  if (out < 0) {
    uint32_t rc = LastError();
    sys::Close(in);
    return HResultFromError(rc);
  }
  uint32_t rc = ERROR_SUCCESS;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = sys::Read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rc = LastError();
      break;
    }
    if (n == 0) break;
    for (ssize_t off = 0; off < n && rc == ERROR_SUCCESS;) {
      ssize_t w = sys::Write(out, buf + off, size_t(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0)
        rc = LastError();
      else
        off += w;
    }
    if (rc) break;
  }
  sys::Close(in);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Mode and times come after the last write, because writing would set a new modification time.
  if (rc == ERROR_SUCCESS && sys::FChMod(out, st.st_mode & 07777) != 0) rc = LastError();
  if (rc == ERROR_SUCCESS && sys::FUTimeNs(out, times) != 0) rc = LastError();
  if (rc == ERROR_SUCCESS && sys::FSync(out) != 0) rc = LastError();
  if (sys::Close(out) != 0 && rc == ERROR_SUCCESS) rc = LastError();
  if (rc == ERROR_SUCCESS && sys::Rename(tmpl.constData(), target.constData()) != 0) rc = LastError();
  if (rc != ERROR_SUCCESS) sys::Unlink(tmpl.constData());
  return HResultFromError(rc);
}

namespace {

// A short read counts as a failure, so a header cut off by the end of the file is not taken for a
// whole one.
bool ReadAt(int fd, uint64_t offset, void *buf, size_t size) {
  return sys::PRead(fd, buf, size, off_t(offset)) == ssize_t(size);
}

template <typename T>
T Le(const unsigned char *p) {
  // Built byte by byte, so neither the machine's byte order nor alignment matters: the bytes 34 12
  // give 0x1234.
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= T(p[i]) << (8 * i);
  return v;
}

// The shared libraries an ELF file needs (little-endian files; empty when it has none or the
// file is damaged).
bool ElfNeeded(int fd, bool &isProgram, QStringList &needed) {
  // False means that this is no ELF file. Damage found after the header still gives true, with
  // needed left as it was.
  unsigned char h[64];
  if (!ReadAt(fd, 0, h, sizeof h) || std::memcmp(h,
                                                 "\x7f"
                                                 "ELF",
                                                 4) != 0)
    return false;
  const bool is64 = h[4] == 2;
  if (h[5] != 1) {  // big-endian: a program, libraries not read
    isProgram = true;
    return true;
  }
  uint16_t type = Le<uint16_t>(h + 16);
  // 32-bit and 64-bit files keep the same fields at different offsets, because addresses take 4 or
  // 8 bytes.
  uint64_t phoff = is64 ? Le<uint64_t>(h + 32) : Le<uint32_t>(h + 28);
  uint64_t shoff = is64 ? Le<uint64_t>(h + 40) : Le<uint32_t>(h + 32);
  uint16_t phentsize = Le<uint16_t>(h + (is64 ? 54 : 42)), phnum = Le<uint16_t>(h + (is64 ? 56 : 44));
  uint16_t shentsize = Le<uint16_t>(h + (is64 ? 58 : 46)), shnum = Le<uint16_t>(h + (is64 ? 60 : 48));
  bool interp = false;
  for (uint16_t i = 0; i < phnum && phnum < 512; ++i) {
    unsigned char ph[56];
    // 56 bytes is the 64-bit size of an entry; a larger one would not fit in ph.
    if (phentsize > sizeof ph || !ReadAt(fd, phoff + uint64_t(i) * phentsize, ph, phentsize)) break;
    if (Le<uint32_t>(ph) == 3) interp = true;  // PT_INTERP
  }
  // Type 2 is a fixed-address program. Type 3 is shared by libraries and position-independent
  // programs, and there the interpreter entry marks the program.
  isProgram = type == 2 || (type == 3 && interp);
  for (uint16_t i = 0; i < shnum && shnum < 4096; ++i) {
    unsigned char sh[64];
    if (shentsize > sizeof sh || !ReadAt(fd, shoff + uint64_t(i) * shentsize, sh, shentsize)) return true;
    if (Le<uint32_t>(sh + 4) != 6) continue;  // SHT_DYNAMIC
    uint64_t off = is64 ? Le<uint64_t>(sh + 24) : Le<uint32_t>(sh + 16);
    uint64_t size = is64 ? Le<uint64_t>(sh + 32) : Le<uint32_t>(sh + 20);
    // For a dynamic section this is the index of the section that holds its strings.
    uint32_t link = Le<uint32_t>(sh + (is64 ? 40 : 24));
    unsigned char strSh[64];
    if (link >= shnum || !ReadAt(fd, shoff + uint64_t(link) * shentsize, strSh, shentsize)) return true;
    uint64_t strOff = is64 ? Le<uint64_t>(strSh + 24) : Le<uint32_t>(strSh + 16);
    uint64_t strSize = is64 ? Le<uint64_t>(strSh + 32) : Le<uint32_t>(strSh + 20);
    // The sizes come from the file, so they are limited to 1 MiB and 16 MiB before memory is taken
    // for them.
    if (size > (1u << 20) || strSize > (16u << 20)) return true;
    QByteArray dyn(qsizetype(size), '\0'), str(qsizetype(strSize), '\0');
    if (!ReadAt(fd, off, dyn.data(), size) || !ReadAt(fd, strOff, str.data(), strSize)) return true;
    const size_t entry = is64 ? 16 : 8;
    for (size_t e = 0; e + entry <= size; e += entry) {
      auto *p = reinterpret_cast<const unsigned char *>(dyn.constData()) + e;
      uint64_t tag = is64 ? Le<uint64_t>(p) : Le<uint32_t>(p);
      uint64_t val = is64 ? Le<uint64_t>(p + 8) : Le<uint32_t>(p + 4);
      if (tag == 0) break;
      // The value is an offset into the string table; the zero that QByteArray keeps after its
      // data ends even the last name.
      if (tag == 1 && val < strSize) needed << QString::fromLatin1(str.constData() + val);  // DT_NEEDED
    }
    return true;
  }
  return true;
}

bool IsWindowLibrary(const QString &lib) {
  // A dot or dash at the end of a prefix counts: libX11.so.6 matches, libX11-xcb.so.1 does not.
  static const char *const kPrefixes[] = {"libX11.",  "libxcb.",    "libwayland-client.", "libgtk-",
                                          "libgdk-",  "libQt5Gui.", "libQt6Gui.",         "libQtGui.",
                                          "libSDL2-", "libSDL-",    "libglfw.",           "libfltk",
                                          "libwx_gtk"};
  for (const char *p : kPrefixes)
    if (lib.startsWith(QLatin1StringView(p))) return true;
  return false;
}

// A Windows program: its header names the kind.
int32_t WindowsKind(int fd) {
  unsigned char mz[64];
  if (!ReadAt(fd, 0, mz, sizeof mz)) return etDos;
  // The old header stores at 0x3C where the newer header begins. If nothing readable or known is
  // there, the file is taken for a plain DOS program.
  uint32_t lfanew = Le<uint32_t>(mz + 0x3C);
  unsigned char sig[4];
  if (!ReadAt(fd, lfanew, sig, 4)) return etDos;
  if (sig[0] == 'N' && sig[1] == 'E') return etWin16;
  if (std::memcmp(sig, "PE\0\0", 4) != 0) return etDos;
  unsigned char sub[2];
  // 4 bytes of signature and 20 of file header make 24; the subsystem lies 68 bytes into the
  // optional header, in 32-bit and 64-bit files alike.
  if (!ReadAt(fd, uint64_t(lfanew) + 24 + 68, sub, 2)) return etGui;
  return Le<uint16_t>(sub) == 3 ? etConsole : etGui;  // IMAGE_SUBSYSTEM_WINDOWS_CUI
}

}  // namespace

int32_t GetExeType(const QString &fileName) {
  QByteArray path = FileNameToBytes(fileName);
  // Links are known by their extension and the [Desktop Entry] group; the execute right is not
  // asked for.
  if (fileName.endsWith(QLatin1StringView(kShellLinkExtension))) {
    QMap<QString, QString> keys;
    return ReadDesktopEntry(fileName, keys) ? etShortcut : etNone;
  }
  int fd = sys::Open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return etNone;
  struct stat st;
  unsigned char magic[4] = {};
  int32_t kind = etNone;
  if (sys::FStat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAt(fd, 0, magic, 2)) {
    // Scripts and ELF files need the execute right to count as programs; a Windows program does
    // not.
    bool executable = sys::Access(path.constData(), X_OK) == 0;
    if (magic[0] == 'M' && magic[1] == 'Z') {
      kind = WindowsKind(fd);
    } else if (magic[0] == '#' && magic[1] == '!') {
      kind = executable ? etConsole : etNone;
    } else if (executable) {
      bool isProgram = false;
      QStringList needed;
      if (ElfNeeded(fd, isProgram, needed) && isProgram) {
        // Console is assumed until a window library turns up in the list. A library loaded at run
        // time is not listed and so does not count.
        kind = etConsole;
        for (const QString &lib : needed)
          if (IsWindowLibrary(lib)) kind = etGui;
      }
    }
  }
  sys::Close(fd);
  return kind;
}

bool IsConsoleProgram(const QString &fileName) { return GetExeType(fileName) == etConsole; }

}  // namespace arcavel
