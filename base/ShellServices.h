#pragma once
// Desktop services without windows: the user's special folders (XDG user directories),
// shortcuts as .desktop files, the folder verb of file managers, deleting to the freedesktop
// trash, copying through a temporary name, and the kind of a program file. Results follow the
// system's conventions: shortcut and file operations return an HRESULT (0 = success, negative
// = failure, HResultFromError of the system error code).

#include "platform/ErrorCodes.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace arcavel {


// Special folders (no trailing "/"); empty when the system cannot give one.
QString GetDocumentsDir();      // XDG_DOCUMENTS_DIR
QString GetAppDataDir();        // XDG_CONFIG_HOME (~/.config): where programs keep their settings
QString GetPicturesDir();       // XDG_PICTURES_DIR
QString GetVideosDir();         // XDG_VIDEOS_DIR
QString GetMusicDir();          // XDG_MUSIC_DIR
QString GetDesktopDir();        // XDG_DESKTOP_DIR
QString GetPublicDir();         // XDG_PUBLICSHARE_DIR
QString GetStartupDir();        // XDG_CONFIG_HOME/autostart: programs started at logon
QString GetCommonAppDataDir();  // the first of XDG_CONFIG_DIRS (/etc/xdg): settings for all users
QString GetApplicationsDir();   // XDG_DATA_HOME/applications: the user's launchers

// The folders of a user library by its English name ("Documents", "Music", "Pictures",
// "Videos"; case ignored): the matching user folder is appended to List. False, with List
// unchanged, for any other name.
bool GetLibraryFolders(const QString &libraryName, QStringList &list);

// The extension of shortcut files.
inline constexpr const char *kShellLinkExtension = ".desktop";

// Writes a shortcut (a .desktop launcher) to LinkFile: Target started with Arguments (a command
// line, see SplitCommandLine) in WorkDir, named after LinkFile, with Description as comment and
// IconFile as icon (IconIndex is not used by launchers). RunAsAdmin starts the target through
// pkexec. The file is written through a temporary name.
int32_t CreateShellLink(const QString &linkFile, const QString &target, const QString &iconFile,
                        const QString &arguments, const QString &workDir, const QString &description,
                        int32_t iconIndex, bool runAsAdmin);
int32_t CreateShellLink(const QString &linkFile, const QString &target, const QString &arguments,
                        const QString &workDir, const QString &description, bool runAsAdmin);
// Reads a shortcut; all outputs are cleared first. 2 (file not found) when LinkFile does not
// exist. Launchers of other programs are read from their Exec line.
int32_t ReadShellLink(const QString &linkFile, QString &target, QString &arguments, QString &workDir,
                      QString &description, bool &runAsAdmin);
// The same without RunAsAdmin: true when the shortcut was read.
bool ReadShellLink(const QString &linkFile, QString &target, QString &arguments, QString &workDir,
                   QString &description);

// Tells the desktop that launchers changed (updates the desktop database of the user's
// launcher folder, so file managers see a new folder verb).
void RefreshDesktop();

// The folder verb: a launcher in the user's launcher folder, named Id + ".desktop", that file
// managers offer for folders ("Open with" / context menu), starting Program with Arguments and
// the chosen folder. Results as HRESULT.
int32_t RegisterFolderVerb(const QString &id, const QString &caption, const QString &program,
                           const QStringList &arguments);
int32_t UnregisterFolderVerb(const QString &id);
bool IsFolderVerbRegistered(const QString &id);

// Deleting. ToRecycleBin moves the file or folder to the trash from its folder's handle
// (platform/Trash.h); otherwise
// it is removed for good (a folder with everything in it; links are removed, never followed).
// The trash is not offered for names that are not valid UTF-8. Quiet is accepted for the
// callers: nothing here asks.
int32_t ShellDeleteFiles(const QString &path, bool toRecycleBin, bool quiet = true);
int32_t ShellDeleteDir(const QString &dir, bool toRecycleBin, bool quiet = true);
// Copies one file to Dest (a file name) through a temporary name in Dest's folder, keeping its
// modification time and permissions; an existing Dest is replaced only when the copy is
// complete.
int32_t ShellCopyFile(const QString &source, const QString &dest, bool quiet = true);

// Program kinds of GetExeType.
enum : int32_t {
  etNone = 0,      // not a program
  etShortcut = 1,  // a .desktop launcher
  etDos = 2,       // an MS-DOS program
  etWin16 = 3,     // a 16-bit Windows program
  etGui = 4,       // a program with windows (Windows GUI, or ELF linked to a window system or toolkit)
  etConsole = 5,   // a console program (ELF without window libraries, an executable script, Windows console)
};
int32_t GetExeType(const QString &fileName);
bool IsConsoleProgram(const QString &fileName);

}  // namespace arcavel
