#pragma once
// A verify task: which backup is checked (separate files, ZIP archives per folder or one ZIP
// archive; in a folder or on an FTP server), against which reference (the backed-up source
// folders found through the drive identifier, or a chosen folder), with which selection, log,
// mail and password. A value: the "vfj" task file is read into it and written from it, and a
// run takes a copy. Loading has no side effects (it never asks and never opens a dialog).

#include "base/TextFilter.h"
#include "base/UnicodeIniFile.h"
#include "model/BuConsts.h"
#include "net/FtpParams.h"
#include "net/MailData.h"

#include <QDate>
#include <QString>

#include <cstdint>

namespace arcavel {

enum TVerifyMode : int { vmSeparate = 0, vmZipPerFolder = 1, vmSingleZip = 2 };

// What the program's preferences give a task that does not set it.
struct TVerifyDefaults {
  QString BakPrefix = QStringLiteral("~"), BakSuffix = QStringLiteral("bak");
  QString SyncPrefix = QStringLiteral("_"), SyncSuffix = QStringLiteral("sync");
  QString DriveId = QStringLiteral("Drv?");
  int ProtMode = 0;  // the current log mode word; a task without LogFile keeps its low three bits
};

struct TVerifyTask {
  int VerifyMode = vmSeparate;
  QString Source;       // backup folder, or the archive in the ZIP modes (a local path, also in volume form)
  QString ZipBase;      // root folder of a backup of archives per folder
  QString DestDir;      // the selected reference folder
  bool Origin = true;   // compare with the backed-up source folders (through DriveIdent)
  int AgeMode = 0;
  int TimeCount = 1;
  QDate Date;
  int ProtMode = 0;
  QString LogName;
  bool UnCompress = true;   // also compare the contents of compressed single copies
  bool NoDecrypt = false;   // compare ".enc" copies as they are
  QString Password;         // fixed password of encrypted copies; empty: ask during the run
  TSecSettings BakSec, SyncSec;
  bool FilterRegular = false;
  TFilterMode FilterMode = fmOff;
  QString Filter = QStringLiteral("*");
  QString DriveIdent = QStringLiteral("Drv?");
  bool FtpBackup = false;
  TFtpParams FtpPar;
  TMailMode MailMode = mmNone;
  TMailData MailData;
  QString UserAccount, UserPwd;

  TVerifyTask();
  // The task's name filter (file filter, case ignored). An expression that cannot be set gives
  // no filter and false.
  bool MakeFilter(TTextFilter &filter) const;
};

// Reads a task file; false (with a reason) when it does not exist or cannot be read.
bool LoadVerifyTask(const QString &fileName, TVerifyTask &task, const TVerifyDefaults &defaults, QString *error);
// Writes a task file (other sections of an existing file stay); false with the reason when it
// cannot be written, the file then unchanged.
bool SaveVerifyTask(const QString &fileName, const TVerifyTask &task, const QString &version, QString *error);

// The verify dialog's own settings in the program's settings file: the task-file keys it keeps
// between uses (location, destination, age, mode, unpacking, security-copy names, drive), read
// and written by the task file's own table. Writing replaces the whole section.
void ReadVerifyDialogKeys(const TUnicodeIniFile &ini, TVerifyTask &task, const TVerifyDefaults &defaults);
void WriteVerifyDialogKeys(TUnicodeIniFile &ini, const TVerifyTask &task);

}  // namespace arcavel
