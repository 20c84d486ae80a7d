#pragma once
// A backup task as one plain value: every setting of a task file, the source folders with their
// selections and statistics, and the few derived values a loaded task carries. The task file
// code reads and writes it; the job engine, the editor and the command line all work on it.

#include "base/TimePeriod.h"
#include "model/ArcavelSettings.h"
#include "model/BuConsts.h"
#include "model/ExtensionList.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace arcavel {

// One external program run before or after a backup.
struct TExternalProg {
  QString Command;
  int32_t ErrorLevel = 1;
  int32_t Wait = 0;  // flag word; bit 13 (0x2000) = enabled
  bool operator==(const TExternalProg &) const = default;
};

// The keys of a section that another layer reads and writes (FTP, proxy, mail), kept as they
// stand so that nothing is lost on the way through the task model.
using TIniValues = std::vector<std::pair<QString, QString>>;
QString IniValue(const TIniValues &values, const QString &key, const QString &defaultValue = QString());

// Backup methods: the values DestMode stores. The first four copy files one by one, the others
// write zip archives.
enum TBackupMethod : int32_t {
  bmDriveFolders = 0,     // a folder per drive, then the source's path below it
  bmFullPath = 1,         // the source's full folder structure
  bmOneFolder = 2,        // every source into the destination folder itself
  bmRootFolders = 3,      // a folder per source, named as its last folder
  bmOneZip = 4,           // one archive for the whole run
  bmZipPerSource = 5,     // one archive per source folder
  bmZipDriveFolders = 6,  // one archive per folder, the folders as bmDriveFolders
  bmZipFullPath = 7,      // one archive per folder, the folders as bmFullPath
};
inline constexpr int32_t kBackupMethodCount = 8;
// The method writes zip archives (else separate files).
inline bool IsZipMethod(int32_t destMode) { return destMode >= bmOneZip; }
// The method writes one archive per folder of the walk.
inline bool IsZipPerFolder(int32_t destMode) { return destMode >= bmZipDriveFolders; }

inline const QString kDefaultZipName = QStringLiteral("ARCAVEL-Zip-%date%");

struct TBackupTask {
  // [Global]
  bool BuFtp = false;        // FtpBackup: the destination is an FTP server
  QString Destination;       // may hold placeholders and the volume form
  QString TaskNote;          // Note: the description, lines separated by "\n"
  QString TaskPwd;           // TaskPwd (plain; stored enciphered)
  QString DriveId;           // template of drive folder names
  int32_t MaxRate = 0;       // Speed: kByte/s, 0 = no limit
  bool FullSpeed = true;     // MaxLoad
  int32_t TaskPriority = 3;  // Priority: 1 very low .. 5 very high
  int32_t MailMode = 0;      // SendMail: 0 none, 1 always, 2 on error
  bool DeleteFile = false;   // delete backed-up source files
  int32_t DelSourceDelDir = 0;  // DeleteDirs: bit 0 emptied sub-folders, bit 1 emptied roots
  bool Verify = false;
  bool NoArchive = false;  // reset the archive attribute at the destination
  bool UseVss = false;
  bool Compress = false;
  bool CompressAsZip = false;
  QStringList NoCompTypes;  // extensions not compressed
  int32_t Encrypt = 0;    // 0 none, 1 AES automatic, 2 AES-128, 3 AES-256
  bool EncryptFilenames = false;
  bool EncChg = false;  // ChangedEnc
  bool FixPassword = false;
  QString CryptPwd;  // Password: the fixed encryption password (plain; stored enciphered)
  int32_t FnMode = 0;  // ChangeNames: 0 none, 1 lower, 2 upper case
  int32_t TaskBufferSize = 0;  // BufferSize in bytes
  int32_t CopyTimeout = 60;    // Timeout in seconds
  int32_t TimeOutMax = 5;      // TimeoutMax
  int32_t TaskProtMode = 0;    // LogFile: log options
  QString TaskLogName;         // LogName: the task's own log file (template)
  int32_t DeltaTime = 2;       // Timespan: time tolerance in seconds
  int32_t DstIgnore = 2;       // IgnoreDst
  int32_t CompareMode = 0;
  bool IgnoreJunctions = true;
  bool UseJunctions = false;  // AllowJunctions
  bool FollowJunctions = false;
  bool ScanDirs = false;      // ScanDirectories
  bool NoWriteCache = false;
  bool WriteTsFile = false;   // TimestampFile
  bool SkipDir = false;       // SkipUnavailDir
  bool DisplayOff = false;    // AllowDisplayOff
  bool NoVolCheck = false;    // NoVolumeCheck
  TCharRepl ReplMode = cpNot;
  QChar ReplChar = u'~';
  TBackupMethod DestMode = bmDriveFolders;
  QString ZipDefault = kDefaultZipName;
  // ZipName as stored: the whole archive name; for bmZipPerSource the part from its first "-" (the
  // root folder's name goes in front of it).
  QString UserZipName;
  int64_t MaxZipSize = 0;  // ZipSize: 0 = unlimited
  int32_t SyncMode = 0;    // 0 off, 1 all files, 2 selected keep others, 3 selected delete others
  bool SyncBefore = false;
  bool UseRecycler = false;
  bool BakFiles = false;
  TSecSettings BakSec;  // BakSecMode, BakPrefix, BakSuffix (with the history limits)
  bool SyncFiles = false;
  TSecSettings SyncSec;  // SyncSecMode, SyncPrefix, DirSuffix, SyncSuffix
  bool CopySummary = false;
  bool CopyAltStreams = false;
  bool CopyPermissions = false;
  bool CreationTime = false;  // Linux cannot set a creation time: a new task does not promise it
  bool CopyNoAttributes = false;
  bool EmptyDirs = false;
  int32_t CmdEnc = 0;  // EncryptCommands: 1 = commands stored enciphered
  TExternalProg BuPreCmd;
  TExternalProg BuPostCmd;
  bool ClearDest = false;
  bool ArchBit = false;
  bool UseArch = false;
  bool OnlyArch = false;
  int32_t BackupCount = 1;
  double LastBackupTime = 0;  // LastBackup; 0 = never

  // [Ftp], [Proxy] and [Mail], owned by the network layer.
  TIniValues Ftp;
  TIniValues Proxy;
  TIniValues Mail;
  // [User]: the account that connects network paths (password plain; stored enciphered).
  QString UserAccount;
  QString UserPwd;
  // [DirFilter]: the task's sub-folder masks.
  QStringList MaskExprs;
  // [Dir000] ...: the source folders.
  std::vector<TExtensionList> Dirs;

  // Not stored: the encryption state when the task was loaded or last run (for ChangedEnc),
  // and the task's log file with its placeholders expanded as the reader found it.
  bool LastCrypt = false;
  QString LastLogFile;
};

// The defaults a new task takes from the program preferences (the reader assumes them for
// missing keys). The values here are the built-in preferences of a first start.
struct TTaskDefaults {
  QString DefDriveId = QStringLiteral("Drv?");
  int32_t CompMode = 0;  // not 0: new tasks compress
  QString NoCompress = kDefaultNoCompress;  // comma list of extensions not compressed
  int32_t BufferSize = 1024 * 1024;
  int32_t FTPBufferSize = 64 * 1024;
  int32_t LogMode = 57;
  // BakPrefix, BakSuffix and the rest of a new task's backup copies. DirSuffix is the
  // preferences' BakSuffix: the copy folder of every backup task is BakPrefix + that suffix
  // ("~bak"), whatever suffix the task gives its copies' names.
  TSecSettings BakSec{sdNone, kDefaultBakPrefix, kDefaultBakSuffix, kDefaultBakSuffix, 1, 1, 0, {}, QChar(0)};
  // SyncPrefix, SyncSuffix ... (a task's DirSuffix key defaults to the prefix).
  TSecSettings SyncSec{sdNone, kDefaultSyncPrefix, QString(), kDefaultSyncSuffix, 1, 1, 0, {}, QChar(0)};
  TTimePeriod NewPeriod = {tmAll, trModify, 1, 0.25, 0, 0};  // time period for new folders (06:00)
};

// The defaults of the program preferences, as the editor shows them for a new task and every
// reader of a task file (editor, command line, schedules) takes them for missing keys.
TTaskDefaults TaskDefaultsOf(const TArcavelSettings &settings);

// A new task with the preferences' defaults (what the editor's reset gives).
TBackupTask NewBackupTask(const TTaskDefaults &defaults);

// Statistics of every folder saved before a run / restored after a run that did not complete.
void SaveDirCounters(TBackupTask &task);
void RestoreDirCounters(TBackupTask &task);

}  // namespace arcavel
