#pragma once
// The progress window of a run: shows the run's progress model every 100 ms and drives its run
// control (pause, cancel the current task or all, stop waiting for an external program). It never
// waits for the run: the run's thread, or the thread that drives a batch, waits for the window.

#include "backup/ProgressModel.h"
#include "backup/RunControl.h"

#include <QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace arcavel {



class TProgressWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TProgressWindow(QWidget *parent = nullptr);
  ~TProgressWindow() override;

  // Follows a run: its model and its control must outlive the window's use of them (the
  // holder of the run keeps them, see TStartedRun). Shows the window.
  // taskName titles the window until the run names itself; preselected: the after-run action
  // (0 none .. 4 hibernate) the caller chose for the run, shown selected.
  void Attach(std::shared_ptr<TProgressModel> model, std::shared_ptr<TRunControl> control, bool showActions,
              const QString &taskName = QString(), int preselected = 0);
  // The answers of the cancel question.
  enum TCancelAnswer : int { caGoOn = 0, caCurrent = 1, caAll = 2 };
  // The cancel question (a TCancelAnswer). Replaceable (tests); autoTask asks with "Only current"
  // and "Cancel all".
  std::function<int(bool autoTask)> AskCancel;
  int AutoWaitTime = 0;  // seconds of the countdown when the user picked an after-run action
  // Attach leaves the window hidden (a run kept in the notification area); the final status
  // still shows.
  bool StayHidden = false;

  // The final status of the attached run. done receives the result code once the user closed
  // it or the countdown ended, at once when nothing is to be shown.
  void ShowFinal(TResultStatus mode, const QString &status1, int wait, std::function<void(int code)> done);
  // Places the window of parallel instance n (n >= 1) within a work area, frame included, so
  // that the windows of the instances stand side by side on the screen; n 0 leaves it. Called
  // before the window shows, it takes its place as it shows (once its size is settled).
  void PlaceForInstance(int instance, const QRect &workArea);

  // The controls, for tests.
  QPushButton *CancelButton() const { return button_; }
  QPushButton *PauseButton() const { return pause_; }
  QPushButton *LogButton() const { return viewLog_; }
  QCheckBox *RepeatBox() const { return repeat_; }
  QLabel *TotalPercentLabel() const { return totalPercent_; }
  QLabel *StatusLine(int n) const { return n == 1 ? status1_ : status2_; }
  int SelectedAction() const;
  void SelectAction(int index);
  int CloseCount() const { return closeCount_; }
  bool InFinalStatus() const { return final_; }
  // Redraws from the model at once.
  void UpdateView();

 signals:
  // The final status is on screen and waits for its Close (or its countdown).
  void FinalShown();

 protected:
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void ButtonClick();
  void PauseClick();
  void CountdownTick();
  void CloseFinal(bool showLog);
  void SetPausedLook(bool paused);
  // The after-run choices in rows of Columns.
  void LayoutActions(int columns);
  // The window's width for its run: the designed one, wider where its fixed texts need it,
  // never wider than the screen.
  void FitSize();
  static constexpr int kDesignWidth = 436;

  std::shared_ptr<TProgressModel> model_;
  std::shared_ptr<TRunControl> control_;
  uint64_t lastChange_ = ~uint64_t(0);
  QString taskName_;
  int preselected_ = 0;
  bool final_ = false;
  TResultStatus finalMode_ = psOK;
  int closeCount_ = 0;
  int instance_ = 0;  // the parallel instance whose tile the window takes (0: none)
  QRect tileArea_;
  void TakeTile();
  std::function<void(int)> done_;

  QLabel *desc_, *dest_, *subject_, *action_, *speed_, *item_, *filePercent_, *total_, *status1_, *status2_,
      *totalPercent_;
  QProgressBar *single_, *totalBar_;
  QGroupBox *actions_;
  QButtonGroup *actionGroup_;
  QGridLayout *actionGrid_;
  int actionColumns_ = 0;
  QCheckBox *repeat_;
  QPushButton *button_, *viewLog_, *minimize_, *pause_;
  QTimer *update_, *wait_;
};

}  // namespace arcavel
