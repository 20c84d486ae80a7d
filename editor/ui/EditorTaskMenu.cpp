// The task editor's "Backup task" menu (the button beside the task line): new, open, the
// recently opened tasks, save, import, export and the version count; and the history of the
// destination field (its context menu), kept with the window's layout.
#include "base/HistoryIni.h"
#include "base/ProcessExec.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "base/UserPrompts.h"
#include "editor/DesktopShortcuts.h"
#include "editor/ui/DesktopIconDialog.h"
#include "editor/ui/DestinationPanel.h"
#include "controls/ListDialogs.h"
#include "controls/WindowPlacement.h"
#include "editor/ui/TaskEditor.h"
#include "model/TaskTexts.h"
#include "editor/ui/EditorFileDialogs.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace arcavel {

// Fills the button's menu; the recently opened list is rebuilt later, each time it opens. Open and
// Save press the editor's own buttons instead of calling their code, so a menu command and its
// button take the same path, and click() on a disabled button does nothing.
void TTaskEditor::BuildTaskMenu(QHBoxLayout *row) {
  // A push button with a menu: its click, and a screen reader's "show menu", open the menu.
  taskMenuButton_ = new QPushButton(_("Backup task"), this);
  taskMenuButton_->setObjectName(QStringLiteral("TaskMenuButton"));
  // setMenu does not take ownership, so the button is made the menu's parent and deletes it.
  taskMenu_ = new QMenu(taskMenuButton_);
  taskMenu_->setObjectName(QStringLiteral("TaskMenu"));
  taskMenuButton_->setMenu(taskMenu_);
  row->addWidget(taskMenuButton_);

  taskMenu_->addAction(_("New"), this, &TTaskEditor::NewTaskCommand);
  taskMenu_->addAction(_("Open ..."), this, [this] { open_->click(); });
  taskMenu_->addAction(_("Open from task directory ..."), this, &TTaskEditor::OpenFromTaskFolder);
  QMenu *recent = taskMenu_->addMenu(_("Recently-opened tasks"));
  recent->setObjectName(QStringLiteral("RecentTasksMenu"));
  connect(recent, &QMenu::aboutToShow, this, [this, recent] {
    recent->clear();
    // The name is copied into the lambda, which runs after the loop has ended and must not depend
    // on an element of a list that can change.
    for (const QString &name : Layout.RecentTasks) recent->addAction(name, this, [this, name] { OpenRecent(name); });
    recent->setEnabled(!Layout.RecentTasks.isEmpty());
  });
  taskMenu_->addSeparator();
  taskMenu_->addAction(_("Save"), this, [this] { save_->click(); });
  taskMenu_->addAction(_("Save as ..."), this, &TTaskEditor::SaveAs);
  taskMenu_->addSeparator();
  taskMenu_->addAction(_("Import ..."), this, &TTaskEditor::ImportCommand);
  taskMenu_->addAction(_("Export ..."), this, &TTaskEditor::ExportCommand);
  taskMenu_->addAction(_("Reset count ..."), this, &TTaskEditor::ResetCountCommand);
  taskMenu_->addSeparator();
  taskMenu_->addAction(_("Verify backup ..."), this, &TTaskEditor::VerifyBackupCommand);
  QMenu *scheduled = taskMenu_->addMenu(_("Scheduled tasks"));
  scheduled->addAction(_("Add current backup task"), this, &TTaskEditor::SchedulerCommand);
  scheduled->addAction(_("Edit scheduled task"), this, &TTaskEditor::EditScheduledTaskCommand);
  QMenu *desktop = taskMenu_->addMenu(_("Create Desktop shortcut"));
  desktop->addAction(_("for current task ..."), this, &TTaskEditor::CreateShortcut);
  desktop->addAction(_("for several tasks ..."), this, &TTaskEditor::CreateMultiShortcut);
  // Held in a replaceable function; CreateMultiShortcut treats an empty function like a cancelled
  // dialog, which gives an empty list.
  SelectTaskFiles = [this](const QString &title, const QString &start) {
    return QFileDialog::getOpenFileNames(this, title, start, TaskFileFilter());
  };
}

void TTaskEditor::BuildDestinationHistory() {
  // The field's list (and its completion) offers the recent destinations kept with the layout;
  // its context menu, the panel's, edits them.
  dest_->setObjectName(QStringLiteral("DestinationEdit"));
}

void TTaskEditor::ShowDestinationHistory() {
  // The history goes into the field on the first call; later calls leave alone what the field has
  // by then.
  if (historyShown_) return;
  historyShown_ = true;
  destination_->SetHistory(Layout.Destinations);
}

// True when the session's task has an existing file behind it, which the schedule, verify and
// wizard commands need because they pass on a path and not the task. A new task gives false
// without a question; a changed one is offered for saving first.
bool TTaskEditor::TaskInItsFile() {
  StoreTask();
  if (session_->Status() == esNew) return false;
  if (session_->Status() == esChanged) {
    const size_t before = session_->Registered.size();
    const TQuitAnswer a = session_->QuerySaveChanges(true);
    Registered(before);
    UpdateTaskLine();
    if (a != qaHandled) return false;
  }
  // A handled answer is no proof of a file, so the name and the disk are checked last; an
  // unchanged task whose file has gone also gives false here.
  return !session_->TaskName().isEmpty() && PathIsFile(session_->TaskName());
}

// The destination and the layout are kept before accept(), which ends the dialog.
void TTaskEditor::CloseAccepted() {
  KeepDestination();
  KeepLayout();
  accept();
}

// The handler is tested before TaskInItsFile, so that without one the user is not asked to save
// for nothing. The editor stays open when the question is dismissed or AddSchedule returns false.
void TTaskEditor::TimeScheduleCommand() {
  if (!AddSchedule || !TaskInItsFile()) return;
  const QString file = session_->TaskName();
  // Index of the first slot with this file, or -1; the loop condition ends the search at the first
  // hit. Case is ignored, so D:\Tasks\Home and d:\tasks\home count as one file.
  int existing = -1;
  if (AutoTasks)
    for (int i = 0; i < kAutoTaskCount && existing < 0; ++i)
      if ((*AutoTasks)[size_t(i)].TaskPath.compare(file, Qt::CaseInsensitive) == 0) existing = i;
  if (existing >= 0) {
    const int choice = prompts_.SelectButton(
        _("Backup task") + QStringLiteral(": ") + FileNameOfPath(file),
        _("This task has already a time schedule!\r\nAdd new or edit existing time schedule?"), mdtConfirm,
        {_("Add"), _("Edit")}).Result;
    // The buttons count from 0: 0 is "Add", which goes on to AddSchedule below, 1 is "Edit", and a
    // negative result means that neither was chosen.
    if (choice < 0) return;
    if (choice == 1) {
      if (EditSchedule) EditSchedule(existing);
      CloseAccepted();
      return;
    }
  }
  if (AddSchedule(file, existing >= 0)) CloseAccepted();
}

void TTaskEditor::VerifyBackupCommand() {
  // The verify task is derived from the task file, so the changes go there first.
  if (!VerifyBackup || !TaskInItsFile()) return;
  VerifyBackup(session_->TaskName());
}

void TTaskEditor::SchedulerCommand() {
  if (!NewScheduledTask || !TaskInItsFile()) return;
  // The wizard's task list quotes a name with a blank or a comma.
  const QString file = session_->TaskName();
  // D:\My tasks\a is passed in quotes, D:\tasks\a as it is.
  NewScheduledTask(file.contains(u' ') || file.contains(u',') ? u'"' + file + u'"' : file);
}

// Unlike SchedulerCommand this neither stores nor saves the task; it hands over the session's name
// as it stands, quoted by the same rule.
void TTaskEditor::EditScheduledTaskCommand() {
  if (!EditScheduledTask) return;
  const QString file = session_->TaskName();
  EditScheduledTask(file.contains(u' ') || file.contains(u',') ? u'"' + file + u'"' : file);
}

// Works on the files picked in the dialog, not on the task being edited, so nothing is stored or
// saved first.
void TTaskEditor::CreateMultiShortcut() {
  const QStringList files =
      SelectTaskFiles ? SelectTaskFiles(_("Select one or more backup tasks for desktop shortcut"), TaskFolder) : QStringList();
  if (files.isEmpty()) return;
  QStringList quoted;
  // Quoted without a test for blanks, because the paths are joined by a blank for the dialog. The
  // arguments of the shortcut itself come from MultiTaskArguments.
  for (const QString &f : files) quoted << u'"' + f + u'"';
  QString name = TaskShortcutName(files.first());
  QString description = TaskShortcutDescription(files);
  QString options;
  int runAs = 0, schedule = -1;
  if (!EditDesktopShortcut(_("Create Desktop shortcut to start backups"), quoted.join(u' '), QString(), name,
                           description, options, runAs, schedule, this))
    return;
  // The chosen schedule has no meaning for several tasks.
  WriteShortcut(ShortcutChoice(name, description, options, runAs), MultiTaskArguments(files, options, TaskFolder, name));
}

// Needs a task name but, unlike TaskInItsFile, does not ask for saving or look for the file on
// disk; without a name the command ends silently.
void TTaskEditor::CreateShortcut() {
  StoreTask();
  const QString file = session_->TaskName();
  if (file.isEmpty()) return;
  QString name = TaskShortcutName(file);
  QString description = TaskShortcutDescription({file});
  // The schedules in use, offered instead of the task.
  QStringList schedules;
  // Numbers shown to the user start at 1: with slots 0 and 2 in use the list reads "1: A","3: B".
  // The quotes keep a task name with a comma in one piece, since the entries are joined by commas.
  if (AutoTasks)
    for (int i = 0; i < kAutoTaskCount; ++i)
      if (!(*AutoTasks)[size_t(i)].TaskPath.isEmpty())
        schedules << u'"' + QString::number(i + 1) + QStringLiteral(": ") + (*AutoTasks)[size_t(i)].TaskName + u'"';
  QString options;
  int runAs = 0, schedule = -1;
  if (!EditDesktopShortcut(_("Create Desktop shortcut to start backups"), QuoteArgument(file), schedules.join(u','),
                           name, description, options, runAs, schedule, this))
    return;
  TShortcutChoice choice = ShortcutChoice(name, description, options, runAs);
  // Set here because ShortcutChoice leaves Schedule at its default, which is what the shortcut for
  // several tasks uses.
  choice.Schedule = schedule;
  TMultiArguments args;
  args.Arguments = SingleTaskArguments(file, schedule, options);
  WriteShortcut(choice, args);
}

TShortcutChoice TTaskEditor::ShortcutChoice(const QString &name, const QString &description, const QString &options,
                                            int runAs) {
  TShortcutChoice choice;
  choice.Name = name;
  choice.Description = description;
  choice.Options = options;
  choice.RunAsAdmin = runAs == 1;
  return choice;
}

void TTaskEditor::WriteShortcut(const TShortcutChoice &choice, const TMultiArguments &args) {
  // An empty ShortcutFolder or ShortcutProgram stands for the desktop and the running program;
  // setting them redirects the shortcut.
  const QString folder = ShortcutFolder.isEmpty() ? GetDesktopDir() : ShortcutFolder;
  // Creates missing parent folders as well; an existing folder is no error.
  QDir().mkpath(folder);
  const QString program = ShortcutProgram.isEmpty() ? QCoreApplication::applicationFilePath() : ShortcutProgram;
  WriteTaskShortcut(ShortcutFile(folder, choice.Name, QStringLiteral("desktop")), program, TaskFolder, choice, args,
                    prompts_);
}

}  // namespace arcavel
