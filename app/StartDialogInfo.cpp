/*
 * Collects the start dialog's texts and flags from a task file into one value, so the dialog needs
 * no knowledge of the file's keys. The backup method is read before the destination because it
 * decides whether an archive name exists, which is then appended to the FTP address or the folder.
 * A missing file returns the defaults with Exists false, and a missing key takes the default given
 * at its read.
 */
#include "app/StartDialogInfo.h"

#include "base/CommaText.h"
#include "base/MemIniFile.h"
#include "model/BackupTask.h"
#include "model/AutoTask.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "net/FtpParams.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"


namespace arcavel {

TStartDialogInfo ReadStartDialogInfo(const QString &taskFile, const std::array<TAutoTask, 16> *schedules) {
  TStartDialogInfo info;
  if (!PathIsFile(taskFile)) return info;
  info.Exists = true;
  const TMemIniFile ini(taskFile);
  const QString g = QStringLiteral("Global");
  const bool compress = ini.ReadBool(g, QStringLiteral("Compress"), false);
  const int encrypt = ini.ReadInteger(g, QStringLiteral("Encrypt"), 0);
  // A negative Encrypt counts as encryption only without Compress: -1 alone gives icon 0, with
  // Compress icon 1. With both off, the icon stays hidden at -1.
  if (!compress && encrypt != 0) {
    info.ModeIcon = 0;
    info.ModeHint = _("Encrypt files");
  } else if (compress && encrypt <= 0) {
    info.ModeIcon = 1;
    info.ModeHint = _("Compress files");
  } else if (compress) {
    info.ModeIcon = 2;
    info.ModeHint = _("Encrypt and compress files");
  }
  // Without a schedule list the Schedule field stays 0; a match stores the index plus one, so 0
  // can mean none.
  if (schedules) {
    for (int n = 0; n < int(schedules->size()); ++n) {
      const TAutoTask &a = (*schedules)[size_t(n)];
      if (a.IsFree() || TPreferences::TaskFileName(a.TaskPath) != taskFile) continue;
      info.Schedule = n + 1;
      info.ScheduleActive = a.IsActive();
      info.ScheduleHint = _("Time schedule for backup") + QStringLiteral(": ") + a.GetScheduleDesc();
      break;
    }
  }
  // Bit 0x2000 of PreWait and PostWait marks an active external program.
  info.ExternalPrograms = (ini.ReadInteger(g, QStringLiteral("PreWait"), 0) & 0x2000) != 0 ||
                          (ini.ReadInteger(g, QStringLiteral("PostWait"), 0) & 0x2000) != 0;
  info.SendMail = ini.ReadInteger(g, QStringLiteral("SendMail"), 0) > 0;
  info.SecurityCopies = ini.ReadBool(g, QStringLiteral("SyncFiles"), false) || ini.ReadBool(g, QStringLiteral("BakFiles"), false);

  const int destMode = ini.ReadInteger(g, QStringLiteral("DestMode"), 0);
  QString zip;
  // A DestMode at or past kBackupMethodCount gets no archive name, whatever IsZipMethod says.
  if (IsZipMethod(destMode) && destMode < kBackupMethodCount) {
    zip = ini.ReadString(g, QStringLiteral("ZipName"), QString());
    if (zip.isEmpty()) zip = DefaultZipName();
    // "docs" becomes "docs.zip", while "Docs.ZIP" stays as it is.
    if (!zip.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive)) zip += QStringLiteral(".zip");
  }
  if (ini.ReadBool(g, QStringLiteral("FtpBackup"), false)) {
    TFtpParams ftp;
    LoadFtpParams(ftp, taskFile);
    info.Destination = FtpServerUrl(ftp);
    if (!zip.isEmpty()) info.Destination += u'/' + zip;
  } else {
    info.Destination = ini.ReadString(g, QStringLiteral("Destination"), QString());
    if (!zip.isEmpty()) {
      // An empty destination gets no slash, since "/docs.zip" would read as a file in the root
      // folder. "/data" gives "/data/docs.zip".
      if (!info.Destination.isEmpty() && !info.Destination.endsWith(u'/')) info.Destination += u'/';
      info.Destination += zip;
    }
  }
  info.DestinationHint = _("Directories to be backed up") + QStringLiteral(":\n") + DirListSummary(ini);
  int64_t zipSize = 0;
  // A ZipSize that is missing or not a number is taken as 0.
  if (!ParseIniInt64(ini.ReadString(g, QStringLiteral("ZipSize"), QString()), &zipSize)) zipSize = 0;
  info.MethodLine = _("Method: ") + DestModeText(destMode, zipSize);
  info.ModeLine = BackupModeSummary(ini);
  const QString last = ini.ReadString(g, QStringLiteral("LastBackup"), QString());
  if (!last.isEmpty()) info.LastRunLine = _("Last backed up:") + u' ' + last;
  // The note keeps its double quotes as "#" and its lines as comma-separated items.
  const QString note = ini.ReadString(g, QStringLiteral("Note"), QString());
  // The quotes must be restored before the split, because they hold together a line that contains
  // a comma: #a,b#,c gives the two lines "a,b" and "c".
  if (!note.isEmpty()) info.NoteLines = CommaTextToList(DecodeHashQuotes(note));
  return info;
}

}  // namespace arcavel
