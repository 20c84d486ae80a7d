/*
 * Maps a verify task to and from its stored form through one key table, which serves both the task
 * file and the dialog's section in the settings file. VerifyKeys ties each key to a field with its
 * default and range, so loading, saving and the dialog functions agree on names and limits. What
 * the table does not settle is done in a fixed tail after reading: the ZIP layout check and the
 * selection of both kinds of security copies.
 */
#include "jobs/VerifyTask.h"

#include "jobs/JobTaskFile.h"

namespace arcavel {

namespace {

const QString kVerify = QStringLiteral("Verify");

// The prefix and suffix keys carry no selection, so the constructor and both readers set it
// through this.
void SetSelectionBoth(TSecSettings &s) { s.Selection = {ssDirs, ssFiles}; }

// The keys of a verify task file, in their order in the file.
TIniKeyTable<TVerifyTask> VerifyKeys(const TVerifyDefaults &d) {
  using T = TVerifyTask;
  TIniKeyTable<T> table(kVerify);
  // Directory is written empty unless the mode is vmZipPerFolder, but is taken as it stands when
  // read. The LogFile default is masked: a ProtMode of 13 gives 13 & 7 = 5.
  table.Int(u"VerifyMode", &T::VerifyMode, vmSeparate)
      .Text(u"Source", &T::Source, QString())
      // The root of archives per folder only means something in that mode.
      .Text(u"Directory",
            GetSet([](const T &t) { return t.VerifyMode == vmZipPerFolder ? t.ZipBase : QString(); },
                   [](T &t, const QString &v) { t.ZipBase = v; }),
            QString())
      .Text(u"DestDir", &T::DestDir, QString())
      .Bool(u"Origin", &T::Origin, true)
      .Int(u"Mode", &T::AgeMode, 0, Clamped(0, 11))
      .Int(u"TimeCount", &T::TimeCount, 0, Clamped(1, 999))
      .Date(u"Date", &T::Date)
      .Int(u"LogFile", &T::ProtMode, d.ProtMode & 7)
      .Text(u"LogName", &T::LogName, QString())
      .Bool(u"UnCompress", &T::UnCompress, true)
      .Bool(u"NoDecrypt", &T::NoDecrypt, false);
  AddJobPasswordKey(table);
  table.Text(u"BakPrefix", [](auto &t) -> auto & { return t.BakSec.DirPrefix; }, d.BakPrefix)
      .Text(u"BakSuffix", [](auto &t) -> auto & { return t.BakSec.FileSuffix; }, d.BakSuffix)
      .Text(u"SyncPrefix", [](auto &t) -> auto & { return t.SyncSec.DirPrefix; }, d.SyncPrefix)
      .Text(u"SyncSuffix", [](auto &t) -> auto & { return t.SyncSec.FileSuffix; }, d.SyncSuffix);
  AddJobFilterKeys(table);
  // The default comes from the task itself: its present identifier, or the preferences' one when
  // that is empty. The id is copied into the lambda, so the returned table does not depend on d.
  table.Text(u"DriveId", &T::DriveIdent,
             [id = d.DriveId](const T &t) { return t.DriveIdent.isEmpty() ? id : t.DriveIdent; });
  AddJobConnectionKeys(table, kVerify);
  return table;
}

// The keys the verify dialog keeps in the program's settings file.
const QStringList kDialogKeys = {
    QStringLiteral("Source"), QStringLiteral("DestDir"), QStringLiteral("Mode"), QStringLiteral("TimeCount"),
    QStringLiteral("Date"), QStringLiteral("VerifyMode"), QStringLiteral("UnCompress"), QStringLiteral("NoDecrypt"),
    QStringLiteral("BakPrefix"), QStringLiteral("BakSuffix"), QStringLiteral("SyncPrefix"), QStringLiteral("SyncSuffix"),
    QStringLiteral("DriveId")};

}  // namespace

TVerifyTask::TVerifyTask() {
  InitJobTask(*this);
  SetSelectionBoth(BakSec);
  SetSelectionBoth(SyncSec);
}

bool TVerifyTask::MakeFilter(TTextFilter &filter) const { return MakeJobFilter(*this, filter); }

bool LoadVerifyTask(const QString &fileName, TVerifyTask &t, const TVerifyDefaults &d, QString *error) {
  return LoadJobTaskFile(fileName, VerifyKeys(d), t, error, [](TVerifyTask &t) {
    CheckZipLayout(t.VerifyMode, vmSeparate, vmSingleZip, t.Source);
    SetSelectionBoth(t.BakSec);
    SetSelectionBoth(t.SyncSec);
    CompleteDriveIdent(t.DriveIdent);
  });
}

// Fields whose keys are not in kDialogKeys, such as Origin and LogName, are not read here. The
// drive identifier is not completed either, unlike in LoadVerifyTask.
void ReadVerifyDialogKeys(const TUnicodeIniFile &ini, TVerifyTask &t, const TVerifyDefaults &d) {
  VerifyKeys(d).ReadKeys(ini, t, kDialogKeys);
  CheckZipLayout(t.VerifyMode, vmSeparate, vmSingleZip, t.Source);
  SetSelectionBoth(t.BakSec);
  SetSelectionBoth(t.SyncSec);
}

void WriteVerifyDialogKeys(TUnicodeIniFile &ini, const TVerifyTask &t) {
  ini.EraseSection(kVerify);
  VerifyKeys(TVerifyDefaults()).WriteKeys(ini, t, kDialogKeys);
}

bool SaveVerifyTask(const QString &fileName, const TVerifyTask &t, const QString &version, QString *error) {
  return SaveJobTaskFile(fileName, version, kVerify, VerifyKeys(TVerifyDefaults()), t, error);
}

}  // namespace arcavel
