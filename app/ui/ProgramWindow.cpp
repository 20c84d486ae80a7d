#include "app/ui/ProgramWindow.h"

#include "app/BatchRun.h"
#include "app/EndActions.h"
#include "platform/SignalCancel.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SplashScreen.h"
#include "app/ui/UpdateControl.h"
#include "app/ui/StartDialog.h"
#include "app/SystemMessages.h"
#include "app/ui/TrayIcon.h"
#include "app/ui/FirstStart.h"
#include "app/BackupListModel.h"
#include "model/TaskTexts.h"
#include "base/SafeFormat.h"
#include "controls/IconSets.h"
#include "controls/QtPrompts.h"
#include "model/RunningLock.h"
#include "platform/Exception.h"
#include "base/ProgramPaths.h"
#include "model/PreferencesFile.h"
#include "model/TaskSummaries.h"
#include "model/ui/TextViewer.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QApplication>
#include <QSessionManager>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

namespace arcavel {

namespace {

QString TaskFolderOf(const TPreferences &prefs) {
  return prefs.TaskFolder.isEmpty() ? DefaultTaskFolder() : prefs.TaskFolder;
}

}  // namespace

QString SecondStartTitle() {
  QString version = QStringLiteral(ARCAVEL_VERSION);
  const qsizetype dot = version.lastIndexOf(u'.');
  if (dot > 0) version.truncate(dot);
  return QStringLiteral("Arcavel ") + version;
}

TProgramController::TProgramController(IMainWindowControl &window, TPreferences &prefs, const TProgramStart &start,
                                       TTrayIcon *tray, QObject *parent)
    : QObject(parent), window_(window), prefs_(prefs), start_(start), tray_(tray), resident_(window, prefs) {
  AskStart = [this](const QString &title, const QString &task) { return ShowStartDialog(title, task, &prefs_.AutoTasks); };
  Prompts = std::make_shared<TQtPrompts>(iaPrompt);
  LockFolder = start.SettingsFolder;
}

void TProgramController::LogonStart() {
  const bool tell = prefs_.Settings.StartSettings.FailNotification;
  const QString caption = ProgramVersionText(4);
  if (tell && prefs_.LastError > 0) {
    Prompts->ShowMessage(mdtInformation,
                         _("There were errors during backup on last logoff/shutdown:") + QStringLiteral("\r\n") +
                             SafeFormat(_("Automatic backup %u: "), {prefs_.LastError / 100}) +
                             TaskErrorText(prefs_.LastError % 100),
                         mbYes, 0, caption);
    prefs_.LastError = 0;
    try {
      prefs_.SaveLastError();
    } catch (const Exception &) {
      // Told once more at the next logon: nothing is lost.
    }
  } else {
    QString task;
    QDateTime time;
    if (!LockFolder.isEmpty() && ReadRunningLock(LockFolder, task, time)) {
      int schedule = -1;
      for (int slot : SchedulesOfTask(prefs_.AutoTasks, task))
        if (prefs_.AutoTasks[size_t(slot)].IsActive()) {
          schedule = slot;
          break;
        }
      const QString head = _("Due to a system error, the following backup could not be completed:") + QStringLiteral("\r\n");
      if (schedule < 0) {
        const QString question = head + SafeFormat(_("%s\r\nStart time: %s\r\nDo you want to catch up on this backup now?"),
                                                   {task, QLocale().toString(time, QLocale::ShortFormat)});
        if (Prompts->ShowMessage(mdtConfirm, question, mbYes, 0, caption) == mrYes && PathIsFile(task) &&
            window_.RunTasks({task})) {
          catchUp_ = true;
          return;
        }
      } else if (tell) {
        // Its schedule catches up by itself.
        Prompts->ShowMessage(mdtInformation, head + SafeFormat(_("Automatic backup %u: "), {schedule + 1}) + task, mbYes, 0,
                             caption);
      }
    }
  }
  LogonCheck();
}

void TProgramController::LogonCheck() {
  // The logon check; the program stays while schedules wait, or when told to stay.
  resident_.LogonStart([this](bool wait) {
    backupIsRunning_ = false;
    if (!wait && !start_.Cmd.StayRun && !prefs_.SysTray) EndProgram();
  });
}

void TProgramController::PerformAction(int buResult) {
  if (buResult == brStandby || buResult == brHibernate) {
    if (Suspend) Suspend(buResult == brStandby ? smStandby : smHibernate);
    return;
  }
  if (buResult != brShutdown && buResult != brLogOff) return;
  const TDownMode mode = buResult == brLogOff ? dmLogOff : dmShutdown;
  // The logoff backups first; the machine or the session ends whatever their result.
  if (!resident_.RunLogoffBackups([this, mode](bool) {
        if (EndWith) EndWith(mode);
      }) &&
      EndWith)
    EndWith(mode);
}

void TProgramController::ReceiveTaskFile(THandOver what, const QString &taskFile) {
  if (what == hoQuit) {
    window_.QuitProgram();
    return;
  }
  if (what == hoShow) {
    // While the start-up's questions are open the question is what this start shows: it comes
    // forward, and the window follows once it is answered.
    if (!dispatched_ && BringOpenQuestionForward()) return;
    window_.ShowWindow();
    return;
  }
  // During a run of the dispatch the task waits for its end.
  if (backupIsRunning_) {
    openTaskName_ = taskFile;
    return;
  }
  openTaskName_.clear();
  window_.ShowWindow();
  if (what == hoSelect) {
    if (!taskFile.isEmpty() && PathIsFile(taskFile)) window_.SelectTask(taskFile);
  } else {
    OpenTaskFile(taskFile);
  }
}

void TProgramController::OpenTaskFile(const QString &taskFile) {
  window_.EditTask(taskFile);
  window_.ShowWindow();
}

void TProgramController::EndProgram() { window_.QuitProgram(); }

void TProgramController::EndOfBatch() {
  backupIsRunning_ = false;
  if (openTaskName_.isEmpty()) {
    EndProgram();
    return;
  }
  const QString task = openTaskName_;
  openTaskName_.clear();
  OpenTaskFile(task);
}

void TProgramController::Dispatch() {
  dispatched_ = true;
  backupIsRunning_ = true;
  const TDispatchPlan plan =
      PlanDispatch(start_.Cmd, start_.StartFlags, TaskFolderOf(prefs_), QFileInfo(prefs_.DefaultLogFile).absolutePath());
  switch (plan.Kind) {
    case TDispatchKind::ShowLog:
      window_.ShowLog(plan.TaskFile);
      // The viewer does not hold the caller: the program ends once the user has closed it.
      if (ShowTextDialog && ShowTextDialog->isVisible()) {
        auto ended = std::make_shared<bool>(false);
        const auto end = [this, ended] {
          if (std::exchange(*ended, true)) return;
          EndOfBatch();
        };
        connect(ShowTextDialog, &QDialog::finished, this, end);
        connect(ShowTextDialog, &QObject::destroyed, this, end);
        return;
      }
      EndOfBatch();
      return;
    case TDispatchKind::Show:
      window_.ShowWindow();
      break;
    case TDispatchKind::Logon:
      LogonStart();
      return;
    case TDispatchKind::NewTask:
    case TDispatchKind::Edit:
      // "-edit": the editor, then the program ends (or opens a task handed over meanwhile).
      window_.EditTaskThen(plan.TaskFile, [this] { EndOfBatch(); });
      return;
    case TDispatchKind::OpenTool:
      window_.ShowWindow();
      window_.EditTask(plan.TaskFile);
      break;
    case TDispatchKind::Ask: {
      const int answer = AskStart ? AskStart(ProgramVersionText(3), plan.TaskFile) : saCancel;
      if (answer == saStart) {
        batchRun_ = window_.RunCommandLineTasks({plan.TaskFile}, start_.Cmd);
        backupIsRunning_ = batchRun_;
        if (!batchRun_) EndProgram();
        return;
      }
      if (answer == saEdit) {
        window_.ShowWindow();
        window_.EditTask(plan.TaskFile);
      } else if (answer == saControlPanel) {
        window_.ShowWindow();
        if (PathIsFile(plan.TaskFile)) window_.SelectTask(plan.TaskFile);
      } else {
        backupIsRunning_ = false;
        EndProgram();
        return;
      }
      break;
    }
    case TDispatchKind::Run: {
      // A schedule reference goes to the run as it is: the schedule engine picks its tasks.
      QStringList files;
      for (const QString &arg : plan.RunTasks) {
        if (arg.startsWith(u'#')) {
          if (files.isEmpty()) files << arg;
          break;
        }
        files << TaskArgumentPath(arg, TaskFolderOf(prefs_));
      }
      batchRun_ = !files.isEmpty() && window_.RunCommandLineTasks(files, start_.Cmd);
      if (!batchRun_) EndOfBatch();
      return;
    }
  }
  backupIsRunning_ = false;
}

void TProgramController::RunStarted(const QString &taskName) {
  if (tray_) tray_->RunStarted(taskName);
}

void TProgramController::RunProgress(int percent, const QString &tip) {
  if (tray_) tray_->RunProgress(percent, tip);
}

void TProgramController::RunEnded(bool ok, const QString &message) {
  if (tray_) tray_->RunEnded(ok, message);
  if (catchUp_) {
    catchUp_ = false;
    LogonCheck();
    return;
  }
  if (!batchRun_) return;
  batchRun_ = false;
  exitCode_ = ok ? 0 : 4;
  EndOfBatch();
}

void TProgramController::JobStarted(QChar letter, const QString &kindText, const QString &taskName) {
  if (tray_) tray_->JobStarted(letter, kindText, taskName);
}

void TProgramController::JobEnded(QChar letter, bool ok) {
  if (tray_) tray_->JobEnded(letter, ok);
}

void TProgramController::SchedulesChecked(int check, int result, int runs) {
  if (tray_ && runs > 0) tray_->RunEnded(result != brError, QString());
  resident_.Checked(check, result, runs);
}

bool TProgramController::RunBackupsBeforeEnd(TDownMode mode) {
  return resident_.RunLogoffBackups([this, mode](bool ok) {
    if (ok && EndWith) EndWith(mode);
  });
}

bool TProgramController::RunBackupsBeforeSuspend(int suspendMode) {
  return resident_.RunLogoffBackups([this, suspendMode](bool) {
    if (Suspend) Suspend(suspendMode);
  });
}

bool TProgramController::SessionEndRequested(bool mayCancel) {
  if (mayCancel && prefs_.LogOffActive && RunBackupsBeforeEnd(dmLogOff)) return true;
  window_.QuitProgram();
  return false;
}

int RunProgramWindow(const TProgramStart &startIn) {
  TProgramStart start = startIn;
  TPreferences &prefs = *start.Prefs;
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // A first start makes the settings folder, so that "Quit program" can save the preferences.
  QDir().mkpath(QFileInfo(start.IniName).absolutePath());

  TInstanceManager instance;
  // Without a folder of the user's own a second start could not find this one, and another user
  // could stand in for it: the program says so and ends.
  if (TakesPartInInstanceCheck(start.StartFlags) && !instance.FolderProblem().isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(instance.FolderProblem()));
    TQtPrompts(iaPrompt).Error(instance.FolderProblem(), 0, ProgramVersionText(4));
    return 1;
  }
  // From the moment this start answers hand-overs it is the instance a session's end must find
  // saving its preferences: a termination signal before its window exists is kept until then.
  const auto earlySignal = std::make_shared<std::atomic<bool>>(false);
  SetCancelHandler([earlySignal] { earlySignal->store(true); });
  const bool first = !TakesPartInInstanceCheck(start.StartFlags) || instance.BecomeFirst();
  if (!first) {
    // A second start has nothing to save: a signal ends it as before.
    SetCancelHandler({});
    if (earlySignal->load()) return 5;
  }
  if (!first && instance.OtherInstanceRuns()) {
    const TSecondStartPlan plan = PlanSecondStart(start.StartFlags, start.Cmd.CmdTasks, TaskFolderOf(prefs));
    switch (plan.What) {
      case TSecondStart::Leave: return 0;
      case TSecondStart::Show: instance.HandOver(hoShow, QString()); return 0;
      case TSecondStart::Edit: instance.HandOver(hoEdit, plan.TaskFile); return 0;
      case TSecondStart::AskDialog: {
        const int answer = ShowStartDialog(SecondStartTitle(), plan.TaskFile, &prefs.AutoTasks);
        if (answer == saEdit || answer == saControlPanel) {
          instance.HandOver(answer == saEdit ? hoEdit : hoSelect, plan.TaskFile);
          return 0;
        }
        if (answer != saStart) return 0;
        // "Start": this process runs the task itself, beside the running instance.
        start.StartFlags = sfAddInstance;
        start.Cmd.CmdTasks = {plan.TaskFile};
        break;
      }
    }
  }

  // The logon start file follows the schedules and "Keep running in background" ("disable"
  // leaves it alone).
  if (instance.IsFirst())
    UpdateStartupLink(PlanStartupLink(start.Cmd.NoAutoMenu, prefs.AutoActive, prefs.SysTray),
                      QCoreApplication::applicationFilePath(), QFileInfo(start.IniName).absolutePath());

  std::unique_ptr<IMainWindowControl> window = MakeMainWindow(prefs, start.IniName);
  bool quitAsked = false;
  if (auto *mainWindow = qobject_cast<TMainWindow *>(window->Widget()))
    mainWindow->EndProgram = [&quitAsked] {
      quitAsked = true;
      QCoreApplication::quit();
    };
  TTrayIcon tray(*window, prefs);
  window->SetTrayAvailable(tray.Visible());
  TProgramController controller(*window, prefs, start, &tray);
  auto *main = qobject_cast<TMainWindow *>(window->Widget());
  if (main) {
    tray.Prompts = main->Prompts;
    controller.Prompts = main->Prompts;
    main->PerformAction = [&controller](int action) { controller.PerformAction(action); };
    main->UpdateStartupFile = [&start, &prefs] {
      UpdateStartupLink(PlanStartupLink(start.Cmd.NoAutoMenu, prefs.AutoActive, prefs.SysTray),
                        QCoreApplication::applicationFilePath(), QFileInfo(start.IniName).absolutePath());
    };
  }
  window->SetRunStatusSink(&controller);
  if (instance.IsFirst())
    instance.SetReceiver([&controller](THandOver what, const QString &file) { controller.ReceiveTaskFile(what, file); });
  TDownMode pendingEnd = dmNone;
  tray.EndProgramWith = [&pendingEnd, &window](TDownMode mode) {
    pendingEnd = mode;
    window->QuitProgram();
  };
  controller.EndWith = tray.EndProgramWith;
  controller.Suspend = [&tray](int mode) {
    if (tray.Suspend) tray.Suspend(mode);
  };
  tray.EndWithBackup = [&controller](TDownMode mode) { controller.RunBackupsBeforeEnd(mode); };
  tray.SuspendWithBackup = [&controller](int mode) { controller.RunBackupsBeforeSuspend(mode); };
  TSystemMessages messages(prefs.Settings.StartSettings.StartupDelay);
  messages.OnMountsChanged = [&window] { window->MountsChanged(); };
  // The machine or the session ends: the preferences are saved as with "Quit program". So
  // they are on the session manager's request and on SIGTERM (the end of a session's
  // processes); a second signal ends the program at once.
  messages.OnShutdown = [&window] { window->QuitProgram(); };
  messages.StopScheduleTimer = [&controller] { controller.Resident().Suspend(); };
  messages.StartScheduleTimer = [&controller] { controller.Resident().Resume(); };
  messages.Start();
  controller.Resident().UpdateTimer();
  // A desktop that asks before it ends the session lets the logoff schedules run first.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &controller, [&controller](QSessionManager &manager) {
    if (controller.SessionEndRequested(manager.allowsInteraction())) manager.cancel();
  });
  SetCancelHandler([&controller, &window] {
    QMetaObject::invokeMethod(&controller, [&window] { window->QuitProgram(); }, Qt::QueuedConnection);
  });
  if (earlySignal->load())
    QMetaObject::invokeMethod(&controller, [&window] { window->QuitProgram(); }, Qt::QueuedConnection);

  // The splash screen fills the first interval unless switched off; the dispatcher closes it.
  const bool noSplash = start.Cmd.NoSplash || start.Cmd.StartTask || prefs.Settings.StartSettings.NoSplashScreen;
  std::unique_ptr<TStartScreen> splash;
  if (!noSplash) {
    splash = std::make_unique<TStartScreen>();
    splash->ShowMsg(ProgramVersionText(4), QString(), _("Starting program ..."));
  }
  // A first start: no preferences file, and none named on the command line.
  const bool firstStart = !EntryExists(start.IniName) && start.Cmd.IniName.isEmpty() && !start.Cmd.IsPortable;
  QTimer::singleShot(StartTimerInterval(start.Cmd.StartTask, noSplash), &controller, [&, firstStart] {
    splash.reset();
    // The first start's questions (never in a logon run, which works unseen), and the icon
    // style in a start without a run option.
    const TDispatchKind kind = PlanDispatch(start.Cmd, start.StartFlags, TaskFolderOf(prefs), QString()).Kind;
    const bool plain = kind != TDispatchKind::Logon && kind != TDispatchKind::Run && kind != TDispatchKind::ShowLog;
    if (main && (firstStart || plain) && !start.Cmd.StartTask) {
      TFirstStartHooks hooks;
      hooks.Import = [main] { main->ImportPreferences(); };
      hooks.EditSettings = [main](int page) { main->EditPreferences(page); };
      hooks.KeepIconStyle = [&start] { StoreIconStyle(start.SettingsFolder, GetIconStyle()); };
      hooks.GoOn = [&quitAsked] { return !quitAsked; };
      AskFirstStartQuestions(*main->Prompts, main->windowTitle(), firstStart,
                             plain && IconStyleUnset(start.SettingsFolder), hooks);
      if (quitAsked) return;
    }
    controller.Dispatch();
    // The weekly update check, once the start-up work is done.
    if (main && main->Updates()) {
      TUpdateControl *updates = main->Updates();
      updates->UpdateCheck = start.Cmd.UpdateCheck;
      updates->StartTask = start.Cmd.StartTask;
      updates->IsPortable = start.Cmd.IsPortable;
      updates->AutoCheckForUpdate();
    }
  });
  // The splash screen lets events through before the event loop runs: a quit asked for then
  // (a signal at start-up) would be lost, as quitting only ends a running loop.
  const int loopCode = quitAsked ? 0 : QApplication::exec();
  SetCancelHandler({});
  window->SetRunStatusSink(nullptr);
  if (pendingEnd != dmNone)
    ShutdownSystem(pendingEnd, [](const QString &text) {
      std::fputs(("arcavel: " + text).toLocal8Bit().constData(), stderr);
      std::fputc('\n', stderr);
    });
  return controller.ExitCode() >= 0 ? controller.ExitCode() : loopCode;
}

}  // namespace arcavel
