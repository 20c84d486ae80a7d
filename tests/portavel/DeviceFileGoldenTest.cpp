// The device program's files byte for byte: a task and the settings built by hand are written
// as their golden files, and each golden file, read and written again, comes out unchanged.

#include "portavel/DeviceTaskFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace arcavel {
namespace {

// Compares device task and settings files with golden files byte by byte, in two directions:
// values built in code are saved, and golden files are loaded and saved again. Each Kind pairs a
// fixture with the functions for both, so the same two tests serve both formats. The text is
// UTF-16, so the version and its placeholder are exchanged as UTF-16 bytes too.
QByteArray Utf16(const QString &text) {
  // size() counts 16-bit units, hence twice as many bytes, in the machine's byte order; the array
  // copies them, so it may outlive the text.
  return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

QString Fixture(const char *name) { return test::SourceDir() + QStringLiteral("/tests/fixtures/portavel/") + name; }

// The files name the program's version; the golden files hold "@VERSION@" in its place.
QByteArray Golden(const char *name) {
  // Filling in the version on reading keeps the fixtures valid when the program's version changes.
  return test::ReadFile(Fixture(name)).replace(Utf16(QStringLiteral("@VERSION@")), Utf16(QStringLiteral(ARCAVEL_VERSION)));
}

// The date is fixed, as today's date could change the bytes from one run to the next.
TDeviceTask FullTask() {
  TDeviceTask t = DefaultDeviceTask(QDate(2024, 6, 2));
  t.DeviceName = QStringLiteral("Pixel 7");
  t.Destination = QStringLiteral("/backup/%device%/%date%");
  t.Overwrite = TOverwriteRule::owNone;
  t.ArchBit = true;
  t.Compress = true;
  t.CompressAsZip = true;
  t.NoCompTypes = QStringList{QStringLiteral("jpg"), QStringLiteral("mp4")};
  t.FilterRegular = true;
  t.FilterMode = fmExclude;
  t.Filter = QStringLiteral("^IMG|\\.tmp$");
  t.Period.Mode = tmSpan;
  t.Period.Days = 30;
  t.Period.DayTime = 0.75;
  t.Dirs = QStringList{QStringLiteral("Internal storage/DCIM"), QStringLiteral("SD card/M\u00fcsik")};
  return t;
}

TDeviceSettings FullSettings() {
  TDeviceSettings s;
  s.Task = DefaultDeviceTask(QDate(2023, 1, 31));
  s.Task.Overwrite = TOverwriteRule::owAll;
  s.Task.NoCompTypes.clear();  // stored as "#"
  s.Task.CompressAsZip = true;  // not stored without Compress
  s.Task.Period.Mode = tmLastDays;
  s.Top = 120;
  s.Left = 64;
  s.History = QStringList{QStringLiteral("/backup/%device%"), QStringLiteral("/media/stick/phone")};
  return s;
}

struct Kind {
  const char *fixture;
  std::function<bool(const QString &)> saveBuilt;
  std::function<bool(const QString &, const QString &)> loadAndSave;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Kind's namespace;
// failures then show the fixture's name.
void PrintTo(const Kind &kind, std::ostream *os) { *os << kind.fixture; }

const Kind kTask{"full-task.dbj", [](const QString &out) { return SaveDeviceTask(out, FullTask()); },
                 [](const QString &in, const QString &out) {
                   TDeviceTask t;
                   // A failed load skips the save and fails the test at once, before any bytes are
                   // compared.
                   return LoadDeviceTask(in, t) && SaveDeviceTask(out, t);
                 }};
const Kind kSettings{"Portavel.ini", [](const QString &out) { return SaveDeviceSettings(out, FullSettings()); },
                     [](const QString &in, const QString &out) {
                       TDeviceSettings s;
                       // The result reports the save alone; what was loaded is judged by the
                       // comparison of bytes.
                       LoadDeviceSettings(in, s);
                       return SaveDeviceSettings(out, s);
                     }};

class DeviceFileGolden : public ::testing::TestWithParam<Kind> {
 protected:
  test::TempDir dir;
};

TEST_P(DeviceFileGolden, BuiltIsWrittenAsTheGoldenFile) {
  const QString out = dir.file(QStringLiteral("built"));
  ASSERT_TRUE(GetParam().saveBuilt(out));
  // Runs before the comparison, which then reads the new fixture. The version is turned back into
  // the placeholder, the reverse of Golden().
  if (qEnvironmentVariableIsSet("ARCAVEL_WRITE_GOLDEN"))  // the golden file made anew by this code
    test::WriteFile(Fixture(GetParam().fixture), test::ReadFile(out).replace(Utf16(QStringLiteral(ARCAVEL_VERSION)),
                                                                             Utf16(QStringLiteral("@VERSION@"))));
  EXPECT_EQ(test::ReadFile(out), Golden(GetParam().fixture));
}

TEST_P(DeviceFileGolden, GoldenFileReadAndWrittenAgainIsUnchanged) {
  const QString in = dir.file(QStringLiteral("golden")), out = dir.file(QStringLiteral("again"));
  // The copy carries the real version, as the saved file will, so both sides of the comparison
  // match.
  test::WriteFile(in, Golden(GetParam().fixture));
  ASSERT_TRUE(GetParam().loadAndSave(in, out));
  EXPECT_EQ(test::ReadFile(out), Golden(GetParam().fixture));
}

// Two tests for two kinds make four runs; a new format needs only its Kind added here.
INSTANTIATE_TEST_SUITE_P(Files, DeviceFileGolden, ::testing::Values(kTask, kSettings));

}  // namespace
}  // namespace arcavel
