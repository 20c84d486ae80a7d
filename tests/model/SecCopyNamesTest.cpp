/*
 * Checks the rules that turn a file name and a suffix template into the name of a copy, and the
 * way back: telling a copy from an ordinary file, finding the file it belongs to and cutting the
 * suffix off again. Templates mix fixed text with %bdate%, %btime%, %fdate% and a "#" counter, and
 * many tests run a table of names and templates through one or two functions. Expansion depends on
 * the global ArcavelSettings and on the clock, which the fixture both pins, so expected dates can
 * be literals. Other tests cover the stored form of a history suffix and how TSecSettings is
 * filled.
 */
#include "model/SecCopyNames.h"

#include "base/PathUtils.h"
#include "base/UnicodeIniFile.h"
#include "model/ArcavelSettings.h"
#include "model/HistorySuffix.h"
#include "platform/FileName.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTimeZone>

namespace arcavel {
namespace {

using test::FixedClock;
using test::TempDir;

// 100-ns ticks since 1601 of a UTC date-time.
uint64_t FileTimeOf(const QDateTime &utc) {
  // The constant is the number of milliseconds from 1601-01-01 to 1970-01-01 (134774 days). It is
  // added while the value is still signed, so dates between the two also come out right. One
  // millisecond is 10000 ticks: 1970-01-01 00:00 UTC gives 116444736000000000.
  return uint64_t(utc.toMSecsSinceEpoch() + 11644473600000LL) * 10000ULL;
}

// The suffix functions read the global ArcavelSettings, so it is saved before a test and put back
// after it; otherwise a BakSuffix changed in one test would reach the next. The clock gets a local
// time converted to UTC, which makes %bdate% and %btime% give 2024-03-05 and 14-07-09 in whatever
// zone the tests run.
class SecCopyNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy has to be taken before the defaults overwrite the global, or TearDown would restore
    // the defaults instead of the former values.
    saved_ = ArcavelSettings;
    SetDefaultSettings(ArcavelSettings, QStringLiteral("/tmp/Arcavel/"), QStringLiteral("Drv?"));
  }
  void TearDown() override { ArcavelSettings = saved_; }
  // 2024-03-05 14:07:09 local time.
  FixedClock clock_{QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)).toUTC()};
  TArcavelSettings saved_;
};

TEST_F(SecCopyNames, ExpandsTemplates) {
  // Differs from the fixture's clock in every part, so a result shows which of the two times it
  // came from.
  const uint64_t ft = FileTimeOf(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 30), QTimeZone::utc()));
  // The backup placeholders take the clock in local time and ignore the file time passed in.
  EXPECT_EQ(ExpandSecFileSuffix(QStringLiteral("%bdate%_%btime%"), ft), QStringLiteral("2024-03-05_14-07-09"));
  // Placeholders match in any letter case. The file time is shown in UTC and its seconds are
  // dropped, not rounded: 23:59:30 gives 23-59.
  EXPECT_EQ(ExpandSecFileSuffix(QStringLiteral("V%FDATE%"), ft), QStringLiteral("V2023-12-31-23-59"));
  EXPECT_EQ(ExpandSecFileSuffix(QString(), ft), QStringLiteral("bak"));
  // A file time that cannot be shown gives the current time (UTC).
  EXPECT_EQ(ExpandSecFileSuffix(QStringLiteral("%fdate%"), 0),
            clock_.NowUtc().toString(QStringLiteral("yyyy-MM-dd-HH-mm")));
  // A folder suffix is expanded without a file time, so %fdate% stays in the text as it is while
  // %bdate% is still replaced.
  EXPECT_EQ(ExpandSecDirSuffix(QStringLiteral("%fdate%-%bdate%")), QStringLiteral("%fdate%-2024-03-05"));
  EXPECT_EQ(ExpandSecDirSuffix(QString()), QStringLiteral("bak"));
  // The default follows the preferences.
  ArcavelSettings.SecCopySettings.BakSuffix = QStringLiteral("old");
  // The default is looked up at the time of the call, so a changed preference takes effect at
  // once.
  EXPECT_EQ(ExpandSecFileSuffix(QString(), ft), QStringLiteral("old"));

  EXPECT_EQ(SecCopyMatchMask(QStringLiteral("old-%bdate%")), QStringLiteral("old-?\?\?\?-?\?-?\?"));
  // The counter is not turned into wildcards here; "#" passes through unchanged.
  EXPECT_EQ(SecCopyMatchMask(QStringLiteral("bak-#")), QStringLiteral("bak-#"));
  // %FDate% covers date, hour and minute, 16 characters, while %btime% covers hour, minute and
  // second, 8 characters.
  EXPECT_EQ(SecCopyMatchMask(QStringLiteral("%FDate%.%btime%")), QStringLiteral("?\?\?\?-?\?-?\?-?\?-?\?.?\?-?\?-?\?"));
  EXPECT_EQ(SecCopyMatchMask(QString()), QString());

  // The fixed part is the text in front of the first placeholder or "#".
  EXPECT_EQ(FixedSuffixPart(QStringLiteral("bak-%bdate%")), QStringLiteral("bak-"));
  EXPECT_EQ(FixedSuffixPart(QStringLiteral("bak-#")), QStringLiteral("bak-"));
  // An empty fixed part means that there is no text to search a name for; such copies have to be
  // told by their digits.
  EXPECT_EQ(FixedSuffixPart(QStringLiteral("%bdate%")), QString());
  EXPECT_EQ(FixedSuffixPart(QStringLiteral("bak")), QStringLiteral("bak"));
}

// The dot is added here because AddNameSuffix takes the suffix together with its separator, while
// the expand functions return it without one.
QString AddNameSuffixForTest(const QString &name, const QString &suffix) { return AddNameSuffix(name, u'.' + suffix); }

// Names built by the naming rules are recognised again, and names that merely resemble them
// are not.
TEST_F(SecCopyNames, RecognisesTheCopiesItNamesAndNothingElse) {
  const uint64_t ft = FileTimeOf(QDateTime(QDate(2022, 1, 2), QTime(3, 4), QTimeZone::utc()));
  struct Built {
    const char *tmpl;
    QString name;
  };
  // The names come from the naming functions themselves where possible, so a change to the naming
  // that the recognition does not follow fails here. The counter is tried at both ends of its
  // two-digit range, and the last row shows that letter case does not matter.
  const Built built[] = {
      {"bak", AddNameSuffixForTest(QStringLiteral("report.docx"), ExpandSecFileSuffix(QStringLiteral("bak"), ft))},
      {"bak", QStringLiteral("README.") + ExpandSecFileSuffix(QStringLiteral("bak"), ft)},
      {"old-%bdate%", AddNameSuffixForTest(QStringLiteral("a.b.txt"), ExpandSecFileSuffix(QStringLiteral("old-%bdate%"), ft))},
      {"V%fdate%", AddNameSuffixForTest(QStringLiteral("photo.jpg"), ExpandSecFileSuffix(QStringLiteral("V%fdate%"), ft))},
      {"bak-#", HistoryCopyName(QStringLiteral("report.docx"), QStringLiteral("bak-#"), 1)},
      {"bak-#", HistoryCopyName(QStringLiteral("report.docx"), QStringLiteral("bak-#"), 99)},
      {"BAK", QStringLiteral("Report.bak.DOCX")},
  };
  for (const Built &b : built) {
    const QString tmpl = QString::fromLatin1(b.tmpl);
    // With false the suffix also counts at the very end of a name, which README.bak needs because
    // it has no extension to stand in front of.
    EXPECT_TRUE(HasSecCopySuffix(b.name, tmpl, false)) << b.name.toStdString() << " / " << b.tmpl;
  }
  // The counter is padded to two digits: version 3 becomes 03.
  EXPECT_EQ(HistoryCopyName(QStringLiteral("report.docx"), QStringLiteral("bak-#"), 3), QStringLiteral("report.bak-03.docx"));

  struct Case {
    const char *name;
    const char *tmpl;
    // True accepts the suffix only in front of the extension; false accepts it there and at the
    // end. That is why report.docx.bak appears twice with opposite results.
    bool withoutExt;
    bool copy;
  };
  // The suffix must fill a whole part between dots, so "bakery" and "abak" are refused, and
  // folders in a path are ignored. A counter has one or two digits: -12 is accepted, -123 is not.
  // Dates need digits in their full width, so 2024-3-5 and yyyy-mm-dd are refused.
  const Case cases[] = {
      // The examples and the positions the naming rule uses.
      {"report.bak.docx", "bak", true, true},
      {"report.bak.docx", "bak", false, true},
      {"report.docx.bak", "bak", false, true},
      {"report.docx.bak", "bak", true, false},  // the end position only counts with the extension
      {"/backup/dir.bak/report.docx", "bak", false, false},
      // Look-alikes.
      {"x.bakery.txt", "bak", false, false},
      {"x.bakery.txt", "bak", true, false},
      {"x.abak.txt", "bak", false, false},
      {"bak.docx", "bak", false, false},        // no original name in front
      {".bak", "bak", false, false},
      {"x.bak-1.txt", "bak-#", false, true},   // one digit: the names earlier versions wrote
      {"x.bak1.txt", "bak#", false, true},
      {"x.bak1.txt", "bak-#", false, true},  // earlier versions left out the "-" as well
      {"x.bak-.txt", "bak-#", false, false},
      {"x.bak-01.txt.gz", "bak-#", false, true},  // a compressed or encrypted copy
      {"x.bak.txt.enc", "bak", true, true},
      {"x.bak.txt.tmp", "bak", false, false},  // only the copy extensions of the program
      {"x.bak-ab.txt", "bak-#", false, false},
      {"x.bak-123.txt", "bak-#", false, false},
      {"x.bak-12.txt", "bak-#", false, true},
      {"x.old-2024-03-05.txt", "old-%bdate%", false, true},
      {"x.old-2024-3-5.txt", "old-%bdate%", false, false},
      {"x.old-yyyy-mm-dd.txt", "old-%bdate%", false, false},
      {"x.old-.txt", "old-%bdate%", false, false},
      {"x.2024-03-05.txt", "%bdate%", false, true},  // no fixed part: told by its digits
      {"x.bak.txt", "", false, false},
      {"data.07.csv", "#", false, false},  // a history without text: nothing fixed to recognise
  };
  for (const Case &c : cases)
    EXPECT_EQ(HasSecCopySuffix(QString::fromLatin1(c.name), QString::fromLatin1(c.tmpl), c.withoutExt), c.copy)
        << c.name << " / " << c.tmpl << " / " << c.withoutExt;
}

// The one test of every reader: also templates without fixed text, by their digits; "#"
// alone recognises nothing.
TEST_F(SecCopyNames, EveryReaderTellsCopiesByOneRule) {
  // Both functions are asked about the same rows and must agree. If they drifted apart, one reader
  // would treat a file as a copy that another takes for an original.
  const struct {
    const char *name, *tmpl;
    bool has, is;
  } cases[] = {
      {"x.2024-03-05.txt", "%bdate%", true, true},
      {"x.2024-03-05-14-07.txt", "%fdate%", true, true},
      {"x.2024-03-05.txt.gz", "%bdate%", true, true},
      {"x.2024-3-5.txt", "%bdate%", false, false},
      {"x.txt", "%bdate%", false, false},
      {"data.07.csv", "#", false, false},
      {"x.bak-9.txt", "bak-#", true, true},
      {"x.bak-99.txt", "bak-#", true, true},
      {"x.bak-100.txt", "bak-#", false, false},
  };
  for (const auto &c : cases) {
    const QString name = QString::fromLatin1(c.name), tmpl = QString::fromLatin1(c.tmpl);
    EXPECT_EQ(HasSecCopySuffix(name, tmpl, false), c.has) << c.name << " / " << c.tmpl;
    EXPECT_EQ(IsSecCopyName(name, tmpl), c.is) << c.name << " / " << c.tmpl;
  }
  // The legacy form writes the counter without padding, so version 3 is -3 where HistoryCopyName
  // writes -03.
  EXPECT_EQ(LegacyHistoryCopyName(QStringLiteral("a.txt"), QStringLiteral("bak-#"), 3), QStringLiteral("a.bak-3.txt"));
  // Only one digit existed in that form. From 10 on there is no legacy name, which an empty string
  // reports.
  EXPECT_TRUE(LegacyHistoryCopyName(QStringLiteral("a.txt"), QStringLiteral("bak-#"), 10).isEmpty());
}

// A name that is not recognised comes back unchanged, so rows whose result equals the name check
// that nothing is cut. Whatever follows the suffix stays, such as .docx.gz, and folder parts stay
// too, even when they contain dots as in /a/b.c/.
TEST_F(SecCopyNames, RemovesOnlyTheSuffixOfACopy) {
  const struct {
    const char *name, *tmpl, *result;
  } cases[] = {
      {"report.bak.docx", "bak", "report.docx"},
      {"report.docx.bak", "bak", "report.docx"},
      {"report.docx", "bak", "report.docx"},
      {"x.bakery.txt", "bak", "x.bakery.txt"},
      {"report.bak-04.docx", "bak-#", "report.docx"},
      {"report.bak-4.docx", "bak-#", "report.docx"},
      {"report.bak7.docx", "bak#", "report.docx"},
      {"report.bak-01.docx.gz", "bak-#", "report.docx.gz"},
      {"report.2024-03-05.docx", "%bdate%", "report.docx"},  // recognised by its digits
      {"data.07.csv", "#", "data.07.csv"},
      {"v1.2.old-2024-03-05.tar", "old-%bdate%", "v1.2.tar"},
      {"/a/b.c/report.BAK.docx", "bak", "/a/b.c/report.docx"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(RemoveSecCopySuffix(QString::fromLatin1(c.name), QString::fromLatin1(c.tmpl)), QString::fromLatin1(c.result))
        << c.name;
}

TEST_F(SecCopyNames, ReadsDatesOutOfNames) {
  double d = -1;
  // The second argument is the index of the first date character, 2 for the text behind "x.".
  // February 30 has the right shape but is no calendar day.
  EXPECT_FALSE(ParseSecCopyDate(QStringLiteral("x.2024-02-30.txt"), 2, d));
  // A failed parse also resets the output, so the -1 from above is gone and no stale date can be
  // used by mistake.
  EXPECT_EQ(d, 0);
  ASSERT_TRUE(ParseSecCopyDate(QStringLiteral("x.2024-02-29.txt"), 2, d));
  // The value counts days from 1899-12-30, which gives 45351 for 2024-02-29.
  EXPECT_EQ(d, double(QDate(1899, 12, 30).daysTo(QDate(2024, 2, 29))));
  EXPECT_TRUE(ParseSecCopyDate(QStringLiteral("2024_02_29"), 0, d));  // separators are not checked
  // Only nine characters are left from index 2 on, and a date needs ten.
  EXPECT_FALSE(ParseSecCopyDate(QStringLiteral("x.2024-02-2"), 2, d));  // too short
  // A general integer conversion would read "+024" as 24, so the digits have to be checked one by
  // one.
  EXPECT_FALSE(ParseSecCopyDate(QStringLiteral("x.+024-02-29"), 2, d));
  // A negative position, as a failed search returns it, must give false and not index in front of
  // the string.
  EXPECT_FALSE(ParseSecCopyDate(QStringLiteral("x.2024-02-29"), -1, d));
  uint32_t u = 1;
  ASSERT_TRUE(ParseSecCopyUnixDate(QStringLiteral("1970-01-02"), 0, u));
  // One day after the epoch is 86400 seconds, counted in UTC.
  EXPECT_EQ(u, 86400u);
  EXPECT_FALSE(ParseSecCopyUnixDate(QStringLiteral("1970-13-02"), 0, u));
  EXPECT_EQ(u, 0u);
}

// The stored form is the suffix, the maximum directly behind "#", then "/age" and "/min". The age
// stands before the minimum in the text, but the arguments run maximum, minimum, age:
// "bak-#12/4/3" gives 12, 3, 4. Missing parts read as maximum 1, minimum 1 and age 0.
TEST_F(SecCopyNames, HistorySuffixRoundTrips) {
  const struct {
    const char *stored, *suffix;
    int max, min, age;
  } cases[] = {
      {"bak", "bak", 1, 1, 0},        {"bak/4/1", "bak", 1, 1, 4},     {"bak-#5", "bak-#", 5, 1, 0},
      {"bak-#12/4/3", "bak-#", 12, 3, 4}, {"bak-#5/4/2", "bak-#", 5, 2, 4}, {"#99", "#", 99, 1, 0},
  };
  for (const auto &c : cases) {
    QString s = QString::fromLatin1(c.stored);
    int32_t mx = 0, mn = 0, age = 0;
    // The string is cut in place: "bak-#5/4/2" becomes "bak-#", keeping the "#" that marks a
    // history.
    SplitHistorySuffix(s, mx, mn, age);
    EXPECT_EQ(s, QString::fromLatin1(c.suffix)) << c.stored;
    EXPECT_EQ(mx, c.max) << c.stored;
    EXPECT_EQ(mn, c.min) << c.stored;
    EXPECT_EQ(age, c.age) << c.stored;
  }
  EXPECT_EQ(JoinHistorySuffix(QStringLiteral("bak-#"), 5, 2, 4), QStringLiteral("bak-#5/4/2"));
  // Without a "#" there is no place for the maximum, so it is left out.
  EXPECT_EQ(JoinHistorySuffix(QStringLiteral("bak"), 1, 1, 4), QStringLiteral("bak/4/1"));
  // Age 0 means no age rule, and the minimum is then dropped together with it.
  EXPECT_EQ(JoinHistorySuffix(QStringLiteral("bak"), 1, 1, 0), QStringLiteral("bak"));
  // Damaged values read as far as they go.
  QString s = QStringLiteral("bak-#x/y/z");
  int32_t mx = 0, mn = 0, age = 0;
  SplitHistorySuffix(s, mx, mn, age);
  EXPECT_EQ(s, QStringLiteral("bak-#"));
  // Each unreadable part falls back to the value it has when missing: 1, 0 and 1 for x, y and z.
  EXPECT_EQ(mx, 1);
  EXPECT_EQ(age, 0);
  EXPECT_EQ(mn, 1);
}

TEST_F(SecCopyNames, SynchronisationCopies) {
  const uint64_t ft = FileTimeOf(QDateTime(QDate(2021, 6, 7), QTime(8, 9), QTimeZone::utc()));
  EXPECT_EQ(MakeSyncSecCopyName(QStringLiteral("report.docx"), QStringLiteral("sync"), ft), QStringLiteral("report.sync.docx"));
  // A leading "+" puts the suffix behind the extension and does not itself become part of the
  // name.
  EXPECT_EQ(MakeSyncSecCopyName(QStringLiteral("report.docx"), QStringLiteral("+sync"), ft), QStringLiteral("report.docx.sync"));
  EXPECT_EQ(MakeSyncSecCopyName(QStringLiteral("report.docx"), QStringLiteral("%bdate%"), ft),
            QStringLiteral("report.2024-03-05.docx"));
  EXPECT_EQ(MakeSyncSecCopyName(QStringLiteral("report.docx"), QStringLiteral("%fdate%"), ft),
            QStringLiteral("report.2021-06-07-08-09.docx"));
  // An empty template leaves the name alone here, unlike ExpandSecFileSuffix, which falls back to
  // the preferences.
  EXPECT_EQ(MakeSyncSecCopyName(QStringLiteral("report.docx"), QString(), ft), QStringLiteral("report.docx"));
  EXPECT_EQ(ExpandSyncDirSuffix(QString()), QString());
  // The synchronisation suffixes are returned with a "-" in front, but an empty one stays empty
  // and gets no lone "-".
  EXPECT_EQ(ExpandSyncDirSuffix(QStringLiteral("del-%btime%")), QStringLiteral("-del-14-07-09"));
  EXPECT_EQ(ExpandSyncFileSuffix(QStringLiteral("x"), ft), QStringLiteral("-x"));
  // The mask does fall back for an empty template, to "sync", although the expansion above does
  // not.
  EXPECT_EQ(SyncSecCopyMatchMask(QString()), QStringLiteral("sync"));

  const struct {
    const char *name, *tmpl;
    // With zip set, a packing extension is expected behind the name, so report.docx.sync.zip is
    // still a copy. The result is negative: noCopy is true for an ordinary file.
    bool zip, noCopy;
  } cases[] = {
      {"report.sync.docx", "sync", false, false}, {"report.sync", "sync", false, false},
      {"report.docx", "sync", false, true},       {"report.docx.sync.zip", "+sync", true, false},
      {"report.docx.zip", "+sync", true, true},   {"report.2024-03-05.docx", "%bdate%", false, false},
      {"report.docx", "%bdate%", false, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(IsNoSyncSecCopy(QString::fromLatin1(c.name), QString::fromLatin1(c.tmpl), c.zip, false, false), c.noCopy)
        << c.name << " / " << c.tmpl;
  // Copies made by the rule are never taken for ordinary files.
  for (const char *t : {"sync", "+sync", "old-%bdate%", "+%fdate%"}) {
    const QString tmpl = QString::fromLatin1(t);
    // Names made by the naming rule go straight into the recognition, for suffixes before and
    // behind the extension and with both kinds of date.
    EXPECT_FALSE(IsNoSyncSecCopy(MakeSyncSecCopyName(QStringLiteral("a.txt"), tmpl, ft), tmpl, false, false, false)) << t;
  }
}

TEST_F(SecCopyNames, DefaultsAndSettingsFromABackupTask) {
  TSecSettings bak, sync;
  // A value other than the default shows that the function resets the field and does not merely
  // leave a fresh one alone.
  bak.MaxHist = 9;
  DefaultBakSecSettings(bak);
  EXPECT_EQ(bak.DirMode, sdNone);
  EXPECT_EQ(bak.DirPrefix, QStringLiteral("~"));
  EXPECT_EQ(bak.DirSuffix, QStringLiteral("bak"));
  EXPECT_EQ(bak.FileSuffix, QStringLiteral("bak"));
  EXPECT_EQ(bak.MaxHist, 1);
  DefaultSyncSecSettings(sync);
  EXPECT_EQ(sync.DirPrefix, QStringLiteral("_"));
  EXPECT_TRUE(sync.DirSuffix.isEmpty());
  EXPECT_EQ(sync.FileSuffix, QStringLiteral("sync"));

  TempDir dir;
  {
    // The inner block ends the writer's life before the same file is opened for reading.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(dir.file(QStringLiteral("empty.buj")), true);
    ini.WriteString(QStringLiteral("Global"), QStringLiteral("Other"), QStringLiteral("1"));
  }
  bak = {};
  sync = {};
  // Both are set beforehand to tell the two kinds of field apart: the selection is cleared by the
  // reading, the age is kept.
  bak.Selection = {ssDirs, ssFiles};
  bak.AgeInWeeks = 7;
  ReadSecSettingsFromTask(TUnicodeIniFile::CreateForRead(dir.file(QStringLiteral("empty.buj"))), bak, sync);
  // A task gives one joined prefix, "~" plus "bak", whereas the defaults above keep the two in
  // DirPrefix and DirSuffix.
  EXPECT_EQ(bak.DirPrefix, QStringLiteral("~bak"));
  EXPECT_EQ(bak.FileSuffix, QStringLiteral("bak"));
  EXPECT_TRUE(bak.Selection.Empty());
  EXPECT_EQ(bak.AgeInWeeks, 7);  // other fields stay
  EXPECT_EQ(sync.DirPrefix, QStringLiteral("_sync"));
  EXPECT_EQ(sync.FileSuffix, QStringLiteral("sync"));

  for (const auto &[stored, cut] : {std::pair{"bak-#5/4/2", "bak-#"}, {"bak/4/1", "bak"}, {"v-#3", "v-#"}}) {
    {
      TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(dir.file(QStringLiteral("t.buj")), true);
      ini.WriteString(QStringLiteral("Global"), QStringLiteral("BakSuffix"), QString::fromLatin1(stored));
      ini.WriteString(QStringLiteral("Global"), QStringLiteral("BakPrefix"), QStringLiteral("#"));
    }
    ReadSecSettingsFromTask(TUnicodeIniFile::CreateForRead(dir.file(QStringLiteral("t.buj"))), bak, sync);
    // The numbers of the stored history are cut off, but the "#" stays in the file suffix.
    EXPECT_EQ(bak.FileSuffix, QString::fromLatin1(cut)) << stored;
    // The folder prefix is the stored "#" plus "bak" even for "v-#3", so the text of the file
    // suffix does not enter it.
    EXPECT_EQ(bak.DirPrefix, QStringLiteral("#bak"));
  }
}

// The one rule that names a copy: every reader finds the file it was made from again, also
// where the name had no room for the suffix and its stem was cut.
TEST_F(SecCopyNames, CopyNamesOfEveryFormLeadBackToTheirFile) {
  // 251 letters and ".txt" make 255 bytes, the longest file name common Linux file systems take,
  // so any suffix forces a cut.
  const QString ascii = QString(251, u'n') + QStringLiteral(".txt");
  const QString utf8 = QString(125, QChar(0xe9)) + QStringLiteral(".txt");  // 254 bytes
  // The byte E9 followed by "x" is not valid UTF-8. The name must survive the way through QString
  // and back byte for byte; it is also 255 bytes long.
  const QString raw = FileNameFromBytes(QByteArray("ok-\xe9") + QByteArray(247, 'x') + ".txt");
  const struct {
    // The cut stems follow from 255 bytes: 12 digits and "~" take 13, ".bak-01" 7, ".txt" 4 and
    // ".gz" 3, which leaves 228. That is 228 letters "n", or 114 of the two-byte letters.
    QString plain, copy;  // copy: the name of version 1 of "bak-#" with ".gz" behind it
  } cases[] = {
      {QStringLiteral("a.txt"), QStringLiteral("a.bak-01.txt.gz")},
      {QStringLiteral(".bashrc"), QStringLiteral(".bak-01.bashrc.gz")},
      {QStringLiteral("README"), QStringLiteral("README.bak-01.gz")},
      {QStringLiteral("b."), QStringLiteral("b.bak-01..gz")},
      // A cut stem: "~" and twelve hex digits stand between the stem and the suffix.
      {ascii, QString(228, u'n') + QStringLiteral("~.bak-01.txt.gz")},
      {utf8, QString(114, QChar(0xe9)) + QStringLiteral("~.bak-01.txt.gz")},
      {raw, FileNameFromBytes(QByteArray("ok-\xe9") + QByteArray(224, 'x') + "~.bak-01.txt.gz")},
  };
  const QString tmpl = QStringLiteral("bak-#");
  for (const auto &c : cases) {
    const QString name = SecCopyFileName(c.plain, QStringLiteral(".bak-01"), QStringLiteral(".gz"));
    // The twelve digits of the mark left out (a raw byte is no text an expression reads).
    QString shown = name;
    const qsizetype mark = name.lastIndexOf(u'~');
    // The dot must stand exactly 13 places behind the "~", after the twelve digits; otherwise the
    // name is compared as it is.
    if (mark >= 0 && name.size() > mark + 13 && name.at(mark + 13) == u'.') shown = name.left(mark + 1) + name.mid(mark + 13);
    EXPECT_EQ(shown, c.copy) << c.plain.toStdString();
    // The limit counts bytes, not characters, which matters for the two-byte letters.
    EXPECT_LE(FileNameToBytes(name).size(), 255) << c.plain.toStdString();
    EXPECT_TRUE(IsSecCopyName(name, tmpl)) << name.toStdString();
    EXPECT_TRUE(SecCopyMatches(name, c.plain, tmpl)) << name.toStdString();
    EXPECT_FALSE(SecCopyMatches(name, QStringLiteral("other.txt"), tmpl)) << name.toStdString();
    // A cut stem has lost characters for good, so only uncut names can be turned back; the packing
    // extension stays on the result.
    if (!name.contains(u'~')) {
      EXPECT_EQ(RemoveSecCopySuffix(name, tmpl), c.plain + QStringLiteral(".gz"));
    }
  }
  // Names that agree in every byte the cut keeps still get names of their own; a copy cut the
  // earlier way ("~" alone) is recognised only as such.
  const QString part1 = QString(240, u'r') + QStringLiteral("-part1.txt"), part2 = QString(240, u'r') + QStringLiteral("-part2.txt");
  // Each name has 250 bytes and would reach 257 with the suffix. The cut keeps 231 bytes of the
  // stem, all of them the same "r", so only the twelve digits can tell the two copies apart.
  const QString copy1 = SecCopyFileName(part1, QStringLiteral(".bak-01")), copy2 = SecCopyFileName(part2, QStringLiteral(".bak-01"));
  EXPECT_NE(copy1, copy2);
  EXPECT_TRUE(SecCopyMatches(copy1, part1, tmpl));
  EXPECT_FALSE(SecCopyMatches(copy1, part2, tmpl));
  // With "~" alone this name would fit part2 just as well as part1. The strict match therefore
  // refuses it, and only the separate function for the earlier cut accepts it.
  const QString earlier = QString(240, u'r') + QStringLiteral("-pa~.bak-01.txt");
  EXPECT_FALSE(SecCopyMatches(earlier, part1, tmpl));
  EXPECT_TRUE(SecCopyMatchesEarlierCut(earlier, part1, tmpl));
  // Both marks count as a cut stem, "~" with digits and "~" alone, once suffix and extension are
  // off.
  EXPECT_TRUE(IsCutStem(RemoveFileExt(RemoveSecCopySuffix(copy1, tmpl))));
  EXPECT_TRUE(IsCutStem(RemoveFileExt(RemoveSecCopySuffix(earlier, tmpl))));
  // A template without text names no copy by its shape, but its copies are proved by their
  // file; a name with a line break is read to its end.
  for (const auto &[copy, plain] : {std::pair{"notes.01.txt", "notes.txt"}, {".01.bashrc", ".bashrc"}, {"Makefile.01", "Makefile"}}) {
    EXPECT_FALSE(IsSecCopyName(QString::fromLatin1(copy), QStringLiteral("#"))) << copy;
    // The owner is worked out for all three positions of the counter: before an extension, in
    // front of a dot file's name and at the end.
    EXPECT_EQ(SecCopyOwnerName(QString::fromLatin1(copy), QStringLiteral("#")), QString::fromLatin1(plain)) << copy;
    EXPECT_TRUE(SecCopyMatches(QString::fromLatin1(copy), QString::fromLatin1(plain), QStringLiteral("#"))) << copy;
  }
  EXPECT_TRUE(IsSecCopyName(QStringLiteral("a\nb.bak.txt"), QStringLiteral("bak")));
  EXPECT_TRUE(SecCopyMatches(QStringLiteral("a\nb.bak.txt"), QStringLiteral("a\nb.txt"), QStringLiteral("bak")));
  // The line break belongs to the name, so the suffix is not at its end; a pattern end that also
  // matches before a final line break would accept this name.
  EXPECT_FALSE(IsSecCopyName(QStringLiteral("x.bak\n"), QStringLiteral("bak")));
  // The synchronisation copy of a long name is cut by the same rule.
  const QString sync = SyncCopyFileName(part1, QStringLiteral("sync"), 0, QStringLiteral(".gz"));
  // The 250 bytes of part1 plus ".sync" and ".gz" make 258, so this name had to be cut as well.
  EXPECT_LE(FileNameToBytes(sync).size(), 255);
  EXPECT_TRUE(sync.endsWith(QStringLiteral(".sync.txt.gz"))) << sync.toStdString();
  EXPECT_NE(sync, SyncCopyFileName(part2, QStringLiteral("sync"), 0, QStringLiteral(".gz")));
  EXPECT_EQ(SyncCopyFileName(QStringLiteral("r.docx"), QStringLiteral("+sync"), 0, QString()), QStringLiteral("r.docx.sync"));
  // A name with no stem to cut has no copy name; the copy of "b" is not the copy of "b.".
  EXPECT_TRUE(SecCopyFileName(u'.' + QString(254, u'd'), QStringLiteral(".bak")).isEmpty());
  EXPECT_FALSE(SecCopyMatches(QStringLiteral("b.bak-01."), QStringLiteral("b"), tmpl));
  EXPECT_FALSE(SecCopyMatches(QStringLiteral("b.bak-01"), QStringLiteral("b."), tmpl));
  // The single copy of a stored "bak#" keeps its "#".
  EXPECT_TRUE(SecCopyMatches(QStringLiteral("a.bak#.txt"), QStringLiteral("a.txt"), QStringLiteral("bak#")));
  // The template of every stored form; an empty one is the preferences'.
  for (const auto &[stored, tmplOf] : {std::pair{"bak", "bak"}, {"bak#", "bak#"}, {"bak#3", "bak#"},
                                       {"bak#3/1/0", "bak#"}, {"bak-#3/4/2", "bak-#"}, {"old-%bdate%/2/1", "old-%bdate%"},
                                       {"", "bak"}})
    EXPECT_EQ(BakCopyTemplate(QString::fromLatin1(stored)), QString::fromLatin1(tmplOf)) << stored;
}

}  // namespace
}  // namespace arcavel
