#pragma once
// The notification icon of the program window: its images (drawn here), the animation while a
// run goes on, the progress tip, balloons, the launcher's progress and the icon's menu.

#include "app/ui/MainWindowControl.h"
#include "controls/ShowInfoDialog.h"
#include "model/BuConsts.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace arcavel {

class IUserPrompts;
class TPreferences;

// The icon images: idle in a style (0 white arrow, 1 yellow arrow, 2 old style), idle after
// errors, and the six frames of a run's animation (letter B backup, C cleanup, R restore,
// V verify).
QIcon IdleTrayIcon(int style, bool afterErrors);
QIcon AnimationFrame(QChar letter, int frame);
// The idle icon after a restore (R), verify (V) or cleanup (C) run.
QIcon IdleJobIcon(QChar letter);

class TTrayIcon : public QObject, public IRunStatusSink {
  Q_OBJECT
 public:
  // Without a notification area (or with show false) no icon is shown; the rest still works.
  TTrayIcon(IMainWindowControl &window, TPreferences &prefs, bool show = true, QObject *parent = nullptr);
  ~TTrayIcon() override;

  bool Visible() const;
  // The icon's menu (built on every opening).
  QMenu *Menu() const { return menu_.get(); }
  void RebuildMenu();

  // A balloon on the icon (only when the preferences allow notifications).
  void Notify(const QString &title, const QString &text);
  // The tip: the program name with its version, and the progress text while a run goes on.
  QString Tip() const { return tip_; }
  int Frame() const { return frame_; }
  bool Animating() const { return animation_.isActive(); }

  void StartAnimation(QChar letter);
  void StopAnimation();

  void RunStarted(const QString &taskName) override;
  void RunProgress(int percent, const QString &tip) override;
  void RunEnded(bool ok, const QString &message) override;
  void JobStarted(QChar letter, const QString &kindText, const QString &taskName) override;
  void JobEnded(QChar letter, bool ok) override;

  // A click on the icon: while a run uses the progress window, the left button restores it when
  // minimised and either button brings it forward during a run of the schedules; any other
  // click then leaves everything as it is. Otherwise, with the window shown it comes to the
  // front (or goes to the background when it is in front and "Keep running in background" is
  // set); with the window hidden the overview of the coming scheduled backups opens (or closes
  // when open).
  void LeftClick();
  // The other button (no run using the progress window): with the window (or a task window)
  // shown the question whether its windows go back to their default places; else the menu at
  // Pos.
  void RightClick(QPoint pos);
  // The overview of the coming scheduled backups; its "Control Panel" shows the backups page.
  void ShowScheduleInfo();
  TShowInfoDialog *InfoDialog() const { return info_; }
  // The questions of the icon (the window's).
  std::shared_ptr<IUserPrompts> Prompts;
  // Seams: the immediate-start dialog (result mrOk, mrYes standby, mrNo hibernate, mrCancel)
  // and the suspend after a menu-started run.
  std::function<int(QPoint, const QString &)> AskStartImm;
  std::function<void(int suspendMode)> Suspend;
  // Shutdown, restart and log off from the menu: the program ends, then the action follows.
  std::function<void(TDownMode)> EndProgramWith;
  // "with backup": the logoff schedules run first, then the end (unless a run failed) or the
  // standby (whatever their result).
  std::function<void(TDownMode)> EndWithBackup;
  std::function<void(int suspendMode)> SuspendWithBackup;

  // A batch process (a run of the command line): its window is the run's progress window; no
  // menu. While a run uses the window (BatchRunShown: from the run's start to the end of its
  // final status) a click concerns it: a run kept in the icon (BatchRunQuiet) has it shown or
  // hidden again by either button; otherwise the left button restores it when minimised, and
  // while the command line's end action is due (EndActionDue) either button brings it to the
  // front; any other click leaves it as it is. Between runs a click tells the start flags
  // ("Startoptions: 0001"); a process that the command line's end action made interactive
  // (StartFlags without sfBatch, or with sfEndAction) shows the overview of the coming
  // scheduled backups instead.
  bool BatchProcess = false;
  bool BatchRunShown = false;
  bool BatchRunQuiet = false;
  bool EndActionDue = false;
  uint8_t StartFlags = 0;

  // "Start backups" > item Tag: "#0" for 0, "#n" for a schedule.
  void StartBackups(int tag);

 signals:
  void TipChanged(const QString &tip);

 private:
  void Tick();
  void SetIcon(const QIcon &icon);
  void SetIconStyle(int style);
  void Activated(int reason);
  // A click while a batch's run uses the progress window (left: the left button).
  void BatchRunClick(bool left);
  // A click while a run of the program window uses the progress window (run).
  void WindowRunClick(QWidget *run, bool left);
  void SendLauncherProgress(double progress, bool visible);

  IMainWindowControl &window_;
  TPreferences &prefs_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QMenu> menu_;
  QTimer animation_;
  QChar letter_ = u'B';
  int frame_ = 0;
  QString tip_;
  bool hadErrors_ = false;
  int pendingSuspend_ = 0;
  QPointer<TShowInfoDialog> info_;
};

}  // namespace arcavel
