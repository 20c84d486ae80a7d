// What the preferences change outside their record: "IniPath", the folder verb, moving the
// settings files, the stored drive identifier and file types.
#include "base/MemIniFile.h"
#include "model/TaskTexts.h"
#include "model/PreferencesCore.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace arcavel {
namespace {

// The user's configuration and data folders in a temporary folder.
class PreferencesCoreTest : public ::testing::Test {
 protected:
  // Keeps the old values and then points both XDG variables into the temporary folder. This has to
  // run before a test stores anything, because the registry file and the launcher are looked up
  // below these folders.
  void SetUp() override {
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    oldData_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", tmp_.file("config").toUtf8());
    qputenv("XDG_DATA_HOME", tmp_.file("data").toUtf8());
  }
  void TearDown() override {
    // qgetenv gives an empty array for an unset variable, so a variable that was unset comes back
    // set but empty. The XDG base directory rules treat the two alike.
    qputenv("XDG_CONFIG_HOME", oldConfig_);
    qputenv("XDG_DATA_HOME", oldData_);
  }
  // ASSERT_TRUE needs a function that returns void. If it fails it leaves only this helper, and
  // the calling test goes on. The QFile destructor flushes and closes the file, so a read after
  // the call sees the bytes.
  static void Write(const QString &name, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(name).path());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // An unreadable file gives "<missing>" instead of an empty array, so a comparison can tell a
  // file that was not written from one that was written empty.
  static QByteArray Read(const QString &name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  test::TempDir tmp_;
  QByteArray oldConfig_, oldData_;
};

TEST_F(PreferencesCoreTest, IniPathIsStoredAndEmptyRemovesOnlyThatValue) {
  const QString chosen = tmp_.file("mine");
  // The result is the full ini name. A chosen folder without a closing slash gets one before
  // "Arcavel.ini", while the default folder below already ends in one and gets no second.
  EXPECT_EQ(SetIniPath(chosen, tmp_.file("default/")), chosen + QStringLiteral("/Arcavel.ini"));
  EXPECT_EQ(ReadIniPath(), chosen);
  EXPECT_EQ(GetIniPathFromRegistry(QStringLiteral("x")), chosen);
  {
    // Puts a second value into the section through a separate object, in a block that ends before
    // SetIniPath works on the same file again.
    TMemIniFile reg(UserRegistryFile());
    reg.WriteString(QStringLiteral("Software\\Arcavel6"), QStringLiteral("Other"), QStringLiteral("kept"));
    reg.UpdateFile();
  }
  EXPECT_EQ(SetIniPath(QString(), tmp_.file("default/")), tmp_.file("default/Arcavel.ini"));
  EXPECT_EQ(ReadIniPath(), QString());
  // Opened after the removal, so it reads what SetIniPath left on disk.
  const TMemIniFile reg(UserRegistryFile());
  EXPECT_EQ(reg.ReadString(QStringLiteral("Software\\Arcavel6"), QStringLiteral("Other"), QString()),
            QStringLiteral("kept"));
}

TEST_F(PreferencesCoreTest, FolderVerbIsAValidLauncherThatPassesTheFolder) {
  EXPECT_FALSE(UserFolderVerbExists());
  // The blank in "bin dir" makes the Exec line depend on correct quoting. The program does not
  // exist yet at registration; the script is written further down.
  const QString program = tmp_.file("bin dir/arcavel");
  RegisterContextMenu(false, program);
  ASSERT_TRUE(UserFolderVerbExists());
  const QString launcher = tmp_.file("data/applications/") + kFolderVerbId + QStringLiteral(".desktop");
  {
    REQUIRE_TOOL("desktop-file-validate");
    std::string out;
    EXPECT_EQ(test::RunShell("desktop-file-validate '" + launcher.toStdString() + "'", &out), 0) << out;
  }
  // The program gets "-hide" and "-dir:" with the folder: a stand-in program prints them.
  Write(program, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\n");
  // Write creates a plain file, so the owner's execute right has to be added before the shell can
  // start it.
  QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
  // Takes the text after the first "Exec=" up to the end of that line. A missing launcher reads as
  // "<missing>", which has no such part, so exec is empty and the assertion below stops the test.
  const QString exec = QString::fromUtf8(Read(launcher)).section(QStringLiteral("Exec="), 1).section(u'\n', 0, 0);
  ASSERT_FALSE(exec.isEmpty());
  // The Exec line unquoted by the shell (its quoting is a subset of the shell's here).
  QString cmd = exec;
  // Plays the file manager, which puts the folder in place of %f as one argument. The single
  // quotes keep "My Folder" together in the shell.
  cmd.replace(QStringLiteral("%f"), QStringLiteral("'/home/u/My Folder'"));
  // Desktop files write a backslash in a value as two, so each pair is reduced to one before the
  // shell sees the line.
  cmd.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
  QProcess p;
  p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), cmd});
  ASSERT_TRUE(p.waitForFinished(10000));
  // The brackets show where each argument ends: two lines mean that the blank in the folder did
  // not split "-dir:" into two arguments.
  EXPECT_EQ(p.readAllStandardOutput(), QByteArray("[-hide]\n[-dir:/home/u/My Folder]\n")) << exec.toStdString();
  RegisterContextMenu(true, program);
  EXPECT_FALSE(UserFolderVerbExists());
  EXPECT_FALSE(QFileInfo::exists(launcher));
}

TEST_F(PreferencesCoreTest, MovingSettingsAsksBeforeReplacingFiles) {
  const TSettingsMove move{tmp_.file("old/Arcavel.ini"), tmp_.file("new/Arcavel.ini"), tmp_.file("old/Arcavel.cfg"),
                           tmp_.file("new/Arcavel.cfg")};
  Write(move.OldIni, "old prefs");
  Write(move.OldCfg, "old cfg");
  // Only the ini file is in the way, so the question must name that one file and not the cfg.
  Write(move.NewIni, "prefs there");
  QStringList asked, errors;
  // Refused: nothing is copied, the file there stays.
  EXPECT_FALSE(MoveSettingsFiles(move, [&](const QStringList &e) { asked = e; return false; }, errors));
  EXPECT_EQ(asked, QStringList{move.NewIni});
  EXPECT_EQ(Read(move.NewIni), "prefs there");
  // The cfg met no file in the new folder, yet it is not copied either: a refusal stops the whole
  // move.
  EXPECT_FALSE(QFileInfo::exists(move.NewCfg));
  // Agreed: both are copied, and no temporary file is left.
  EXPECT_TRUE(MoveSettingsFiles(move, [](const QStringList &) { return true; }, errors));
  EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
  EXPECT_EQ(Read(move.NewIni), "old prefs");
  EXPECT_EQ(Read(move.NewCfg), "old cfg");
  // Hidden files are counted too, so a leftover temporary file with a leading dot would make this
  // more than 2.
  EXPECT_EQ(QDir(tmp_.file("new")).entryList(QDir::Files | QDir::Hidden).size(), 2);
  // A new empty folder asks nothing.
  TSettingsMove fresh = move;
  fresh.NewIni = tmp_.file("fresh/Arcavel.ini");
  fresh.NewCfg = tmp_.file("fresh/Arcavel.cfg");
  bool wasAsked = false;
  // The assignment both records the call and returns true, so a question asked by mistake is
  // caught by the flag below and not by a failed move.
  EXPECT_TRUE(MoveSettingsFiles(fresh, [&](const QStringList &) { return wasAsked = true; }, errors));
  EXPECT_FALSE(wasAsked);
  // This is the second successful move from the same source, so the move leaves the old files
  // where they are.
  EXPECT_EQ(Read(fresh.NewIni), "old prefs");
}

TEST(PreferencesValues, DriveIdFileTypesAndRestart) {
  // The identifier ends in exactly one "?": it is added to "Disk", not doubled on "Disk?", and
  // stands alone for an empty name.
  EXPECT_EQ(StoredDriveId(QStringLiteral("Disk")), QStringLiteral("Disk?"));
  EXPECT_EQ(StoredDriveId(QStringLiteral("Disk?")), QStringLiteral("Disk?"));
  EXPECT_EQ(StoredDriveId(QString()), QStringLiteral("?"));
  // A leading dot is dropped, so ".pdf" becomes "pdf" and "iso" stays. Nothing, or a dot alone,
  // leaves no type and becomes "<ohne>".
  const std::pair<const char *, const char *> types[] = {{"", "<ohne>"}, {".", "<ohne>"}, {".pdf", "pdf"}, {"iso", "iso"}};
  for (const auto &[typed, stored] : types)
    EXPECT_EQ(NormalizedFileType(QString::fromLatin1(typed)), QString::fromLatin1(stored)) << typed;
  EXPECT_EQ(RestartArguments(false, QStringLiteral("/a b/Arcavel.ini")), QStringList{});
  // The path with its blank is one list element and carries no quotes. With false, above, the ini
  // name is ignored.
  EXPECT_EQ(RestartArguments(true, QStringLiteral("/a b/Arcavel.ini")), QStringList{QStringLiteral("-ini:/a b/Arcavel.ini")});
}

}  // namespace
}  // namespace arcavel
