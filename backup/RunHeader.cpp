/*
 * Turns the switches of a task into translated captions and lays a list of them out as indented
 * log lines. RunSettingsItems and RunOptionItems only read the task, and their items come in the
 * order of their tests; with nothing switched on the list is empty. IndentedList then hangs such a
 * list below a single label.
 */
#include "backup/RunHeader.h"

#include "backup/ExternalProgram.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"

namespace arcavel {

QStringList RunSettingsItems(const TBackupTask &t, bool encrypting) {
  QStringList items;
  if (!IsZipMethod(t.DestMode)) {
    // CompressAsZip counts only beside Compress: with Compress off neither caption appears,
    // whatever CompressAsZip holds.
    if (t.Compress) items << (t.CompressAsZip ? _("Compress files") + u' ' + _("as zip") : _("Compress files"));
    // The editor offers extended attributes only for uncompressed copies.
    if (t.CopyAltStreams && !t.Compress) items << _("Copy extended attributes");
    if (t.CopySummary) items << _("Copy file tags and comments");
    if (t.CopyPermissions) items << _("Copy file permissions");
    if (t.CreationTime) items << _("Copy creation time");
  }
  if (t.CopyNoAttributes) items << _("Do not copy file attributes");
  if (encrypting) items << _("Encrypt files");
  if (encrypting && t.EncryptFilenames) items << _("Encrypt filenames");
  if (t.Verify) items << _("Verify copied files");
  if (t.EmptyDirs) items << _("Delete empty directories at destination");
  if (t.DeleteFile) items << _("Delete source files after backup");
  return items;
}

QStringList RunOptionItems(const TBackupTask &t, const std::function<QString(const QString &)> &externalText) {
  static const char *const syncModes[] = {N_("Off"), N_("All files"), N_("Selected files, retain other"),
                                          N_("Selected files, delete other")};
  QStringList items;
  // The range test keeps the index inside syncModes. The entry for 0 is there so that the others
  // sit at their mode's number: SyncMode 2 gives "Synchronize - Selected files, retain other".
  if (t.SyncMode > 0 && t.SyncMode <= 3) items << _("Synchronize") + QStringLiteral(" - ") + _(syncModes[t.SyncMode]);
  if (t.BakFiles || t.SyncFiles) {
    QStringList kept;
    if (t.BakFiles) kept << _("During backup");
    if (t.SyncFiles) kept << _("During synchronization");
    items << _("Security backup of old file versions") + QStringLiteral(": ") + kept.join(_(" and "));
  }
  if (t.MailMode > 0) items << _("Send mail after backup");
  const bool pre = ExternalProgramEnabled(t.BuPreCmd), post = ExternalProgramEnabled(t.BuPostCmd);
  if (pre || post) {
    const QString label = _("External programs: ");
    QString line = label;
    if (pre) line += SafeFormat(_("before Backup (%s)"), {externalText(t.BuPreCmd.Command)});
    // With both programs set, the first line is stored and the second starts with blanks as wide
    // as the label, so that "after Backup" stands under "before Backup".
    if (pre && post) {
      items << line;
      line = QString(label.size(), u' ');
    }
    if (post) line += SafeFormat(_("after Backup (%s)"), {externalText(t.BuPostCmd.Command)});
    items << line;
  }
  return items;
}

QStringList IndentedList(const QString &label, const QStringList &items) {
  QStringList lines;
  const QString head = QStringLiteral("  ") + label;
  // Only the first line carries the label; a label of 5 characters makes head 7 wide, so later
  // items start after 7 blanks.
  for (const QString &item : items) lines << (lines.isEmpty() ? head : QString(head.size(), u' ')) + item;
  return lines;
}

}  // namespace arcavel
