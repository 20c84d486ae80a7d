#pragma once
// The display of a batch that the command line runs with a display: the progress window of its
// runs (backup, verify, restore and cleanup alike) and the notification icon, which animates
// while a run goes (B, V, R, C), shows the run's progress in its tip and its end in its picture.
// "hide" keeps the progress window away while a run works, the icon standing for it (a click
// shows the window, the next hides it); the result still shows at the end. Without a
// notification area the window shows anyway: nothing else could show the run.

#include "app/ui/MainWindowControl.h"
#include "backup/RunStarter.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace arcavel {

class TProgressDisplay;
class TTrayIcon;

class TBatchDisplay : public QObject, public IRunDisplay {
  Q_OBJECT
 public:
  // Made on the GUI thread; progress and tray outlive it. keepInTray: the runs show in the
  // icon only until their result ("hide" with an icon in a notification area).
  TBatchDisplay(TProgressDisplay &progress, TTrayIcon &tray, bool keepInTray, QObject *parent = nullptr);
  ~TBatchDisplay() override;

  void Begin(const std::shared_ptr<TLaunchedRun> &run, const QString &taskName) override;
  int End(const std::shared_ptr<TLaunchedRun> &run, const TRunEnd &end, int wait) override;

  // The icon's letter of a run kind: B backup, V verify, R restore, C cleanup.
  static QChar KindLetter(TRunKind kind);

 private:
  void TellProgress();

  TProgressDisplay &progress_;
  TTrayIcon &tray_;
  QTimer tip_;
  std::shared_ptr<TLaunchedRun> current_;  // GUI thread
  QString taskName_;
};

// The icon of a batch process has no program window: the run's progress window stands in.
class TProgressWindowControl : public IMainWindowControl {
 public:
  explicit TProgressWindowControl(QWidget *window) : window_(window) {}
  QWidget *Widget() override { return window_; }
  void ShowWindow() override;
  void HideWindow() override;
  void SelectTask(const QString &) override {}
  void EditTask(const QString &) override {}
  bool RunTasks(const QStringList &) override { return false; }
  bool IsRunning() const override { return true; }
  void ShowLog(const QString &) override {}
  void QuitProgram() override {}
  void SetRunStatusSink(IRunStatusSink *) override {}
  void SetTrayAvailable(bool) override {}
  bool AnyWindowVisible() const override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace arcavel
