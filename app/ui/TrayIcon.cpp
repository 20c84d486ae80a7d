/*
 * Shows the state of backup runs and tool jobs in the system tray and turns clicks there into
 * calls on the program window. A start call sets a timer-driven arrow turning, progress calls
 * change the tooltip, and an end call puts a still icon back; the desktop launcher's progress
 * follows over D-Bus. Clicks look for a batch run first, then a run window, then the main window,
 * before they open the schedule info or the menu. The menu is rebuilt from the preferences and the
 * window's lists whenever it is about to show. A suspend chosen when backups are started waits in
 * pendingSuspend_ until RunEnded.
 */
#include "app/ui/TrayIcon.h"

#include "app/BatchRun.h"
#include "app/EndActions.h"
#include "app/ProgramStart.h"
#include "app/ToolTaskList.h"
#include "app/ui/StartDialog.h"
#include "base/UnicodeIniFile.h"
#include "controls/QtPrompts.h"
#include "controls/ShowInfoDialog.h"
#include "schedule/ScheduleList.h"
#include "model/PreferencesFile.h"
#include "model/TaskSummaries.h"
#include "platform/Translate.h"

#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

#include <cmath>

namespace arcavel {

namespace {

constexpr int kFrameMs = 200;
// AnimationFrame turns the arrow by 60 degrees a frame, so six frames make one full turn, in 6 *
// 200 ms = 1.2 s. Another count needs another angle there, or the turn jumps when it wraps.
constexpr int kFrames = 6;

QColor KindColor(QChar letter) {
  switch (letter.unicode()) {
    case 'C': return QColor(0x8a, 0x4b, 0x00);
    case 'R': return QColor(0x1b, 0x6e, 0x20);
    case 'V': return QColor(0x5b, 0x2c, 0x83);
    // Backup runs pass 'B' and land here, on the same blue as the idle badge.
    default: return QColor(0x1a, 0x4f, 0x9c);
  }
}

// A round badge with an arrow bent around its centre; Turn rotates the arrow (animation).
QPixmap Badge(const QColor &ground, const QColor &arrow, double turn, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // All shapes are laid out on a 32-unit grid and scaled: at size 16, s is 0.5 and the 3.6 pen
  // becomes 1.8 pixels wide.
  const double s = size / 32.0;
  p.setPen(Qt::NoPen);
  p.setBrush(ground);
  p.drawEllipse(QRectF(1 * s, 1 * s, 30 * s, 30 * s));
  // With the origin moved to the centre first, the rotation turns the arrow in place, and the
  // coordinates below count from the middle of the badge.
  p.translate(16 * s, 16 * s);
  p.rotate(turn);
  QPen pen(arrow, 3.6 * s, Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The arc
  // runs from the top round the left and bottom to the right, leaving the upper right quarter open
  // for the arrow head.
  p.drawArc(QRectF(-9 * s, -9 * s, 18 * s, 18 * s), 90 * 16, 270 * 16);
  QPainterPath head;
  // The head's base is centred on the arc's start at (0, -9), and its tip points right into the
  // gap, so the arrow reads as turning clockwise, the way rotate() moves it for growing angles.
  head.moveTo(0, -13.5 * s);
  head.lineTo(6 * s, -9 * s);
  head.lineTo(0, -4.5 * s);
  head.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(arrow);
  p.drawPath(head);
  return pm;
}

QIcon BadgeIcon(const QColor &ground, const QColor &arrow, double turn) {
  QIcon icon;
  // Each size is painted on its own instead of scaled from one picture, so the thin arrow stays
  // sharp at 16 pixels.
  for (int size : {16, 22, 32, 48, 64}) icon.addPixmap(Badge(ground, arrow, turn, size));
  return icon;
}

// The desktop's launcher-entry signal: progress of the program's launcher (taskbar button).
const QString kLauncherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

}  // namespace

QIcon IdleTrayIcon(int style, bool afterErrors) {
  // Errors win over the chosen style: the red badge looks the same for styles 0, 1 and 2.
  if (afterErrors) return BadgeIcon(QColor(0xb0, 0x1c, 0x1c), Qt::white, 0);
  switch (style) {
    case 1: return BadgeIcon(QColor(0x1a, 0x4f, 0x9c), QColor(0xff, 0xd4, 0x2a), 0);
    case 2: return BadgeIcon(QColor(0x3c, 0x3c, 0x3c), QColor(0x9c, 0xd0, 0xff), 0);
    default: return BadgeIcon(QColor(0x1a, 0x4f, 0x9c), Qt::white, 0);
  }
}

// The yellow arrow tells a finished job from a running one, whose frames have a white arrow on the
// same ground.
QIcon IdleJobIcon(QChar letter) { return BadgeIcon(KindColor(letter), QColor(0xff, 0xd4, 0x2a), 0); }

QIcon AnimationFrame(QChar letter, int frame) {
  // The remainder keeps the angle below a full turn: frame 4 gives 240 degrees, frame 6 is 0
  // again.
  return BadgeIcon(KindColor(letter), Qt::white, (frame % kFrames) * 60.0);
}

TTrayIcon::TTrayIcon(IMainWindowControl &window, TPreferences &prefs, bool show, QObject *parent)
    : QObject(parent), window_(window), prefs_(prefs), menu_(std::make_unique<QMenu>()) {
  tip_ = ProgramVersionText(3);
  animation_.setInterval(kFrameMs);
  connect(&animation_, &QTimer::timeout, this, &TTrayIcon::Tick);
  // Suspend and AskStartImm are replaceable callbacks with working defaults; the code that calls
  // them checks for an empty one.
  Suspend = [](int mode) { SuspendSystem(TSuspendMode(mode), {}); };
  AskStartImm = [](QPoint pos, const QString &task) { return ShowStartImmDialog(pos, task); };
  Prompts = std::make_shared<TQtPrompts>(iaPrompt);
  menu_->setObjectName(QStringLiteral("pmTaskbar"));
  connect(menu_.get(), &QMenu::aboutToShow, this, &TTrayIcon::RebuildMenu);
  // Fills the menu before it is first opened. This already asks the window for its recent tasks
  // and utility entries, so the window must be able to answer while this object is being
  // constructed.
  RebuildMenu();
  // Without a tray, or with show false, icon_ stays null. The menu, tooltip text, signals and
  // launcher progress work all the same, which is why each use of icon_ is guarded.
  if (show && QSystemTrayIcon::isSystemTrayAvailable()) {
    icon_ = std::make_unique<QSystemTrayIcon>();
    icon_->setIcon(IdleTrayIcon(prefs_.OldIcon, false));
    icon_->setToolTip(tip_);
    // The menu opens from Activated: with the window shown the other button asks about its
    // windows' places instead.
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) { Activated(int(r)); });
    icon_->show();
  }
}

TTrayIcon::~TTrayIcon() {
  if (icon_) icon_->hide();
}

bool TTrayIcon::Visible() const { return icon_ && icon_->isVisible(); }

void TTrayIcon::SetIcon(const QIcon &icon) {
  if (icon_) icon_->setIcon(icon);
}

void TTrayIcon::Notify(const QString &title, const QString &text) {
  if (!icon_ || !prefs_.Settings.ViewSettings.ShowNotifications || title.isEmpty()) return;
  icon_->showMessage(title, text, QSystemTrayIcon::Information);
}

void TTrayIcon::StartAnimation(QChar letter) {
  letter_ = letter;
  // Starts one step on from the idle position and paints it at once, so the icon moves without
  // waiting 200 ms for the first Tick.
  frame_ = 1;
  SetIcon(AnimationFrame(letter_, frame_));
  animation_.start();
}

void TTrayIcon::StopAnimation() {
  animation_.stop();
  // Reads hadErrors_, so RunEnded has to store the result before it calls this; otherwise the icon
  // would show the outcome of the run before.
  SetIcon(IdleTrayIcon(prefs_.OldIcon, hadErrors_));
  tip_ = ProgramVersionText(3);
  if (icon_) icon_->setToolTip(tip_);
  emit TipChanged(tip_);
}

void TTrayIcon::Tick() {
  frame_ = (frame_ + 1) % kFrames;
  SetIcon(AnimationFrame(letter_, frame_));
}

void TTrayIcon::RunStarted(const QString &taskName) {
  StartAnimation(u'B');
  Notify(QStringLiteral("Arcavel"), TrayTaskText(_("Backup task"), {taskName}));
  SendLauncherProgress(0, true);
}

void TTrayIcon::RunProgress(int percent, const QString &tip) {
  // The tip is appended as it comes, with no separator added, so the caller supplies any line
  // break or blank.
  tip_ = ProgramVersionText(3) + tip;
  if (icon_) icon_->setToolTip(tip_);
  emit TipChanged(tip_);
  // The launcher takes a fraction, so 45 percent is sent as 0.45. A negative percent changes the
  // tooltip only and leaves the last progress standing.
  if (percent >= 0) SendLauncherProgress(percent / 100.0, true);
}

void TTrayIcon::RunEnded(bool ok, const QString &message) {
  hadErrors_ = !ok;
  StopAnimation();
  SendLauncherProgress(0, false);
  if (!message.isEmpty()) Notify(QStringLiteral("Arcavel"), message);
  // The pending mode is copied and cleared before the call, so one choice suspends once, even if
  // another run ends while Suspend is still at work. It does not depend on ok.
  if (pendingSuspend_ != smNone) {
    const int mode = pendingSuspend_;
    pendingSuspend_ = smNone;
    if (Suspend) Suspend(mode);
  }
}

void TTrayIcon::JobStarted(QChar letter, const QString &kindText, const QString &taskName) {
  StartAnimation(letter);
  Notify(QStringLiteral("Arcavel"), TrayTaskText(kindText, {taskName}));
  SendLauncherProgress(0, true);
}

void TTrayIcon::JobEnded(QChar letter, bool ok) {
  animation_.stop();
  // Leaves hadErrors_ alone: that flag belongs to backup runs, and the next StopAnimation or
  // SetIconStyle goes by it, not by this job's result.
  SetIcon(ok ? IdleJobIcon(letter) : IdleTrayIcon(prefs_.OldIcon, true));
  tip_ = ProgramVersionText(3);
  if (icon_) icon_->setToolTip(tip_);
  emit TipChanged(tip_);
  SendLauncherProgress(0, false);
}

void TTrayIcon::SendLauncherProgress(double progress, bool visible) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus there is no launcher to tell. The signal is sent without waiting for an
  // answer, so a desktop that does not listen costs nothing.
  if (!bus.isConnected()) return;
  QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/arcavel/launcher"), kLauncherInterface,
                                              QStringLiteral("Update"));
  QVariantMap props;
  props.insert(QStringLiteral("progress"), progress);
  props.insert(QStringLiteral("progress-visible"), visible);
  // Launchers find their button by this desktop file name, so it has to match the installed
  // desktop entry.
  m << QStringLiteral("application://arcavel.desktop") << props;
  bus.send(m);
}

void TTrayIcon::Activated(int reason) {
  // Other reasons, such as a double or middle click, are ignored.
  if (reason == QSystemTrayIcon::Trigger) LeftClick();
  else if (reason == QSystemTrayIcon::Context) RightClick(QCursor::pos());
}

void TTrayIcon::LeftClick() {
  QWidget *w = window_.Widget();
  if (BatchProcess) {
    if (BatchRunShown) {
      BatchRunClick(true);
      return;
    }
    // A batch process between runs shows its start flags as at least four upper-case hex digits,
    // for example 26 as 001A. With sfEndAction set, or without sfBatch, the click goes on to the
    // ordinary window handling below.
    if ((StartFlags & sfBatch) && !(StartFlags & sfEndAction)) {
      if (Prompts)
        Prompts->ShowMessage(mdtInformation, _("Startoptions: ") + QStringLiteral("%1").arg(int(StartFlags), 4, 16, QLatin1Char('0')).toUpper(),
                             mbYes, 0, QStringLiteral("Arcavel"));
      return;
    }
  }
  if (QWidget *run = window_.RunWindow()) {
    WindowRunClick(run, true);
    return;
  }
  // Qt also calls a minimized window visible, so both tests are needed to find one that is really
  // on the screen.
  if (w && w->isVisible() && !w->isMinimized()) {
    // In front, nothing asked and "Keep running in background": it goes to the background.
    if (w->isActiveWindow() && prefs_.SysTray && !QApplication::activeModalWidget()) window_.HideWindow();
    else window_.ShowWindow();
    return;
  }
  if (w && w->isMinimized()) {
    window_.ShowWindow();
    return;
  }
  // The info dialog runs its own event loop, so a second click can arrive while it is open; that
  // click closes it, and ShowScheduleInfo then returns.
  if (info_) {
    info_->reject();
    return;
  }
  ShowScheduleInfo();
}

void TTrayIcon::BatchRunClick(bool left) {
  QWidget *w = window_.Widget();
  if (!w) return;
  // Here left and right clicks do the same; the button only matters in the branch below.
  if (BatchRunQuiet) {
    // The window kept away: shown, or put away again.
    if (w->isVisible()) window_.HideWindow();
    else window_.ShowWindow();
    return;
  }
  // Otherwise the window is in sight: the click only restores it, or brings it forward while
  // the end action waits for the run.
  if (left && w->isMinimized()) window_.ShowWindow();
  else if (EndActionDue) window_.ShowWindow();
}

void TTrayIcon::WindowRunClick(QWidget *run, bool left) {
  // Goes on only for a left click on a minimized run window, or for either button during a
  // scheduled run. A right click on a minimized window of an ordinary run does nothing.
  if (!(left && run->isMinimized()) && !window_.ScheduledRunActive()) return;
  if (run->isMinimized()) run->showNormal();
  else run->show();
  run->raise();
  run->activateWindow();
}

void TTrayIcon::RightClick(QPoint pos) {
  if (BatchProcess) {
    // Between runs the other button acts like the left: the menu's entries act on a program
    // window this process does not have.
    if (BatchRunShown) BatchRunClick(false);
    else LeftClick();
    return;
  }
  if (QWidget *run = window_.RunWindow()) {
    WindowRunClick(run, false);
    return;
  }
  // The menu belongs to a program that is out of sight; as soon as one of its windows is visible,
  // the click offers the layout reset instead.
  if (!window_.AnyWindowVisible()) {
    menu_->popup(pos);
    return;
  }
  if (QApplication::activeModalWidget()) return;  // a question is open already
  const QString caption = window_.Widget() ? window_.Widget()->windowTitle() : QStringLiteral("Arcavel");
  if (Prompts && Prompts->Confirm(caption + QStringLiteral("\r\n") + _("Reset program windows to default position?")))
    window_.SetDefaultLayout(true, false);
  // Runs after either answer, so declining the reset still brings the window up.
  window_.ShowWindow();
}

void TTrayIcon::ShowScheduleInfo() {
  if (info_) return;
  // Beside the notification area: the bottom-right corner of the work area under the mouse.
  const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  TShowInfoRequest r;
  r.Title = ProgramVersionText(4);
  r.Text = SchedulesAsText(prefs_);
  r.ButtonText = _("Control Panel");
  r.ShowOpenButton = true;
  // Keeps 50 pixels off the corner: a work area of 1920 x 1040 at the origin has its bottom right
  // at (1919, 1039), which gives (1869, 989).
  r.Pos = area.bottomRight() - QPoint(50, 50);
  r.BottomRight = true;
  TShowInfoDialog dlg;
  // Points to a dialog on the stack, so it must be cleared as soon as Execute returns. While set,
  // it blocks a second dialog and lets LeftClick close this one.
  info_ = &dlg;
  const int answer = dlg.Execute(r);
  info_ = nullptr;
  if (answer == mrYes) window_.ShowBackupsPage();
}

void TTrayIcon::StartBackups(int tag) {
  QString ref, name;
  // Tag 0 stands for all schedules; other tags count from 1, so tag 3 is AutoTasks[2] and becomes
  // "#3". The range and IsFree tests also cover a schedule that went away after the menu was
  // built.
  if (tag == 0) {
    ref = QStringLiteral("#0");
    name = _("all");
  } else if (tag >= 1 && tag <= int(prefs_.AutoTasks.size()) && !prefs_.AutoTasks[size_t(tag - 1)].IsFree()) {
    ref = QStringLiteral("#%1").arg(tag);
    name = prefs_.AutoTasks[size_t(tag - 1)].TaskName;
  } else {
    return;
  }
  const int answer = AskStartImm ? AskStartImm(QCursor::pos(), name) : mrOk;
  if (answer == mrCancel) return;
  // The schedule engine picks the schedules of the reference, their steps and catch-ups.
  if (!window_.RunTasks({ref})) return;
  // Stored only after RunTasks has accepted the start, so a cancelled or refused one leaves an
  // earlier choice untouched. Yes means standby, No hibernate, and any other answer clears it.
  pendingSuspend_ = answer == mrYes ? smStandby : answer == mrNo ? smHibernate : smNone;
}

void TTrayIcon::SetIconStyle(int style) {
  prefs_.OldIcon = style;
  // After a run with errors the icon stays red, and the new style appears once a later run ends
  // well. During an animation the next Tick paints over it.
  SetIcon(IdleTrayIcon(style, hadErrors_));
  // Stored at once, without the rest of the preferences.
  try {
    // A failed write is not reported: the style still holds in prefs_ for this session.
    if (!prefs_.IniName.isEmpty()) {
      TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(prefs_.IniName, false);
      ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("OldIcon"), style);
      ini.UpdateFile();
    }
  } catch (...) {
  }
}

void TTrayIcon::RebuildMenu() {
  QMenu *m = menu_.get();
  // clear() drops the actions but not the submenus made by addMenu: they go with it.
  for (QMenu *sub : m->findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) sub->deleteLater();
  m->clear();
  QAction *main = m->addAction(_("&Arcavel"), this, [this] { window_.ShowBackupsPage(); });
  QFont bold = main->font();
  bold.setBold(true);
  main->setFont(bold);
  m->addSeparator();
  QMenu *start = m->addMenu(_("&Start backups"));
  bool any = false;
  for (size_t n = 0; n < prefs_.AutoTasks.size(); ++n) any = any || !prefs_.AutoTasks[n].IsFree();
  // The submenu is greyed out when every schedule slot is free, so it never opens empty.
  start->setEnabled(any);
  if (any) {
    start->addAction(_("All \"By request\""), this, [this] { StartBackups(0); })->setObjectName(QStringLiteral("itmAll"));
    for (size_t n = 0; n < prefs_.AutoTasks.size(); ++n) {
      const TAutoTask &a = prefs_.AutoTasks[n];
      if (a.IsFree()) continue;
      // Free slots are skipped but keep their number: with slots 1 and 3 in use the entries carry
      // tags 1 and 3, the numbers StartBackups expects.
      const int tag = int(n) + 1;
      start->addAction(TaskMenuCaption(tag, a.TaskName), this, [this, tag] { StartBackups(tag); })
          ->setObjectName(QStringLiteral("itmAuto%1").arg(tag));
    }
  }
  // Restore, Verify, Cleanup: a new task in its dialog, then the tools page's list of the kind
  // as it is now; an entry opens its task in its dialog, from which it starts.
  const struct {
    TToolKind Kind;
    const char *Caption, *Name;
  } jobMenus[] = {{tkRestore, N_("&Restore"), "itRestore"},
                  {tkVerify, N_("&Verify"), "itVerify"},
                  {tkCleanup, N_("&Cleanup"), "itCleanup"}};
  for (const auto &j : jobMenus) {
    QMenu *sub = m->addMenu(_(j.Caption));
    sub->setObjectName(QLatin1String(j.Name));
    // Copied so the handlers can capture it by value: they run long after jobMenus and j are gone.
    const int kind = j.Kind;
    sub->addAction(_("Open dialog ..."), this, [this, kind] { window_.NewJobTask(kind); });
    const QStringList recent = window_.RecentJobTasks(kind);
    if (!recent.isEmpty()) sub->addSeparator();
    for (const QString &entry : recent) {
      // A "&" in a file name is a letter, not a mnemonic.
      sub->addAction(QString(entry).replace(u'&', QStringLiteral("&&")), this,
                     [this, kind, entry] { window_.OpenRecentJobTask(kind, entry); });
    }
  }
  m->addSeparator();
  // The handlers look at the callback when clicked, not when the menu is built, so it may be set
  // later; while it is unset the entry does nothing.
  const auto end = [this](TDownMode mode) {
    return [this, mode] {
      if (EndProgramWith) EndProgramWith(mode);
    };
  };
  const auto withBackup = [this](TDownMode mode) {
    return [this, mode] {
      if (EndWithBackup) EndWithBackup(mode);
    };
  };
  // Standby takes a suspend mode and not a TDownMode, so it has its own callbacks and cannot use
  // the two helpers above.
  QMenu *standby = m->addMenu(_("S&tandby"));
  standby->addAction(_("with backup"), this, [this] {
    if (SuspendWithBackup) SuspendWithBackup(smStandby);
  });
  standby->addAction(_("without backup"), this, [this] {
    if (Suspend) Suspend(smStandby);
  });
  QMenu *shutdown = m->addMenu(_("S&hutdown"));
  shutdown->addAction(_("with backup"), this, withBackup(dmShutdown));
  shutdown->addAction(_("with backup then hybrid sleep"), this, withBackup(dmHybrid));
  shutdown->addAction(_("with backup then restart"), this, withBackup(dmRestart));
  shutdown->addAction(_("without backup"), this, end(dmPowerOff));
  shutdown->addAction(_("and allow hybrid sleep"), this, end(dmHybrid));
  shutdown->addAction(_("and restart"), this, end(dmRestart));
  QMenu *logoff = m->addMenu(_("&Logoff"));
  logoff->addAction(_("with backup"), this, withBackup(dmLogOff));
  logoff->addAction(_("without backup"), this, end(dmLogOff));
  m->addSeparator();
  QMenu *show = m->addMenu(_("Sho&w"));
  // The current backup task is read at the click, so the entry follows a change made after the
  // menu was built.
  show->addAction(_("Log file"), this, [this] { window_.ShowLog(prefs_.CurrentTasks[tlBackup]); });
  show->addAction(_("Error log"), this, [this] { window_.ShowErrorLog(); });
  show->addAction(_("Help"), this, [this] { window_.ShowHelp(QString()); });
  show->addAction(_("Version info"), this, [this] { window_.ShowVersionInfo(); });
  show->addAction(_("License"), this, [this] { window_.ShowHelp(QStringLiteral("arcavel-info#license")); });
  show->setObjectName(QStringLiteral("itShow"));
  QMenu *style = m->addMenu(_("Taskbar &icon"));
  style->setObjectName(QStringLiteral("itTaskbaricon"));
  // Owned by the submenu, so it goes with it at the next rebuild. The group is exclusive by
  // default, which keeps one style checked at a time.
  auto *group = new QActionGroup(style);
  const char *styles[] = {N_("White arrow"), N_("Yellow arrow"), N_("Old-style")};
  // The index is the stored style number, so the order of the captions must match the cases of
  // IdleTrayIcon: 0 white, 1 yellow, 2 old-style.
  for (int i = 0; i < 3; ++i) {
    QAction *a = style->addAction(_(styles[i]), this, [this, i] { SetIconStyle(i); });
    a->setCheckable(true);
    a->setChecked(prefs_.OldIcon == i);
    group->addAction(a);
  }
  // The utilities menu's own entries: the same actions, so the same handlers.
  QMenu *utils = m->addMenu(_("&Utilities"));
  utils->setObjectName(QStringLiteral("itUtils"));
  const QList<QAction *> utilities = window_.UtilityEntries();
  // addActions does not take ownership, so deleting this submenu at the next rebuild leaves the
  // window's actions alive.
  utils->addActions(utilities);
  utils->setEnabled(!utilities.isEmpty());
  m->addSeparator();
  m->addAction(_("Check for update ..."), this, [this] { window_.CheckForUpdate(); });
  m->addAction(_("Reset program"), this, [this] { window_.ResetProgram(); });
  m->addAction(_("&Quit program"), this, [this] { window_.QuitProgram(); });
  m->addSeparator();
  m->addAction(_("Cancel"), m, &QMenu::close);
}

}  // namespace arcavel
