// The rules of the security-copy dialogs: the view a record opens as, the states of the
// controls, the changes a choice makes, and the record OK stores (read back through the
// stored form of the task file where it matters).
#include "model/SecCopyDialogRules.h"

#include "base/UnicodeIniFile.h"
#include "model/ArcavelSettings.h"
#include "model/HistorySuffix.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// The dialog rules lean on the global ArcavelSettings for default names, so each test starts from
// freshly set defaults and puts the earlier value back in TearDown, which gtest also runs after a
// failed assertion. Without this, expected names such as "sync" would depend on which test ran
// before.
class SecCopyDialogRules : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ArcavelSettings;
    SetDefaultSettings(ArcavelSettings, QStringLiteral("/tmp/Arcavel/"), QStringLiteral("Drv?"));
  }
  void TearDown() override { ArcavelSettings = saved_; }
  TArcavelSettings saved_;
};

// Builds a record whose folder names are fixed at "~" and "bak", so a test can tell whether a rule
// kept them or replaced them. Nothing is checked or clamped here: the counts go in exactly as
// given, and the defaults mean one copy and no age limit.
TSecSettings Bak(TSecDirMode mode, const char *suffix, int maxHist = 1, int minHist = 1, int age = 0) {
  TSecSettings s;
  s.DirMode = mode;
  s.DirPrefix = QStringLiteral("~");
  s.DirSuffix = QStringLiteral("bak");
  s.FileSuffix = QString::fromUtf8(suffix);
  s.MaxHist = maxHist;
  s.MinHist = minHist;
  s.AgeInWeeks = age;
  return s;
}

// The stored task-file value of a record and the record it reads back as.
QString Stored(const TSecSettings &s) { return JoinHistorySuffix(s.FileSuffix, s.MaxHist, s.MinHist, s.AgeInWeeks); }

TEST_F(SecCopyDialogRules, BackupRecordOpensAsItsView) {
  // The first three members are what the dialog opens with, the others are the view expected from
  // them. The same record can open differently, because the options and sepDrives decide which
  // locations are on offer.
  struct Case {
    TBakOptions options;
    bool sepDrives;
    TSecSettings in;
    TSecLocation location;
    bool byDate, byDrive;
    const char *suffix;
    int maxHist;
  };
  // Trace of the history rows: "bak-#" with 5 copies opens as the text "bak" and MaxHist 5, and
  // "#" with 3 copies opens as an empty text and MaxHist 3. The sdRootDate rows show ByDrive
  // following sepDrives once the folders are dated.
  const Case cases[] = {
      {boDefault, false, Bak(sdNone, "bak"), slOriginal, false, false, "bak", 1},
      // The history form shows the text without its "-#".
      {boDefault, false, Bak(sdSubDir, "bak-#", 5, 2, 4), slSubDir, false, false, "bak", 5},
      {boDefault, false, Bak(sdNone, "#", 3), slOriginal, false, false, "", 3},
      // FTP and ZIP archives offer no folder beyond a subfolder.
      {boFTP, true, Bak(sdSepDir, "bak"), slSubDir, false, false, "bak", 1},
      {boFTP, true, Bak(sdRootDate, ""), slSubDir, false, false, "", 1},
      {boZip, true, Bak(sdRootDir, "bak"), slSubDir, false, false, "bak", 1},
      {boDefault, true, Bak(sdSepDir, "bak"), slSepDir, false, false, "bak", 1},
      // Separated by drive needs sources on several drives.
      {boDefault, false, Bak(sdRootDrive, "bak"), slRootDir, false, false, "bak", 1},
      {boDefault, true, Bak(sdRootDrive, "bak"), slRootDir, false, true, "bak", 1},
      {boDefault, true, Bak(sdRootDate, ""), slRootDir, true, true, "", 1},
      {boDefault, false, Bak(sdRootDate, ""), slRootDir, true, false, "", 1},
      // A history cannot have a placeholder: one copy.
      {boDefault, false, Bak(sdNone, "v%bdate%-#", 4), slOriginal, false, false, "v%bdate%", 1},
  };
  for (const Case &c : cases) {
    const TBakSecView v = OpenBakSecView(c.options, c.sepDrives, c.in);
    // Several rows share a suffix, so the directory mode is added to tell them apart when a check
    // below fails.
    SCOPED_TRACE((c.in.FileSuffix + QLatin1Char(' ') + QString::number(c.in.DirMode)).toStdString());
    EXPECT_EQ(v.Location, c.location);
    EXPECT_EQ(v.ByDate, c.byDate);
    EXPECT_EQ(v.ByDrive, c.byDrive);
    EXPECT_EQ(v.Suffix, QString::fromUtf8(c.suffix));
    EXPECT_EQ(v.MaxHist, c.maxHist);
    // The folder names are the same in every row: neither the options nor a changed location may
    // alter them while opening.
    EXPECT_EQ(v.Prefix, QStringLiteral("~"));
    EXPECT_EQ(v.DirSuffix, QStringLiteral("bak"));
  }
}

TEST_F(SecCopyDialogRules, BackupStatesFollowOptionsAndChoices) {
  TBakSecView v = OpenBakSecView(boDefault, true, Bak(sdNone, "bak"));
  TBakSecStates st = BakSecStates(boDefault, true, v);
  EXPECT_TRUE(st.AgeGroupVisible && st.SepDirVisible && st.RootDirVisible && st.PlaceholdersVisible);
  // An EXPECT_FALSE over flags joined with || passes only if every one of them is false, just as
  // the && form above needs every one to be true. Keep the operators paired this way when adding a
  // flag.
  EXPECT_FALSE(st.PrefixVisible || st.ByDateVisible || st.ByDriveVisible || st.MinEnabled);
  EXPECT_TRUE(st.PlaceholdersEnabled && st.FDateEnabled && st.MaxEnabled);

  // The same view is judged again under other options. FTP loses only the FDate placeholder and
  // keeps the rest enabled, while ZIP hides the placeholders altogether but keeps the age group.
  st = BakSecStates(boFTP, true, v);
  EXPECT_FALSE(st.AgeGroupVisible || st.SepDirVisible || st.RootDirVisible || st.FDateEnabled);
  EXPECT_TRUE(st.PlaceholdersVisible && st.PlaceholdersEnabled);
  st = BakSecStates(boZip, true, v);
  EXPECT_TRUE(st.AgeGroupVisible);
  EXPECT_FALSE(st.SepDirVisible || st.PlaceholdersVisible);

  // Subfolder in the root: both boxes, "by drive" only for several drives.
  ChooseBakLocation(v, slRootDir, true);
  st = BakSecStates(boDefault, true, v);
  EXPECT_TRUE(st.PrefixVisible && st.ByDateVisible && st.ByDriveVisible && st.ByDriveEnabled);
  EXPECT_FALSE(BakSecStates(boDefault, false, v).ByDriveVisible);
  // The last argument says that the sources lie on several drives. Dated folders then switch
  // ByDrive on as well and lock it, and the file suffix is emptied because its group is no longer
  // shown.
  SetBakByDate(v, true, true);
  EXPECT_TRUE(v.Suffix.isEmpty());
  EXPECT_TRUE(v.ByDrive);
  st = BakSecStates(boDefault, true, v);
  EXPECT_FALSE(st.SuffixGroupVisible || st.HistoryGroupVisible || st.ByDriveEnabled);
  EXPECT_TRUE(st.AgeCaptionOfBackup);
  // Unticking the box must not leave the blank suffix behind, so "bak" comes back.
  SetBakByDate(v, false, true);
  EXPECT_EQ(v.Suffix, QStringLiteral("bak"));
  // Another location clears both boxes.
  SetBakByDate(v, true, true);
  // The date box is ticked again first, so that this step has something to undo. Dated folders
  // exist only below slRootDir, so moving to a subfolder has to drop both boxes and refill the
  // suffix that dating had emptied.
  ChooseBakLocation(v, slSubDir, true);
  EXPECT_FALSE(v.ByDate || v.ByDrive);
  EXPECT_EQ(v.Suffix, QStringLiteral("bak"));

  // A placeholder keeps one copy; a history disables the placeholders; the minimum needs an age.
  SetBakSuffix(v, QStringLiteral("v%BTIME%"));
  // The placeholder is written in capitals here and still counts as one, which keeps the history
  // control disabled.
  EXPECT_FALSE(BakSecStates(boDefault, true, v).MaxEnabled);
  SetBakSuffix(v, QString());
  // Asking for 4 copies with an empty suffix ends with the text "bak". MinLimit then follows the
  // new maximum, so the minimum can be set to 4 at most.
  SetBakMaxHist(v, 4);
  EXPECT_EQ(v.Suffix, QStringLiteral("bak"));
  st = BakSecStates(boDefault, true, v);
  EXPECT_FALSE(st.PlaceholdersEnabled || st.FDateEnabled || st.MinEnabled);
  EXPECT_EQ(st.MinLimit, 4);
  v.AgeInWeeks = 2;
  EXPECT_TRUE(BakSecStates(boDefault, true, v).MinEnabled);
  // The minimum is set to the old maximum of 4 on purpose. Lowering the maximum to 3 must pull it
  // down too, which keeps MinHist from ever being above MaxHist.
  v.MinHist = 4;
  SetBakMaxHist(v, 3);
  EXPECT_EQ(v.MinHist, 3);
}

TEST_F(SecCopyDialogRules, BackupOkRefusesBadSuffixes) {
  struct Case {
    TSecLocation location;
    const char *suffix, *prefix;
    bool suffixRefused, prefixRefused;
  };
  // An empty suffix is refused only in place, where the suffix is what tells a copy from the file
  // beside it; a subfolder does that job itself. Characters that cannot be in a file name are
  // refused, placeholders are not. An empty prefix passes, but one with a path in it does not.
  const Case cases[] = {
      {slOriginal, "", "~", true, false},
      {slSubDir, "", "~", false, false},
      {slOriginal, "old?", "~", true, false},
      {slOriginal, "a/b", "~", true, false},
      {slOriginal, "v%bdate%", "../x", false, false},  // the prefix is not used in place
      {slSepDir, "bak", "../x", false, true},
      {slRootDir, "bak", "", false, false},
  };
  for (const Case &c : cases) {
    TBakSecView v;
    v.Location = c.location;
    v.Suffix = QString::fromUtf8(c.suffix);
    v.Prefix = QString::fromUtf8(c.prefix);
    EXPECT_EQ(BakSecSuffixRefused(v), c.suffixRefused) << c.suffix;
    EXPECT_EQ(BakSecPrefixRefused(v), c.prefixRefused) << c.prefix;
  }
}

TEST_F(SecCopyDialogRules, BackupOkStoresTheRecord) {
  struct Case {
    TSecLocation location;
    bool byDate, byDrive;
    const char *suffix;
    int maxHist, minHist, age;
    TSecDirMode mode;
    const char *stored;  // the task file's BakSuffix
  };
  // The stored text is the suffix, the maximum, then "/age/minimum". So "bak" with 5 copies, a
  // minimum of 2 and 4 weeks gives "bak-#5/4/2". With one copy the "-#5" part is missing, and
  // without an age the slashes are missing too. Leading dots are dropped: "..old" is stored as
  // "old".
  const Case cases[] = {
      {slOriginal, false, false, "bak", 1, 1, 0, sdNone, "bak"},
      {slOriginal, false, false, "bak", 1, 1, 4, sdNone, "bak/4/1"},
      {slSubDir, false, false, "bak", 5, 2, 4, sdSubDir, "bak-#5/4/2"},
      {slSubDir, false, false, "..old", 3, 1, 0, sdSubDir, "old-#3"},
      {slSubDir, false, false, "", 12, 3, 4, sdSubDir, "#12/4/3"},
      {slSepDir, false, false, "v%fdate%", 1, 1, 0, sdSepDir, "v%fdate%"},
      {slRootDir, false, false, "bak", 1, 1, 0, sdRootDir, "bak"},
      {slRootDir, false, true, "bak", 1, 1, 0, sdRootDrive, "bak"},
      // Dated folders: no suffix and no history, so the age reads back as it was stored.
      {slRootDir, true, true, "", 5, 2, 6, sdRootDate, "/6/1"},
      // The minimum never exceeds the maximum.
      {slSubDir, false, false, "bak", 2, 7, 1, sdSubDir, "bak-#2/1/2"},
  };
  for (const Case &c : cases) {
    TBakSecView v;
    v.Location = c.location;
    v.ByDate = c.byDate;
    v.ByDrive = c.byDrive;
    v.Suffix = QString::fromUtf8(c.suffix);
    v.Prefix = QStringLiteral("old-");
    // A marker value that must not reach the result: the folder suffix has to come from the record
    // passed in, not from the view.
    v.DirSuffix = QStringLiteral("ignored");
    v.MaxHist = c.maxHist;
    v.MinHist = c.minHist;
    v.AgeInWeeks = c.age;
    const TSecSettings r = BakSecResult(v, Bak(sdNone, "x"));
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(r.DirMode, c.mode);
    EXPECT_EQ(Stored(r), QString::fromUtf8(c.stored));
    EXPECT_EQ(r.DirSuffix, QStringLiteral("bak"));  // never changed by the dialog
    // In place no folder is made, so the prefix typed in the view is dropped and the record keeps
    // its own "~".
    EXPECT_EQ(r.DirPrefix, c.mode == sdNone ? QStringLiteral("~") : QStringLiteral("old-"));
    // What the task file gives back is what was stored.
    QString suffix = Stored(r);
    int32_t maxHist = 0, minHist = 0, age = 0;
    // Cuts the counts off the text in place: "bak-#5/4/2" leaves "bak-#" and yields a maximum of
    // 5, a minimum of 2 and an age of 4. That remaining text is what FileSuffix holds.
    SplitHistorySuffix(suffix, maxHist, minHist, age);
    EXPECT_EQ(suffix, r.FileSuffix);
    EXPECT_EQ(maxHist, r.MaxHist);
    EXPECT_EQ(age, r.AgeInWeeks);
    // The minimum is compared only where it has an effect. Without an age it is not stored at all,
    // as in "old-#3", so it could not be read back.
    if (r.AgeInWeeks > 0 && r.MaxHist > 1) {
      EXPECT_EQ(minHist, r.MinHist);
    }
  }
  // Left in place, an empty prefix becomes the default one.
  TBakSecView v;
  v.Suffix = QStringLiteral("bak");
  TSecSettings in = Bak(sdNone, "bak");
  in.DirPrefix.clear();
  EXPECT_EQ(BakSecResult(v, in).DirPrefix, QStringLiteral("~"));
  // The date separator follows the suffix.
  v.Suffix = QStringLiteral("%bdate%_x");
  // The character right after the date placeholder is taken as the separator, here the "_" in
  // "%bdate%_x".
  EXPECT_EQ(BakSecResult(v, in).BDateSeparator, QChar(u'_'));
}

TEST_F(SecCopyDialogRules, SyncRecordOpensAndStores) {
  TSecSettings s;
  s.DirPrefix = QStringLiteral("_");
  s.DirSuffix = QStringLiteral("%bdate%");
  s.FileSuffix = QStringLiteral("sync");
  struct Open {
    bool ftp, sepDrives;
    TSecDirMode mode;
    TSecLocation location;
    bool byDrive;
  };
  // FTP turns every folder location into slSubDir, and ByDrive needs sepDrives as well as the
  // sdRootDrive mode. The sync dialog has no dated folders, so sdRootDate opens as slOriginal.
  for (const Open &c : {Open{false, false, sdNone, slOriginal, false}, Open{true, true, sdSepDir, slSubDir, false},
                        Open{true, true, sdRootDrive, slSubDir, false}, Open{false, true, sdSepDir, slSepDir, false},
                        Open{false, true, sdRootDrive, slRootDir, true}, Open{false, false, sdRootDrive, slRootDir, false},
                        Open{false, true, sdRootDate, slOriginal, false}}) {
    s.DirMode = c.mode;
    const TSyncSecView v = OpenSyncSecView(c.ftp, c.sepDrives, s);
    EXPECT_EQ(v.Location, c.location) << int(c.mode) << c.ftp;
    EXPECT_EQ(v.ByDrive, c.byDrive) << int(c.mode);
  }

  // The loop above leaves the mode of its last row in s, so it is reset before s is used to open a
  // view and, further down, as the base record for the results.
  s.DirMode = sdNone;
  TSyncSecView v = OpenSyncSecView(true, true, s);
  TSyncSecStates st = SyncSecStates(true, true, v);
  EXPECT_FALSE(st.SepDirVisible || st.RootDirVisible || st.FDateEnabled || st.LocationPrefixVisible);
  EXPECT_TRUE(st.DirPrefixVisible);
  v.FileSuffix.clear();
  // An empty file suffix may stay in a separate folder, but going back to slOriginal has to fill
  // it with "sync". The prefix field also changes place: exactly one of DirPrefixVisible and
  // LocationPrefixVisible is expected at a time.
  ChooseSyncLocation(v, slRootDir);
  st = SyncSecStates(false, true, v);
  EXPECT_TRUE(st.ByDriveVisible && st.LocationPrefixVisible);
  EXPECT_FALSE(st.DirPrefixVisible);
  EXPECT_FALSE(SyncSecStates(false, false, v).ByDriveVisible);
  EXPECT_TRUE(v.FileSuffix.isEmpty());
  ChooseSyncLocation(v, slOriginal);
  EXPECT_EQ(v.FileSuffix, QStringLiteral("sync"));

  struct Ok {
    TSecLocation location;
    bool byDrive;
    const char *fileSuffix, *prefix;
    TSecDirMode mode;
    const char *storedSuffix, *storedPrefix;
  };
  // The suffix ".." has nothing left once its dots are removed, so in place it falls back to
  // "sync", while a subfolder accepts an empty one. A leading "+" is kept, and an empty prefix
  // becomes "_".
  for (const Ok &c : {Ok{slOriginal, false, ".old", "", sdNone, "old", "_"},
                      Ok{slOriginal, false, "..", "x", sdNone, "sync", "x"},
                      Ok{slSubDir, false, "", "x", sdSubDir, "", "x"},
                      Ok{slRootDir, true, "+del", "x", sdRootDrive, "+del", "x"},
                      Ok{slRootDir, false, "del", "x", sdRootDir, "del", "x"}}) {
    TSyncSecView w;
    w.Location = c.location;
    w.ByDrive = c.byDrive;
    w.FileSuffix = QString::fromUtf8(c.fileSuffix);
    w.Prefix = QString::fromUtf8(c.prefix);
    // Unlike the backup dialog, this one does edit the folder suffix, so the value from the view
    // must replace the "%bdate%" in s.
    w.DirSuffix = QStringLiteral("%btime%");
    const TSecSettings r = SyncSecResult(w, s);
    EXPECT_EQ(r.DirMode, c.mode) << c.fileSuffix;
    EXPECT_EQ(r.FileSuffix, QString::fromUtf8(c.storedSuffix)) << c.fileSuffix;
    EXPECT_EQ(r.DirPrefix, QString::fromUtf8(c.storedPrefix)) << c.fileSuffix;
    EXPECT_EQ(r.DirSuffix, QStringLiteral("%btime%"));
  }

  // The result is the number of the first refused field, with 0 for none: 1 is the file suffix, 2
  // the folder suffix, 3 the prefix. The bad values are added from last to first and left in, so
  // each step also proves that the lower number wins.
  TSyncSecView bad;
  bad.FileSuffix = QStringLiteral("ok");
  bad.Prefix = QStringLiteral("_");
  EXPECT_EQ(SyncSecRefusedField(bad), 0);
  bad.Prefix = QStringLiteral("a/..");
  EXPECT_EQ(SyncSecRefusedField(bad), 3);
  bad.DirSuffix = QStringLiteral("x|y");
  EXPECT_EQ(SyncSecRefusedField(bad), 2);
  bad.FileSuffix = QStringLiteral("+a:b");
  EXPECT_EQ(SyncSecRefusedField(bad), 1);
}

TEST_F(SecCopyDialogRules, RestoreViewsAndImport) {
  TSecSettings s;
  s.DirPrefix = QStringLiteral("~bak");
  s.FileSuffix = QStringLiteral("bak");
  s.AgeInWeeks = 3;
  s.Selection = {ssFiles};
  TRestoreSecView v = OpenRestoreSecView(s);
  EXPECT_TRUE(v.IncludeFiles);
  EXPECT_FALSE(v.IncludeDirs);
  // Both choices are swapped compared with the record, so the stored Selection must be rebuilt
  // from the view and not merely extended. The age has no field in this view and has to pass
  // through unchanged.
  v.IncludeDirs = true;
  v.IncludeFiles = false;
  v.Suffix = QStringLiteral("%bdate%-x");
  const TSecSettings r = RestoreSecResult(v, s);
  EXPECT_EQ(r.Selection, (TSecSelections{ssDirs}));
  EXPECT_EQ(r.FileSuffix, QStringLiteral("%bdate%-x"));
  EXPECT_EQ(r.BDateSeparator, QChar(u'-'));
  EXPECT_EQ(r.AgeInWeeks, 3);
  // Unchanged choices come back as they were.
  EXPECT_EQ(RestoreSecResult(OpenRestoreSecView(s), s), s);

  test::TempDir dir;
  const QString task = dir.file(QStringLiteral("t.buj"));
  {
    // The enclosing block ends the writer's life before the same path is opened for reading. Only
    // two keys are written, so the other names must come from the defaults.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(task, true);
    ini.WriteString(QStringLiteral("Global"), QStringLiteral("BakSuffix"), QStringLiteral("bak-#5/4/2"));
    ini.WriteString(QStringLiteral("Global"), QStringLiteral("SyncPrefix"), QStringLiteral("x"));
  }
  // The backup view starts with choices that differ from the record in s, which shows that the
  // import replaces names only.
  TRestoreSecView bak = v, sync;
  ImportRestoreSecNames(TUnicodeIniFile::CreateForRead(task), bak, sync);
  EXPECT_EQ(bak.Prefix, QStringLiteral("~bak"));
  // The import drops the counts but keeps the "-#", unlike the backup dialog, which shows only
  // "bak".
  EXPECT_EQ(bak.Suffix, QStringLiteral("bak-#"));
  EXPECT_TRUE(bak.IncludeDirs);  // the choices stay
  // A restore view holds the folder prefix and suffix as one text: "x" from the file joined with
  // the default "sync".
  EXPECT_EQ(sync.Prefix, QStringLiteral("xsync"));
  EXPECT_EQ(sync.Suffix, QStringLiteral("sync"));
  EXPECT_EQ(RestoreSecHint(taCleanup), QStringLiteral("Specify the same settings used for the backup to be cleaned up."));
}

}  // namespace
}  // namespace arcavel
