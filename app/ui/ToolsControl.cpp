/*
 * Joins the tools page to the program window. The constructor makes the page, hands it wrappers
 * around the window's hooks, adds it through IPageHost and lets its title changes set the window's
 * title. Requests from the menu, a task file or the notification icon arrive here with a kind
 * number and go on to the page, and where the page has to be seen they pass through ShowPage. One
 * job runner, made at its first use, serves the page and the restore dialogs opened here, and
 * reports its runs to the status sink.
 */
#include "app/ui/ToolsControl.h"

#include "app/JobBatch.h"
#include "app/ToolTaskList.h"
#include "app/ui/MainWindowControl.h"
#include "app/ui/ToolsPage.h"
#include "backup/RunStarter.h"
#include "base/PathUtils.h"
#include "editor/ui/TaskEditor.h"
#include "jobs/ui/JobRunner.h"
#include "jobs/ui/RestoreDialog.h"
#include "model/PreferencesFile.h"
#include "platform/PathQueries.h"
#include "platform/Translate.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

namespace arcavel {

TToolsControl::TToolsControl(TPreferences &prefs, const QString &iniName, IPageHost &host, QWidget *window,
                             std::shared_ptr<IUserPrompts> prompts)
    : QObject(window), prefs_(prefs), iniName_(iniName), host_(host), window_(window) {
  page_ = new TToolsPage(prefs_, iniName_, window_);
  // The window can set the public hooks only after this constructor has run, so the page gets
  // wrappers that look at them at each call. BackupTask, ShowLogFile and ScheduleJobTask may stay
  // unset.
  page_->Runner = [this] { return JobRunner(); };
  page_->Prompts = std::move(prompts);
  page_->BackupTask = [this] { return BackupTask ? BackupTask() : QString(); };
  page_->ShowLog = [this](const QString &file) {
    if (ShowLogFile) ShowLogFile(file);
  };
  page_->Schedule = [this](TToolKind kind, const QString &file) {
    if (ScheduleJobTask) ScheduleJobTask(kind, file);
  };
  pageIndex_ = host_.AddPage(N_("Tools"), ToolKindInfo(tkRestore).Title, page_, ToolKindInfo(tkRestore).HelpTopic);
  // The page title and the help topic follow the sub-page.
  connect(page_, &TToolsPage::TitleChanged, this, [this] {
    const TToolKindInfo &k = ToolKindInfo(page_->Shown());
    host_.SetPageTitle(pageIndex_, k.Title, k.HelpTopic);
  });
}

TToolsControl::~TToolsControl() = default;

void TToolsControl::ShowPage(int subPage) {
  // The sub-page is chosen before the main page changes, so that the call coming back finds it:
  // ShowPage(1) from another page stores verify here, selects the main page and returns, and the
  // second pass shows verify. A number out of range keeps the sub-page shown.
  if (subPage >= 0 && subPage < kToolKindCount) page_->SetShown(TToolKind(subPage));
  // The page change goes through SelectMainPage (which leaves the other pages properly); it
  // comes back here for the sub-page.
  if (host_.CurrentPage() != pageIndex_) {
    host_.SelectMainPage(pageIndex_);
    return;
  }
  page_->ProgramFile = host_.RunningProgram();
  // The sub-page names itself (TitleChanged): the window's title follows.
  page_->ShowSubPage(page_->Shown());
}

void TToolsControl::AddMenuEntries(QMenu *actions) {
  if (!actions) return;
  // After the entries that start or show, before the window's end.
  QAction *before = nullptr;
  // Without a separator "before" stays null and insertAction appends at the end. Every entry goes
  // before the same separator, so the entries keep the order of the loop.
  for (QAction *a : actions->actions())
    if (a->isSeparator()) {
      before = a;
      break;
    }
  // Indexed by TToolKind, so the order must match it. The msgids stay untranslated here because
  // SetTexts translates them again after a language change.
  const char *captions[] = {N_("Restore files from backup"), N_("Verify backed-up files"), N_("Clean up backup directory")};
  for (int sub = 0; sub < kToolKindCount; ++sub) {
    auto *a = new QAction(Translate(captions[sub]), actions);
    connect(a, &QAction::triggered, this, [this, sub] { ShowPage(sub); });
    actions->insertAction(before, a);
    entries_.push_back({a, captions[sub]});
  }
}

void TToolsControl::SetTexts() {
  for (const auto &[action, msgid] : entries_) action->setText(Translate(msgid));
}

// The result tells whether the extension belongs to a tool kind, not whether the file opened: when
// the page makes no dialog, the shown page stays as it is and the result is still true.
bool TToolsControl::OpenTaskFile(const QString &taskFile) {
  const int kind = ToolKindOfExtension(ExtractExt(taskFile));
  if (kind < 0) return false;
  if (page_->OpenTaskFile(TToolKind(kind), taskFile)) ShowPage(kind);
  return true;
}

TRestoreDialog *TToolsControl::OpenRestoreTask(const QString &taskFile) {
  TRestoreDefaults defaults;
  FillJobDefaults(defaults, prefs_, 16);
  auto *dlg = new TRestoreDialog(window_);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->Init(iniName_, defaults);
  QString error;
  // A dialog that could not load its task was not opened yet, so it is deleted directly, before
  // the message. A dialog that is returned deletes itself on closing; a caller that keeps the
  // pointer must watch for that.
  if (!taskFile.isEmpty() && !dlg->LoadTask(taskFile, &error)) {
    delete dlg;
    host_.PagePrompts().Error(error);
    return nullptr;
  }
  dlg->Runner = JobRunner();
  dlg->open();
  return dlg;
}

TJobRunner *TToolsControl::JobRunner() {
  if (!jobRunner_) {
    jobRunner_ = std::make_unique<TJobRunner>();
    // The settings of each run come from the preferences as they are when it starts.
    jobRunner_->Refresh = [this](TJobWindowSettings &settings) {
      const TEngineSettings engine = EngineSettingsFromPreferences(prefs_, iniName_, false, -1);
      settings.Log = engine.Log;
      settings.Mail = engine.Mail;
      // A negative size becomes 0 before the conversion to unsigned; -1 would otherwise turn into
      // 4294967295.
      settings.BufferSize = uint32_t(std::max(0, prefs_.Settings.CopySettings.BufferSize));
      settings.AutoWaitTime = prefs_.Settings.ViewSettings.AutoWaitTime;
    };
    // The notification icon follows these runs as it follows backups.
    const auto letterOf = [](TRunKind kind) {
      return kind == TRunKind::Verify ? u'V' : kind == TRunKind::Restore ? u'R' : u'C';
    };
    connect(jobRunner_.get(), &TJobRunner::RunStarted, this,
            [this, letterOf](const std::shared_ptr<TLaunchedRun> &run, const QString &taskPath) {
              // The sink is asked for at each event, so it may be missing at one run and present
              // at the next.
              IRunStatusSink *sink = StatusSink ? StatusSink() : nullptr;
              if (!sink || !run) return;
              const QChar letter = letterOf(run->Kind());
              const QString kind = letter == u'V' ? _("Verify task") : letter == u'R' ? _("Restore task") : _("Cleanup task");
              sink->JobStarted(letter, kind, BaseNameOfPath(taskPath));
            });
    connect(jobRunner_.get(), &TJobRunner::RunEnded, this,
            [this, letterOf](const std::shared_ptr<TLaunchedRun> &run, const TRunEnd &end) {
              IRunStatusSink *sink = StatusSink ? StatusSink() : nullptr;
              // Every result except brError is passed on as true.
              if (sink && run) sink->JobEnded(letterOf(run->Kind()), end.Result != brError);
            });
  }
  return jobRunner_.get();
}

void TToolsControl::ConnectEditor(TTaskEditor *editor) {
  editor->VerifyBackup = [this](const QString &file) { page_->VerifyBackupOf(file); };
}

QStringList TToolsControl::RecentTasks(int kind) const {
  // The range is checked before the cast because the page uses the kind as an index; an unknown
  // kind gives an empty list.
  if (kind < 0 || kind >= kToolKindCount) return {};
  return page_->Mirror(TToolKind(kind));
}

void TToolsControl::NewTask(int kind) {
  if (kind >= 0 && kind < kToolKindCount) page_->NewTask(TToolKind(kind));
}

void TToolsControl::OpenRecentTask(int kind, const QString &entry) {
  if (kind >= 0 && kind < kToolKindCount) page_->HistoryClick(TToolKind(kind), entry);
}

}  // namespace arcavel
