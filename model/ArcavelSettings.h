#pragma once
// The program preferences of the main program: one plain value record with sub-records. One
// program-wide instance, ArcavelSettings: filled with the built-in defaults when the main window
// is made, overwritten by the preferences file reader, changed by the preferences dialog when
// the user confirms, and read everywhere else. Nobody keeps a pointer into it across calls.

#include "model/BuConsts.h"
#include "base/PrinterSettings.h"

#include <QString>

#include <cstdint>

namespace arcavel {

// The no-compress list of a new installation.
inline const QString kDefaultNoCompress = QStringLiteral(
    "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,otp,"
    "ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx");

// Built-in names of security copies (what an emptied preference gets back).
inline const QString kDefaultBakPrefix = QStringLiteral("~");
inline const QString kDefaultSyncPrefix = QStringLiteral("_");
inline const QString kDefaultBakSuffix = QStringLiteral("bak");
inline const QString kDefaultSyncSuffix = QStringLiteral("sync");

struct TArcavelCopySettings {
  QString NoCompress;          // extensions without dot, comma-separated, sorted, no duplicates
  int32_t CompMode = 0;        // preset of new tasks: 0 none, 1 ZIP, 2 gzip
  int32_t BufferSize = 0;      // copy buffer in bytes
  int32_t FTPBufferSize = 0;   // FTP transfer buffer in bytes
  bool operator==(const TArcavelCopySettings &) const = default;
};

struct TArcavelSecCopySettings {
  QString BakPrefix, SyncPrefix, BakSuffix, SyncSuffix;
  bool operator==(const TArcavelSecCopySettings &) const = default;
};

struct TArcavelViewSettings {
  TWindowActions WindowActions;  // work flags of the preferences dialog; never stored
  bool SizeProgress = false;     // total progress from sizes (true) or counts
  bool InstantShowTask = false;  // kept and written back; nothing depends on it
  bool StatusOnTop = false;
  bool PlaySound = false;
  bool ShowNotifications = false;
  bool ShowToolTips = false;
  bool DarkMode = false;         // stored in the shared configuration file
  int32_t ViewStyle = 0;         // bits 0-3 icon style; +16 when fixed by the command line
  int32_t AutoWaitTime = 0;      // seconds before the progress window of automatic runs closes
  int32_t ComBgCol = 0;          // colours: blue in bits 16-23, green 8-15, red 0-7
  int32_t ComFgCol = 0;
  QString CustomCols;
  TSVGFactory SvgFactory = svgImage32;
  bool operator==(const TArcavelViewSettings &) const = default;
};

struct TProxyParams {
  bool UseProxy = false;
  QString Server;
  QString Username;
  QString Password;  // plain in memory, enciphered in the file
  int32_t Port = 80;
  bool operator==(const TProxyParams &) const = default;
};

struct TArcavelStartSettings {
  bool NoSplashScreen = false;
  bool FailNotification = false;
  bool ScanOnStart = false;
  bool UpdateChg = false;  // set by the dialog when update or proxy settings changed
  bool CheckUpdates = false;
  bool ForceUpdate = false;
  TProxyParams ProxySettings;
  QString UpdateServer;      // the address of the update server's download folder
  int32_t StartupDelay = 0;  // seconds automatic backups wait after the program started
  bool operator==(const TArcavelStartSettings &) const = default;
};

struct TArcavelShutdownSettings {
  TDownMode DownMode = dmShutdown;
  bool LockComputer = false;
  int32_t ShutdownDelay = 0;
  bool operator==(const TArcavelShutdownSettings &) const = default;
};

// LogMode bits.
enum : int32_t {
  lmLevelMask = 0x03,      // 0 off, 1 short, 2 long, 3 verbose
  lmDetails = 0x04,        // short: warnings and details; long: skipped files
  lmVerify = 0x08,
  lmRestore = 0x10,
  lmCleanup = 0x20,
  lmPrint = 0x40,
  lmDeletePrevious = 0x100,
  lmTaskLog = 0x200,
};

struct TArcavelLogSettings {
  int32_t LogMode = 0;
  int32_t LogSize = 0;  // KiB
  bool DecimalSizes = false;
  QString MailLogPrefix;
  TDateSelection LogDelSettings;  // Mode 1 days .. 4 years, Count, Auto 1 on demand / 2 at start
  bool operator==(const TArcavelLogSettings &) const = default;
};

struct TArcavelOtherSettings {
  QString DefaultTask;
  QString DefDriveId;  // "?" stands for the drive name
  int32_t MinPwdLength = 0;
  int32_t MaxWaitTime = 0;  // seconds for repeating a failed file operation
  bool ContextMenu = false;  // the folder verb exists; never stored in the file
  bool UseWizard = false;
  bool VssLog = false;
  bool SMTPLog = false;
  bool operator==(const TArcavelOtherSettings &) const = default;
};

struct TArcavelDirectories {
  QString TaskDir;  // empty = the default task folder
  QString LogDir;   // empty = the settings folder
  QString TempDir;  // empty = the program's default temporary folder
  TIniLoc IniLoc = ilNormal;
  bool UseTaskDir = true;  // not fixed by the command line, so it may change and is stored
  bool UseLogDir = true;
  bool UseTempDir = true;
  bool operator==(const TArcavelDirectories &) const = default;
};

struct TArcavelSettings {
  TArcavelCopySettings CopySettings;
  TArcavelSecCopySettings SecCopySettings;
  TArcavelViewSettings ViewSettings;
  TArcavelStartSettings StartSettings;
  TArcavelShutdownSettings ShutdownSettings;
  TPrinterSettings PrinterSettings;
  TArcavelLogSettings LogSettings;
  TArcavelOtherSettings OtherSettings;
  TArcavelDirectories Directories;
  bool operator==(const TArcavelSettings &) const = default;
};

// The program-wide preferences.
extern TArcavelSettings ArcavelSettings;

// Fills Settings with the built-in defaults. DefaultTaskDir is the default task folder (the
// documents folder + "Arcavel/"), DefaultDriveId the default drive-identifier template.
// SvgFactory, the log-deletion record and the printer's Feed are left as they are.
TArcavelSettings &SetDefaultSettings(TArcavelSettings &settings, const QString &defaultTaskDir,
                                     const QString &defaultDriveId);

}  // namespace arcavel
