// A damaged archive-state store is moved aside and replaced by the next run, which says so in
// its log and copies every file again (more, never less) without failing.

#include "tests/app/ArcavelChild.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

class DamagedArchiveState : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    for (const char *name : {"a.txt", "b.txt", "sub/c.txt"}) test::WriteFile(root_ + "/src/" + name, name);
  }
  // Runs the task; log_ holds this run's log alone (the program appends to its log file).
  int RunTask(const QString &task, const char *mode) {
    if (!logFile_.isEmpty()) QFile::remove(logFile_);
    QByteArray out;
    const int code = Run({task, "-force", mode}, &out);
    logFile_ = LogFileOf(out);
    log_ = logFile_.isEmpty() ? out : test::ReadFile(logFile_);
    return code;
  }
  int Copied() const { return int(log_.count("Copied: ")); }

  QString logFile_;
  QByteArray log_;
};

}  // namespace

TEST_F(DamagedArchiveState, StoreIsMovedAsideAndEveryFileCopied) {
  const QString task = Task("arch", root_ + "/src", root_ + "/dest");
  // A full run records every file; an incremental one then has nothing to copy.
  ASSERT_EQ(RunTask(task, "-mode:full"), 0) << log_.constData();
  ASSERT_EQ(RunTask(task, "-mode:incremental"), 0) << log_.constData();
  EXPECT_EQ(Copied(), 0);

  const QString store = root_ + "/state/arcavel/archive-state.db";
  ASSERT_TRUE(QFileInfo(store).isFile());
  test::WriteFile(store, QByteArray(16384, 'x'));
  ASSERT_EQ(RunTask(task, "-mode:incremental"), 0) << log_.constData();
  EXPECT_EQ(Copied(), 3) << log_.constData();
  const QStringList aside =
      QDir(root_ + "/state/arcavel").entryList({"archive-state.db.corrupt-*"}, QDir::Files | QDir::Hidden);
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(test::ReadFile(root_ + "/state/arcavel/" + aside.first()), QByteArray(16384, 'x'));
  qsizetype lines = 0;
  for (const QByteArray &line : log_.split('\n'))
    if (line.contains((u'"' + store + u'"').toUtf8()) &&
        line.contains((u'"' + root_ + "/state/arcavel/" + aside.first() + u'"').toUtf8()))
      ++lines;
  EXPECT_EQ(lines, 1) << log_.constData();

  // The new store works: the next incremental run has nothing to copy again.
  ASSERT_EQ(RunTask(task, "-mode:incremental"), 0) << log_.constData();
  EXPECT_EQ(Copied(), 0);
}
