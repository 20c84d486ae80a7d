/*
 * Checks how placeholder texts such as %date% or %v#3% are expanded in dates, paths, archive names
 * and log names. Two inputs are controlled: a fixed clock supplies the moment, and a set of
 * functions installed for the whole process supplies user, computer, folders and variables. The
 * fixture installs those functions before each test and removes them afterwards, so a test that
 * wants the real system must uninstall them first. Expected values are written by hand, except for
 * the date arithmetic, where a Python script computes them independently.
 */
#include "model/Placeholders.h"
#include "tests/model/VolumeFixture.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sstream>

namespace arcavel {
namespace {

// An environment variable set for one test, restored afterwards.
class PhScopedEnv {
 public:
  // The old state is captured in the initializers, before the body overwrites the variable. Only
  // the pointer to the name is kept, so the name must outlive the object; the callers pass
  // literals.
  PhScopedEnv(const char *name, const QString &value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value.toLocal8Bit());
  }
  // had_ decides between the two ways back: a variable that was set but empty is set to empty
  // again, one that did not exist is removed.
  ~PhScopedEnv() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }

 private:
  const char *name_;
  bool had_;
  QByteArray old_;
};

// Fixed names, folders and variables for the expansions.
class PlaceholdersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Day and month names are compared as English text, so the machine's own locale must not reach
    // them.
    QLocale::setDefault(QLocale::c());
    sys.UserName = [] { return QStringLiteral("alice"); };
    sys.ComputerName = [] { return QStringLiteral("box"); };
    sys.Folder = [](const QString &name) {
      if (name == u"perspath") return QStringLiteral("/home/alice/Documents");
      if (name == u"profile" || name == u"userprofile") return QStringLiteral("/home/alice");
      if (name == u"appdata" || name == u"apppath") return QStringLiteral("/home/alice/.config");
      return QString();
    };
    sys.EnvVar = [](const QString &name) {
      if (name == u"TEMP") return QStringLiteral("/tmp/t");
      if (name == u"HOME") return QStringLiteral("/home/alice");
      return QString();
    };
    // The address of the fixture's member is handed over, so sys has to stay alive until TearDown
    // installs null again.
    SetPlaceholderSystem(&sys);
  }
  void TearDown() override {
    SetPlaceholderSystem(nullptr);
    QLocale::setDefault(QLocale::system());
  }
  // Local noon of a date, so the date is the same in every time zone.
  static QDateTime At(int y, int m, int d, int h = 12, int min = 0, int s = 0) {
    // The fields are taken as local time and passed on as the same instant in UTC. The expansions
    // are expected to turn it back: 9:05:03 given here has to come out of %time% as 090503.
    return QDateTime(QDate(y, m, d), QTime(h, min, s)).toUTC();
  }
  TPlaceholderSystem sys;
};

// The date values against python's datetime (isocalendar for ISO weeks and years), over year
// boundaries and leap days. The week of the month follows the same rule within the month.
TEST_F(PlaceholdersTest, DateValuesMatchIndependentArithmetic) {
  REQUIRE_TOOL("/usr/bin/python3");
  // 29 February raises ValueError in common years and is left out. For the week of the month, th
  // is the Thursday of the day's ISO week: 1 January 2027 is a Friday (wd 5), so th is 31 December
  // 2026 and wom is 30 // 7 + 1 = 5.
  const char *script =
      "import datetime\n"
      "days=[]\n"
      "for y in (2015,2020,2024,2025,2026,2027,2032):\n"
      "  for (m,d) in ((1,1),(1,2),(1,3),(1,4),(1,5),(2,29),(3,1),(3,31),(6,1),(12,27),(12,28),(12,29),(12,30),(12,31)):\n"
      "    try: days.append(datetime.date(y,m,d))\n"
      "    except ValueError: pass\n"
      "for t in days:\n"
      "  iy,iw,wd=t.isocalendar()\n"
      "  th=t+datetime.timedelta(days=4-wd)\n"
      "  wom=(th.day-1)//7+1\n"
      "  print(t.isoformat(), '%04d-%02d'%(iy,iw), wd, '%03d'%t.timetuple().tm_yday, '%02d'%iw, '%02d'%t.day, wom,"
      " '%02d'%t.month, t.year, t.strftime('%Y-%m'))\n";
  test::TempDir dir;
  test::WriteFile(dir.file(QStringLiteral("d.py")), script);
  std::string out;
  ASSERT_EQ(test::RunShell("/usr/bin/python3 " + dir.file(QStringLiteral("d.py")).toStdString(), &out), 0) << out;
  std::istringstream lines(out);
  std::string line;
  int checked = 0;
  test::FixedClock clock(At(2000, 1, 1));
  const QString pattern = QStringLiteral("%date% %yaw% %dnw% %day% %week% %dom% %wom% %month% %year%");
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string iso, yaw, dnw, day, week, dom, wom, month, year, yam;
    // The order must match the script's print line; no field contains a blank, so splitting at
    // white space is enough.
    f >> iso >> yaw >> dnw >> day >> week >> dom >> wom >> month >> year >> yam;
    const QDate date = QDate::fromString(QString::fromStdString(iso), Qt::ISODate);
    // The clock has to move before the expansions, which take their date from it and not from an
    // argument.
    clock.Set(At(date.year(), date.month(), date.day()));
    const std::string expected = iso + ' ' + yaw + ' ' + dnw + ' ' + day + ' ' + week + ' ' + dom + ' ' + wom + ' ' +
                                 month + ' ' + year;
    EXPECT_EQ(ReplaceDatePlaceholders(pattern, 1).toStdString(), expected);
    // The log names use the same values.
    EXPECT_EQ(ReplaceLogPlaceholders(QStringLiteral("%YAW%|%yam%|%year%|%date%"), QString()).toStdString(),
              yaw + '|' + yam + '|' + year + '|' + iso);
    ++checked;
  }
  // Seven years with fourteen days each give 98 dates, less 29 February in four common years: 94.
  // The limit catches a script that printed nothing, since the loop would then pass without a
  // single comparison.
  EXPECT_GT(checked, 90);
}

// An ISO week belongs to the year of its Thursday. Friday 1 January 2027 shares its week with
// Thursday 31 December 2026 and gives 2026-53; Monday 30 December 2024 goes with Thursday 2
// January 2025 and gives 2025-01.
TEST_F(PlaceholdersTest, IsoWeekYearAtYearBoundaries) {
  test::FixedClock clock(At(2025, 1, 1));
  EXPECT_EQ(ReplaceDatePlaceholders(QStringLiteral("%yaw%"), 0), QStringLiteral("2025-01"));
  clock.Set(At(2027, 1, 1));
  EXPECT_EQ(ReplaceDatePlaceholders(QStringLiteral("%yaw%"), 0), QStringLiteral("2026-53"));
  clock.Set(At(2024, 12, 30));
  EXPECT_EQ(ReplaceDatePlaceholders(QStringLiteral("%Yaw%"), 0), QStringLiteral("2025-01"));
  EXPECT_EQ(ReplaceLogPlaceholders(QStringLiteral("%yaw%"), QString()), QStringLiteral("2025-01"));
}

TEST_F(PlaceholdersTest, NamesTimesAndLocaleTexts) {
  test::FixedClock clock(At(2025, 3, 7, 9, 5, 3));  // a Friday
  EXPECT_EQ(ReplaceDatePlaceholders(QStringLiteral("%DOW%-%ldow%-%lmonth%-%user%@%computer%"), 0),
            QStringLiteral("Fri-Friday-March-alice@box"));
  EXPECT_EQ(ReplaceDatePlaceholders(QStringLiteral("%time%|%hour%|%minute%|%username%|%computername%"), 0),
            QStringLiteral("090503|09|05|alice|box"));
  // Entries of the time group without a value of their own go.
  EXPECT_EQ(ReplaceDatePlaceholders(QStringLiteral("a%volume%b%mode%c%d#?%"), 0), QStringLiteral("abc"));
  // Names no table holds stay as written; a replacement finds every occurrence.
  EXPECT_EQ(ReplaceDatePlaceholders(QStringLiteral("%foo%/%date%/%DATE%"), 0),
            QStringLiteral("%foo%/2025-03-07/2025-03-07"));
}

// The result is (value - 1) mod n + 1, so it runs from 1 to n. Day 45 with n = 7 gives 44 mod 7 +
// 1 = 3, and run 3 with n = 3 gives 3, not 0. It is padded to the number of digits in n: 03 for
// 14, 045 for 100. A closed form whose n is zero, missing or no number is removed, while one
// without its closing percent sign stays as written.
TEST_F(PlaceholdersTest, CyclicForms) {
  test::FixedClock clock(At(2025, 2, 14));  // day 45 of the year, ISO week 7, month 2
  struct Case {
    const char *text;
    int count;
    const char *expected;
  } cases[] = {
      {"%v#3%", 5, "2"},
      {"%v#3%", 3, "3"},
      {"%v#3%", 0, "%v#3%"},  // without a run counter nothing cycles
      {"%d#7%", 1, "3"},
      {"%d#14%", 1, "03"},
      {"%d#100%", 1, "045"},
      {"%D#7%", 1, "3"},
      {"%w#4%", 1, "3"},
      {"%m#12%", 1, "02"},
      {"%y#4%", 1, "1"},  // (2025 - 1) mod 4 + 1
      {"x%d#x%y", 1, "xy"},
      {"x%d#%y", 1, "xy"},
      {"%d#0%", 1, ""},
      {"a%d#7%b%d#7%", 1, "a3b3"},
      {"%d#7%-%d#3%", 1, "3-%d#3%"},  // only the first form of a kind
      {"%v#3", 5, "%v#3"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ReplaceDatePlaceholders(QString::fromUtf8(c.text), c.count), QString::fromUtf8(c.expected))
        << c.text << " " << c.count;
}

TEST_F(PlaceholdersTest, PathAndNameExpansions) {
  // %user% and %computer% name the user and the computer in paths too (never an empty level).
  EXPECT_EQ(ReplacePathPlaceholders(QStringLiteral("/srv/%user%/%COMPUTER%/x")), QStringLiteral("/srv/alice/box/x"));
  EXPECT_EQ(ReplaceDatePlaceholders(QStringLiteral("%user%/x"), 0), QStringLiteral("alice/x"));
  EXPECT_EQ(ReplacePathPlaceholders(QStringLiteral("%PersPath%/Letters")), QStringLiteral("/home/alice/Documents/Letters"));
  // A folder the system has no meaning for stays as written.
  EXPECT_EQ(ReplacePathPlaceholders(QStringLiteral("%userprofile%|%username%|%favorites%|%other%")),
            QStringLiteral("/home/alice|alice|%favorites%|%other%"));
  EXPECT_EQ(ReplacePathPlaceholders(QString()), QString());

  // Needed from here on because the name expansion below also fills in %date%.
  test::FixedClock clock(At(2025, 3, 7));
  EXPECT_EQ(ReplaceNamePlaceholders(QStringLiteral("%evar(TEMP)%/%volume%/%date%"), QStringLiteral("VOL"), 0),
            QStringLiteral("/tmp/t/VOL/2025-03-07"));
  // The two gaps are treated differently: an unknown variable keeps its whole form, whereas an
  // empty volume name replaces %volume% with nothing.
  EXPECT_EQ(ReplaceNamePlaceholders(QStringLiteral("%evar(NOPE)%/%volume%"), QString(), 0), QStringLiteral("%evar(NOPE)%/"));
  // Without the closing parenthesis and percent sign the form is no placeholder, even though TEMP
  // is known.
  EXPECT_EQ(ReplaceNamePlaceholders(QStringLiteral("a%evar(TEMP"), QString(), 0), QStringLiteral("a%evar(TEMP"));
  EXPECT_EQ(ReplaceNamePlaceholders(QStringLiteral("%EVAR(HOME)%-%evar(HOME)%"), QString(), 0),
            QStringLiteral("/home/alice-/home/alice"));

  // The last percent sign has no partner and is kept as plain text.
  EXPECT_EQ(ExpandEnvVars(QStringLiteral("%TEMP%/x%")), QStringLiteral("/tmp/t/x%"));
  // An unknown name keeps both its percent signs and does not stop the scan, so %HOME% behind it
  // is still expanded.
  EXPECT_EQ(ExpandEnvVars(QStringLiteral("a%NOPE%b%HOME%")), QStringLiteral("a%NOPE%b/home/alice"));
  EXPECT_EQ(ExpandEnvVars(QStringLiteral("100%")), QStringLiteral("100%"));
}

// The folders of the path and system groups on Linux: the user's by the XDG rules under HOME,
// the shared ones fixed; favourites have no folder.
TEST_F(PlaceholdersTest, SystemFoldersHaveTheirLinuxMeaning) {
  // Removes the fixture's functions, so that the path expansion near the end of this test uses the
  // real system too.
  SetPlaceholderSystem(nullptr);
  test::TempDir dir;
  const QString home = dir.path() + QStringLiteral("/home");
  // The folder names are German so that they differ from the usual English ones: a match shows
  // that this file was read and its $HOME resolved.
  test::WriteFile(dir.path() + QStringLiteral("/config/user-dirs.dirs"),
                  "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                  "XDG_PUBLICSHARE_DIR=\"$HOME/Geteilt\"\n");
  // These three must be set before the folders are asked for; they go back in reverse order when
  // the test ends.
  PhScopedEnv envHome("HOME", home);
  PhScopedEnv envConfig("XDG_CONFIG_HOME", dir.path() + QStringLiteral("/config"));
  PhScopedEnv envData("XDG_DATA_HOME", dir.path() + QStringLiteral("/data"));
  const TPlaceholderSystem system = DefaultPlaceholderSystem();
  const struct {
    const char *name;
    QString folder;
  } cases[] = {
      {"perspath", home + QStringLiteral("/Dokumente")},
      {"desktop", home + QStringLiteral("/Schreibtisch")},
      {"public", home + QStringLiteral("/Geteilt")},
      {"profile", home},
      {"userprofile", home},
      {"apppath", dir.path() + QStringLiteral("/config")},
      {"appdata", dir.path() + QStringLiteral("/config")},
      {"localappdata", dir.path() + QStringLiteral("/data")},
      {"progfiles", QStringLiteral("/usr/bin")},
      {"programfiles", QStringLiteral("/usr/bin")},
      {"programfiles(x86)", QStringLiteral("/usr/bin")},
      {"commonprogramfiles", QStringLiteral("/usr/lib")},
      {"commonprogramfiles(x86)", QStringLiteral("/usr/lib")},
      {"allusersprofile", QStringLiteral("/var/lib")},
      {"programdata", QStringLiteral("/var/lib")},
      {"sysdir", QStringLiteral("/usr/bin")},
  };
  for (const auto &c : cases) EXPECT_EQ(system.Folder(QString::fromLatin1(c.name)), c.folder) << c.name;
  // A null string means that the name has no folder, and the expansion then leaves the placeholder
  // as written.
  EXPECT_TRUE(system.Folder(QStringLiteral("favorites")).isNull());
  EXPECT_EQ(ReplacePathPlaceholders(QStringLiteral("%favorites%/x")), QStringLiteral("%favorites%/x"));
  // The real names differ from machine to machine, so only their presence can be checked.
  EXPECT_FALSE(system.UserName().isEmpty());
  EXPECT_FALSE(system.ComputerName().isEmpty());
}

TEST_F(PlaceholdersTest, LogNamesOverTheDestination) {
  test::FixtureVolumes vols;
  test::FixedClock clock(At(2025, 3, 7, 10, 11, 12));
  // A destination may name its volume by label between colons. The label then serves as both drive
  // and volume, while %dest% returns the text unchanged.
  EXPECT_EQ(ReplaceLogPlaceholders(QStringLiteral("%dest%|%drive%|%volume%"), QStringLiteral(":BACKUP1:/Logs")),
            QStringLiteral(":BACKUP1:/Logs|BACKUP1|BACKUP1"));
  EXPECT_EQ(ReplaceLogPlaceholders(QStringLiteral("%drive%|%volume%"), QStringLiteral("/home/x")),
            QStringLiteral("HOME|HOME"));
  // A path on no known volume and a label that is not mounted both make the placeholder vanish
  // instead of staying in the log name.
  EXPECT_EQ(ReplaceLogPlaceholders(QStringLiteral("%volume%"), QStringLiteral("/net/share/x")), QString());
  EXPECT_EQ(ReplaceLogPlaceholders(QStringLiteral("%volume%"), QStringLiteral(":GONE:/x")), QString());
  EXPECT_EQ(ReplaceLogPlaceholders(QStringLiteral("%time%-%username%-%computername%"), QString()),
            QStringLiteral("101112-alice-box"));
}

TEST_F(PlaceholdersTest, PathBeforePlaceholderAndDetection) {
  EXPECT_EQ(PathBeforePlaceholder(QStringLiteral("/data/%date%/x")), QStringLiteral("/data/"));
  // A path that starts with a placeholder has no fixed part, so the result is empty.
  EXPECT_EQ(PathBeforePlaceholder(QStringLiteral("%perspath%/x")), QString());
  EXPECT_EQ(PathBeforePlaceholder(QStringLiteral("/data/x")), QStringLiteral("/data/x"));
  EXPECT_TRUE(HasPlaceholders(QStringLiteral("/b/%v#4%")));
  EXPECT_TRUE(HasPlaceholders(QStringLiteral("/b/%LDOW%")));
  EXPECT_TRUE(HasPlaceholders(QStringLiteral("/b/%mode%")));
  EXPECT_FALSE(HasPlaceholders(QStringLiteral("/b/100%done")));
  // Folder names such as %perspath% do not count here, although PathBeforePlaceholder above does
  // cut at them.
  EXPECT_FALSE(HasPlaceholders(QStringLiteral("/b/%perspath%")));
}

}  // namespace
}  // namespace arcavel
