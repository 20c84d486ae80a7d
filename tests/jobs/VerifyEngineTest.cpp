// The verify engine in this process, on folders of plain copies made by hand: comparing on
// several threads reports exactly what comparing one file after another does (the same lines,
// in the same order, the same counts), and a cancel in the middle of a run ends it cleanly.

#include "jobs/VerifyEngine.h"
#include "tests/support/FileLog.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>

using namespace arcavel;

namespace {

// Larger than a read buffer and than what the engine compares without a worker of its own.
QByteArray LargeData() {
  QByteArray data(3 * 1024 * 1024 + 123, '\0');
  for (qsizetype i = 0; i < data.size(); ++i) data[i] = char((i * 131 + i / 4099) & 0xFF);
  return data;
}

// A reference tree and its copy: folders of small files and one large file.
void MakeTrees(const QString &ref, const QString &copy) {
  const QByteArray large = LargeData();
  for (const QString &root : {ref, copy}) {
    test::WriteFile(root + "/big.bin", large);
    for (int d = 0; d < 4; ++d)
      for (int f = 0; f < 12; ++f)
        test::WriteFile(root + QStringLiteral("/d%1/f%2.txt").arg(d).arg(f),
                        QByteArray("file ") + QByteArray::number(d * 100 + f).repeated(f + 1));
    test::WriteFile(root + "/d1/deeper/last.txt", "last");
  }
}

struct TRun {
  TVerifyOutcome Out;
  QString Log;
};

TRun Verify(const QString &copy, const QString &ref, int workers, const QString &logDir) {
  TVerifyRequest req;
  req.Task.Source = copy;
  req.Task.DestDir = ref;
  req.Task.Origin = false;
  req.InterAct = iaQuiet;
  TVerifyHost host;
  host.Workers = workers;
  host.BufferSize = 64 * 1024;  // several buffers per large file
  test::FileLog log(logDir);
  TRun run;
  run.Out = RunVerify(req, host, log.log);
  // Without the times of start and end every line must be the same.
  run.Log = log.Text();
  run.Log.remove(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")));
  return run;
}

}  // namespace

TEST(VerifyEngine, SideBySideReportsAsOneAfterAnother) {
  struct Case {
    const char *name;
    void (*change)(const QString &ref, const QString &copy);
    int exitCode;
    const char *inLog;
  } cases[] = {
      {"equal", [](const QString &, const QString &) {}, 0, "Status: OK (50 files verified)"},
      {"byte in the middle of a large file",
       [](const QString &ref, const QString &) {
         QByteArray data = LargeData();
         data[data.size() / 2] = char(data[data.size() / 2] ^ 0x20);
         test::WriteFile(ref + "/big.bin", data);
       },
       4, "big.bin"},
      {"missing reference",
       [](const QString &ref, const QString &) { QFile::remove(ref + "/d2/f5.txt"); }, 4,
       "Reference file not found"},
      // Only what the backup holds is verified.
      {"file without copy",
       [](const QString &ref, const QString &) { test::WriteFile(ref + "/d3/extra.txt", "extra"); }, 0,
       "Status: OK (50 files verified)"},
      {"folder without copy",
       [](const QString &, const QString &copy) { QDir(copy + "/d1/deeper").removeRecursively(); }, 0,
       "Status: OK (49 files verified)"},
      {"size differs",
       [](const QString &, const QString &copy) { test::WriteFile(copy + "/d0/f3.txt", "shorter"); }, 4,
       "d0/f3.txt"},
      {"several at once",
       [](const QString &ref, const QString &copy) {
         QFile::remove(ref + "/d0/f1.txt");
         test::WriteFile(copy + "/d2/f7.txt", "changed");
         test::WriteFile(ref + "/d3/f0.txt", "file 3xx");  // same size, other bytes
       },
       4, "Reference file not found"},
  };
  for (const Case &c : cases) {
    test::TempDir dir;
    const QString ref = dir.file("ref"), copy = dir.file("copy");
    MakeTrees(ref, copy);
    c.change(ref, copy);
    const TRun one = Verify(copy, ref, 1, dir.file("log1"));
    const TRun side = Verify(copy, ref, 4, dir.file("log4"));
    EXPECT_EQ(one.Out.ExitCode, c.exitCode) << c.name << "\n" << one.Log.toStdString();
    EXPECT_TRUE(one.Log.contains(QString::fromUtf8(c.inLog))) << c.name << "\n" << one.Log.toStdString();
    EXPECT_EQ(side.Log, one.Log) << c.name;
    EXPECT_EQ(side.Out.ExitCode, one.Out.ExitCode) << c.name;
    EXPECT_EQ(side.Out.StatusText, one.Out.StatusText) << c.name;
    EXPECT_EQ(side.Out.Count, one.Out.Count) << c.name;
    EXPECT_EQ(side.Out.NotFound, one.Out.NotFound) << c.name;
    EXPECT_EQ(side.Out.Errors, one.Out.Errors) << c.name;
  }
}

TEST(VerifyEngine, ACancelDuringTheRunEndsIt) {
  test::TempDir dir;
  const QString ref = dir.file("ref"), copy = dir.file("copy");
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 20; ++f)
      for (const QString &root : {ref, copy})
        test::WriteFile(root + QStringLiteral("/d%1/f%2.txt").arg(d).arg(f), "same");
  // Every file of the copy differs: the first error reported cancels the run.
  for (int f = 0; f < 20; ++f)
    for (int d = 0; d < 20; ++d) test::WriteFile(copy + QStringLiteral("/d%1/f%2.txt").arg(d).arg(f), "diff");
  TRunControl control;
  TVerifyHost host;
  host.Workers = 4;
  host.Control = &control;
  std::atomic<int> reported{0};
  TTaskLogHooks hooks;
  hooks.ErrorListItem = [&](const QString &, const QString &) {
    if (reported.fetch_add(1) == 0) control.Cancel(false);
  };
  TTaskLog log(test::FileLog::Settings(dir.file("log")), hooks);
  log.OpenLogFile(3 | lmErrorSummary, QStringLiteral("run.log"), false);
  log.SetShowErrors(true);
  log.InitLog(QStringLiteral("Run"));
  TVerifyRequest req;
  req.Task.Source = copy;
  req.Task.DestDir = ref;
  req.Task.Origin = false;
  req.InterAct = iaQuiet;
  const TVerifyOutcome out = RunVerify(req, host, log);
  log.CloseLogFile(false, 0);
  EXPECT_TRUE(control.Stopped());
  // The file reported before the cancel, and nothing after it.
  EXPECT_EQ(reported.load(), 1);
  EXPECT_EQ(out.Count, 1u);
  EXPECT_EQ(out.Errors, 1u);
  EXPECT_EQ(out.ExitCode, 4);
  const QString text = QString::fromUtf8(test::ReadFile(dir.file("log/run.log")));
  EXPECT_TRUE(text.contains("Status: 1 error during verification (1 file verified)")) << text.toStdString();
}
