/*
 * Maps a restore task to and from INI text through one key table, which both the task file and the
 * restore dialog's settings use. A key added to the table is therefore read and written by the
 * task file at once, while the dialog keeps it only if it is also named in the dialog's key list.
 * Reading has two stages: the table fills the task, then corrections that depend on several fields
 * together are made. Writing goes straight from the task through the table.
 */
#include "jobs/RestoreTask.h"

#include "jobs/JobTaskFile.h"

#include <limits>

namespace arcavel {

namespace {

// The table and the erase before a dialog write must name the same section, or old keys would
// survive beside the new ones.
const QString kRestore = QStringLiteral("Restore");

// The keys of a restore task file, in their order in the file.
TIniKeyTable<TRestoreTask> RestoreKeys(const TRestoreDefaults &d) {
  using T = TRestoreTask;
  TIniKeyTable<T> table(kRestore);
  // The old "SourceDir" key also steps in when "Source" is present but empty, and the writer only
  // knows "Source". Masks keep just the low bits: a stored UnCompress of 6 becomes 2, and a
  // ProtMode default of 13 becomes 5. Because "BakDirs" is inverted and defaults to true, a file
  // without it leaves ssDirs unselected.
  table
      .Custom(
          u"Source",
          [](const TUnicodeIniFile &ini, const QString &s, const QString &k, T &t) {
            t.Source = ini.ReadString(s, k, QString());
            // The key of older versions.
            if (t.Source.isEmpty()) t.Source = ini.ReadString(s, QStringLiteral("SourceDir"), QString());
          },
          [](TUnicodeIniFile &ini, const QString &s, const QString &k, const T &t) { ini.WriteString(s, k, t.Source); })
      .Text(u"DestDir", &T::DestDir, QString())
      .Bool(u"Origin", &T::Origin, false)
      .Int(u"Overwrite", &T::Overwrite, owNone, Clamped(owAll, owNone))
      .Int(u"Mode", &T::AgeMode, 0, InRange(0, 11))
      .Int(u"TimeCount", &T::TimeCount, 0, Clamped(1, 999))
      .Date(u"Date", &T::Date)
      .Int(u"RestoreMode", &T::RestoreMode, rmSeparate)
      .Int(u"LogFile", &T::ProtMode, d.ProtMode & 7)
      .Text(u"LogName", &T::LogName, QString())
      .Bool(u"CreationTime", &T::CreationTime, true)
      .Bool(u"CopyPermissions", &T::CopyPermissions, false)
      .Bool(u"AllowJunctions", &T::AllowJunctions, false)
      .Bool(u"CopySummary", &T::CopySummary, false)
      .Bool(u"CopyAltStreams", &T::CopyAltStreams, false)
      .Bool(u"EmptyDirs", &T::EmptyDirs, false)
      .Bool(u"ArchBit", &T::ArchBit, false)
      .Bool(u"SyncMode", &T::SyncMode, false)
      .Int(u"UnCompress", GetSet([](const T &t) { return t.UnCompress; }, [](T &t, int v) { t.UnCompress = v & 3; }), 1)
      .Bool(u"NoDecrypt", &T::NoDecrypt, false);
  AddJobPasswordKey(table);
  // The files store the selection inverted: "BakDirs" is false exactly when the folders are taken.
  table.Bool(u"SecurityCopies", &T::SecurityCopies, false)
      .Bool(u"BakDirs", SelectionFlag(&T::BakSec, ssDirs, true), true)
      .Bool(u"BakFiles", SelectionFlag(&T::BakSec, ssFiles, true), true)
      .Text(u"BakPrefix", [](auto &t) -> auto & { return t.BakSec.DirPrefix; }, d.BakPrefix)
      .Text(u"BakSuffix", [](auto &t) -> auto & { return t.BakSec.FileSuffix; }, d.BakSuffix)
      .Bool(u"SyncDirs", SelectionFlag(&T::SyncSec, ssDirs, true), true)
      .Bool(u"SyncFiles", SelectionFlag(&T::SyncSec, ssFiles, true), true)
      .Text(u"SyncPrefix", [](auto &t) -> auto & { return t.SyncSec.DirPrefix; }, d.SyncPrefix)
      .Text(u"SyncSuffix", [](auto &t) -> auto & { return t.SyncSec.FileSuffix; }, d.SyncSuffix);
  AddJobFilterKeys(table);
  table.Text(u"DriveId", &T::DriveIdent, d.DriveId)
      .Int(u"Timespan", &T::DeltaTime, 2, InRange(1, std::numeric_limits<int32_t>::max()))
      .Bool(u"IgnoreDst", &T::DstIgnore, false);
  AddJobConnectionKeys(table, kRestore);
  // Read only: a run may be told to empty the chosen folder, a saved task never is.
  table.Bool(u"ClearDest", &T::ClearDest, false).WrittenIf([](const T &) { return false; });
  return table;
}

// The keys the restore dialog keeps in the program's settings file.
const QStringList kDialogKeys = {
    QStringLiteral("Source"), QStringLiteral("DestDir"), QStringLiteral("Overwrite"), QStringLiteral("Mode"),
    QStringLiteral("TimeCount"), QStringLiteral("Date"), QStringLiteral("RestoreMode"), QStringLiteral("Origin"),
    QStringLiteral("UnCompress"), QStringLiteral("NoDecrypt"), QStringLiteral("SecurityCopies"), QStringLiteral("BakDirs"),
    QStringLiteral("BakFiles"), QStringLiteral("BakPrefix"), QStringLiteral("BakSuffix"), QStringLiteral("SyncDirs"),
    QStringLiteral("SyncFiles"), QStringLiteral("SyncPrefix"), QStringLiteral("SyncSuffix"), QStringLiteral("Regular"),
    QStringLiteral("FilterMode"), QStringLiteral("Filter"), QStringLiteral("Timespan"), QStringLiteral("IgnoreDst"),
    QStringLiteral("DriveId")};

}  // namespace

TRestoreTask::TRestoreTask() {
  InitJobTask(*this);
}

bool TRestoreTask::MakeFilter(TTextFilter &filter) const { return MakeJobFilter(*this, filter); }

bool LoadRestoreTask(const QString &fileName, TRestoreTask &t, const TRestoreDefaults &d, QString *error) {
  // Copied before loading, because the table overwrites DestDir. With "/a" in the task and a file
  // holding "/b", no source and no server backup, "/a" comes back.
  const QString destDir = t.DestDir;
  return LoadJobTaskFile(fileName, RestoreKeys(d), t, error, [&destDir](TRestoreTask &t) {
    // A destination without a location is not read, unless the backup lies on a server.
    if (t.Source.isEmpty() && !t.FtpBackup) t.DestDir = destDir;
    // The RestoreMode key has no range in the table, unlike Overwrite, so the mode is checked here
    // against its lowest and highest values, once the source is known too.
    CheckZipLayout(t.RestoreMode, rmSeparate, rmSingleZip, t.Source);
    t.BakSec.DirMode = sdNone;
    t.SyncSec.DirMode = sdNone;
    CompleteDriveIdent(t.DriveIdent);
  });
}

void ReadRestoreDialogKeys(const TUnicodeIniFile &ini, TRestoreTask &t, const TRestoreDefaults &d) {
  // These three are kept and put back as a set, since whether an expression is valid depends on
  // how it is to be read. Putting back the text alone could pair it with the wrong kind.
  const bool regular = t.FilterRegular;
  const TFilterMode mode = t.FilterMode;
  const QString filter = t.Filter;
  // Fields whose keys are not in the list, such as LogName or EmptyDirs, keep what the caller's
  // task held.
  RestoreKeys(d).ReadKeys(ini, t, kDialogKeys);
  CheckZipLayout(t.RestoreMode, rmSeparate, rmSingleZip, t.Source);
  // A stored filter that does not compile is not taken.
  TTextFilter probe(true, true);
  // The probe only tests the expression and is then dropped; the other values just read stay even
  // when the filter is refused.
  if (!t.MakeFilter(probe)) {
    t.FilterRegular = regular;
    t.FilterMode = mode;
    t.Filter = filter;
  }
}

void WriteRestoreDialogKeys(TUnicodeIniFile &ini, const TRestoreTask &t) {
  // A "SourceDir" left in the section would come back at the next read whenever the task's Source
  // is empty, so the section is cleared before writing.
  ini.EraseSection(kRestore);
  RestoreKeys(TRestoreDefaults()).WriteKeys(ini, t, kDialogKeys);
}

bool SaveRestoreTask(const QString &fileName, const TRestoreTask &t, const QString &version, QString *error) {
  return SaveJobTaskFile(fileName, version, kRestore, RestoreKeys(TRestoreDefaults()), t, error);
}

}  // namespace arcavel
