// The real program refuses or leaves out destinations that overlap a source: a destination
// that is or holds a source folder is an invalid task and nothing is touched; a destination
// inside a source is left out of the walk; a source written with ".." never puts a copy beside
// the destination.

#include "tests/app/ArcavelChild.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

class DestinationOverlap : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    x_ = root_ + "/x";
    test::WriteFile(x_ + "/src/a.txt", "alpha");
    test::WriteFile(x_ + "/src/sub/b.txt", "beta");
    test::WriteFile(x_ + "/sibling/c.txt", "gamma");
  }
  // A task with the given folder structure (DestMode).
  QString TaskWithMode(const QString &name, const QString &source, const QString &dest, int destMode,
                       const QStringList &global = {}) {
    const QString path = Task(name, source, dest, 1, global);
    QByteArray text = test::ReadFile(path);
    text.replace("DestMode=1", "DestMode=" + QByteArray::number(destMode));
    test::WriteFile(path, text);
    return path;
  }
  void ExpectSourcesIntact() {
    EXPECT_EQ(test::ReadFile(x_ + "/src/a.txt"), QByteArray("alpha"));
    EXPECT_EQ(test::ReadFile(x_ + "/src/sub/b.txt"), QByteArray("beta"));
    EXPECT_EQ(test::ReadFile(x_ + "/sibling/c.txt"), QByteArray("gamma"));
  }
  QString x_;
};

}  // namespace

TEST_F(DestinationOverlap, DestinationThatIsOrHoldsASourceIsAnInvalidTask) {
  struct Case {
    const char *name, *dest;
    int destMode;
    QStringList args, global;
  } cases[] = {
      {"same-diff", "/src", 2, {"-mode:differential"}, {}},
      {"parent-diff", "", 2, {"-mode:differential"}, {}},
      {"same-archive", "/src", 2, {}, {"ClearDest=1", "UseArch=1", "ArchBit=1"}},
      {"parent-archive", "", 2, {}, {"ClearDest=1", "UseArch=1"}},
      {"parent-incr-trailing", "/./", 2, {"-mode:incremental"}, {}},
      {"same-by-folder-name", "", 3, {"-mode:differential"}, {}},  // x + "src" is the source
      {"same-update", "/src", 2, {}, {"SyncMode=1"}},              // a sync would delete too
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString task = TaskWithMode(c.name, x_ + "/src", x_ + c.dest, c.destMode, c.global);
    QByteArray out;
    EXPECT_EQ(Run(QStringList{task, "-force"} + c.args, &out), 6) << out.constData();
    // The reason reaches the console, naming both folders.
    EXPECT_TRUE(out.contains("Result: Invalid task configuration: Destination folder")) << out.constData();
    EXPECT_TRUE(out.contains(QFile::encodeName(x_ + "/src\""))) << out.constData();
    ExpectSourcesIntact();
    EXPECT_FALSE(QFileInfo::exists(x_ + "/.arcavel-run.lock"));
    EXPECT_FALSE(QFileInfo::exists(x_ + "/src/.arcavel-run.lock"));
  }
}

TEST_F(DestinationOverlap, DestinationInsideTheSourceIsLeftOutOfTheWalk) {
  const QString dest = x_ + "/src/backup";
  const QString task = Task("inside", x_ + "/src", dest, 1, {"SyncMode=1"});
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    QByteArray out;
    EXPECT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    EXPECT_EQ(test::ReadFile(CopyPath(dest, x_ + "/src/a.txt")), QByteArray("alpha"));
    EXPECT_EQ(test::ReadFile(CopyPath(dest, x_ + "/src/sub/b.txt")), QByteArray("beta"));
    // No copy of the destination inside itself.
    EXPECT_FALSE(QFileInfo::exists(CopyPath(dest, dest))) << out.constData();
    ExpectSourcesIntact();
  }
  int files = 0;
  for (QDirIterator it(dest, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext(); it.next()) ++files;
  EXPECT_LE(files, 4);  // a.txt, b.txt, the lock file, the time stamp file at most
}

TEST_F(DestinationOverlap, SourceWithDotDotStaysInsideTheDestination) {
  const QString dest = root_ + "/out/dest";
  QDir().mkpath(dest);
  const QString task = TaskWithMode("dotdot", x_ + "/src/sub/..", dest, 3);
  QByteArray out;
  EXPECT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
  EXPECT_EQ(test::ReadFile(dest + "/src/a.txt"), QByteArray("alpha"));
  EXPECT_EQ(test::ReadFile(dest + "/src/sub/b.txt"), QByteArray("beta"));
  // Nothing beside the destination.
  EXPECT_EQ(QDir(root_ + "/out").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"dest"});
  ExpectSourcesIntact();
}
