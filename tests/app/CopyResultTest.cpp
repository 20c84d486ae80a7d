// The result line of each copy in the task log, run by the real program: the words with and
// without verification, the detail of what else happened to the file (archive bit reset, an
// older copy replaced, the stored size of a compressed copy), and the error line of a copy
// that failed at each log level.
#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

class CopyResult : public ArcavelChild {
 protected:
  // The part of the task's log that the run out tells of wrote (the log is appended to).
  QByteArray CopyResultLog(const QByteArray &out) {
    const QByteArray log = ReadFile(LogFileOf(out));
    return log.mid(std::max<qsizetype>(0, log.lastIndexOf("==> Start:")));
  }
  // Every line of log holding text, without its indent.
  static QList<QByteArray> CopyResultLines(const QByteArray &log, const QByteArray &text) {
    QList<QByteArray> found;
    for (QByteArray line : log.split('\n')) {
      if (line.endsWith('\r')) line.chop(1);
      while (line.startsWith(' ')) line.remove(0, 1);
      if (line.contains(text)) found << line;
    }
    return found;
  }
};

// Two runs of each task: the first copies the files, the second copies the changed one over
// its older copy. Each run's line for a.txt must match its pattern.
TEST_F(CopyResult, EachCopyLineTellsWhatHappened) {
  struct {
    const char *Name;
    QStringList Global;
    const char *First, *Second;  // the line of a.txt after the first and after the second run
  } cases[] = {
      {"plain", {}, R"(^Copied: "a\.txt" $)", R"(^Copied: "a\.txt" \(U\)$)"},
      {"verified", {"Verify=1"}, R"(^Copied and verified: "a\.txt" $)",
       R"(^Copied and verified: "a\.txt" \(U\)$)"},
      {"archive bit", {"UseArch=1", "ArchBit=1"}, R"(^Copied: "a\.txt" \(A\)$)", R"(^Copied: "a\.txt" \(A,U\)$)"},
      {"gzip", {"Compress=1", "NoCompTypes=#"}, R"(^Copied: "a\.txt" \(\d+\.\d%\)$)",
       R"(^Copied: "a\.txt" \(U - \d+\.\d%\)$)"},
      {"all", {"Compress=1", "NoCompTypes=#", "UseArch=1", "ArchBit=1", "Verify=1"},
       R"(^Copied and verified: "a\.txt" \(A - \d+\.\d%\)$)", R"(^Copied and verified: "a\.txt" \(A,U - \d+\.\d%\)$)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString base = root_ + u'/' + QString::fromLatin1(c.Name).replace(u' ', u'-');
    const QByteArray text(20000, 'a');
    WriteFile(base + "/src/a.txt", text);
    const QString task = Task(QString::fromLatin1(c.Name).replace(u' ', u'-'), base + "/src", base + "/dest", 1, c.Global);
    for (const char *pattern : {c.First, c.Second}) {
      if (pattern == c.Second) {
        WriteFile(base + "/src/a.txt", text + "b");
        // Later than the first copy by more than the comparison's tolerance.
        const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 60, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(base + "/src/a.txt").constData(), times, 0), 0);
      }
      QByteArray out;
      ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
      const QByteArray log = CopyResultLog(out);
      const QList<QByteArray> lines = CopyResultLines(log, "\"a.txt\"");
      ASSERT_EQ(lines.size(), 1) << log.constData();
      EXPECT_TRUE(QRegularExpression(QString::fromLatin1(pattern)).match(QString::fromUtf8(lines.first())).hasMatch())
          << lines.first().constData() << " / " << pattern;
    }
    // The copy is whole whatever its form.
    const QString copies = CopyPath(base + "/dest", base + "/src");
    const QStringList files = QDir(copies).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    if (files.first().endsWith(".gz")) {
      std::string unpacked;
      ASSERT_EQ(RunShell("gzip -dc < '" + (copies + u'/' + files.first()).toStdString() + "'", &unpacked), 0);
      EXPECT_TRUE(QByteArray::fromStdString(unpacked) == text + "b");
    } else {
      EXPECT_TRUE(ReadFile(copies + u'/' + files.first()) == text + "b");
    }
  }
}

// A copy that fails is told once, at every log level, in the copy engine's words with the
// system's reason as its detail (from level 2 on); the run ends with 4.
TEST_F(CopyResult, AFailedCopyIsToldOnceAtEachLevel) {
  REQUIRE_TOOL("setpriv");
  SKIP_UNLESS_ROOT("reading a file the test makes unreadable needs another user");
  for (const char *level : {"1", "2", "3"}) {
    SCOPED_TRACE(level);
    const QString base = root_ + "/level" + level;
    const QString src = base + "/src", dest = base + "/dest";
    WriteFile(src + "/a.txt", "alpha");
    WriteFile(src + "/b.txt", "beta");
    QDir().mkpath(dest);
    ::chmod(QFile::encodeName(dest).constData(), 0777);
    const QString copies = CopyPath(dest, src);
    for (QString d = copies; d.startsWith(dest + u'/'); d = d.section(u'/', 0, -2)) {
      QDir().mkpath(d);
      ::chmod(QFile::encodeName(d).constData(), 0777);
    }
    ::chmod(QFile::encodeName(base).constData(), 0777);
    ::chmod(QFile::encodeName(src + "/b.txt").constData(), 0);
    const QString task = Task(QStringLiteral("level") + level, src, dest);
    WriteFile(task, ReadFile(task).replace("LogFile=2", QByteArray("LogFile=") + level));
    QByteArray out;
    EXPECT_EQ(Run({task, "-force", "-prompt:quiet"}, &out, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}),
              4)
        << out.constData();
    const QByteArray log = CopyResultLog(out);
    const QByteArray line = "*** Error - Could not open file: \"b.txt\" (-> Copy)";
    ASSERT_EQ(log.count(line), 1) << log.constData();
    const qsizetype at = log.indexOf(line);
    const QByteArray next = log.mid(at, log.indexOf('\n', log.indexOf('\n', at) + 1) - at);
    // The shortest log keeps the error lines only, without their details.
    EXPECT_EQ(next.contains("-> System error: Permission denied (0x00070005)"), QByteArray(level) != "1")
        << next.constData();
    EXPECT_FALSE(log.contains("Error copying file")) << log.constData();
    EXPECT_EQ(ReadFile(copies + "/a.txt"), "alpha");
    EXPECT_FALSE(QFile::exists(copies + "/b.txt"));
  }
}

}  // namespace
