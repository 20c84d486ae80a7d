// A task the command line hands to the program window ("arcavel task.buj -timeslot:..." with a
// display) runs with the command line's time slot: "?" opens "Select time slot for backup" over
// the run, "D5" takes the files of the last five days only.
#include "app/CmdOptions.h"
#include "app/ui/MainWindow.h"
#include "backup/ui/ProgressWindow.h"
#include "controls/TimeSlotDialog.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDateTime>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr int kWaitMs = 20000;

struct Fixture : TProgramWindowFixture<TScriptedPrompts> {
  // A task of the files old.dat (ten days old) and new.dat into dest.
  QString MakeTask() {
    TBackupTask task = BackupOf("cmd", 0, 0);
    WriteFile(root.file("srccmd/old.dat"), "old");
    WriteFile(root.file("srccmd/new.dat"), "new");
    SetMtime(root.file("srccmd/old.dat"), QDateTime::currentSecsSinceEpoch() - 10 * 86400);
    return SaveBackup("cmd", task);
  }
  // Runs the task as the command line's start does, until the run has ended.
  void RunToEnd(const QString &task, const QStringList &args, const std::function<void()> &whileRunning = {}) {
    const TCmdLineOptions cmd = ReadCmdOptions(args, root.path());
    ASSERT_TRUE(window->RunCommandLineTasks({task}, cmd));
    if (whileRunning) whileRunning();
    // The final status waits for the user: it is closed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !window->IsRunning() || (window->ProgressWindow() && window->ProgressWindow()->InFinalStatus()); },
        kWaitMs));
    if (window->IsRunning()) window->ProgressWindow()->CancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsRunning(); }, kWaitMs));
  }
};

TTimeSlotDialog *OpenTimeSlotDialog() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *d = qobject_cast<TTimeSlotDialog *>(w); d && d->isVisible()) return d;
  return nullptr;
}

// Answers the time-slot dialog when it shows (it runs its own loop), after noting its title.
class TSlotAnswerer : public QObject {
 public:
  explicit TSlotAnswerer(bool ok) : ok_(ok) { qApp->installEventFilter(this); }
  ~TSlotAnswerer() override { qApp->removeEventFilter(this); }
  int shown = 0;
  QString title;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *dlg = qobject_cast<TTimeSlotDialog *>(watched);
    if (dlg && event->type() == QEvent::Show) {
      ++shown;
      title = dlg->windowTitle();
      QTimer::singleShot(0, dlg, [dlg, ok = ok_] {
        if (ok) {
          dlg->Option(tmAll)->click();
          dlg->OkButton()->click();
        } else {
          dlg->CancelButton()->click();
        }
      });
    }
    return false;
  }

 private:
  bool ok_;
};

}  // namespace

TEST(CommandLineRunOptions, TimeSlotQuestionOpensItsDialogOverTheRun) {
  struct Case {
    const char *name;
    bool ok;
    QStringList copied;
  } cases[] = {{"cancelled", false, {}}, {"all files", true, {"new.dat", "old.dat"}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    const QString task = fx.MakeTask();
    fx.OpenWindow();
    fx.window->show();
    TSlotAnswerer answerer(c.ok);
    fx.RunToEnd(task, {"-timeslot:?"});
    EXPECT_EQ(answerer.shown, 1);
    EXPECT_EQ(answerer.title, QStringLiteral("Select time slot for backup"));
    EXPECT_EQ(FilesBelow(fx.root.file("destcmd")), c.copied);
  }
}

TEST(CommandLineRunOptions, TheCommandLinesTimeSlotSelectsTheFiles) {
  Fixture fx;
  const QString task = fx.MakeTask();
  fx.OpenWindow();
  fx.window->show();
  fx.RunToEnd(task, {"-timeslot:D5"});
  EXPECT_EQ(FilesBelow(fx.root.file("destcmd")), QStringList{"new.dat"});
  EXPECT_EQ(OpenTimeSlotDialog(), nullptr);
}
