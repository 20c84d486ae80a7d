#pragma once
// The preferences file "Arcavel.ini" of the main program: the program preferences, the main
// window's position, the sixteen automatic tasks and the four task lists, in the UTF-16 INI
// format of every settings file. Other owners keep their own sections in the same file (the
// task editor, the utility list, histories, the progress window...); the writer leaves them
// alone and calls SaveOtherSections so that they can add theirs to the same write.
//
// TPreferences holds what the main window keeps of the file; it touches no window. The main
// program fills Env before LoadSettings. Reading sets the program-wide folders of
// model/TaskTexts.h (TaskFolder, DefaultLogFile, LogDirSetting); TempFolder is the temporary
// folder in effect.

#include "base/UnicodeIniFile.h"
#include "model/ArcavelSettings.h"
#include "model/AutoTask.h"
#include "model/BuConsts.h"
#include "model/IniKeyTable.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace arcavel {

inline const QString kPreferencesFileName = QStringLiteral("Arcavel.ini");
inline const QString kConfigFileName = QStringLiteral("Arcavel.cfg");

// The four task lists of the main window.
enum TTaskListKind : uint8_t { tlBackup, tlRestore, tlVerify, tlCleanup };
inline constexpr int kTaskListCount = 4;

// One line of a task list: a task file name (as the user chose it: absolute, relative to the
// task folder, or with path placeholders) or a comment line.
struct TTaskListEntry {
  QString Text;
  bool Comment = false;
  bool operator==(const TTaskListEntry &) const = default;
};

// What the program knows before the file is read.
struct TPreferencesEnvironment {
  QString ProgramDir;       // a preferences file here serves as template until the first save
  QString ConfigFileName;   // the shared configuration file "Arcavel.cfg"; empty = none
  QString DefaultTaskDir;   // the documents folder + "Arcavel/"
  QString DefaultTempDir;   // the program's default temporary folder
  QString DocumentsDir;     // first folder of exports
  QString DefaultDriveId;   // default drive-identifier template
  QString CmdTaskDir, CmdLogDir, CmdTempDir;  // folders from the command line, empty when none
  TIniLoc IniLoc = ilNormal;
  QString ProgramName = QStringLiteral("Arcavel");
  QString Version;          // written to [Unicode] Version
  // The main window: current position and monitor, default and minimum client sizes, and
  // whether a reset of its layout was asked for.
  TFormPos CurrentPos;
  int32_t PixelsPerInch = 96;
  int32_t DefWidth = 800, DefHeight = 600, MinWidth = 400, MinHeight = 300;
  bool ResetForm = false;
  // The icon style (0 default, 1 plain) and whether the command line fixed it.
  int32_t IconStyle = 0;
  bool IconStyleFixed = false;
};

class TPreferences {
 public:
  explicit TPreferences(TArcavelSettings &settings = ArcavelSettings);

  TPreferencesEnvironment Env;
  TArcavelSettings &Settings;

  // Program-wide values this file decides.
  QString IniName;         // the preferences file
  QString TaskFolder;      // task folder in effect, with trailing "/"
  QString DefaultLogFile;  // the default log file
  QString TempFolder;      // temporary folder in effect

  // The main window's values.
  TFormPos FormPos;
  int32_t ErrorCount = 0;
  int32_t LastError = 0;  // 100 x automatic task failed at the last logoff + its exit code
  QString LastExpDir;
  bool SysTray = false;   // "Keep running in background"
  int32_t OldIcon = 0;    // 0 white, 1 yellow arrow, 2 old style
  std::array<TAutoTask, kAutoTaskCount> AutoTasks;
  bool AutoActive = false, WaitActive = false, LogOffActive = false;
  std::array<QList<TTaskListEntry>, kTaskListCount> TaskLists;
  std::array<QString, kTaskListCount> CurrentTasks;

  // The update server's folder address ("ServerUrl" in section "Updates" of this file, ending
  // with "/"); empty by default, and then the update check sends nothing.
  QString UpdateServerUrl;
  // Update check (shared configuration file).
  QString DownloadDir, LastCheckedVersion;
  bool CleanUpDl = true;
  int32_t CheckHash = 2;    // 0 none, 1 MD5, 2 SHA-256
  int32_t UpdateDay = 0;
  double LastUpdateCheck = 0;

  // Other owners' sections: read from the open file after the task lists, written into it
  // before it is written.
  std::function<void(const TUnicodeIniFile &)> LoadOtherSections;
  std::function<void(TUnicodeIniFile &)> SaveOtherSections;

  // Reads the preferences (or the template next to the program when the file does not exist).
  // True when the file read exists; false on a first start. A file that exists but cannot be
  // read leaves the defaults, gives true and sets LoadErrorText (the writers then refuse to
  // write over it).
  bool LoadSettings(const QString &iniName);
  QString LoadErrorText;

  // Writes the whole file. Throws EWriteError (the old file is then unchanged) or
  // EIniOpenError (an existing file that cannot be read is not written over).
  void SaveToIni();
  // Single values written at once; the same exceptions.
  void SaveLastError();
  void SaveDefaultTask();
  // The run state of automatic task Nr (0-15) after a run.
  void SaveAutoTaskState(int nr, int32_t exitCode, bool buSucceeded);

  // The update check and proxy in the shared configuration file (Env.ConfigFileName). The
  // reader does nothing when the file does not exist and ignores every error while reading;
  // the writers do nothing without a file name and throw EWriteError / EIniOpenError.
  void LoadUpdateSettings();
  void SaveUpdateInfo(const QString &version);
  void SaveUpdateDay();
  void SaveLastCheck(double time);
  void SaveUpdateSettings();

  // The task file of an automatic task ("#n" on the command line: n = 1..16) or the default task
  // ("#"); empty when the slot is free or no default task is set.
  QString AutoTaskFile(int number) const;
  QString DefaultTaskFile() const;

  // Entries of a list whose task file lay in a folder that could not be reached when the file
  // was read (an unmounted medium). They are not shown, but the writer keeps them at their
  // places so that they come back when the folder does.
  const QList<QPair<int, TTaskListEntry>> &UnavailableEntries(TTaskListKind kind) const {
    return unavailable_[kind];
  }
  // The full name of a list entry (placeholders expanded, relative names in the task folder).
  static QString TaskFileName(const QString &name);

 private:
  void ReadConfig(const TUnicodeIniFile &ini);
  void ReadAutoTasks(const TUnicodeIniFile &ini);
  void ReadTaskLists(const TUnicodeIniFile &ini);
  // The keys of [Config], and of the task lists, each read and written from its table.
  static const TIniKeyTable<TPreferences> &ConfigKeys();
  static const TIniKeyTable<TPreferences> &ListKeys();
  bool TaskFileExists(const QString &name, bool &folderReachable) const;

  std::array<QList<QPair<int, TTaskListEntry>>, kTaskListCount> unavailable_;
};

// The stored form of the log-deletion record ("ProtocolDelete") and back.
uint32_t PackLogDelSettings(const TDateSelection &sel);
TDateSelection UnpackLogDelSettings(uint32_t value);

}  // namespace arcavel
