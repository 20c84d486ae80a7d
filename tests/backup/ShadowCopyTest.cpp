// The backup run's shadow-copy step on a loop-mounted btrfs image: reading through the
// snapshot, nested subvolumes, the task-log and session-log lines, failure without snapshots,
// cancel and time-out, and the clean-up after a run that was killed while holding a snapshot.

#include "backup/ProgressModel.h"
#include "backup/RunControl.h"
#include "backup/ShadowCopySession.h"
#include "backup/ShadowCopyStep.h"
#include "backup/ShadowCopyTexts.h"
#include "base/Language.h"
#include "base/ProgramPaths.h"
#include "platform/FileName.h"
#include "tests/support/BtrfsImage.h"
#include "tests/support/KilledChild.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace arcavel {
namespace {

using namespace test;

// A host that records what the step writes.
struct THostRecorder {
  QStringList log, mail;
  TProgressModel progress;
  TRunControl control;
  TempDir logDir;
  // The callbacks capture this recorder and the host points to its progress and control, so the
  // recorder has to outlive every step built from it. The tests declare it before the step for
  // that reason.
  TShadowCopyHost Host(bool vssLog = true) {
    TShadowCopyHost h;
    h.WriteToLog = [this](TLogLevel level, const QString &line) {
      // Checks every line as it is written: the step's task-log lines must all have the level
      // llShort.
      EXPECT_EQ(level, llShort);
      log.append(line);
    };
    h.AddToMail = [this](const QString &line) { mail.append(line); };
    h.Progress = &progress;
    h.Control = &control;
    h.Destination = QStringLiteral("/backup/target");
    h.LogDir = logDir.path();
    h.VssLog = vssLog;
    return h;
  }
  // A log that is missing or cannot be opened reads as empty, so a test that looks for a line
  // fails in its own check.
  QByteArray SessionLog() const {
    QFile f(logDir.file(QStringLiteral("ArcavelVss.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

TEST(ShadowCopyStep, ReadsThroughTheSnapshotAndDeletesItAtTheEnd) {
  TTestMount fs = TTestMount::Btrfs();
  REQUIRE_MOUNT(fs);
  const QString src = fs.File(QStringLiteral("data"));
  // Written before the subvolume is created, since the data folder has to exist to hold it.
  WriteFile(src + QStringLiteral("/doc.txt"), "before");
  std::string out;
  ASSERT_EQ(RunShell("btrfs subvolume create " + TTestMount::Quoted(src + QStringLiteral("/nested")), &out),
            0)
      << out;
  // A btrfs snapshot does not reach into nested subvolumes, so this file cannot be read through
  // the snapshot that the step takes.
  WriteFile(src + QStringLiteral("/nested/x.txt"), "x");

  // Declared outside the block so that the session log can be read after the step has been
  // destroyed.
  THostRecorder rec;
  {
    TShadowCopyStep step(rec.Host());
    ASSERT_TRUE(step.Begin(src)) << rec.log.join(u'\n').toStdString();
    // The step is begun with a folder but works on the whole file system: Drive is the mount
    // point, not src.
    EXPECT_EQ(step.Drive(), fs.Path());
    const QString device = step.ShadowDeviceName();
    EXPECT_TRUE(device.startsWith(fs.File(QStringLiteral(".arcavel-snapshots/"))));
    EXPECT_EQ(rec.log,
              (QStringList{QStringLiteral("  ### Creating a snapshot of ") + fs.Path(),
                           QStringLiteral("  ### Snapshot was created: ") + device}));
    // On success only the opening line goes into the mail; the line that names the snapshot folder
    // stays in the log.
    EXPECT_EQ(rec.mail, QStringList{rec.log[0]});
    TProgressSnapshot view = rec.progress.Snapshot();
    EXPECT_EQ(view.Destination, QStringLiteral("/backup/target"));
    EXPECT_EQ(view.Item.Style, TStepStyle::Normal);

    // A file changed after the snapshot is read in its snapshot state.
    WriteFile(src + QStringLiteral("/doc.txt"), "after");
    // MapPath turns the live path into the one inside the snapshot, so the content is still
    // "before" although the live file already says "after".
    TSnapshotPath doc = step.MapPath(src + QStringLiteral("/doc.txt"));
    EXPECT_EQ(doc.Kind, spkSnapshot);
    EXPECT_EQ(ReadFile(doc.Path), QByteArray("before"));

    // Files of a nested subvolume are read live, with one warning for the subvolume.
    bool warned = false;
    TSnapshotPath nested = step.MapPath(src + QStringLiteral("/nested/x.txt"), false, &warned);
    EXPECT_EQ(nested.Kind, spkNested);
    EXPECT_EQ(nested.Path, src + QStringLiteral("/nested/x.txt"));
    EXPECT_TRUE(warned);
    EXPECT_EQ(rec.log.last(), kVssLinePrefix + VssNestedText(src + QStringLiteral("/nested")));
    // The second path in the same subvolume must not warn again. The flag is still true from the
    // call before, so MapPath has to write false itself, and the log stays at its 3 lines:
    // creating, created and the one warning.
    step.MapPath(src + QStringLiteral("/nested"), true, &warned);
    EXPECT_FALSE(warned);
    EXPECT_EQ(rec.log.size(), 3);

    EXPECT_TRUE(step.End());
    EXPECT_FALSE(step.Active());
    EXPECT_EQ(rec.log.last(), QStringLiteral("  ### Deleting the snapshot of ") + fs.Path());
    // After End the snapshot path would lead nowhere, so MapPath gives the live path back
    // unchanged.
    EXPECT_EQ(step.MapPath(src + QStringLiteral("/doc.txt")).Path, src + QStringLiteral("/doc.txt"));
    EXPECT_TRUE(NoSnapshotLeft(fs));
    EXPECT_TRUE(step.End());  // a second end does nothing
  }

  const QByteArray log = rec.SessionLog();
  // These three bytes are the UTF-8 byte order mark, which the log must not start with.
  EXPECT_FALSE(log.startsWith("\xEF\xBB\xBF"));
  // Counting "\n" also finds those inside "\r\n", so equal counts mean that there is no bare line
  // feed.
  EXPECT_EQ(log.count("\n"), log.count("\r\n")) << "every line ends with CR LF";
  for (const char *line :
       {"Starting snapshot creation for \"", "Arcavel is creating a snapshot: ",
        "Creating snapshot set {", "Adding subvolumes to the snapshot set ...", "Creating the snapshot ...",
        "Snapshot set successfully created", "* Snapshot ID = ", "   - Snapshot folder: ",
        "- No program was asked to prepare its files for this snapshot", "- Deleting snapshot \""})
    EXPECT_TRUE(log.contains(line)) << line << "\n" << log.toStdString();
}

// Under German the run's lines, the progress text and the snapshot log are German.
TEST(ShadowCopyStep, LinesAndSnapshotLogSpeakTheUsersLanguage) {
  TTestMount fs = TTestMount::Btrfs();
  REQUIRE_MOUNT(fs);
  const QString src = fs.File(QStringLiteral("data"));
  WriteFile(src + QStringLiteral("/doc.txt"), "doc");
  // XDG_CONFIG_HOME is pointed at this temporary folder, which keeps the settings of the user who
  // runs the tests out of the result.
  TempDir home;
  ::setenv("XDG_CONFIG_HOME", home.path().toUtf8().constData(), 1);
  SetProgramFolders(QString(), BuildDir() + QStringLiteral("/bin/"));
  InitLanguage(home.file(QStringLiteral("cfg")), QStringLiteral("Arcavel.cfg"), {}, {QStringLiteral("-lang:de")});
  // The checks below mean nothing unless German is really active, so the test stops here if it is
  // not.
  ASSERT_EQ(CurrentLanguageCode(), QStringLiteral("de"));
  THostRecorder rec;
  {
    TShadowCopyStep step(rec.Host());
    ASSERT_TRUE(step.Begin(src)) << rec.log.join(u'\n').toStdString();
    const QString device = step.ShadowDeviceName();
    // In German the path stands in the middle of the sentence, so the line cannot be built by
    // appending the path to a translated beginning.
    EXPECT_EQ(rec.log, (QStringList{QStringLiteral("  ### Schnappschuss von ") + fs.Path() + QStringLiteral(" wird erstellt"),
                                    QStringLiteral("  ### Schnappschuss wurde erstellt: ") + device}));
    EXPECT_TRUE(step.End());
    EXPECT_EQ(rec.log.last(), QStringLiteral("  ### Schnappschuss von ") + fs.Path() + QStringLiteral(" wird gelöscht"));
  }
  const QString log = QString::fromUtf8(rec.SessionLog());
  for (const char *line :
       {"Erstellung des Schnappschusses von \"", "Arcavel erstellt einen Schnappschuss: ", "Schnappschuss-Satz {",
        "Untervolumes werden zum Schnappschuss-Satz hinzugefügt ...", "- Untervolume ", "Schnappschuss wird erstellt ...",
        "Schnappschuss-Satz wurde erfolgreich erstellt", "* Schnappschuss-Kennung = ", "   - Schnappschuss-Ordner: ",
        "   - Erstellungszeit: ", "   - Wird am Ende des Laufs entfernt", "- Schnappschuss \""})
    EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.toStdString();
  // The search is case-sensitive: "Snapshot " does not match the folder name .arcavel-snapshots,
  // which may stand in a German log too.
  for (const char *english : {"Creating", "Adding", "Querying", "Deleting", "Starting", "is creating", "Snapshot ", "Original"})
    EXPECT_FALSE(log.contains(QString::fromUtf8(english))) << english << "\n" << log.toStdString();
  // The language applies to the whole process, and other tests here compare English lines.
  ChangeLanguage(QStringLiteral("en"));
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST(ShadowCopyStep, WithoutSnapshotsTheRunGoesOnLive) {
  TTestMount tmp = TTestMount::Tmpfs();
  REQUIRE_MOUNT(tmp);
  WriteFile(tmp.File(QStringLiteral("a.txt")), "a");
  THostRecorder rec;
  TShadowCopyStep step(rec.Host());
  // A tmpfs has no snapshots, so Begin fails, but the step must stay usable: MapPath and End are
  // called on it below as in a normal run.
  EXPECT_FALSE(step.Begin(tmp.Path()));
  EXPECT_FALSE(step.Active());
  EXPECT_TRUE(step.FailReason().contains(QStringLiteral("tmpfs"))) << step.FailReason().toStdString();
  // The three lines are the opening line, the failure and its reason. Unlike on success, all of
  // them go into the mail as well.
  ASSERT_EQ(rec.log.size(), 3);
  EXPECT_EQ(rec.log[1], QStringLiteral("  *** Creating the snapshot of ") + tmp.Path() +
                            QStringLiteral(" failed!"));
  EXPECT_EQ(rec.log[2], kVssLinePrefix + step.FailReason());
  EXPECT_EQ(rec.mail, rec.log);
  // Without a snapshot a path maps to itself with the kind spkLive, so a caller can map every path
  // without asking first whether Begin succeeded.
  TSnapshotPath live = step.MapPath(tmp.File(QStringLiteral("a.txt")));
  EXPECT_EQ(live.Kind, spkLive);
  EXPECT_EQ(live.Path, tmp.File(QStringLiteral("a.txt")));
  // End reports success when there is nothing to delete, and it adds no line.
  EXPECT_TRUE(step.End());
  EXPECT_EQ(rec.log.size(), 3);  // nothing to delete

  const QByteArray log = rec.SessionLog();
  EXPECT_TRUE(log.contains("Snapshots could not be set up on this system!"))
      << log.toStdString();
  EXPECT_TRUE(log.contains("ERROR: " + step.FailReason().toUtf8()));
  EXPECT_TRUE(log.contains("\r\n\r\nSnapshot creation failed\r\n"));
}

TEST(ShadowCopyStep, CancelAndTimeOutEndTheWaitWithoutASnapshot) {
  TTestMount fs = TTestMount::Btrfs();
  REQUIRE_MOUNT(fs);
  WriteFile(fs.File(QStringLiteral("a.txt")), "a");
  // The two cases keep the causes apart: a cancel with 300 seconds still to go, and a limit of 0
  // seconds without a cancel. Each must give its own reason.
  struct Case {
    bool stop;
    int timeout;
    QString reason;
  } cases[] = {
      {true, 300, QStringLiteral("Terminated by user")},
      {false, 0, VssTimeoutText(0)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason.toStdString());
    THostRecorder rec;
    // Cancelled before Begin, so the request is already there when the step starts to wait, and
    // the case does not depend on timing.
    if (c.stop) rec.control.Cancel(false);
    TShadowCopyHost host = rec.Host(false);
    host.TimeoutSeconds = c.timeout;
    TShadowCopyStep step(host);
    EXPECT_FALSE(step.Begin(fs.Path()));
    EXPECT_EQ(step.FailReason(), c.reason);
    EXPECT_EQ(rec.log.last(), kVssLinePrefix + c.reason);
    // Looks at the file system itself, because a wait that is given up must not leave a half-made
    // or finished snapshot behind.
    EXPECT_TRUE(NoSnapshotLeft(fs));
  }
}

TEST(ShadowCopyStep, SnapshotOfAKilledRunIsRemovedAtTheNextStart) {
  TTestMount fs = TTestMount::Btrfs();
  REQUIRE_MOUNT(fs);
  WriteFile(fs.File(QStringLiteral("a.txt")), "a");
  // The block runs in a child process, which sends one byte and then sleeps until it is killed.
  // Neither End nor the destructor of the step gets to run there, so its snapshot stays behind as
  // after a real crash.
  const char answer = AnswerThenKill([&](int ready) {
    // An empty host, without callbacks, progress or control, is enough for a step to take a
    // snapshot.
    TShadowCopyStep step(TShadowCopyHost{});
    const char ok = step.Begin(fs.Path()) ? '1' : '0';
    if (::write(ready, &ok, 1) != 1) ::_exit(2);
    ::sleep(60);  // holds the snapshot until it is killed
    ::_exit(3);
  });
  // The child writes '1' or '0'. The number 0 is neither of them and stands for no answer, which
  // is told apart here from a Begin that failed.
  ASSERT_NE(answer, 0);
  ASSERT_EQ(answer, '1');
  const QStringList left = SnapshotStoreEntries(fs);
  ASSERT_EQ(left.size(), 1) << "the killed run's snapshot stays until the next start";

  THostRecorder rec;
  TShadowCopyStep next(rec.Host());
  ASSERT_TRUE(next.Begin(fs.Path()));
  // Looks for the old name only: the store is not empty at this point, as it holds the snapshot
  // that Begin has just made.
  EXPECT_FALSE(SnapshotStoreEntries(fs).contains(left[0]));
  EXPECT_TRUE(rec.SessionLog().contains(QStringLiteral("- Removing stale snapshot \"%1\" of an ended run")
                                            .arg(fs.File(QStringLiteral(".arcavel-snapshots/")) + left[0])
                                            .toUtf8()))
      << rec.SessionLog().toStdString();
  EXPECT_TRUE(next.End());
  EXPECT_TRUE(NoSnapshotLeft(fs));
}

TEST(ShadowCopySession, SessionLogAppendsAndNeverFollowsLinks) {
  TempDir dir;
  const QString existing = dir.file(QStringLiteral("old.log"));
  WriteFile(existing, "old\r\n");
  const QString fresh = dir.file(QStringLiteral("new.log"));
  const QString target = dir.file(QStringLiteral("target"));
  WriteFile(target, "keep");
  const QString link = dir.file(QStringLiteral("link.log"));
  ASSERT_EQ(::symlink(FileNameToBytes(target).constData(), FileNameToBytes(link).constData()), 0);

  {
    // Uses the session class directly, without a step or a snapshot, since only its log file
    // matters here.
    TVolumeShadowCopy session;
    session.SetLogFileName(existing);
    session.SetWriteLog(true);
    EXPECT_TRUE(session.WriteLog());
    session.WriteLineToLog(QStringLiteral("one"));
    // From here on lines go to the new file; "one" stays in the old one.
    session.SetLogFileName(fresh);  // switches files while open
    session.WriteLineToLog(QStringLiteral("two"));
    // The link is refused: WriteLog turns false, "three" is dropped and the file behind the link
    // keeps its content.
    session.SetLogFileName(link);
    EXPECT_FALSE(session.WriteLog());
    session.WriteLineToLog(QStringLiteral("three"));
  }
  // Read after the session is gone. Appending to a log that has content first adds an empty line,
  // so "old" is followed by a blank line and "one"; the new file starts directly with "two".
  EXPECT_EQ(ReadFile(existing), QByteArray("old\r\n\r\none\r\n"));
  EXPECT_EQ(ReadFile(fresh), QByteArray("two\r\n"));
  EXPECT_EQ(ReadFile(target), QByteArray("keep"));

  TVolumeShadowCopy quiet;  // no file name: no log at all
  quiet.SetWriteLog(true);
  EXPECT_FALSE(quiet.WriteLog());
}

}  // namespace
}  // namespace arcavel
