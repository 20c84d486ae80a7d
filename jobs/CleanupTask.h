#pragma once
// A cleanup task: which backup is thinned out (a folder, or a folder on an FTP server), what is
// deleted there (files, whole top-level folders, or only security copies), which of them (age,
// types, name filter, comparison with the source, free-space target, age of security copies),
// how (trash, empty folders) and what is logged and mailed. A value: the "cuj" task file is
// read into it and written from it, and a run takes a copy. Loading never asks and never fills
// an empty setting from anywhere else (an empty Directory stays empty and the run refuses it).

#include "base/TextFilter.h"
#include "base/UnicodeIniFile.h"
#include "model/BuConsts.h"
#include "net/FtpParams.h"
#include "net/MailData.h"

#include <QDate>
#include <QString>

#include <cstdint>

namespace arcavel {

// What is deleted (key "Subject").
enum TCleanupSubject : int { csFiles = 0, csRootDirs = 1, csSecCopies = 2 };
// Comparison with the source (key "Sync"): off, the backed-up source through the drive
// folders, a chosen folder.
enum TCleanupSync : int { csyNone = 0, csyOrigin = 1, csySelect = 2 };

constexpr int64_t kDefaultSpaceSize = 104857600;  // 100 MiB
constexpr int kDefaultSecOptions = 4102;          // 6 months, off

// What the program's preferences give a task that does not set it.
struct TCleanupDefaults {
  QString BakPrefix = QStringLiteral("~"), BakSuffix = QStringLiteral("bak");
  QString SyncPrefix = QStringLiteral("_"), SyncSuffix = QStringLiteral("sync");
  QString DriveId = QStringLiteral("Drv?");
  int ProtMode = 0;  // the current log mode word; a task without LogFile keeps its low three bits
};

struct TCleanupTask {
  QString Directory;     // the backup folder to clean (a plain path or the volume form)
  // Age: 0 all, 1-4 older than TimeCount days, weeks, months, years, 5 all before Date,
  // 6 all since Date; other values read as 0.
  int AgeMode = 2;
  int TimeCount = 1;     // 1..999
  QDate Date;
  // The file's "Date" could not be read (a typo, another locale's form, empty): Date holds today
  // for the dialog, and a run that selects by the date (modes 5 and 6) refuses to start.
  bool DateUnread = false;
  QString DateText;  // the text as the file holds it
  int TypesMode = 0;     // 0 all types, 1 only TypeList, 2 all except TypeList
  int Subject = csFiles;
  bool Compressed = true;  // judge compressed single copies by the name they hold
  bool IgnoreEnc = true;   // judge ".enc" copies by their name without ".enc"
  bool FreeSpace = false;  // only the oldest files up to SpaceSize
  int64_t SpaceSize = kDefaultSpaceSize;
  QString TypeList;        // comma text of extensions without dot
  QString DriveIdent = QStringLiteral("Drv?");
  int SyncMode = csyNone;
  QString SyncDir;
  bool UseRecycler = false;
  bool EmptyDirs = true;   // folders left empty are removed
  bool EmptyRoot = true;   // root folders left empty are removed
  TSecSettings BakSec, SyncSec;  // Selection: ssDirs/ssFiles preserved, or chosen in security-copy mode
  int SecOptions = kDefaultSecOptions;
  bool FilterRegular = false;
  TFilterMode FilterMode = fmOff;
  QString Filter = QStringLiteral("*");
  int ProtMode = 0;
  QString LogName;
  bool FtpBackup = false;
  TFtpParams FtpPar;
  TMailMode MailMode = mmNone;
  TMailData MailData;
  QString UserAccount, UserPwd;

  TCleanupTask();
  // The task's name filter (file filter, case ignored). An expression that cannot be set gives
  // no filter and false.
  bool MakeFilter(TTextFilter &filter) const;

  // SecOptions: bits 0-11 the count, 12-15 the unit (0 weeks, 1 months, 2 years), bit 16 on.
  int SecCount() const { return SecOptions & 0xFFF; }
  int SecUnit() const { return (SecOptions >> 12) & 0xF; }
  bool SecOn() const { return (SecOptions & 0x10000) != 0; }
};

int MakeSecOptions(bool on, int unit, int count);

// The free-space target of a size text ("2 GiB", "500000"): the default 100 MiB when it does
// not parse.
int64_t SpaceSizeFromText(const QString &text);

// Reads a task file; false (with a reason) when it does not exist or cannot be read.
bool LoadCleanupTask(const QString &fileName, TCleanupTask &task, const TCleanupDefaults &defaults, QString *error);
// Writes a task file (other sections of an existing file stay); false with the reason when it
// cannot be written.
bool SaveCleanupTask(const QString &fileName, const TCleanupTask &task, const QString &version, QString *error);

// The cleanup dialog's own settings in the program's settings file: the task-file keys it keeps
// between uses, written by the task file's own table (it reads them with LoadCleanupTask). Writing
// replaces the whole section.
void WriteCleanupDialogKeys(TUnicodeIniFile &ini, const TCleanupTask &task);

}  // namespace arcavel
