// The window prompts: questions from runner threads reach the GUI thread and each gets its own
// answer; a question on the GUI thread is shown directly; after quit every question gets the
// headless answer; the output window of started programs.
#include "base/ProcessExec.h"
#include "controls/MessageBox.h"
#include "controls/OutputWindow.h"
#include "controls/QtPrompts.h"
#include "tests/controls/ModalDriver.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace arcavel {
namespace {

using test::WaitFor;

// Answers every message box that opens: "Yes" for texts of even threads, "No" for odd ones.
class TAnswerer : public QObject {
 public:
  TAnswerer() {
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto *box = qobject_cast<TMessageBox *>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || box->Buttons().size() < 2) return;
      ++shown;
      const int thread = box->MessageLabel()->text().section(u' ', 1, 1).toInt();
      box->Buttons()[thread % 2]->click();
    });
    timer_.start(2);
  }
  int shown = 0;

 private:
  QTimer timer_;
};

TEST(WindowPrompts, FourRunnerThreadsEachGetTheirOwnAnswers) {
  TQtPrompts prompts;
  TAnswerer answerer;
  constexpr int kThreads = 4, kQuestions = 5;
  std::atomic<int> finished{0};
  std::vector<std::vector<int>> answers(kThreads);
  std::vector<std::thread> runners;
  for (int t = 0; t < kThreads; ++t)
    runners.emplace_back([&, t] {
      for (int q = 0; q < kQuestions; ++q)
        answers[t].push_back(prompts.ShowMessage(mdtConfirm, QStringLiteral("thread %1 question %2").arg(t).arg(q)));
      ++finished;
    });
  const bool done = WaitFor([&] { return finished == kThreads; }, 60000);
  if (!done) prompts.Shutdown();  // never leave the runners waiting
  for (auto &r : runners) r.join();
  ASSERT_TRUE(done) << "a runner still waits for its answer";
  EXPECT_EQ(answerer.shown, kThreads * kQuestions);
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(answers[t], std::vector<int>(kQuestions, t % 2 ? mrNo : mrYes)) << "thread " << t;
}

TEST(WindowPrompts, QuestionOnTheGuiThreadIsShownDirectly) {
  TQtPrompts prompts;
  TAnswerer answerer;
  EXPECT_EQ(prompts.ShowMessage(mdtConfirm, QStringLiteral("thread 1 on the GUI thread")), mrNo);
  EXPECT_EQ(answerer.shown, 1);
}

TEST(WindowPrompts, QuestionPendingAtQuitGetsTheHeadlessAnswer) {
  TQtPrompts prompts;
  std::atomic<int> answer{-1};
  std::atomic<bool> asked{false};
  std::thread runner;
  QTimer::singleShot(0, [&] {
    runner = std::thread([&] {
      asked = true;
      answer = prompts.ShowMessage(mdtConfirm, QStringLiteral("Shut down now?"));
    });
  });
  // Quit once the box is open.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (qobject_cast<TMessageBox *>(QApplication::activeModalWidget())) QCoreApplication::quit();
  });
  poll.start(5);
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
  guard.start(30000);
  QCoreApplication::exec();
  poll.stop();
  ASSERT_TRUE(guard.isActive()) << "the box never opened";
  runner.join();
  EXPECT_EQ(answer, mrNo);  // the answer that changes nothing
  EXPECT_TRUE(prompts.IsShutDown());
  // Later questions are answered at once, from any thread.
  std::thread late([&] { answer = prompts.ShowMessage(mdtConfirmCancel, QStringLiteral("Again?")); });
  late.join();
  EXPECT_EQ(answer, mrCancel);
}

TEST(WindowPrompts, OutputWindowShowsTextAndClosesAfterItsDelay) {
  ShowTextWindow(QStringLiteral("empty"), QString(), 1);
  EXPECT_FALSE(qobject_cast<TOutputWindow *>(QApplication::activeWindow()));
  ShowTextWindow(QStringLiteral("tool"), QStringLiteral("line 1\nline 2"), 1);
  TOutputWindow *window = nullptr;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *o = qobject_cast<TOutputWindow *>(w); o && o->isVisible()) window = o;
  ASSERT_TRUE(window);
  EXPECT_EQ(window->TextView()->toPlainText(), QStringLiteral("line 1\nline 2"));
  EXPECT_TRUE(window->OkButton()->isHidden());
  QPointer<TOutputWindow> alive(window);
  EXPECT_TRUE(WaitFor([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return alive.isNull();
  }));
}

}  // namespace
}  // namespace arcavel
