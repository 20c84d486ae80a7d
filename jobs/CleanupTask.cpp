/*
 * Maps a cleanup task to and from its ini text through one key table, so that loading, saving and
 * the dialog's settings agree on key names and ranges. CleanupKeys builds that table for each
 * call, because the defaults for absent keys come from the caller. LoadCleanupTask then corrects
 * the values read: it converts the fixed age steps of older files, limits the count and fills in
 * the drive identifier. Writing takes the task as it stands, either whole into a task file or as a
 * chosen subset of keys for the dialog.
 */
#include "jobs/CleanupTask.h"

#include "base/NumUtils.h"
#include "jobs/JobTaskFile.h"

#include <algorithm>

namespace arcavel {

namespace {

const QString kCleanup = QStringLiteral("Cleanup");

// The four keys of a kind of security copies ("Bak" or "Sync").
void AddSecKeys(TIniKeyTable<TCleanupTask> &table, const QString &kind, TSecSettings TCleanupTask::*sec,
                const QString &defPrefix, const QString &defSuffix) {
  // The member pointer lets one function serve both kinds of copies: with "Bak" and &T::BakSec it
  // binds BakDirs, BakFiles, BakPrefix and BakSuffix.
  table.Bool(kind + QStringLiteral("Dirs"), SelectionFlag(sec, ssDirs, false), false)
      .Bool(kind + QStringLiteral("Files"), SelectionFlag(sec, ssFiles, false), false)
      .Text(kind + QStringLiteral("Prefix"), [sec](auto &t) -> auto & { return (t.*sec).DirPrefix; }, defPrefix)
      .Text(kind + QStringLiteral("Suffix"), [sec](auto &t) -> auto & { return (t.*sec).FileSuffix; }, defSuffix);
}

// The keys of a cleanup task file, in their order in the file.
TIniKeyTable<TCleanupTask> CleanupKeys(const TCleanupDefaults &d) {
  using T = TCleanupTask;
  TIniKeyTable<T> table(kCleanup);
  // An empty Directory stays empty: a run must never clean a folder the file does not name.
  table.Text(u"Directory", &T::Directory, QString())
      .Int(u"Mode", &T::AgeMode, 2, InRange(0, 6, 0))
      .Int(u"TimeCount", &T::TimeCount, 0)
      .Custom(
          u"Date",
          [](const TUnicodeIniFile &ini, const QString &s, const QString &k, T &t) {
            // A date that cannot be read shows as today; a run that selects by it refuses it.
            t.DateText = ini.ReadString(s, k, QString());
            QDate day;
            t.DateUnread = !ReadStoredDate(t.DateText, day);
            t.Date = t.DateUnread ? QDate::currentDate() : day;
          },
          [](TUnicodeIniFile &ini, const QString &s, const QString &k, const T &t) {
            ini.WriteString(s, k, StoredDateText(t.Date));
          })
      .Int(u"Types", &T::TypesMode, 0, InRange(0, 2))
      .Int(u"Subject", &T::Subject, csFiles, InRange(csFiles, csSecCopies))
      .Bool(u"Compressed", &T::Compressed, true)
      .Bool(u"IgnoreEnc", &T::IgnoreEnc, true)
      .Bool(u"FreeSpace", &T::FreeSpace, false)
      .Int64(u"SpaceSize",
             GetSet([](const T &t) { return t.SpaceSize > 0 ? t.SpaceSize : kDefaultSpaceSize; },
                    [](T &t, int64_t v) { t.SpaceSize = v; }),
             kDefaultSpaceSize)
      .Text(u"TypeList", &T::TypeList, QString())
      .Text(u"DriveId", &T::DriveIdent, d.DriveId)
      .Int(u"Sync", &T::SyncMode, csyNone, InRange(csyOrigin, csySelect))
      .Text(u"SyncDir", &T::SyncDir, QString())
      .Bool(u"UseRecycler", &T::UseRecycler, false)
      .Bool(u"EmptyDirs", &T::EmptyDirs, true)
      .Bool(u"EmptyRoot", &T::EmptyRoot, true);
  AddSecKeys(table, QStringLiteral("Bak"), &T::BakSec, d.BakPrefix, d.BakSuffix);
  AddSecKeys(table, QStringLiteral("Sync"), &T::SyncSec, d.SyncPrefix, d.SyncSuffix);
  table.Int(u"SecOptions",
            GetSet([](const T &t) { return t.SecOptions; },
                   [](T &t, int sec) {
                     const int unit = (sec >> 12) & 0xF;
                     // An unknown unit must become 0 (weeks) here, since MakeSecOptions would
                     // clamp it to 2: 0x3006 reads as 6 weeks, not 6 years.
                     t.SecOptions = MakeSecOptions((sec & 0x10000) != 0, unit == 1 || unit == 2 ? unit : 0, sec & 0xFFF);
                   }),
            kDefaultSecOptions);
  AddJobFilterKeys(table);
  // The mask acts on the default only: a preference of 12 gives 4 to a task without LogFile.
  table.Int(u"LogFile", &T::ProtMode, d.ProtMode & 7).Text(u"LogName", &T::LogName, QString());
  AddJobConnectionKeys(table, kCleanup);
  return table;
}

}  // namespace

TCleanupTask::TCleanupTask() {
  InitJobTask(*this);
}

bool TCleanupTask::MakeFilter(TTextFilter &filter) const { return MakeJobFilter(*this, filter); }

int MakeSecOptions(bool on, int unit, int count) {
  // Off, unit 1 and count 6 give 4096 + 6 = 4102, the default; switched on, the same choice is
  // 69638. Clamping comes before packing, so a count of 5000 is stored as 999 and cannot spill
  // into the unit bits.
  return (on ? 0x10000 : 0) | ((std::clamp(unit, 0, 2) & 0xF) << 12) | (std::clamp(count, 1, 999) & 0xFFF);
}

int64_t SpaceSizeFromText(const QString &text) {
  int64_t size = 0;
  // Zero and negative sizes also give the default, even though they parse.
  return TryStrToSize(text.trimmed(), size) && size > 0 ? size : kDefaultSpaceSize;
}

bool LoadCleanupTask(const QString &fileName, TCleanupTask &t, const TCleanupDefaults &d, QString *error) {
  return LoadJobTaskFile(fileName, CleanupKeys(d), t, error, [&d](TCleanupTask &t) {
    // Zero is the key's default and no valid count, so it marks a file without TimeCount. A
    // negative count is not zero and becomes 1.
    if (t.TimeCount != 0) {
      t.TimeCount = std::clamp(t.TimeCount, 1, 999);
    } else {
      // Files of older versions counted the age in fixed steps.
      switch (t.AgeMode) {
        // The new count is never 0, so a converted task that is saved and loaded again is not
        // converted twice. A file with neither Mode nor TimeCount arrives as mode 2 and becomes 4
        // weeks.
        case 1: t.AgeMode = 2; t.TimeCount = 1; break;
        case 2: t.AgeMode = 2; t.TimeCount = 4; break;
        case 3: t.AgeMode = 3; t.TimeCount = 6; break;
        case 4: t.AgeMode = 4; t.TimeCount = 1; break;
        default: t.TimeCount = 1; break;
      }
    }
    if (t.DriveIdent.isEmpty()) t.DriveIdent = d.DriveId;
    CompleteDriveIdent(t.DriveIdent);
    // AddSecKeys has no key for this separator, yet TCleanupSelection looks for it between date
    // and time in copy names.
    t.BakSec.SetBDateSeparator();
    t.SyncSec.SetBDateSeparator();
  });
}

void WriteCleanupDialogKeys(TUnicodeIniFile &ini, const TCleanupTask &t) {
  // Directory, the free-space keys and the comparison keys are left out, so the dialog's section
  // does not carry them from one use to the next.
  static const QStringList keys = {
      QStringLiteral("Subject"), QStringLiteral("Mode"), QStringLiteral("TimeCount"), QStringLiteral("Date"),
      QStringLiteral("Types"), QStringLiteral("UseRecycler"), QStringLiteral("EmptyDirs"), QStringLiteral("Compressed"),
      QStringLiteral("IgnoreEnc"), QStringLiteral("TypeList"), QStringLiteral("BakDirs"), QStringLiteral("BakFiles"),
      QStringLiteral("BakPrefix"), QStringLiteral("BakSuffix"), QStringLiteral("SyncDirs"), QStringLiteral("SyncFiles"),
      QStringLiteral("SyncPrefix"), QStringLiteral("SyncSuffix"), QStringLiteral("SecOptions"), QStringLiteral("Regular"),
      QStringLiteral("FilterMode"), QStringLiteral("Filter"), QStringLiteral("DriveId")};
  ini.EraseSection(kCleanup);
  CleanupKeys(TCleanupDefaults()).WriteKeys(ini, t, keys);
}

bool SaveCleanupTask(const QString &fileName, const TCleanupTask &t, const QString &version, QString *error) {
  return SaveJobTaskFile(fileName, version, kCleanup, CleanupKeys(TCleanupDefaults()), t, error);
}

}  // namespace arcavel
