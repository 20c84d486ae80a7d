/*
 * Checks which files the export and import of settings take and how failures are reported, without
 * a real archive format. ExportSettings writes through ISettingsArchiveWriter and ImportSettings
 * reads through ISettingsArchiveReader; MemArchive implements both in memory and can be told to
 * fail at a chosen file or entry. The fixture keeps tasks, settings and temporary files below one
 * temporary folder, so the results are checked on real files there.
 */
#include "model/SettingsArchive.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <map>

namespace arcavel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// An archive held in memory, in entry order.
struct MemArchive : ISettingsArchiveWriter, ISettingsArchiveReader {
  // The position in this list is the index that Extract gets, so the order of adding is the order
  // of the archive.
  std::vector<std::pair<QString, QByteArray>> entries;
  QString failFile;      // AddFile of this file fails alone
  // The entry index, counted from 0, at which Extract throws; -1 matches no index and so means no
  // failure.
  int failExtractAt = -1;
  bool finished = false;

  void AddFile(const QString &fileName, const QString &entryName) override {
    // The true marks an error of this one file, after which the export goes on. Extract throws
    // without it, and that ends the import.
    if (fileName == failFile) throw ESettingsArchiveError(QStringLiteral("cannot read ") + fileName, true);
    entries.emplace_back(entryName, ReadFile(fileName));
  }
  void Finish() override { finished = true; }
  QStringList EntryNames() override {
    QStringList names;
    for (const auto &e : entries) names.append(e.first);
    return names;
  }
  void Extract(int index, const QString &destFile) override {
    if (index == failExtractAt) throw ESettingsArchiveError(QStringLiteral("damaged entry"));
    WriteFile(destFile, entries[size_t(index)].second);
  }
};

// The folders in prefs_.Env have to be set, and the settings folder has to exist, before
// LoadSettings runs.
class SettingsArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultSettings(settings_, dir_.file(QStringLiteral("tasks/")), QStringLiteral("Drv?"));
    prefs_.Env.DefaultTaskDir = dir_.file(QStringLiteral("tasks/"));
    prefs_.Env.DefaultTempDir = dir_.file(QStringLiteral("tmp/"));
    QDir().mkpath(dir_.file(QStringLiteral("settings")));
    prefs_.LoadSettings(dir_.file(QStringLiteral("settings/Arcavel.ini")));
  }
  QString TaskPath(const QString &name) { return dir_.file(QStringLiteral("tasks/") + name); }

  TempDir dir_;
  // Declared before prefs_, which is constructed from it; members are built in the order of their
  // declaration.
  TArcavelSettings settings_;
  TPreferences prefs_{settings_};
};

TEST_F(SettingsArchiveTest, ExportTakesThePreferencesAndTheTaskFiles) {
  // Five of these seven files are exported. notes.txt has no task extension and sub/f.buj lies in
  // a subfolder, while b.RSJ shows that the extension may be in capitals.
  for (const char *n : {"a.buj", "b.RSJ", "c.vfj", "d.cuj", "e.dbj", "notes.txt", "sub/f.buj"})
    WriteFile(TaskPath(QString::fromLatin1(n)), QByteArray("[Global]\r\nName=") + n);
  MemArchive zip;
  const TSettingsExportResult r = ExportSettings(prefs_, zip);
  EXPECT_TRUE(r.ArchiveError.isEmpty());
  EXPECT_EQ(r.Exported, 5);
  EXPECT_TRUE(zip.finished);
  EXPECT_EQ(zip.EntryNames(), (QStringList{QStringLiteral("Arcavel.ini"), QStringLiteral("Tasks/a.buj"),
                                           QStringLiteral("Tasks/b.RSJ"), QStringLiteral("Tasks/c.vfj"),
                                           QStringLiteral("Tasks/d.cuj"), QStringLiteral("Tasks/e.dbj")}));
  // The preferences were written before they were packed.
  EXPECT_TRUE(zip.entries[0].second.startsWith("\xFF\xFE"));

  MemArchive failing;
  failing.failFile = TaskPath(QStringLiteral("c.vfj"));
  const TSettingsExportResult f = ExportSettings(prefs_, failing);
  // One unreadable file costs only itself: four of five are exported and the fifth is listed by
  // name.
  EXPECT_EQ(f.Exported, 4);
  ASSERT_EQ(f.FailedFiles.size(), 1);
  EXPECT_TRUE(f.FailedFiles[0].contains(QStringLiteral("c.vfj")));
}

TEST_F(SettingsArchiveTest, ExportOfAnEmptyTaskFolderHoldsOnlyThePreferences) {
  MemArchive zip;
  const TSettingsExportResult r = ExportSettings(prefs_, zip);
  EXPECT_EQ(r.Exported, 0);
  EXPECT_EQ(zip.EntryNames(), QStringList{QStringLiteral("Arcavel.ini")});
}

TEST_F(SettingsArchiveTest, ImportExtractsOnlyNamesIntoTheTaskFolder) {
  MemArchive zip;
  // Four of the seven entries become tasks. Of each entry below Tasks only the last part of the
  // name is used, so sub/b.buj, ..\..\evil.buj and ../../../escape.buj all land directly in the
  // task folder. "Tasks/.." leaves no usable name, Other/c.buj is not below Tasks, and the
  // preferences are passed over while the last argument is false.
  zip.entries = {{QStringLiteral("Arcavel.ini"), QByteArray("[Config]\r\nMinPwdLength=30\r\n")},
                 {QStringLiteral("Tasks/a.buj"), QByteArray("A")},
                 {QStringLiteral("Tasks/sub/b.buj"), QByteArray("B")},
                 {QStringLiteral("Tasks\\..\\..\\evil.buj"), QByteArray("E")},
                 {QStringLiteral("tasks/../../../escape.buj"), QByteArray("X")},
                 {QStringLiteral("Tasks/.."), QByteArray("D")},
                 {QStringLiteral("Other/c.buj"), QByteArray("C")}};
  WriteFile(TaskPath(QStringLiteral("a.buj")), "old");
  TSettingsImportResult r = ImportSettings(prefs_, zip, false);
  EXPECT_FALSE(r.PrefsImported);
  EXPECT_EQ(r.Imported, 4);
  EXPECT_EQ(ReadFile(TaskPath(QStringLiteral("a.buj"))), QByteArray("A"));  // replaced without asking
  EXPECT_EQ(ReadFile(TaskPath(QStringLiteral("b.buj"))), QByteArray("B"));
  EXPECT_EQ(ReadFile(TaskPath(QStringLiteral("evil.buj"))), QByteArray("E"));
  EXPECT_EQ(ReadFile(TaskPath(QStringLiteral("escape.buj"))), QByteArray("X"));
  // This is a place the entry would have reached if its ".." parts had been followed.
  EXPECT_FALSE(QFileInfo::exists(dir_.file(QStringLiteral("evil.buj"))));
  EXPECT_FALSE(QFileInfo::exists(TaskPath(QStringLiteral("c.buj"))));
  EXPECT_EQ(settings_.OtherSettings.MinPwdLength, 6);  // the preferences were not taken

  r = ImportSettings(prefs_, zip, true);
  EXPECT_TRUE(r.PrefsImported);
  // The same archive with true takes the preferences too, so the 6 from before becomes 30.
  EXPECT_EQ(settings_.OtherSettings.MinPwdLength, 30);
  EXPECT_EQ(r.Imported, 4);

  // Both "/" and "\" separate parts, whatever the platform, and the part behind the last one
  // counts.
  EXPECT_EQ(SettingsEntryFileName(QStringLiteral("Tasks/x\\y.buj")), QStringLiteral("y.buj"));
  EXPECT_EQ(SettingsEntryFileName(QStringLiteral("Tasks/")), QString());
  EXPECT_EQ(SettingsEntryFileName(QStringLiteral("..")), QString());
  // A name with a null character is refused whole, not shortened to "a" at that point.
  EXPECT_EQ(SettingsEntryFileName(QStringLiteral("Tasks/a") + QChar(0) + QStringLiteral("b.buj")), QString());
}

TEST_F(SettingsArchiveTest, ImportWithPreferencesNeedsThemFirst) {
  MemArchive zip;
  zip.entries = {{QStringLiteral("Tasks/a.buj"), QByteArray("A")}, {QStringLiteral("Tasks/b.buj"), QByteArray("B")}};
  const TSettingsImportResult r = ImportSettings(prefs_, zip, true);
  // Preferences were asked for but the archive holds none, so the import stops before any task is
  // written.
  EXPECT_TRUE(r.PrefsMissing);
  EXPECT_EQ(r.Imported, 0);
  EXPECT_FALSE(QFileInfo::exists(TaskPath(QStringLiteral("b.buj"))));

  // An archive error stops the extraction; what was extracted stays.
  MemArchive damaged;
  damaged.entries = {{QStringLiteral("Arcavel.ini"), QByteArray()},
                     {QStringLiteral("Tasks/1.buj"), QByteArray("1")},
                     {QStringLiteral("Tasks/2.buj"), QByteArray("2")},
                     {QStringLiteral("Tasks/3.buj"), QByteArray("3")}};
  // Index 2 is 2.buj, because Arcavel.ini is entry 0. Only 1.buj is written before the error, and
  // 3.buj is not tried any more.
  damaged.failExtractAt = 2;
  const TSettingsImportResult d = ImportSettings(prefs_, damaged, false);
  EXPECT_EQ(d.Imported, 1);
  EXPECT_EQ(d.ArchiveError, QStringLiteral("damaged entry"));
  EXPECT_TRUE(QFileInfo::exists(TaskPath(QStringLiteral("1.buj"))));
  EXPECT_FALSE(QFileInfo::exists(TaskPath(QStringLiteral("3.buj"))));
}

}  // namespace
}  // namespace arcavel
