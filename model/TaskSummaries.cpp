/*
 * Turns stored numbers and task-file keys into finished display text. The display name lives in
 * one locked string that captions, version text and mode lines read at call time, so a name set
 * later affects only texts built afterwards. JobLogMode cuts the preferences' log mode down to one
 * kind of run, and the result has the form that LogModeText spells out. DirListSummary and
 * BackupModeSummary only read the task file handed to them, and missing keys fall back to defaults
 * there. Sizes pass through FormatSize, which consults the preferences on each call.
 */
#include "model/TaskSummaries.h"

#include "base/Drives.h"
#include "base/NumUtils.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "base/StrUtils.h"
#include "base/SystemFunctions.h"
#include "model/ArcavelSettings.h"
#include "model/BuConsts.h"
#include "model/DateTimeText.h"
#include "model/TaskFile.h"
#include "model/Volumes.h"
#include "platform/Clock.h"
#include "platform/Translate.h"

#include <mutex>

namespace arcavel {
namespace {

std::mutex g_nameMutex;
QString g_displayName = QStringLiteral("Arcavel");

// The first year of the program's copyright.
constexpr int kFirstYear = 2024;

}  // namespace

QString ProgramDisplayName() {
  // The returned copy is made before the lock is released, so a caller keeps a whole name even if
  // another thread sets a new one right after.
  std::lock_guard lock(g_nameMutex);
  return g_displayName;
}

void SetProgramDisplayName(const QString &name) {
  std::lock_guard lock(g_nameMutex);
  g_displayName = name;
}

QString WindowCaption(const QString &text, const QString &fileName) {
  QString s = ProgramDisplayName();
  if (!text.isEmpty()) s += QStringLiteral(" - ") + text;
  // Without a "/" lastIndexOf gives -1, so mid starts at 0 and keeps the whole name; "/a/b.txt"
  // gives "b.txt".
  if (!fileName.isEmpty()) s += QStringLiteral(" [") + fileName.mid(fileName.lastIndexOf(u'/') + 1) + u']';
  return s;
}

QString BitnessText() { return Native64Process ? _(" - 64-bit") : _(" - 32-bit"); }

QString ProgramVersionText(int parts) {
  QString s = ProgramDisplayName() + BitnessText();
  if (parts > 0) s += QStringLiteral(" (") + GetProgramVersionText(parts, QStringLiteral("0.0.0.0")) + u')';
  return s;
}

QString OwnerLineText() {
  const int year = Clock().NowLocal().date().year();
  // In 2026 this gives "2024-2026"; a clock that stands at 2024 or earlier gives that single year,
  // so the range never runs backwards.
  const QString years = year > kFirstYear ? QStringLiteral("%1-%2").arg(kFirstYear).arg(year) : QString::number(year);
  return QStringLiteral("Copyright \u00A9 ") + years + u' ' + _("The Arcavel developers");
}

QString OwnerAddressText() {
  return OwnerLineText() + QStringLiteral("\r\n") + _("Free backup software for the desktop");
}

QString UserNameText() { return _("User name: ") + GetCurrentUserName(); }

QString FileCountText(int32_t count, bool inParens) {
  const QString s = PluralText(_("No files"), _("1 file"), _("%u files"), count, true);
  return inParens ? QStringLiteral(" (") + s + u')' : s;
}

QString LogIndent(TLogLevel level) { return level == llVerbose ? QStringLiteral("     -> ") : QString(6, u' '); }

QString LogModeText(int32_t mode) {
  const int level = mode & lmLevelMask;
  // Level 0 wins over option bits: a mode with only letters set still reads "Off".
  if (level == 0) return _("Off");
  QString letters;
  // The letters are put together from the back, each new one in front, so the order of these tests
  // fixes the order shown: P, then E before it, then S or W, which makes "SEP" for a long log with
  // all three.
  if (mode & lmPrint) letters = _("P");
  if (mode & 0x80) letters = _("E") + letters;
  QString name;
  if (level == 2) {
    name = _("Long");
    if (mode & lmDetails) letters = _("S") + letters;
  } else if (level == 1) {
    name = _("Short");
    if (mode & lmDetails) letters = _("W") + letters;
  } else {
    // A verbose log ignores lmDetails and shows neither S nor W.
    name = _("Verbose");
  }
  return letters.isEmpty() ? name : name + QStringLiteral(" (") + letters + u')';
}

int32_t JobLogMode(int32_t kindBit) {
  const int32_t mode = ArcavelSettings.LogSettings.LogMode;
  // The mask 0x47 keeps bits 0 to 2 and bit 6, so the kind bits and 0x80 drop out and no E appears
  // for these runs. With mode 0x52 and kind bit 16 the result is 0x42; with kind bit 32 it is 0.
  return (mode & kindBit) ? (mode & 0x47) : 0;
}

QString DestModeText(int32_t destMode, int64_t zipSize) {
  // A zip method at or above kBackupMethodCount does not enter this branch and is described by the
  // second switch instead.
  if (IsZipMethod(destMode) && destMode < kBackupMethodCount) {
    QString kind;
    switch (destMode) {
      case bmOneZip: kind = _("All files into one zip archive"); break;
      case bmZipPerSource: kind = _("Separated by root directory"); break;
      case bmZipDriveFolders: kind = _("Separated by drive and subdirectory"); break;
      default: kind = _("Separated by subdirectory"); break;
    }
    QString s = _("Zip archive(s)") + QStringLiteral(" - ") + kind;
    // A limit of 0 or less adds nothing to the text.
    if (zipSize > 0) s += QStringLiteral(" (<= ") + FormatSize(zipSize, false) + u')';
    return s;
  }
  QString kind;
  switch (destMode) {
    case bmDriveFolders: kind = _("Separate directories for volumes"); break;
    case bmFullPath: kind = _("Full original directory structure"); break;
    case bmOneFolder: kind = _("One directory without full path"); break;
    default: kind = _("Separated by root directory"); break;
  }
  return _("Separate files") + QStringLiteral(" - ") + kind;
}

QString DirListSummary(const TMemIniFile &taskFile) {
  const int32_t count = taskFile.ReadInteger(kGlobalSection, QStringLiteral("DirCount"), 0);
  if (count <= 0) return _("No directory specified!");
  QString lines;
  int64_t files = 0;
  int64_t bytes = 0;
  bool unscanned = false;
  for (const int i : DirSectionNumbers(taskFile)) {
    // Leaving at the first number not below DirCount relies on ascending section numbers. With
    // DirCount 2 only Dir000 and Dir001 are shown, even if later sections remain in the file.
    if (i >= count) break;
    const QString section = QStringLiteral("Dir%1").arg(i, 3, 10, QChar(u'0'));
    if (!taskFile.ReadBool(section, QStringLiteral("Enabled"), false)) continue;
    QString path = ReplaceDriveByVolume(taskFile.ReadString(section, QStringLiteral("Source"), QString()),
                                       taskFile.ReadString(section, QStringLiteral("Volume"), QString()));
    // The size test keeps a lone "/" from becoming an empty path.
    if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    if (!lines.isEmpty()) lines += QStringLiteral("\r\n");
    lines += QStringLiteral("  ") + path;
    // A folder not scanned yet has no count (-1): then no total is told.
    const int32_t dirFiles = taskFile.ReadInteger(section, QStringLiteral("FileCount"), 0);
    if (dirFiles < 0) unscanned = true;
    // A count of -1 must not lower the sum. A missing FileCount reads as 0 and still allows a
    // total.
    files += std::max(dirFiles, 0);
    const uint32_t hi = uint32_t(taskFile.ReadInteger(section, QStringLiteral("ByteCountH"), 0));
    const uint32_t lo = uint32_t(taskFile.ReadInteger(section, QStringLiteral("ByteCountL"), 0));
    // The halves are stored as signed integers, and the casts to uint32_t prevent sign extension
    // when they are joined. High 1 and low -1 give 0x1FFFFFFFF, that is 8589934591 bytes.
    bytes += int64_t((uint64_t(hi) << 32) | lo);
  }
  if (unscanned) return lines;
  if (!lines.isEmpty()) lines += QStringLiteral("\r\n");
  // The sum is kept in 64 bits and capped here, because the plural text takes an int.
  const int n = int(std::min<int64_t>(files, INT32_MAX));
  return lines + QStringLiteral("  ") +
         PluralTextStr(_("No files"), _("1 file totaling %s"), _("%u files totaling %s"), n, FormatSize(bytes, false),
                       true);
}

QString BackupModeSummary(const TMemIniFile &taskFile) {
  // ClearDest decides which keys count: when it is set, UseArch and ArchBit name the mode and
  // SyncMode is not read; when it is off, only SyncMode matters.
  const bool clearDest = taskFile.ReadBool(kGlobalSection, QStringLiteral("ClearDest"), false);
  if (clearDest) {
    const bool useArch = taskFile.ReadBool(kGlobalSection, QStringLiteral("UseArch"), false);
    const bool archBit = taskFile.ReadBool(kGlobalSection, QStringLiteral("ArchBit"), false);
    QString mode;
    if (useArch && archBit)
      mode = _("Incremental");
    else if (useArch)
      mode = _("Differential");
    else if (archBit)
      mode = _("Full (new)");
    else
      mode = _("Update");
    return _("Backup mode") + QStringLiteral(": ") + mode;
  }
  const int32_t sync = taskFile.ReadInteger(kGlobalSection, QStringLiteral("SyncMode"), 0);
  if (sync != 0) {
    QString name;
    switch (sync) {
      case 1: name = _("All files"); break;
      case 2: name = _("Selected files, retain other"); break;
      case 3: name = _("Selected files, delete other"); break;
      // Reached for values outside 0 to 3, since 0 was sorted out above.
      default: name = _("Off"); break;
    }
    return _("Update") + u'/' + _("Synchronize") + QStringLiteral(" - ") + name;
  }
  return _("Backup mode") + QStringLiteral(": ") + _("Update");
}

int CompareDateTimeText(const QString &a, const QString &b) {
  double va = 0, vb = 0;
  // The value is set back to 0 on failure, whatever the reader left in it, so two unreadable texts
  // compare as equal.
  if (!ReadDateTimeText(a, va)) va = 0;
  if (!ReadDateTimeText(b, vb)) vb = 0;
  return va < vb ? -1 : va > vb ? 1 : 0;
}

QString FormatSize(int64_t size, bool flag) {
  return SizeToStr(size, ArcavelSettings.LogSettings.DecimalSizes, flag);
}

}  // namespace arcavel
