#pragma once
// A restore task: where a backup lies (separate files, ZIP archives per folder, one ZIP archive;
// in a folder or on an FTP server), where its files go (back to the folders they were saved
// from, or into a chosen folder), which files are taken (age, name filter, security copies),
// how existing files are treated, what is unpacked and decrypted, which properties are set, the
// log and the report mail. A value: the "rsj" task file is read into it and written from it, and
// a run takes a copy. Loading has no side effects.

#include "base/TextFilter.h"
#include "base/UnicodeIniFile.h"
#include "model/BuConsts.h"
#include "net/FtpParams.h"
#include "net/MailData.h"

#include <QDate>
#include <QString>

namespace arcavel {

enum TRestoreMode : int { rmSeparate = 0, rmZipPerFolder = 1, rmSingleZip = 2 };
enum TOverwriteMode : int { owAll = 0, owOlder = 1, owNone = 2 };

// What the program's preferences give a task that does not set it.
struct TRestoreDefaults {
  QString BakPrefix = QStringLiteral("~"), BakSuffix = QStringLiteral("bak");
  QString SyncPrefix = QStringLiteral("_"), SyncSuffix = QStringLiteral("sync");
  QString DriveId = QStringLiteral("Drv?");
  int ProtMode = 0;  // the current log mode word; a task without LogFile keeps its low three bits
};

struct TRestoreTask {
  QString Source;        // backup folder, or the archive in the ZIP modes
  QString DestDir;       // the chosen destination folder
  bool Origin = false;   // restore into the folders the backup was made from
  int Overwrite = owNone;
  int AgeMode = 0;
  int TimeCount = 1;
  QDate Date;
  int RestoreMode = rmSeparate;
  int ProtMode = 0;
  QString LogName;
  bool CreationTime = true;   // no effect on Linux: creation times cannot be set
  bool CopyPermissions = false;
  bool AllowJunctions = false;  // re-create linked folders from their link-information files
  bool CopySummary = false;
  bool CopyAltStreams = false;
  bool EmptyDirs = false;
  bool ArchBit = false;
  bool SyncMode = false;
  int UnCompress = 1;          // bit 0 gzip copies, bit 1 single-file ZIP copies
  bool NoDecrypt = false;      // ".enc" copies stay as they are
  QString Password;            // fixed password of encrypted copies; empty: ask during the run
  bool SecurityCopies = false;
  TSecSettings BakSec, SyncSec;  // Selection: the kinds of copies that are restored too
  bool FilterRegular = false;
  TFilterMode FilterMode = fmOff;
  QString Filter = QStringLiteral("*");
  QString DriveIdent = QStringLiteral("Drv?");
  int DeltaTime = 2;           // seconds of tolerance for "existing files when older"
  bool DstIgnore = false;      // a difference of exactly one hour counts as equal
  bool FtpBackup = false;
  TFtpParams FtpPar;
  TMailMode MailMode = mmNone;
  TMailData MailData;
  QString UserAccount, UserPwd;
  bool ClearDest = false;      // read only: empty the chosen folder before restoring

  TRestoreTask();
  // The task's name filter (file filter, case ignored). An expression that cannot be set gives
  // no filter and false.
  bool MakeFilter(TTextFilter &filter) const;
};

// Reads a task file; false (with a reason) when it does not exist or cannot be read.
bool LoadRestoreTask(const QString &fileName, TRestoreTask &task, const TRestoreDefaults &defaults, QString *error);
// Writes a task file (other sections of an existing file stay; [Global] goes); false with the
// reason when it cannot be written, the file then unchanged. ClearDest is never written.
bool SaveRestoreTask(const QString &fileName, const TRestoreTask &task, const QString &version, QString *error);

// The restore dialog's own settings in the program's settings file: the task-file keys it keeps
// between uses, read and written by the task file's own table. A stored filter that does not
// compile leaves the task's filter as it was. Writing replaces the whole section.
void ReadRestoreDialogKeys(const TUnicodeIniFile &ini, TRestoreTask &task, const TRestoreDefaults &defaults);
void WriteRestoreDialogKeys(TUnicodeIniFile &ini, const TRestoreTask &task);

}  // namespace arcavel
