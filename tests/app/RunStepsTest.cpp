// Steps of a backup run as the command line starts them, each checked on the tree, the exit
// code and the log: who started the program and the schedule a run belongs to, a folder's time
// slot without its dates, a destination written from the home folder, the two lines of each copy,
// nested sources started afresh, a response file that is not there, and a file up to date.

#include "base/UnicodeIniFile.h"
#include "tests/app/ArcavelChild.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

using namespace arcavel;

namespace {

class RunSteps : public test::ArcavelChild {
 protected:
  // Runs args; the exit code, and the text of the log the run named (with the console output).
  int RunLogged(const QStringList &args, QString &log) {
    QByteArray out;
    const int code = Run(args, &out);
    const QString file = LogFileOf(out);
    // The log file may hold earlier runs: this run's part starts at its last start line.
    QString text = file.isEmpty() ? QString() : QString::fromUtf8(test::ReadFile(file));
    text = text.mid(std::max<qsizetype>(0, text.lastIndexOf(QStringLiteral("==> Start: "))));
    log = QString::fromUtf8(out) + u'\n' + text;
    return code;
  }
  // The task file at log level 3.
  static QString AtLevel3(const QString &task) {
    test::WriteFile(task, test::ReadFile(task).replace("LogFile=2", "LogFile=3"));
    return task;
  }
};

}  // namespace

// "-sched" (the system's timer service) and "-startapp:*" put who started the program in the
// log; a start by the user names nobody.
TEST_F(RunSteps, TheLogNamesWhoStartedTheRun) {
  test::WriteFile(root_ + "/src/a.txt", "alpha");
  struct Case {
    QStringList args;
    const char *line;
  } cases[] = {
      {{"-sched"}, "  ->  Started by the system's timer service"},
      {{"-startapp:scheduler"}, "  ->  Started by the system's timer service"},
      {{"-startapp:tessoro"}, "  ->  Started by Tessoro"},
      {{"-startapp:arcavelstarter"}, "  ->  Started by ArcavelStarter"},
      {{"-startapp:arcavelplaner"}, "  ->  Started by ArcavelPlaner"},
      {{"-startapp:arcavelmon"}, "  ->  Started by the watchdog"},
      {{}, nullptr},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    // A log of its own for each run.
    const QString task = Task("started" + QString::number(++n), root_ + "/src", root_ + "/dest");
    QString log;
    ASSERT_EQ(RunLogged(QStringList{task, "-force", "-prompt:quiet"} + c.args, log), 0) << log.toStdString();
    if (c.line)
      EXPECT_EQ(log.count(QString::fromUtf8(c.line)), 1) << log.toStdString();
    else
      EXPECT_FALSE(log.contains(QStringLiteral("Started by"))) << log.toStdString();
  }
}

// A run of one of the program's schedules is named by it and says when the schedule starts.
TEST_F(RunSteps, AScheduleRunNamesItsScheduleAndWhenItStarts) {
  test::WriteFile(root_ + "/src/a.txt", "alpha");
  const QString task = Task("nightly", root_ + "/src", root_ + "/dest");
  const QString ini = root_ + "/prefs.ini";
  // Schedule 3, by request.
  test::WriteFile(ini, "[Config]\r\nTaskCount=16\r\n[AutoTask2]\r\nName=" + task.toUtf8() + "\r\nMode=7\r\n");
  QString log;
  ASSERT_EQ(RunLogged({"-force", "#3", "-ini:" + ini}, log), 0) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral(" - Automatic backup 3: nightly"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("      Time schedule: By request"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Started by"))) << log.toStdString();
  EXPECT_TRUE(QFileInfo::exists(CopyPath(root_ + "/dest", root_ + "/src") + "/a.txt"));
}

// A time slot whose date is empty or missing has no day 0 as its bound: the folder takes files
// of any time. A date that is given still bounds it.
TEST_F(RunSteps, ATimeSlotWithoutItsDateTakesEveryFile) {
  test::WriteFile(root_ + "/src/a.txt", "alpha");
  struct Case {
    const char *name;
    QStringList dir;
    bool copied;
  } cases[] = {
      {"to, empty", {"TimeMode=2", "DateTo="}, true},
      {"to, missing", {"TimeMode=2"}, true},
      {"from, empty", {"TimeMode=1", "DateFrom="}, true},
      {"span, from missing", {"TimeMode=3", "DateTo=2999-01-01"}, true},
      {"span, to empty", {"TimeMode=3", "DateFrom=2000-01-01", "DateTo="}, true},
      {"to, given in the past", {"TimeMode=2", "DateTo=2000-01-01"}, false},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString dest = root_ + "/dest" + QString::number(++n);
    QString log;
    ASSERT_EQ(RunLogged({Task("slot", root_ + "/src", dest, 1, {}, c.dir), "-force", "-prompt:quiet"}, log), 0)
        << log.toStdString();
    EXPECT_EQ(QFileInfo::exists(CopyPath(dest, root_ + "/src") + "/a.txt"), c.copied) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("1899"))) << log.toStdString();
  }
}

// "~/bk" is the folder bk of the home folder, as in every path a Linux user types; a "~" inside
// a path is a plain name.
TEST_F(RunSteps, ADestinationFromTheHomeFolder) {
  test::WriteFile(root_ + "/src/a.txt", "alpha");
  QDir().mkpath(root_ + "/home");
  struct Case {
    const char *dest, *expected;
  } cases[] = {
      {"~/bk", "/home/bk"},
      {"~", "/home"},
      {"sub/~/bk", "/sub/~/bk"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dest);
    QString log;
    ASSERT_EQ(RunLogged({Task("home", root_ + "/src", QString::fromUtf8(c.dest)), "-force", "-prompt:quiet"}, log), 0)
        << log.toStdString();
    EXPECT_TRUE(QFileInfo::exists(CopyPath(root_ + c.expected, root_ + "/src") + "/a.txt")) << log.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(root_ + "/~/bk"));
}

// At log level 3 each copy says how it is made ("[...]": C compressed or N, V verified, T the
// creation time the new task's defaults keep) and, below it, the source's attributes and time
// against what the destination holds.
TEST_F(RunSteps, EachCopyNamesItsOptionsAndTheTimesCompared) {
  test::WriteFile(root_ + "/src/a.txt", "alpha");
  struct Case {
    const char *name;
    QStringList global;
    const char *first;
  } cases[] = {
      {"plain", {}, R"(Copying of "a\.txt" \(5 B\) to ".*\.tmp" \[NT\]$)"},
      {"gzip, verified", {"Compress=1", "Verify=1"}, R"(Compressing of "a\.txt" \(5 B\) to ".*" \[CVT\]$)"},
  };
  // Lines at level 3 begin with the time of day instead of their indent.
  const QRegularExpression stamp(QStringLiteral(R"(^  \d\d:\d\d:\d\d\.\d{3}: )"));
  const QRegularExpression detail(QStringLiteral(R"(^ +\S+ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d -> not present$)"));
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString dest = root_ + "/dest" + QString::number(++n);
    const QString task = AtLevel3(Task("lines" + QString::number(n), root_ + "/src", dest, 1, c.global));
    QString log;
    ASSERT_EQ(RunLogged({task, "-force", "-prompt:quiet"}, log), 0) << log.toStdString();
    QStringList lines = log.split(u'\n');
    for (QString &l : lines) l.remove(stamp).remove(u'\r');
    const QRegularExpression first(QString::fromUtf8(c.first));
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size() && at < 0; ++i)
      if (first.match(lines[i]).hasMatch()) at = i;
    ASSERT_GE(at, 0) << log.toStdString();
    ASSERT_LT(at + 1, lines.size());
    EXPECT_TRUE(detail.match(lines[at + 1]).hasMatch()) << lines[at + 1].toStdString();
  }
}

// A full backup of "src" and "src/Photos" (full paths) starts both destinations afresh: what an
// earlier run left there goes, what this run copies stays, and no overlap is reported. A source
// whose destination holds one filled before it is still not emptied (and says so).
TEST_F(RunSteps, NestedSourcesStartAfresh) {
  test::WriteFile(root_ + "/src/a.txt", "alpha");
  test::WriteFile(root_ + "/src/Photos/p.jpg", "photo");
  struct Case {
    const char *name;
    const char *first, *second;
    bool overlap;
  } cases[] = {
      {"outer first", "/src", "/src/Photos", false},
      {"inner first", "/src/Photos", "/src", true},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString dest = root_ + "/dest" + QString::number(++n);
    const QString outer = CopyPath(dest, root_ + "/src");
    test::WriteFile(outer + "/old.txt", "stale");
    test::WriteFile(outer + "/Photos/old.jpg", "stale");
    // A full backup: the destination emptied, the archive states reset.
    QString task = Task("nested" + QString::number(n), root_ + QString::fromUtf8(c.first), dest, 2,
                        {"ClearDest=1", "ArchBit=1"});
    QByteArray text = test::ReadFile(task) + "[Dir001]\r\nEnabled=1\r\nBackupMode=1\r\nSource=" +
                      (root_ + QString::fromUtf8(c.second)).toUtf8() + "\r\n";
    test::WriteFile(task, text);
    QString log;
    EXPECT_EQ(RunLogged({task, "-force", "-prompt:quiet"}, log), 0) << log.toStdString();
    EXPECT_EQ(test::ReadFile(outer + "/a.txt"), "alpha") << log.toStdString();
    EXPECT_EQ(test::ReadFile(outer + "/Photos/p.jpg"), "photo") << log.toStdString();
    if (!c.overlap) {
      EXPECT_FALSE(QFileInfo::exists(outer + "/old.txt"));
      EXPECT_FALSE(QFileInfo::exists(outer + "/Photos/old.jpg"));
      EXPECT_FALSE(log.contains(QStringLiteral("Overlapping directory"))) << log.toStdString();
    } else {
      EXPECT_TRUE(log.contains(QStringLiteral("Overlapping directory was not deleted: \"") + outer))
          << log.toStdString();
    }
  }
}

// A response file that is not there is reported on the console of a run without a display and
// in the log of the run, in the program's language; the other arguments still apply.
TEST_F(RunSteps, AMissingResponseFileIsReported) {
  test::WriteFile(root_ + "/src/a.txt", "alpha");
  struct Case {
    const char *lang, *line;
  } cases[] = {
      {"en", "  *** File \"%1\" not found!"},
      {"de", "  *** Datei \"%1\" nicht gefunden!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lang);
    const QString lang = QString::fromLatin1(c.lang);
    const QString dest = root_ + "/dest-" + lang, missing = root_ + "/missing-" + lang + ".txt";
    const QString task = Task("answered-" + lang, root_ + "/src", dest, 1, {"LogName=answered-" + lang + ".log"});
    QByteArray out;
    EXPECT_EQ(Run({"@" + missing, task, "-force", "-prompt:quiet", "-lang:" + lang}, &out), 0) << out.constData();
    const QString line = QString::fromUtf8(c.line).arg(missing);
    // The console gives the message as its box would, without its line breaks.
    EXPECT_TRUE(out.contains(line.mid(6).toUtf8())) << out.constData();
    QString file;
    for (QDirIterator it(root_, {"answered-" + lang + ".log"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      file = it.next();
    ASSERT_FALSE(file.isEmpty()) << out.constData();
    const QString log = QString::fromUtf8(test::ReadFile(file));
    EXPECT_EQ(log.count(line + "\r\n"), 1) << log.toStdString();
    EXPECT_TRUE(QFileInfo::exists(CopyPath(dest, root_ + "/src") + "/a.txt"));
  }
}

// A file its copy still matches says so: at level 3 with the source's attributes and time against
// the copy's ("<->", indented below its line as a copy's times are), at level 2 with the skipped
// files as a "*" line of its own; level 2 alone does not name it.
TEST_F(RunSteps, AFileUpToDateShowsTheTimesCompared) {
  test::WriteFile(root_ + "/src/a.txt", "alpha");
  struct Case {
    const char *name, *logFile;
    bool line, detail, star;
  } cases[] = {
      {"level 3", "LogFile=3", true, true, false},
      {"level 2, skipped files", "LogFile=6", false, false, true},
      {"level 2", "LogFile=2", false, false, false},
  };
  const QRegularExpression stamp(QStringLiteral(R"(^  \d\d:\d\d:\d\d\.\d{3}: )"));
  const QRegularExpression upToDate(QStringLiteral(R"(^( +)File at destination is up to date: "a\.txt" \(5 B\)$)"));
  const QRegularExpression detail(
      QStringLiteral(R"(^( +)\S+ (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) <-> (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)$)"));
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString dest = root_ + "/dest" + QString::number(++n);
    const QString task = Task("same" + QString::number(n), root_ + "/src", dest);
    test::WriteFile(task, test::ReadFile(task).replace("LogFile=2", c.logFile));
    QString log;
    ASSERT_EQ(RunLogged({task, "-force", "-prompt:quiet"}, log), 0) << log.toStdString();
    // The second run finds the copy as the first left it.
    ASSERT_EQ(RunLogged({task, "-force", "-prompt:quiet"}, log), 0) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Copying of"))) << log.toStdString();
    QStringList lines = log.split(u'\n');
    for (QString &l : lines) l.remove(stamp).remove(u'\r');
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size() && at < 0; ++i)
      if (upToDate.match(lines[i]).hasMatch()) at = i;
    EXPECT_EQ(at >= 0, c.line) << log.toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("      * File at destination is up to date: \"a.txt\" (5 B)")), c.star ? 1 : 0)
        << log.toStdString();
    EXPECT_EQ(log.contains(QStringLiteral(" <-> ")), c.detail) << log.toStdString();
    if (!c.detail || at < 0) continue;
    ASSERT_LT(at + 1, lines.size());
    const QRegularExpressionMatch first = upToDate.match(lines[at]), second = detail.match(lines[at + 1]);
    ASSERT_TRUE(second.hasMatch()) << lines[at + 1].toStdString();
    // Nine blanks against the line's six; the copy keeps the source's time.
    EXPECT_EQ(second.capturedLength(1) - first.capturedLength(1), 3) << log.toStdString();
    EXPECT_EQ(second.captured(2), second.captured(3));
  }
}

// A source made read-only after its backup is not copied again: its copy takes the new
// attributes, and the log shows the source's letters and time against the copy's new letters and
// time, nine blanks in as the other detail lines.
TEST_F(RunSteps, AFileWhoseAttributesChangedKeepsItsCopy) {
  test::WriteFile(root_ + "/src/a.txt", "alpha");
  const QString dest = root_ + "/dest";
  const QString task = AtLevel3(Task("attrs", root_ + "/src", dest));
  QString log;
  ASSERT_EQ(RunLogged({task, "-force", "-prompt:quiet"}, log), 0) << log.toStdString();
  const QString copy = CopyPath(dest, root_ + "/src") + "/a.txt";
  const QDateTime copied = QFileInfo(copy).lastModified();
  ASSERT_TRUE(QFile::setPermissions(root_ + "/src/a.txt", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  ASSERT_EQ(RunLogged({task, "-force", "-prompt:quiet"}, log), 0) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Copying of"))) << log.toStdString();
  EXPECT_FALSE(QFileInfo(copy).permissions() & QFile::WriteOwner);
  EXPECT_EQ(QFileInfo(copy).lastModified(), copied);
  // A line with the time of day gives up its first four blanks for it.
  const QRegularExpression line(
      QStringLiteral(R"(^(  \d\d:\d\d:\d\d\.\d{3}: )?( +)r\S+ (\S+ \S+) -> r\S+ (\S+ \S+)\r?$)"));
  QRegularExpressionMatch m;
  for (const QString &l : log.split(u'\n'))
    if (const QRegularExpressionMatch lm = line.match(l); lm.hasMatch()) m = lm;
  ASSERT_TRUE(m.hasMatch()) << log.toStdString();
  EXPECT_EQ(m.capturedLength(2) + (m.capturedLength(1) > 0 ? 4 : 0), 9) << log.toStdString();
  EXPECT_EQ(m.captured(3), m.captured(4));
}
