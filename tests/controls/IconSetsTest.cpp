// Icon sets: the style from the command line or the configuration file, archives made with
// python3's zipfile replacing built-in images, damaged archives and images keeping them.
#include "base/ProgramPaths.h"
#include "controls/FolderDialog.h"
#include "controls/IconSets.h"
#include "copyengine/ZipEntries.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QProcess>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::TempDir;

// The program's reader of icon archives: the archive engine's.
QHash<QString, QByteArray> ReadSvgEntries(const QString &file) { return ReadZipEntries(file, QStringLiteral(".svg")); }

// The rectangle fills the whole 8 x 8 view box, so a pixel in the middle of the drawn image is
// pure red at whatever size it is rendered. The tests compare these bytes with what IconSvg
// returns and look for red in the pixmaps.
const QByteArray kRedSquare =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 8\"><rect width=\"8\" height=\"8\" fill=\"#ff0000\"/></svg>";

// Reads the image straight from the Qt resources, past the icon sets, so that it can serve as the
// expected value. A name that does not exist gives an empty array, and two missing images would
// therefore compare equal.
QByteArray BuiltIn(const QString &set, const QString &name) {
  QFile f(QStringLiteral(":/icons/%1/%2.svg").arg(set, name));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A ZIP archive written by python3's zipfile: entry name -> content.
void MakeZip(const QString &path, const QList<QPair<QString, QByteArray>> &entries) {
  // Mode 'w' starts a new archive, so a file already at the path is replaced.
  QString script = QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n");
  // The content travels as hex digits, so quotes and line breaks of an SVG need no escaping in the
  // Python source. The entry name goes between single quotes as it is and must hold neither a
  // quote nor a backslash.
  for (const auto &e : entries)
    script += QStringLiteral("z.writestr(%1, bytes.fromhex('%2'))\n")
                  .arg(QStringLiteral("'") + e.first + u'\'', QString::fromLatin1(e.second.toHex()));
  script += QStringLiteral("z.close()\n");
  QProcess p;
  // With -c the path arrives in the script as sys.argv[1], so it needs no quoting either.
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
  // A fatal assertion leaves only the function it stands in, which must return void. The calling
  // test still runs on after a failure here.
  ASSERT_TRUE(p.waitForFinished(30000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

class IconSets : public ::testing::Test {
 protected:
  // The loaded sets outlive a test. Loading again with style 0 brings the built-in dialog images
  // back, so that no red square reaches the next test.
  void TearDown() override { LoadIconSets(QStringLiteral("images"), {QStringLiteral("dialogs")}, 0, ReadSvgEntries); }
  TempDir dir_;
};

TEST_F(IconSets, StyleFromCommandLineAndConfiguration) {
  const QString cfg = dir_.file(QStringLiteral("Arcavel.cfg"));
  // Switch and value may both be shortened, and case does not matter. An unknown value such as
  // "fancy" gives style 0 but still counts as a choice from the command line. Of two switches the
  // last one wins.
  struct Case { QStringList args; int style; TIconStyleSource source; } cases[] = {
      {{"-design:plain"}, 1, issCommandLine}, {{"-design:p"}, 1, issCommandLine},
      {{"-design:PLAIN"}, 1, issCommandLine}, {{"-des:plain"}, 1, issCommandLine},
      {{"-design:none"}, 0, issCommandLine},  {{"-design:fancy"}, 0, issCommandLine},
      {{"-design:plain", "-design:none"}, 0, issCommandLine}, {{"task.buj"}, 0, issDefault},
  };
  // The configuration file has not been written yet, so "task.buj", which is no switch, falls
  // through to style 0 and issDefault.
  for (const Case &c : cases) {
    const TIconStyleChoice choice = ReadIconStyle(c.args, cfg);
    EXPECT_EQ(choice.Style, c.style) << c.args.join(u' ').toStdString();
    EXPECT_EQ(choice.Source, c.source) << c.args.join(u' ').toStdString();
  }
  test::WriteFile(cfg, "[Config]\nDarkMode=1\n");
  // A file without the key is told apart from a missing file, which gave issDefault above.
  EXPECT_EQ(ReadIconStyle({}, cfg).Source, issConfigWithoutKey);
  test::WriteFile(cfg, "[Config]\nIconStyle=1\n");
  EXPECT_EQ(ReadIconStyle({}, cfg).Style, 1);
  // A style taken from the file reports issDefault too, so the source alone does not show whether
  // the key was there.
  EXPECT_EQ(ReadIconStyle({}, cfg).Source, issDefault);
  // A number outside the known styles falls back to 0 instead of being passed on.
  test::WriteFile(cfg, "[Config]\nIconStyle=7\n");
  EXPECT_EQ(ReadIconStyle({}, cfg).Style, 0);
}

TEST_F(IconSets, ArchiveEntryReplacesTheBuiltInImageWithoutRegardToCase) {
  // BuiltIn returns nothing for a missing image, and the comparison at the end of the test would
  // then prove little.
  ASSERT_FALSE(BuiltIn("dialogs", "ok").isEmpty());
  MakeZip(dir_.file(QStringLiteral("dialogs-plain.zip")), {{"OK.SVG", kRedSquare}});
  LoadIconSets(dir_.path(), {QStringLiteral("dialogs")}, 1, ReadSvgEntries);
  EXPECT_EQ(IconSvg(QStringLiteral("dialogs"), QStringLiteral("ok")), kRedSquare);
  // The fallback works image by image: the archive has no "cancel", so that one stays built in
  // while "ok" is replaced.
  EXPECT_EQ(IconSvg(QStringLiteral("dialogs"), QStringLiteral("cancel")), BuiltIn("dialogs", "cancel"));
  // At size 16 the pixel (8, 8) lies in the middle of the square, away from its edges.
  EXPECT_EQ(SetPixmap(QStringLiteral("dialogs"), QStringLiteral("ok"), 16, 1).toImage().pixelColor(8, 8), QColor(Qt::red));
  // Style 0 consults no archive, even one named for it.
  QFile::copy(dir_.file(QStringLiteral("dialogs-plain.zip")), dir_.file(QStringLiteral("dialogs-none.zip")));
  // This load must also drop the red image that the load before it put in place.
  LoadIconSets(dir_.path(), {QStringLiteral("dialogs")}, 0, ReadSvgEntries);
  EXPECT_EQ(IconSvg(QStringLiteral("dialogs"), QStringLiteral("ok")), BuiltIn("dialogs", "ok"));
}

TEST_F(IconSets, DamagedArchiveOrImageKeepsTheBuiltInImages) {
  const QString zip = dir_.file(QStringLiteral("dialogs-plain.zip"));
  // The name "cancel.svg" matches a built-in image, so only its broken content can keep it from
  // being used.
  MakeZip(zip, {{"ok.svg", kRedSquare}, {"cancel.svg", "<svg this is not"}});
  LoadIconSets(dir_.path(), {QStringLiteral("dialogs")}, 1, ReadSvgEntries);
  EXPECT_EQ(IconSvg(QStringLiteral("dialogs"), QStringLiteral("cancel")), BuiltIn("dialogs", "cancel"));
  QFile f(zip);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.resize(f.size() / 2));  // the central directory is gone
  f.close();
  LoadIconSets(dir_.path(), {QStringLiteral("dialogs")}, 1, ReadSvgEntries);
  EXPECT_EQ(IconSvg(QStringLiteral("dialogs"), QStringLiteral("ok")), BuiltIn("dialogs", "ok"));
  // The file begins with the signature of a ZIP entry, so a look at the first bytes alone would
  // take it for an archive.
  test::WriteFile(zip, "PK\x03\x04 garbage");
  LoadIconSets(dir_.path(), {QStringLiteral("dialogs")}, 1, ReadSvgEntries);
  EXPECT_EQ(IconSvg(QStringLiteral("dialogs"), QStringLiteral("ok")), BuiltIn("dialogs", "ok"));
}

TEST_F(IconSets, BuiltPlainSetsHoldEveryImageOfTheirSet) {
  const QString zip = test::BuildDir() + QStringLiteral("/bin/images/dialogs-plain.zip");
  ASSERT_TRUE(QFileInfo::exists(zip)) << zip.toStdString();
  QProcess p;
  // The names come back sorted and joined by blanks, so that one string comparison finds missing,
  // extra and doubled entries alike.
  p.start(QStringLiteral("/usr/bin/python3"),
          {QStringLiteral("-c"), QStringLiteral("import sys, zipfile; print(' '.join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))"), zip});
  ASSERT_TRUE(p.waitForFinished(30000));
  // Every image the icon map lists for the set, and no other.
  QStringList expected;
  QFile map(test::SourceDir() + QStringLiteral("/controls/icons/icon-map.txt"));
  ASSERT_TRUE(map.open(QIODevice::ReadOnly));
  for (const QByteArray &line : map.readAll().split('\n')) {
    // simplified() trims the line and turns runs of blanks and tabs into one blank, so the padding
    // of the columns does not matter. Lines with fewer than four columns, empty ones among them,
    // are passed over.
    const QList<QByteArray> cols = line.simplified().split(' ');
    if (cols.size() >= 4 && cols[0] == "dialogs") expected << QString::fromUtf8(cols[1]) + QStringLiteral(".svg");
  }
  // The suffix must be in place before sorting, as it is in Python's list. "a-b.svg" comes before
  // "a.svg" because '-' sorts before '.', while the bare "a" would come before "a-b".
  expected.sort();
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), expected.join(u' '));
  LoadIconSets(QFileInfo(zip).absolutePath(), {QStringLiteral("dialogs")}, 1, ReadSvgEntries);
  // Had the archive not been read, the built-in images would come back and compare equal.
  for (const char *name : {"ok", "warning", "clip-paste-l"})
    EXPECT_NE(IconSvg(QStringLiteral("dialogs"), QLatin1String(name)), BuiltIn("dialogs", QLatin1String(name))) << name;
}

// A program's start picks the style as its user does ("-design:", else IconStyle of the shared
// configuration), and its windows draw the images of that style: the folder dialog's OK button
// shows the plain set's image, or the built-in one.
TEST_F(IconSets, AProgramStartedWithThePlainStyleShowsItsImagesInItsWindows) {
  // The data folder holds for the whole program, so the old value is kept and put back after the
  // last case.
  const QString savedData = ProgramDataFolder();
  SetProgramFolders(QString(), dir_.path());
  // LoadProgramIconSets is given no image folder. It finds the archive in "images" below the data
  // folder set above.
  QDir().mkpath(dir_.file(QStringLiteral("images")));
  MakeZip(dir_.file(QStringLiteral("images/dialogs-plain.zip")), {{"OK.SVG", kRedSquare}});
  const QString cfg = dir_.file(QStringLiteral("settings/Arcavel.cfg"));
  struct Case {
    QStringList args;
    QByteArray config;  // empty: no configuration file
    bool plain;
  } cases[] = {
      {{"-design:plain"}, "", true},
      {{}, "[Config]\nIconStyle=1\n", true},
      {{"-design:none"}, "[Config]\nIconStyle=1\n", false},
      {{"task.buj", "-des:p"}, "[Config]\nIconStyle=0\n", true},
      {{}, "[Config]\nDarkMode=1\n", false},
      {{}, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString() + " / " + c.config.toStdString());
    // Without this, a case with no configuration would read the file of the case before it.
    QFile::remove(cfg);
    if (!c.config.isEmpty()) test::WriteFile(cfg, c.config);
    LoadProgramIconSets(c.args, cfg, {QStringLiteral("status"), QStringLiteral("dialogs")}, ReadSvgEntries);
    EXPECT_EQ(GetIconStyle(), c.plain ? 1 : 0);
    // A new dialog for each case, made after the load, so that its button takes the image of the
    // style just chosen.
    TShellDirDialog dialog;
    const QImage ok = dialog.OkButton()->icon().pixmap(24).toImage();
    EXPECT_EQ(ok.pixelColor(12, 12) == QColor(Qt::red), c.plain);
  }
  SetProgramFolders(QString(), savedData);
}

}  // namespace
}  // namespace arcavel
