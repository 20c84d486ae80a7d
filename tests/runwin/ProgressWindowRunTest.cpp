// Backup runs of a batch with the progress window, offscreen: the batch runs on a controller
// thread as in the program, the test is the GUI thread and clicks the window's buttons.
#include "app/BatchRun.h"
#include "app/CmdOptions.h"
#include "app/ui/WindowHost.h"
#include "backup/ui/ProgressDisplay.h"
#include "backup/ui/ProgressWindow.h"
#include "controls/ElidedLabel.h"
#include "controls/QtPrompts.h"
#include "model/TaskFile.h"
#include "model/TaskSummaries.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr int kWaitMs = 20000;

// Calls a hook on the controller thread once a run is attached to the window, before it starts.
class TTestDisplay : public TProgressDisplay {
 public:
  TTestDisplay() : TProgressDisplay(false, 0) {}
  void Begin(const std::shared_ptr<TLaunchedRun> &run, const QString &taskName) override {
    TProgressDisplay::Begin(run, taskName);
    ++begins;
    {
      std::lock_guard<std::mutex> l(mutex);
      last = run;
    }
    if (OnBegin) OnBegin(*run);
  }
  std::shared_ptr<TLaunchedRun> Last() {
    std::lock_guard<std::mutex> l(mutex);
    return last;
  }
  std::function<void(TLaunchedRun &)> OnBegin;
  std::atomic<int> begins{0};
  std::mutex mutex;
  std::shared_ptr<TLaunchedRun> last;
};

struct BatchFixture {
  TempDir root;
  std::unique_ptr<TRunStarter> starter;
  TTestDisplay display;
  TBatchContext ctx;
  std::thread controller;
  std::atomic<bool> done{false};
  std::atomic<int> held{0};
  QStringList printed;
  std::mutex printMutex;

  BatchFixture() {
    TRunEnvironment env;
    env.Engine.Log.LogDir = root.file("logs");
    env.Engine.Log.TempDir = root.file("tmp");
    env.Prompts = std::make_shared<THeadlessPrompts>();
    starter = std::make_unique<TRunStarter>(env);
    ctx.Starter = starter.get();
    ctx.Control = std::make_shared<TRunControl>();
    ctx.Control->SetOnHeld([this] { ++held; });
    ctx.Display = &display;
    ctx.TaskFolder = root.path();
    ctx.Cmd.InterActiveMode = iaQuiet;  // the final status shows nothing unless a test asks
    ctx.Print = [this](const QString &s) {
      std::lock_guard<std::mutex> l(printMutex);
      printed << s;
    };
  }
  ~BatchFixture() {
    if (controller.joinable()) {
      ctx.Control->Cancel(true);
      (void)QTest::qWaitFor([this] { return done.load(); }, kWaitMs);
      controller.join();
    }
  }
  // A task of `files` files of 4 KB in src<n>, copied to dest<n>.
  QString MakeTask(int n, int files, const TExternalProg &pre = {}) {
    const QString src = root.file(QStringLiteral("src%1").arg(n));
    for (int i = 0; i < files; ++i) WriteFile(src + QStringLiteral("/f%1.dat").arg(i), QByteArray(4096, char('a' + i % 26)));
    TBackupTask task;
    task.Destination = Dest(n);
    task.DestMode = bmOneFolder;
    TExtensionList dir;
    dir.SPath = dir.VPath = src;
    task.Dirs.push_back(dir);
    task.BuPreCmd = pre;
    task.TaskLogName = QStringLiteral("run%1.log").arg(n);
    task.TaskProtMode = 3;
    const QString path = root.file(QStringLiteral("Task%1.buj").arg(n));
    QString error;
    EXPECT_TRUE(SaveTaskFile(path, task, {}, &error)) << error.toStdString();
    return path;
  }
  QString Dest(int n) const { return root.file(QStringLiteral("dest%1").arg(n)); }
  // Files under a destination; every one must be whole (4 KB): no partial file under a final name.
  int Copied(int n) const {
    int count = 0;
    for (QDirIterator it(Dest(n), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
      const QFileInfo f(it.next());
      if (f.fileName().endsWith(QStringLiteral(".dat"))) {
        EXPECT_EQ(f.size(), 4096) << f.filePath().toStdString();
        ++count;
      }
    }
    return count;
  }
  void Start(const QStringList &tasks) {
    ctx.Cmd.CmdTasks = tasks;
    controller = std::thread([this] {
      RunBackupBatch(ctx);
      done = true;
    });
  }
  bool Finish() {
    const bool ok = QTest::qWaitFor([this] { return done.load(); }, kWaitMs);
    if (ok) controller.join();
    return ok;
  }
  TProgressWindow *Window() const { return display.Window(); }
  // The run holds at its pause gate, paused before it started.
  void PauseAtStart() {
    display.OnBegin = [this](TLaunchedRun &) { InvokeOnGuiThread([this] { Window()->PauseButton()->click(); }); };
  }
  // "Continue", then "Cancel" once the run has provably left its pause gate (its progress moved),
  // so that the cancel's own pause holds it at a gate again.
  void ContinueThenCancel() {
    Window()->PauseButton()->click();
    const uint64_t before = display.Last()->Progress().Snapshot().Change;
    EXPECT_TRUE(QTest::qWaitFor([&] { return display.Last()->Progress().Snapshot().Change != before; }, kWaitMs));
    Window()->CancelButton()->click();
  }
  int Results() {
    std::lock_guard<std::mutex> l(printMutex);
    return int(printed.filter(QStringLiteral("Result: ")).size());
  }
};

}  // namespace

TEST(ProgressWindowRun, PauseHoldsTheCopiedCountAndContinueGoesOn) {
  BatchFixture fx;
  const QString task = fx.MakeTask(1, 40);
  fx.PauseAtStart();
  fx.Start({task});
  ASSERT_TRUE(QTest::qWaitFor([&] { return fx.held.load() > 0; }, kWaitMs));
  EXPECT_EQ(fx.Window()->PauseButton()->text(), QStringLiteral("Continue"));
  EXPECT_FALSE(fx.Window()->CancelButton()->isEnabled());  // cancel waits for "Continue"
  // Once the run's thread waits at the gate, neither the count nor the end can move.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fx.ctx.Control->Holding(); }, kWaitMs));
  const int atHold = fx.Copied(1);
  EXPECT_LT(atHold, 40);
  QCoreApplication::processEvents();
  EXPECT_FALSE(fx.done.load());
  EXPECT_EQ(fx.Copied(1), atHold);
  fx.Window()->PauseButton()->click();
  ASSERT_TRUE(fx.Finish());
  EXPECT_EQ(fx.Copied(1), 40);
  EXPECT_EQ(fx.ctx.Exit.Code(), 0);
}

TEST(ProgressWindowRun, CancelPausesWhileAskingAndEndsOrGoesOnByTheAnswer) {
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "answered Yes" : "answered No");
    BatchFixture fx;
    const QString task = fx.MakeTask(1, 400);
    fx.PauseAtStart();
    bool pausedWhileAsking = false;
    int asked = 0;
    fx.Window()->AskCancel = [&](bool autoTask) {
      EXPECT_FALSE(autoTask);
      ++asked;
      // The work holds at its next gate while the question is open.
      pausedWhileAsking = fx.ctx.Control->Paused();
      return yes ? 1 : 0;
    };
    fx.Start({task});
    ASSERT_TRUE(QTest::qWaitFor([&] { return fx.held.load() > 0; }, kWaitMs));
    fx.ContinueThenCancel();
    ASSERT_TRUE(fx.Finish());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(pausedWhileAsking);
    // A confirmed cancel opens the gate: never a run left paused.
    EXPECT_FALSE(fx.ctx.Control->Paused());
    if (yes) {
      EXPECT_EQ(fx.ctx.Exit.Code(), 5);
      fx.Copied(1);  // whatever was copied is whole
    } else {
      EXPECT_EQ(fx.ctx.Exit.Code(), 0);
      EXPECT_EQ(fx.Copied(1), 400);
      EXPECT_FALSE(fx.ctx.Control->Paused());
    }
  }
}

TEST(ProgressWindowRun, CancelDuringAnExternalProgramEndsItsWaitWithoutAQuestion) {
  BatchFixture fx;
  const QString task = fx.MakeTask(1, 3, {QStringLiteral("sleep 30"), 1, 0x2000});
  int asked = 0;
  fx.Window()->AskCancel = [&](bool) { return ++asked, 1; };
  fx.Start({task});
  ASSERT_TRUE(QTest::qWaitFor([&] { return fx.ctx.Control->LockStatus() == 2; }, kWaitMs));
  fx.Window()->CancelButton()->click();
  ASSERT_TRUE(fx.Finish());  // well before the 30 seconds of the program
  EXPECT_EQ(asked, 0);
}

TEST(ProgressWindowRun, CancelAllEndsABatchOfTwo) {
  BatchFixture fx;
  const QString first = fx.MakeTask(1, 400);
  const QString second = fx.MakeTask(2, 3);
  fx.PauseAtStart();
  fx.Window()->AskCancel = [&](bool) { return 2; };
  fx.Start({first, second});
  ASSERT_TRUE(QTest::qWaitFor([&] { return fx.held.load() > 0; }, kWaitMs));
  fx.ContinueThenCancel();
  ASSERT_TRUE(fx.Finish());
  EXPECT_EQ(fx.ctx.Exit.Code(), 5);
  EXPECT_EQ(fx.Copied(2), 0);
  EXPECT_EQ(fx.ctx.Control->CancelScope(), csAll);
}

TEST(ProgressWindowRun, FinalStatusWaitsForDoneAndRepeatRunsAgain) {
  BatchFixture fx;
  fx.ctx.Cmd.InterActiveMode = iaPrompt;  // the window waits for "Done"
  // A source folder that is missing: the run fails and offers "Repeat".
  TBackupTask task;
  task.Destination = fx.Dest(1);
  task.DestMode = bmOneFolder;
  TExtensionList dir;
  dir.SPath = dir.VPath = fx.root.file("missing");
  task.Dirs.push_back(dir);
  const QString path = fx.root.file("Missing.buj");
  QString error;
  ASSERT_TRUE(SaveTaskFile(path, task, {}, &error));
  fx.Start({path});
  ASSERT_TRUE(QTest::qWaitFor([&] { return fx.Window()->InFinalStatus(); }, kWaitMs));
  EXPECT_TRUE(fx.Window()->RepeatBox()->isVisible());
  EXPECT_TRUE(fx.Window()->LogButton()->isVisible());
  EXPECT_EQ(fx.Window()->CancelButton()->text(), QStringLiteral("Done"));
  fx.Window()->RepeatBox()->setChecked(true);
  fx.Window()->CancelButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fx.display.begins.load() == 2 && fx.Window()->InFinalStatus(); }, kWaitMs));
  EXPECT_FALSE(fx.Window()->RepeatBox()->isChecked());
  fx.Window()->CancelButton()->click();
  ASSERT_TRUE(fx.Finish());
  EXPECT_EQ(fx.Results(), 2);
  EXPECT_NE(fx.ctx.Exit.Code(), 0);
}

TEST(ProgressWindowRun, SuccessfulRunCountsDownAndShowsItsAmount) {
  BatchFixture fx;
  fx.ctx.Cmd.InterActiveMode = iaDelay;
  fx.ctx.AutoWaitTime = 1;
  const QString task = fx.MakeTask(1, 5);
  fx.Start({task});
  ASSERT_TRUE(QTest::qWaitFor([&] { return fx.Window()->InFinalStatus(); }, kWaitMs));
  EXPECT_EQ(fx.Window()->CancelButton()->text(), QStringLiteral("Done (1 s)"));
  EXPECT_FALSE(fx.Window()->LogButton()->isVisible());
  EXPECT_TRUE(fx.Window()->TotalPercentLabel()->text().startsWith(QStringLiteral("100% of ")))
      << fx.Window()->TotalPercentLabel()->text().toStdString();
  ASSERT_TRUE(fx.Finish());  // the countdown closes the window by itself
  EXPECT_EQ(fx.ctx.Exit.Code(), 0);
  EXPECT_FALSE(fx.Window()->isVisible());
}

TEST(ProgressWindowButtons, InertWhileARunQuestionIsOpen) {
  TProgressWindow w;
  auto model = std::make_shared<TProgressModel>();
  auto control = std::make_shared<TRunControl>();
  model->Start(QStringLiteral("Task"), QStringLiteral("Dest"), QString(), poBackup | poPause, 0, false);
  w.Attach(model, control, false);
  int asked = 0;
  w.AskCancel = [&](bool) { return ++asked, 1; };
  control->SetLockStatus(1);
  w.PauseButton()->click();
  w.CancelButton()->click();
  EXPECT_FALSE(control->Paused());
  EXPECT_FALSE(control->Stopped());
  EXPECT_EQ(asked, 0);
  control->SetLockStatus(0);
  w.CancelButton()->click();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(control->Stopped());
  EXPECT_EQ(control->CancelScope(), csCurrent);
}

TEST(ProgressWindowRun, ChildOfAParallelBatchTilesItsWindowByItsInstance) {
  BatchFixture fx;
  // The window side as the program makes it for a child started with "-xinst:3".
  TWindowHost host(ParallelInstance({QStringLiteral("-xinst:3"), QStringLiteral("Task1.buj")}));
  auto *display = static_cast<TProgressDisplay *>(host.Display(false, 0));
  fx.ctx.Display = display;
  // The tile comes from the window's size as it shows (its place is taken before it is mapped).
  struct TShownSize : QObject {
    QSize Size;
    bool eventFilter(QObject *o, QEvent *e) override {
      if (e->type() == QEvent::Show && qobject_cast<TProgressWindow *>(o) && Size.isEmpty())
        Size = static_cast<QWidget *>(o)->frameGeometry().size();
      return false;
    }
  } shown;
  qApp->installEventFilter(&shown);
  fx.Start({fx.MakeTask(1, 3)});
  ASSERT_TRUE(fx.Finish());
  qApp->removeEventFilter(&shown);
  TProgressWindow *w = display->Window();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_FALSE(shown.Size.isEmpty());
  const TTilePoint p = TiledWindowPosition(3, shown.Size.width(), shown.Size.height(), area.height());
  EXPECT_EQ(w->pos(), area.topLeft() + QPoint(p.X, p.Y));
  EXPECT_NE(QPoint(p.X, p.Y), QPoint(10, 10));  // not where the first instance stands
  // Texts stand whole inside the window's margins as its run ends: the amount ("100% of 15.6
  // KiB") is never cut by the window's edge, nor the count of the status line shortened.
  const QRect inside = w->rect().marginsRemoved(w->layout()->contentsMargins());
  int amounts = 0;
  for (QLabel *l : w->findChildren<QLabel *>()) {
    if (l->isHidden() || l->text().isEmpty()) continue;
    SCOPED_TRACE(l->text().toStdString());
    EXPECT_TRUE(inside.contains(QRect(l->mapTo(w, QPoint(0, 0)), l->size())));
    if (l->text().contains(u'%')) ++amounts;
    if (auto *e = qobject_cast<TElidedLabel *>(l); e && e->FullText().contains(QStringLiteral("files copied")))
      EXPECT_GE(e->contentsRect().width(), e->fontMetrics().horizontalAdvance(e->FullText()));
  }
  EXPECT_EQ(amounts, 1);
}

// A run of a few large files at a speed limit: the total rises file by file, with the task's
// statistics of an earlier run and without, by bytes and by files, and its amount is shown.
// Every total the run sets is recorded as it is set: the copies of a pool end close together,
// and a look at the window now and then could pass over a step on a busy machine.
TEST(ProgressWindowRun, TotalRisesFileByFile) {
  struct Row {
    const char *Name;
    bool Statistics;
    bool BySize;
  };
  const Row rows[] = {{"statistics, by bytes", true, true},
                      {"no statistics, by bytes", false, true},
                      {"statistics, by files", true, false},
                      {"no statistics, by files", false, false}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Name);
    BatchFixture fx;
    TRunEnvironment env;
    env.Engine.Log.LogDir = fx.root.file("logs");
    env.Engine.Log.TempDir = fx.root.file("tmp");
    env.Engine.SizeProgress = row.BySize;
    env.Prompts = std::make_shared<THeadlessPrompts>();
    fx.starter = std::make_unique<TRunStarter>(env);
    fx.ctx.Starter = fx.starter.get();
    const int kFiles = 4, kSize = 512 * 1024;
    const QString src = fx.root.file("src");
    for (int i = 0; i < kFiles; ++i) WriteFile(src + QStringLiteral("/f%1.dat").arg(i), QByteArray(kSize, char('a' + i)));
    TBackupTask task;
    task.Destination = fx.Dest(1);
    task.DestMode = bmOneFolder;
    task.MaxRate = 2048;  // kByte/s: a quarter of a second per file
    TExtensionList dir;
    dir.SPath = dir.VPath = src;
    if (row.Statistics) {
      dir.ICount = kFiles;
      dir.IBytes = int64_t(kFiles) * kSize;
    }
    task.Dirs.push_back(dir);
    const QString path = fx.root.file("Task1.buj");
    ASSERT_TRUE(SaveTaskFile(path, task));
    // Every total the run sets, and the amount shown beside it then.
    std::mutex m;
    std::vector<int> shown;
    QString amount;
    fx.display.OnBegin = [&](TLaunchedRun &run) {
      TProgressModel *model = &run.Progress();
      model->SetTotalObserver([&m, &shown, &amount, model](int percent) {
        const QString now = model->Snapshot().TotalAmount;
        std::lock_guard<std::mutex> l(m);
        if (shown.empty() || shown.back() != percent) shown.push_back(percent);
        if (!now.isEmpty()) amount = now;
      });
    };
    fx.Start({path});
    ASSERT_TRUE(fx.Finish());
    EXPECT_EQ(fx.ctx.Exit.Code(), 0);
    int copied = 0;
    for (QDirIterator it(fx.Dest(1), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      copied += QFileInfo(it.next()).size() == kSize;
    EXPECT_EQ(copied, kFiles);
    const std::lock_guard<std::mutex> l(m);
    int between = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] > 0 && shown[i] < 100) ++between;
      if (i > 0) {
        EXPECT_GE(shown[i], shown[i - 1]) << "the total went back";
      }
    }
    QStringList values;
    for (int v : shown) values << QString::number(v);
    // The first three files each end below 100 %.
    EXPECT_GE(between, 3) << values.join(u' ').toStdString();
    EXPECT_EQ(amount, row.BySize ? FormatSize(int64_t(kFiles) * kSize, false) : QStringLiteral("4 files"));
  }
}

// Long paths and status lines of a run leave the window as it opened: its size, inside the
// screen; the texts are shortened in the middle and whole in their hints.
TEST(ProgressWindowLayout, KeepsItsSizeWhateverTheRunShows) {
  auto model = std::make_shared<TProgressModel>();
  model->Start(QStringLiteral("Photos"), QStringLiteral("Destination"), QStringLiteral("/media/b"),
               poBackup | poMinimize | poPause | poAction, 0, false);
  TProgressWindow w;
  w.Attach(model, std::make_shared<TRunControl>(), true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const QSize opened = w.size();
  const QRect screen = w.screen()->availableGeometry();
  EXPECT_LE(w.frameGeometry().width(), screen.width());
  QString deep = QStringLiteral("/home/user");
  for (int i = 0; i < 30; ++i) deep += QStringLiteral("/folder number %1").arg(i);
  model->SetDestination(deep);
  model->UpdatePrompt(ssFile, QString(), deep + QStringLiteral("/last file.txt"), 123'456'789);
  model->SetAction(paCopy);
  model->WriteStatus(1, deep);
  model->WriteStatus(2, deep);
  model->SetSpeed(987'654'321);
  model->SetElapsed(359'999'000);
  model->SetTotalAmount(QStringLiteral("9,999.9 MB"));
  w.UpdateView();
  QCoreApplication::processEvents();
  EXPECT_EQ(w.size(), opened);
  EXPECT_EQ(w.StatusLine(1)->toolTip(), deep);
  EXPECT_TRUE(w.StatusLine(1)->text().contains(QStringLiteral("...")) || w.StatusLine(1)->text().contains(QChar(0x2026)))
      << w.StatusLine(1)->text().toStdString();
  EXPECT_TRUE(w.StatusLine(1)->text().endsWith(QStringLiteral("29")));  // shortened in the middle
  EXPECT_LE(w.StatusLine(1)->fontMetrics().horizontalAdvance(w.StatusLine(1)->text()), w.StatusLine(1)->width());
  // The percentage and amount are whole.
  EXPECT_LE(w.TotalPercentLabel()->fontMetrics().horizontalAdvance(w.TotalPercentLabel()->text()),
            w.TotalPercentLabel()->width());
}

// Long texts that the run gave before the window showed are shortened as it shows: their
// labels get their size while the window is still hidden. Both ways in: shown by Attach, and
// kept hidden (a run in the notification area) and shown later.
TEST(ProgressWindowLayout, TextsGivenBeforeItShowsAreShortenedAsItShows) {
  QString deep = QStringLiteral("/home/user");
  for (int i = 0; i < 30; ++i) deep += QStringLiteral("/folder number %1").arg(i);
  for (const bool stayHidden : {false, true}) {
    SCOPED_TRACE(stayHidden ? "kept hidden, shown later" : "shown by Attach");
    auto model = std::make_shared<TProgressModel>();
    model->Start(QStringLiteral("Photos"), QStringLiteral("Destination"), QStringLiteral("/media/b"),
                 poBackup | poMinimize | poPause | poAction, 0, false);
    model->SetDestination(deep);
    model->UpdatePrompt(ssFile, QString(), deep + QStringLiteral("/last file.txt"), 123'456'789);
    model->SetAction(paCopy);
    model->WriteStatus(1, deep);
    model->WriteStatus(2, deep);
    TProgressWindow w;
    w.StayHidden = stayHidden;
    w.Attach(model, std::make_shared<TRunControl>(), true);
    if (stayHidden) {
      EXPECT_FALSE(w.isVisible());
      w.show();
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.StatusLine(1)->toolTip().toStdString(), deep.toStdString());
    EXPECT_TRUE(w.StatusLine(1)->text().endsWith(QStringLiteral("29"))) << w.StatusLine(1)->text().toStdString();
    // Every text the window shows fits its label: none is cut without an ellipsis.
    for (const QLabel *label : w.findChildren<QLabel *>()) {
      if (!label->isVisible() || label->text().isEmpty()) continue;
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
          << label->text().toStdString();
    }
  }
}

// A status line keeps its count and its result: a path in it is shortened in the middle.
TEST(ProgressWindowLayout, StatusLinesShortenTheirPathsNotTheirCounts) {
  QString deep = QStringLiteral("/home/user");
  for (int i = 0; i < 30; ++i) deep += QStringLiteral("/folder number %1").arg(i);
  const struct {
    QString Text;
    QString Begins, Ends;  // what stays whole
    bool Shortened;
  } rows[] = {
      {QStringLiteral("Scanning ") + deep + QStringLiteral(" (31 files)"), QStringLiteral("Scanning /home/"),
       QStringLiteral("29 (31 files)"), true},
      {QStringLiteral("Deleting \"") + deep + QStringLiteral("\" - 2 of 9"), QStringLiteral("Deleting \"/home/"),
       QStringLiteral("29\" - 2 of 9"), true},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.Text.left(40).toStdString());
    auto model = std::make_shared<TProgressModel>();
    model->Start(QStringLiteral("Photos"), QStringLiteral("Destination"), QStringLiteral("/media/b"),
                 poBackup | poMinimize | poPause | poAction, 0, false);
    TProgressWindow w;
    w.Attach(model, std::make_shared<TRunControl>(), true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // A narrow window, as a long German text makes it.
    w.resize(w.minimumWidth(), w.height());
    model->WriteStatus(1, r.Text);
    w.UpdateView();
    QCoreApplication::processEvents();
    QLabel *line = w.StatusLine(1);
    const QString shown = line->text();
    EXPECT_TRUE(shown.startsWith(r.Begins)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(r.Ends)) << shown.toStdString();
    EXPECT_EQ(shown != r.Text, r.Shortened) << shown.toStdString();
    if (r.Shortened) EXPECT_EQ(line->toolTip(), r.Text);
    EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->contentsRect().width()) << shown.toStdString();
  }
}
