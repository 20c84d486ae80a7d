// The program itself, run as a child process without a display over a desktop mount fixture:
// "portavel <task> -force" and its exit codes, the copies checked with independent tools.

#include "platform/OwnTemporaries.h"
#include "tests/portavel/TreeFiles.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef PORTAVEL_BIN

namespace arcavel {
namespace {

using test::MTime;
using test::Tree;

// Two different past times in whole seconds, so a copy that took the other file's time or the
// present one is noticed.
const QDateTime kShot(QDate(2023, 8, 14), QTime(9, 15, 30), Qt::UTC);
const QDateTime kSong(QDate(2022, 2, 1), QTime(20, 0, 0), Qt::UTC);

// A failed ASSERT leaves this helper but not the test that called it; the failure is still
// recorded.
void SetMTime(const QString &path, const QDateTime &utc) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(utc, QFileDevice::FileModificationTime));
}

// Quotes a path for the shell, needed for names such as "SD card". The path itself must hold no
// single quote, which would end the quoting early.
std::string Q(const QString &path) { return "'" + QFile::encodeName(path).toStdString() + "'"; }

// Each test gets its own folder with a made-up phone, home and settings. Task writes a task file,
// Run starts the program in an environment that points to these folders, and the test then checks
// the exit code, output_ and the tree under Dated.
class PortavelCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a program that isn't built
    // gives this one message.
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral(PORTAVEL_BIN))) << "build the portavel program first";
    root_ = dir_.path();
    // GVfs shows MTP devices under "gvfs" in the runtime folder, which Start sets to root_/run.
    // The "_" in the host name corresponds to the blank in "Test Phone", the name the tasks and
    // the destination use.
    phone_ = root_ + "/run/gvfs/mtp:host=Test_Phone";
    test::WriteFile(phone_ + "/Internal storage/DCIM/Camera/IMG_1.jpg", QByteArray(20000, 'p'));
    test::WriteFile(phone_ + "/Internal storage/DCIM/Camera/note.txt", "a note from the phone, a note");
    test::WriteFile(phone_ + "/SD card/Music/song.mp3", QByteArray(3000, 'm'));
    test::WriteFile(phone_ + "/SD card/Docs/readme.txt", "read me");
    // The link "escape" inside DCIM leads to this folder; the file must not turn up among the
    // copies.
    test::WriteFile(root_ + "/outside/private.txt", "must stay");
    ::symlink(QFile::encodeName(root_ + "/outside").constData(),
              QFile::encodeName(phone_ + "/Internal storage/DCIM/escape").constData());
    // Times are set after all contents are written, since writing would change them again.
    SetMTime(phone_ + "/Internal storage/DCIM/Camera/IMG_1.jpg", kShot);
    SetMTime(phone_ + "/Internal storage/DCIM/Camera/note.txt", kShot);
    SetMTime(phone_ + "/SD card/Music/song.mp3", kSong);
    SetMTime(phone_ + "/SD card/Docs/readme.txt", kSong);
    for (const char *d : {"/home", "/config", "/state", "/cache", "/tmp"}) QDir().mkpath(root_ + d);
    ::chmod(QFile::encodeName(root_ + "/run").constData(), 0700);
  }

  // A task file in UTF-16LE; extra lines go to [Config] (a line "[Section]" starts another).
  QString Task(const QString &name, const QString &device, const QStringList &config = {},
               const QStringList &dirs = {"Internal storage/DCIM", "SD card"}) {
    QStringList lines{"[Unicode]", "Encoding=UTF-16LE", "[Config]", "DeviceName=" + device,
                      "Destination=" + root_ + "/backup/%device%/%date%", QStringLiteral("DirCount=%1").arg(dirs.size())};
    // The extra lines go in before [Directories], so that header ends whatever section they opened
    // and the folder entries stay under their own.
    lines << config << "[Directories]";
    // The number is padded to two digits: Dir00, Dir01. The folder name is appended after arg()
    // has run, so a "%1" in a name would not be replaced.
    for (int i = 0; i < dirs.size(); ++i) lines << QStringLiteral("Dir%1=").arg(i, 2, 10, QLatin1Char('0')) + dirs[i];
    const QString text = lines.join("\r\n") + "\r\n";
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    const QString path = root_ + "/" + name + ".dbj";
    test::WriteFile(path, bytes);
    return path;
  }

  // The caller owns the process. Destroying a QProcess kills a child that is still running, so a
  // test that leaves early on a failed ASSERT leaves none behind.
  std::unique_ptr<QProcess> Start(const QStringList &args) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root_ + "/home");
    env.insert("XDG_CONFIG_HOME", root_ + "/config");
    env.insert("XDG_STATE_HOME", root_ + "/state");
    env.insert("XDG_CACHE_HOME", root_ + "/cache");
    env.insert("XDG_RUNTIME_DIR", root_ + "/run");
    env.insert("TMPDIR", root_ + "/tmp");
    // Without these three variables the child finds no display, even when the tests are started
    // from a desktop session.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    // Applied last, so a test's own values win over the system's and the fixture's.
    for (auto it = env_.cbegin(); it != env_.cend(); ++it) env.insert(it.key(), it.value());
    p->setProcessEnvironment(env);
    // Anything written to a relative path lands in the fixture's folder, where a test can look for
    // it.
    p->setWorkingDirectory(root_);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QStringLiteral(PORTAVEL_BIN), args);
    return p;
  }

  // Returns the exit code, or a negative value no normal end can give: -2 when the child did not
  // start or did not finish within three minutes, -3 when it crashed. After -2 output_ still holds
  // the text of the run before.
  int Run(const QStringList &args, QByteArray *out = nullptr) {
    auto p = Start(args);
    if (!p->waitForFinished(180000)) {
      p->kill();
      p->waitForFinished();
      return -2;
    }
    output_ = p->readAll();
    if (out) *out = output_;
    return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -3;
  }

  // The destination after %device% and %date% are replaced. The date is taken anew at each call
  // and has to be the local day on which the child ran.
  QString Dated() const { return root_ + "/backup/Test Phone/" + QDate::currentDate().toString("yyyy-MM-dd"); }

  test::TempDir dir_;
  QString root_, phone_;
  QByteArray output_;
  QMap<QString, QString> env_;  // set for the child besides the fixture's folders
};

TEST_F(PortavelCommand, UnattendedRunCopiesTheTaskFoldersAndWritesItsLog) {
  // The device is named in lower case here, while the destination folder below carries the
  // device's own spelling.
  const QString task = Task("phone", "test phone", {"Compress=1", "NoCompTypes=jpg,mp3"});
  ASSERT_EQ(Run({task, "-force"}), 0) << output_.toStdString();
  const QString out = Dated();
  EXPECT_EQ(Tree(out), (QStringList{"Internal storage/DCIM/Camera/IMG_1.jpg", "Internal storage/DCIM/Camera/note.txt.gz",
                                    "SD card/Docs/readme.txt.gz", "SD card/Music/song.mp3"}))
      << output_.toStdString();
  EXPECT_EQ(MTime(out + "/Internal storage/DCIM/Camera/IMG_1.jpg"), kShot);
  EXPECT_EQ(MTime(out + "/Internal storage/DCIM/Camera/note.txt.gz"), kShot);
  EXPECT_EQ(MTime(out + "/SD card/Music/song.mp3"), kSong);
  EXPECT_EQ(test::ReadFile(out + "/SD card/Music/song.mp3"), QByteArray(3000, 'm'));
  EXPECT_FALSE(QFileInfo::exists(out + "/Internal storage/DCIM/escape"));
  // The gzip copies: sound, the same bytes, and the device file's name in the header.
  const QString gz = out + "/Internal storage/DCIM/Camera/note.txt.gz";
  EXPECT_EQ(test::RunShell("gzip -t " + Q(gz)), 0);
  std::string text;
  text.clear();
  ASSERT_EQ(test::RunShell("/usr/bin/python3 -c 'import gzip,sys; sys.stdout.write(gzip.open(sys.argv[1]).read().decode())' " + Q(gz), &text), 0);
  EXPECT_EQ(text, "a note from the phone, a note");
  text.clear();
  // Reads the gzip header by hand. It has 10 fixed bytes with the flags in byte 3; flag 4 adds an
  // extra field with a two-byte length in front, flag 8 a file name ended by a zero byte. Without
  // an extra field the name starts at byte 10.
  ASSERT_EQ(test::RunShell("/usr/bin/python3 -c 'import sys; b=open(sys.argv[1],\"rb\").read(); p=10; f=b[3]; "
                           "p = p+2+b[10]+256*b[11] if f & 4 else p; assert f & 8; "
                           "sys.stdout.write(b[p:b.index(0,p)].decode())' " + Q(gz), &text),
            0);
  EXPECT_EQ(text, "note.txt");
  // The log: settings folder, UTF-8 with mark, the framed run.
  const QByteArray log = test::ReadFile(root_ + "/config/Arcavel6/portavel-phone.log");
  EXPECT_TRUE(log.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(log.contains("1 portable device found"));
  EXPECT_TRUE(log.contains("=========================\r\n==> Start: "));
  EXPECT_TRUE(log.contains("    + Copied: note.txt"));
  EXPECT_TRUE(log.contains("==> Backup finished: "));

  // A second run with the rule "existing files when older" copies nothing again.
  ASSERT_EQ(Run({task, "-f"}), 0);
  // output_ was replaced by the second run, so the lines of the first can't satisfy these checks.
  // The copies carry the device files' times and so are not older than them.
  EXPECT_TRUE(output_.contains("    - Skipped: IMG_1.jpg"));
  EXPECT_FALSE(output_.contains("+ Updated"));
  EXPECT_TRUE(output_.contains("  No files copied"));
}

TEST_F(PortavelCommand, ZipCopiesAreReadByUnzip) {
  // "#" empties the list of types left uncompressed, so the jpg is treated like any other file.
  const QString task = Task("zips", "Test Phone", {"Compress=1", "CompressAsZip=1", "NoCompTypes=#"});
  ASSERT_EQ(Run({task, "-force"}), 0) << output_.toStdString();
  const QString zip = Dated() + "/Internal storage/DCIM/Camera/IMG_1.jpg.zip";
  std::string out;
  out.clear();
  ASSERT_EQ(test::RunShell("unzip -Z1 " + Q(zip), &out), 0);
  EXPECT_EQ(out, "IMG_1.jpg\n");
  out.clear();
  ASSERT_EQ(test::RunShell("unzip -p " + Q(zip) + " | md5sum", &out), 0);
  std::string expected;
  expected.clear();
  // Builds the same 20000 "p" bytes with shell tools alone. Both sums are taken from standard
  // input, so md5sum prints the same "-" as name and the whole lines can be compared.
  test::RunShell("head -c 20000 /dev/zero | tr '\\0' p | md5sum", &expected);
  EXPECT_EQ(out, expected);
}

TEST_F(PortavelCommand, ExitCodesOfTasksThatCannotRun) {
  // The device is not connected: 2 at once, nobody is asked.
  EXPECT_EQ(Run({Task("gone", "Other Phone"), "-force"}), 2) << output_.toStdString();
  EXPECT_TRUE(output_.contains("Portable device \"Other Phone\" is not ready!"));
  // No such task file exists, which gives 1 and not the 6 of a task that is invalid. A log named
  // after the missing task is written all the same.
  EXPECT_EQ(Run({root_ + "/missing", "-force"}), 1);
  EXPECT_TRUE(QFileInfo::exists(root_ + "/config/Arcavel6/portavel-missing.log"));
  // An empty destination would write into the current folder: refused.
  const QString task = Task("nodest", "Test Phone");
  // Task writes a destination in every file, so the entry is emptied afterwards: decode without
  // the mark, change the line, encode with the mark again. The pattern stops before the CR, which
  // keeps the line end intact.
  QByteArray bytes = test::ReadFile(task);
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
  QString changed = text;
  changed.replace(QRegularExpression("Destination=[^\r]*"), "Destination=");
  bytes = QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(changed.utf16()), changed.size() * 2);
  test::WriteFile(task, bytes);
  EXPECT_EQ(Run({task, "-force"}), 6) << output_.toStdString();
  // The child's working folder is root_, so copies made relative to it would appear here.
  EXPECT_EQ(QDir(root_).entryList(QDir::Dirs | QDir::NoDotAndDotDot).contains("Internal storage"), false);
  // Without -force there is nothing to do without a display.
  EXPECT_EQ(Run({task}), 6);
}

// Folders written with "\" are found as well as with "/"; a run that finds none of its folders
// says which and ends with 4; a broken regular expression ends the run with 6 before it copies;
// a killed run's marked temporary goes with the next run that writes in its folder.
TEST_F(PortavelCommand, TaskFoldersFiltersAndLeftovers) {
  // A temporary of a process that has ended, where the camera's copies go.
  const QString camera = Dated() + "/Internal storage/DCIM/Camera";
  ASSERT_TRUE(QDir().mkpath(camera));
  const QByteArray temp = NewOwnTempName();
  // A child process creates the temporary, so that its maker is gone by the time the program runs.
  const pid_t child = ::fork();
  if (child == 0) {
    const int dirFd = ::open(QFile::encodeName(camera).constData(), O_RDONLY | O_DIRECTORY);
    // _exit skips the destructors and exit handlers inherited from the test process, among them
    // the removal of the fixture's folder. The exit status tells the parent whether the temporary
    // was created.
    _exit(dirFd >= 0 && CreateOwnTemp(dirFd, temp.constData(), O_WRONLY, 0600) >= 0 ? 0 : 1);
  }
  int status = 0;
  // Waiting also removes the ended child from the process table, so its process id no longer
  // stands for a process when the run begins.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(QFileInfo::exists(camera + "/" + temp));

  EXPECT_EQ(Run({Task("back", "Test Phone", {}, {"Internal storage\\DCIM", "SD card\\Music"}), "-force"}), 0)
      << output_.toStdString();
  EXPECT_TRUE(QFileInfo::exists(camera + "/IMG_1.jpg")) << output_.toStdString();
  EXPECT_TRUE(QFileInfo::exists(Dated() + "/SD card/Music/song.mp3")) << output_.toStdString();
  // The run has written its copies into this same folder, and the leftover went with it.
  EXPECT_FALSE(QFileInfo::exists(camera + "/" + temp));

  EXPECT_EQ(Run({Task("none", "Test Phone", {}, {"Nowhere\\Gone", "Lost"}), "-force"}), 4) << output_.toStdString();
  EXPECT_TRUE(output_.contains("Directory \"Nowhere\\Gone\" not found on the device")) << output_.toStdString();
  EXPECT_TRUE(output_.contains("Directory \"Lost\" not found on the device")) << output_.toStdString();

  // Clears the earlier copies, so that a missing backup folder below shows that this run created
  // nothing.
  QDir(root_ + "/backup").removeRecursively();
  // The group in "(unclosed" is never closed, so the expression can't be compiled. The section
  // header among the extra lines puts the filter values under [FileFilter].
  EXPECT_EQ(Run({Task("regex", "Test Phone", {"[FileFilter]", "Regular=1", "FilterMode=1", "Filter=(unclosed"}), "-force"}), 6)
      << output_.toStdString();
  EXPECT_FALSE(QFileInfo::exists(root_ + "/backup")) << output_.toStdString();
}

TEST_F(PortavelCommand, SigtermCancelsTheRunWithFive) {
  // A large sparse file compressed takes long enough to be cancelled midway.
  const QString big = phone_ + "/SD card/Music/big.bin";
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 8 GiB that take up hardly any disk space. The cast comes before the shift because the value
    // doesn't fit into a 32-bit int.
    ASSERT_TRUE(f.resize(qint64(8) << 30));
  }
  const QString task = Task("big", "Test Phone", {"Compress=1"});
  auto p = Start({task, "-force"});
  QByteArray seen;
  // Output arrives in pieces, so it is collected until the line is complete. The line appears
  // before the file is finished, which is what makes it usable as the moment to cancel.
  while (!seen.contains("+ Copied: big.bin")) {
    ASSERT_TRUE(p->waitForReadyRead(120000)) << seen.toStdString();
    seen += p->readAll();
  }
  ::kill(pid_t(p->processId()), SIGTERM);
  ASSERT_TRUE(p->waitForFinished(120000));
  EXPECT_EQ(p->exitCode(), 5) << (seen + p->readAll()).toStdString();
  EXPECT_FALSE(QFileInfo::exists(Dated() + "/SD card/Music/big.bin.gz"));
  // Hidden files are listed too, so a leftover temporary with a dot name would be found. The count
  // of 0 also shows that no copy of song.mp3 from the same folder was made.
  EXPECT_EQ(QDir(Dated() + "/SD card/Music").entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(PortavelCommand, AnswersInTheUsersLanguage) {
  const QByteArray german = "Ohne Bildschirm führt Portavel nur einen Auftrag aus";
  const QByteArray english = "Without a display Portavel only runs a task";
  struct Case {
    QString language, langId;
    QStringList args;
    QByteArray expected;
  } cases[] = {{"de", "", {}, german},
               {"de_AT:en", "", {}, german},
               {"de", "", {"-lang:en"}, english},
               {"en", "de", {}, german},
               {"", "", {"-lang:de"}, german}};
  // The rows show the order of precedence: "-lang" goes before LANGUAGE, a stored LangID does too,
  // and of a list such as "de_AT:en" the first entry counts, with de_AT served by German.
  for (const Case &c : cases) {
    env_["LANGUAGE"] = c.language;
    env_["LANG"] = "C.UTF-8";
    // Removes the LangID of the row before, which would otherwise still choose the language.
    QFile::remove(root_ + "/config/Arcavel6/Arcavel.cfg");
    if (!c.langId.isEmpty()) test::WriteFile(root_ + "/config/Arcavel6/Arcavel.cfg", "[Language]\nLangID=" + c.langId.toUtf8() + "\n");
    // Without a display and without a task the code is 6 in each language; the message alone
    // differs.
    EXPECT_EQ(Run(c.args), 6);
    EXPECT_TRUE(output_.contains(c.expected)) << c.language.toStdString() << " " << output_.toStdString();
  }
}

TEST_F(PortavelCommand, LibmtpFindsNoDeviceWithoutOne) {
  // With the mounted phone gone, the search has to come up empty, which presumes that no MTP
  // device is attached to the machine running the tests.
  QDir(root_ + "/run/gvfs").removeRecursively();
  EXPECT_EQ(Run({Task("mtp", "Test Phone"), "-force"}), 2);
  EXPECT_TRUE(output_.contains("    No portable device found")) << output_.toStdString();
}

// As root a task file that another user owns or can change is not read: the run ends as an
// invalid task (6) with the main program's reason, and nothing is copied. Root's own runs.
TEST_F(PortavelCommand, ATaskFileOthersCanChangeIsNotRunAsRoot) {
  // Collects the rows that can't be run without root, so that the first row is still tested for an
  // ordinary user and the rest are reported as skipped at the end.
  test::TRootCases rootCases("task files of uid 65534");
  const struct {
    const char *name;
    uid_t owner;
    mode_t mode;
    const char *line;  // nullptr: the task runs
  } rows[] = {
      {"root's own", 0, 0600, nullptr},
      {"another user's", 65534, 0644, "belongs to another user"},
      {"writable by others", 0, 0666, "can be written by other users"},
  };
  ::chmod(QFile::encodeName(root_).constData(), 0755);
  // Gives each row that runs a task file of its own, with fresh owner and mode.
  int n = 0;
  for (const auto &r : rows) {
    if (r.line && rootCases.Leave(r.name)) continue;
    SCOPED_TRACE(r.name);
    QDir(root_ + "/backup").removeRecursively();
    const QString task = Task(QString("phone%1").arg(n++), "test phone");
    // Each refused row has a single ground: 0644 of uid 65534 is writable by its owner alone, and
    // 0666 stays with root but is open to all.
    ASSERT_EQ(::chmod(QFile::encodeName(task).constData(), r.mode), 0);
    if (r.owner != 0) ASSERT_EQ(::chown(QFile::encodeName(task).constData(), r.owner, r.owner), 0);
    const int code = Run({task, "-force"});
    if (!r.line) {
      EXPECT_EQ(code, 0) << output_.toStdString();
      EXPECT_FALSE(Tree(Dated()).isEmpty());
      continue;
    }
    EXPECT_EQ(code, 6) << output_.toStdString();
    EXPECT_TRUE(output_.contains("The task is not run as root: the task file \"" + QFile::encodeName(task) + "\" " +
                                 r.line))
        << output_.toStdString();
    // The folder was removed at the start of the row, so its absence shows that the run was
    // refused before anything was created.
    EXPECT_FALSE(QFileInfo::exists(root_ + "/backup")) << output_.toStdString();
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}

}  // namespace
}  // namespace arcavel

#endif
