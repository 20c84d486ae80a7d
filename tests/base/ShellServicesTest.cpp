/*
 * Exercises the shell functions against real files: special folders, launcher files, the folder
 * verb, deleting, copying and telling program kinds apart. The ShellServices fixture points HOME
 * and the XDG variables at a temporary folder before each test, so launchers, user folders and the
 * trash land there and can be inspected on disk. Results follow one convention: 0 is success, and
 * failures are non-zero codes, many of them negative. Some launcher checks also use outside tools,
 * so that a file is not judged only by the code that wrote it.
 */
#include "base/ShellServices.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {
namespace {

using test::TempDir;
using test::WriteFile;

// Every test runs with its own home and XDG folders.
class ShellServices : public ::testing::Test {
 protected:
  // The variables belong to the whole process, so they must be set before a test calls any
  // function that looks up a user folder. A test that ran without this would touch the real home
  // folder.
  void SetUp() override {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.file("cfg").toUtf8());
    qputenv("XDG_DATA_HOME", home.file("data").toUtf8());
    // Two entries, because GetCommonAppDataDir is expected to return just the first one.
    qputenv("XDG_CONFIG_DIRS", "/etc/arcavel-test:/etc/xdg");
  }
  // The test framework builds a new fixture object for each test, so no test sees files left by
  // another.
  TempDir home;
};

TEST_F(ShellServices, SpecialFoldersFollowTheUserDirectories) {
  WriteFile(home.file("cfg/user-dirs.dirs"),
            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n");
  // "$HOME" inside user-dirs.dirs must be expanded: "$HOME/Dokumente" becomes the folder below the
  // temporary home.
  EXPECT_EQ(GetDocumentsDir(), home.file("Dokumente"));
  EXPECT_EQ(GetMusicDir(), home.file("Musik"));
  EXPECT_EQ(GetAppDataDir(), home.file("cfg"));
  EXPECT_EQ(GetStartupDir(), home.file("cfg/autostart"));
  EXPECT_EQ(GetApplicationsDir(), home.file("data/applications"));
  EXPECT_EQ(GetCommonAppDataDir(), "/etc/arcavel-test");

  QStringList list{"first"};
  // Found folders are appended, so "first" stays in front. An unknown library returns false and
  // leaves the list at two entries.
  EXPECT_TRUE(GetLibraryFolders("documents", list));
  EXPECT_EQ(list, (QStringList{"first", home.file("Dokumente")}));
  EXPECT_FALSE(GetLibraryFolders("Recorded TV", list));
  EXPECT_EQ(list.size(), 2);
}

TEST_F(ShellServices, ShortcutsRoundTripAndAreValidLaunchers) {
  QString link = home.file("cfg/autostart/Arcavel.desktop");
  QDir().mkpath(QFileInfo(link).path());
  // Mixes the hard cases for an Exec line: a double-quoted path with a blank, adjoining
  // single-quoted parts and a lone "%", which launcher files must write as "%%". The text must
  // come back from ReadShellLink character for character.
  const QString args = R"(-auto "/home/me/My Tasks/daily.buj" 'it''s' 100%)";
  // The program must exist for the independent reader below.
  const QString program = home.file("arc avel/bin/arcavel");
  WriteFile(program, "#!/bin/sh\n");
  // A launcher reader may reject an entry whose program lacks the executable bit, so existing is
  // not enough.
  ASSERT_EQ(::chmod(FileNameToBytes(program).constData(), 0755), 0);
  ASSERT_EQ(
      CreateShellLink(link, program, "/opt/icons/arcavel.svg", args, "/home/me", "Backup at logon", 0, false),
      0);
  QString target, arguments, workDir, description;
  // Starts as true so that the later EXPECT_FALSE proves that ReadShellLink wrote the flag.
  bool admin = true;
  ASSERT_EQ(ReadShellLink(link, target, arguments, workDir, description, admin), 0);
  EXPECT_EQ(target, program);
  EXPECT_EQ(arguments, args);
  EXPECT_EQ(workDir, "/home/me");
  EXPECT_EQ(description, "Backup at logon");
  EXPECT_FALSE(admin);
  EXPECT_TRUE(QFileInfo(link).isExecutable());
  // Hidden files are listed too, so a temporary file left beside the launcher would make this
  // fail.
  EXPECT_EQ(QDir(QFileInfo(link).path()).entryList(QDir::Hidden | QDir::Files),
            QStringList{"Arcavel.desktop"});

  {
    REQUIRE_TOOL("desktop-file-validate");
    std::string out;
    EXPECT_EQ(test::RunShell("desktop-file-validate '" + link.toStdString() + "'", &out), 0) << out;
  }
  // An independent reader finds the same program and arguments in the Exec line.
  if (test::RunShell("/usr/bin/python3 -c 'import gi'") == 0) {
    std::string out;
    // Gio loads the launcher, "%%" is turned back into "%", and GLib splits the command line by
    // shell rules. The arguments are printed as JSON, which keeps their borders visible even when
    // they contain blanks.
    ASSERT_EQ(test::RunShell(
                  "/usr/bin/python3 -c \"import sys, json, gi; gi.require_version('Gio', '2.0'); "
                  "from gi.repository import Gio, GLib; "
                  "a = Gio.DesktopAppInfo.new_from_filename(sys.argv[1]); "
                  "print(json.dumps(GLib.shell_parse_argv(a.get_commandline().replace('%%', '%'))[1]))\" '" +
                      link.toStdString() + "'",
                  &out),
              0)
        << out;
    // By shell rules the adjoining parts 'it''s' join to "its", and the double quotes around the
    // task path disappear.
    EXPECT_EQ(QString::fromStdString(out),
              "[\"" + program + "\", \"-auto\", \"/home/me/My Tasks/daily.buj\", \"its\", \"100%\"]\n");
  }

  // The shorter overload takes the admin flag last. It overwrites the existing launcher and puts
  // pkexec before the program; reading strips pkexec again and reports it through the flag, so the
  // target stays the real program.
  ASSERT_EQ(CreateShellLink(link, "/usr/bin/arcavel", "", "", "", true), 0);
  ASSERT_EQ(ReadShellLink(link, target, arguments, workDir, description, admin), 0);
  EXPECT_TRUE(admin);
  EXPECT_EQ(target, "/usr/bin/arcavel");
  EXPECT_TRUE(QString::fromUtf8(test::ReadFile(link)).contains("Exec=pkexec /usr/bin/arcavel\n"));
}

TEST_F(ShellServices, ReadingMissingAndForeignShortcuts) {
  // Filled with "x" beforehand, so the checks show that a failed read clears the outputs instead
  // of keeping old values.
  QString target = "x", arguments = "x", workDir = "x", description = "x";
  bool admin = true;
  // 2 is the plain system code for a missing file, not the wrapped negative form that other
  // functions here return.
  EXPECT_EQ(ReadShellLink(home.file("missing.desktop"), target, arguments, workDir, description, admin), 2);
  EXPECT_TRUE(target.isEmpty() && arguments.isEmpty() && workDir.isEmpty() && description.isEmpty());
  EXPECT_FALSE(admin);
  // The overload without the admin flag returns a bool, true for success, so its sense is opposite
  // to the 0 of the longer one.
  EXPECT_FALSE(ReadShellLink(home.file("missing.desktop"), target, arguments, workDir, description));

  // A launcher in a foreign style. Only the Exec of the main group counts, not the one under
  // "Desktop Action x". The field code %U is dropped, "%%" becomes "%", and the double-quoted
  // argument is written back in single quotes, giving --new 'a b' 50%.
  WriteFile(home.file("editor.desktop"),
            "[Desktop Entry]\nName=Editor\nName[de]=Bearbeiter\n"
            "Exec=/usr/bin/editor --new \"a b\" 50%% %U\nComment=Edit\n"
            "[Desktop Action x]\nExec=other\n");
  EXPECT_TRUE(ReadShellLink(home.file("editor.desktop"), target, arguments, workDir, description));
  EXPECT_EQ(target, "/usr/bin/editor");
  EXPECT_EQ(arguments, "--new 'a b' 50%");
  EXPECT_EQ(description, "Edit");
  WriteFile(home.file("junk.desktop"), "not a launcher\n");
  // A file that exists but holds no launcher gives a negative result, distinct from the 2 for a
  // missing one.
  EXPECT_LT(ReadShellLink(home.file("junk.desktop"), target, arguments, workDir, description, admin), 0);
}

TEST_F(ShellServices, FolderVerbIsALauncherForFolders) {
  EXPECT_FALSE(IsFolderVerbRegistered("arcavel-backup"));
  ASSERT_EQ(RegisterFolderVerb("arcavel-backup", "Back up with Arcavel", "/usr/bin/arcavel", {"-edit"}), 0);
  EXPECT_TRUE(IsFolderVerbRegistered("arcavel-backup"));
  // The verb's id is also the file name of its launcher, which is how the registered state can be
  // found again.
  QString file = home.file("data/applications/arcavel-backup.desktop");
  QString text = QString::fromUtf8(test::ReadFile(file));
  EXPECT_TRUE(text.contains("MimeType=inode/directory;\n"));
  // The fixed arguments come before %f, the field code a file manager replaces with the chosen
  // folder.
  EXPECT_TRUE(text.contains("Exec=/usr/bin/arcavel -edit %f\n"));
  {
    REQUIRE_TOOL("desktop-file-validate");
    std::string out;
    EXPECT_EQ(test::RunShell("desktop-file-validate '" + file.toStdString() + "'", &out), 0) << out;
  }
  EXPECT_EQ(UnregisterFolderVerb("arcavel-backup"), 0);
  EXPECT_FALSE(IsFolderVerbRegistered("arcavel-backup"));
  // Removing a verb twice reports file not found the second time rather than success.
  EXPECT_EQ(UnregisterFolderVerb("arcavel-backup"), HResultFromError(ERROR_FILE_NOT_FOUND));
  // As the id becomes a file name, one with a path in it must be refused; otherwise the launcher
  // would be written outside the applications folder.
  EXPECT_LT(RegisterFolderVerb("../evil", "x", "/bin/true", {}), 0);
}

TEST_F(ShellServices, DeletingForGoodAndToTheTrash) {
  TempDir work;
  WriteFile(work.file("a.txt"), "a");
  EXPECT_EQ(ShellDeleteFiles(work.file("a.txt"), false), 0);
  EXPECT_FALSE(QFile::exists(work.file("a.txt")));
  EXPECT_EQ(ShellDeleteFiles(work.file("a.txt"), false), HResultFromError(ERROR_FILE_NOT_FOUND));

  // A name that is not UTF-8 is removed too.
  QString raw = work.path() + "/" + FileNameFromBytes(QByteArray("bad\xff.txt"));
  // Created with the raw bytes, because 0xFF never occurs in valid UTF-8 and the name on disk must
  // contain exactly that byte.
  int fd = ::open(FileNameToBytes(raw).constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(ShellDeleteFiles(raw, false), 0);
  // The file is already gone, so moving it to the trash has to fail too.
  EXPECT_NE(ShellDeleteFiles(raw, true), 0);

  // A folder tree goes with everything in it, but a link in it is not followed.
  TempDir outside;
  // The kept file lies outside the tree and is reachable only through the link, so its survival
  // shows that the link itself was removed.
  WriteFile(outside.file("keep.txt"), "keep");
  WriteFile(work.file("tree/sub/deep/f.txt"), "f");
  ASSERT_TRUE(QFile::link(outside.path(), work.file("tree/sub/link")));
  EXPECT_LT(ShellDeleteFiles(work.file("tree"), false), 0);  // files only
  // The trailing slash is part of the test: it must not stop the folder from being found.
  EXPECT_EQ(ShellDeleteDir(work.file("tree/"), false), 0);
  EXPECT_FALSE(QFileInfo::exists(work.file("tree")));
  EXPECT_TRUE(QFile::exists(outside.file("keep.txt")));
  // The root folder must be refused before anything is removed.
  EXPECT_LT(ShellDeleteDir("/", false), 0);

  // The trash of the user's home folder (a file on the same file system as the home).
  WriteFile(home.file("docs/old report.txt"), "old");
  WriteFile(home.file("docs/olddir/x.txt"), "x");
  EXPECT_EQ(ShellDeleteFiles(home.file("docs/old report.txt"), true), 0);
  EXPECT_EQ(ShellDeleteDir(home.file("docs/olddir"), true), 0);
  EXPECT_FALSE(QFile::exists(home.file("docs/old report.txt")));
  // The trash lies below XDG_DATA_HOME and keeps the original names, blanks included. A folder
  // arrives there with its contents.
  EXPECT_TRUE(QFile::exists(home.file("data/Trash/files/old report.txt")));
  EXPECT_TRUE(QFile::exists(home.file("data/Trash/files/olddir/x.txt")));
  // Each trashed entry has a partner in the info folder, named after it plus ".trashinfo".
  QString info = QString::fromUtf8(test::ReadFile(home.file("data/Trash/info/old report.txt.trashinfo")));
  EXPECT_TRUE(info.contains("Path=")) << info.toStdString();
  // The path is stored percent-encoded, so the blank becomes %20. Only its end is compared, since
  // the temporary home has a different name in each run.
  EXPECT_TRUE(info.contains("/docs/old%20report.txt\n")) << info.toStdString();
  EXPECT_TRUE(info.contains("DeletionDate="));
  // A link goes as a link: the file it leads to stays where it is.
  ASSERT_TRUE(QFile::link(outside.file("keep.txt"), home.file("docs/link.txt")));
  EXPECT_EQ(ShellDeleteFiles(home.file("docs/link.txt"), true), 0);
  EXPECT_TRUE(QFileInfo(home.file("data/Trash/files/link.txt")).isSymLink());
  EXPECT_EQ(test::ReadFile(outside.file("keep.txt")), "keep");
}

TEST_F(ShellServices, CopyGoesThroughATemporaryName) {
  TempDir work;
  // The source gets its own content, mode and time, so that each can be recognised in the copy and
  // not mistaken for a default.
  WriteFile(work.file("src.bin"), QByteArray(300000, 'x'));
  ASSERT_EQ(::chmod(FileNameToBytes(work.file("src.bin")).constData(), 0640), 0);
  // A whole number of seconds leaves no fraction for a coarser file system to drop, so exact
  // comparison works later.
  QDateTime old = QDateTime::fromSecsSinceEpoch(1500000000);
  {
    // The inner block closes the file before the copy starts. Setting a file time needs an open
    // file.
    QFile f(work.file("src.bin"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
  }
  WriteFile(work.file("out/dest.bin"), "previous");
  EXPECT_EQ(ShellCopyFile(work.file("src.bin"), work.file("out/dest.bin")), 0);
  EXPECT_EQ(test::ReadFile(work.file("out/dest.bin")), QByteArray(300000, 'x'));
  QFileInfo fi(work.file("out/dest.bin"));
  EXPECT_EQ(fi.lastModified(), old);
  // Mode 0640 means read and write for the owner and read for the group. ReadOther is in the mask
  // but not in the expected value, so a copy readable by others fails.
  EXPECT_EQ(fi.permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  // Neither the temporary name nor any hidden file may remain after the rename.
  EXPECT_EQ(QDir(work.file("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"dest.bin"});

  EXPECT_EQ(ShellCopyFile(work.file("missing"), work.file("out/dest.bin")),
            HResultFromError(ERROR_FILE_NOT_FOUND));
  // A failed copy must leave the earlier destination whole; its size is still 300000.
  EXPECT_EQ(test::ReadFile(work.file("out/dest.bin")).size(), 300000);
  EXPECT_LT(ShellCopyFile(work.file("src.bin"), work.file("no/such/folder/x")), 0);
  EXPECT_LT(ShellCopyFile(work.path(), work.file("out/dir")), 0);
}

// A minimal Windows program header: MZ, then a PE header with the given subsystem, or an NE one.
QByteArray WindowsProgram(const char *signature, uint16_t subsystem) {
  QByteArray b(512, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  // The four bytes at 0x3C hold the offset of the new header, little-endian; 0x80 in the first is
  // enough as the rest are zero.
  b[0x3C] = char(0x80);
  memcpy(b.data() + 0x80, signature, 4);
  // The optional header starts 24 bytes after the signature: 4 for the signature itself and 20 for
  // the file header. The bytes 0B 02 mark the 64-bit form, and the subsystem sits at offset 68
  // inside it.
  b[0x80 + 24] = char(0x0b);
  b[0x80 + 25] = char(0x02);
  b[0x80 + 24 + 68] = char(subsystem & 0xFF);
  return b;
}

TEST(ExeType, KindsOfPrograms) {
  TempDir dir;
  EXPECT_EQ(GetExeType("/bin/sh"), etConsole);
  EXPECT_TRUE(IsConsoleProgram("/bin/sh"));
  WriteFile(dir.file("script.sh"), "#!/bin/sh\necho hi\n");
  EXPECT_EQ(GetExeType(dir.file("script.sh")), etNone);  // not executable
  ::chmod(FileNameToBytes(dir.file("script.sh")).constData(), 0755);
  // The same script changes from etNone to etConsole by its executable bit alone.
  EXPECT_EQ(GetExeType(dir.file("script.sh")), etConsole);
  WriteFile(dir.file("notes.txt"), "text");
  EXPECT_EQ(GetExeType(dir.file("notes.txt")), etNone);
  EXPECT_EQ(GetExeType(dir.path()), etNone);
  EXPECT_EQ(GetExeType(dir.file("missing")), etNone);
  WriteFile(dir.file("app.desktop"), "[Desktop Entry]\nExec=x\n");
  // A launcher is recognised without the executable bit, unlike a script.
  EXPECT_EQ(GetExeType(dir.file("app.desktop")), etShortcut);

  WriteFile(dir.file("gui.exe"), WindowsProgram("PE\0\0", 2));
  WriteFile(dir.file("cons.exe"), WindowsProgram("PE\0\0", 3));
  WriteFile(dir.file("old.exe"), WindowsProgram("NE\0\0", 0));
  // MZ followed by an unknown signature counts as a DOS program.
  QByteArray dos = WindowsProgram("XX\0\0", 0);
  WriteFile(dir.file("dos.exe"), dos);
  EXPECT_EQ(GetExeType(dir.file("gui.exe")), etGui);
  EXPECT_EQ(GetExeType(dir.file("cons.exe")), etConsole);
  EXPECT_EQ(GetExeType(dir.file("old.exe")), etWin16);
  EXPECT_EQ(GetExeType(dir.file("dos.exe")), etDos);
  // The literal is split after \x7f because E is a hex digit: written together, the escape would
  // swallow it.
  WriteFile(dir.file("bad.elf"),
            "\x7f"
            "ELF\x02\x01garbage");
  ::chmod(FileNameToBytes(dir.file("bad.elf")).constData(), 0755);
  // The ELF magic and the executable bit are not enough when the rest of the header is broken.
  EXPECT_EQ(GetExeType(dir.file("bad.elf")), etNone);

  // A program linked to the X11 library is a program with windows.
  std::string out;
  // The program calls nothing from X11, so --no-as-needed is required; without it a linker may
  // drop the unused library and leave no trace of it in the file. If the build fails, only this
  // last check is skipped.
  if (test::RunShell("printf 'int main(void){return 0;}' | cc -x c - -o '" + dir.file("xprog").toStdString() +
                         "' -Wl,--no-as-needed -lX11",
                     &out) != 0)
    GTEST_SKIP() << "cannot build an X11 program: " << out;
  EXPECT_EQ(GetExeType(dir.file("xprog")), etGui);
}

}  // namespace
}  // namespace arcavel
