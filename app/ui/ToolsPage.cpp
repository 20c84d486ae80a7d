/*
 * Shows the restore, verify and cleanup task lists as three sub-pages, each with its list, the
 * details of the selected task and the buttons that act on it. The state of a sub-page is kept in
 * sub_, indexed by kind; its Current holds the full path of the selected task, and the buttons
 * work on that. Most changes to a list end in ShowSubPage, which refills the widget, selects the
 * current task, describes it and has Changed copy the current tasks to the preferences. Dialogs
 * open without blocking, and the file chosen in one returns through TakeDialogResult when it
 * finishes.
 */
#include "app/ui/ToolsPage.h"

#include "app/JobBatch.h"
#include "base/ProcessExec.h"
#include "base/ProgramPaths.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "base/SysErrorText.h"
#include "controls/MessageBox.h"
#include "controls/QtPrompts.h"
#include "controls/WindowPlacement.h"
#include "jobs/JobPresets.h"
#include "jobs/VerifyPreset.h"
#include "jobs/ui/CleanupDialog.h"
#include "jobs/ui/JobRunner.h"
#include "jobs/ui/RestoreDialog.h"
#include "jobs/VerifyPreset.h"
#include "jobs/ui/VerifyDialog.h"
#include "model/TaskTexts.h"
#include "platform/ErrorCodes.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

namespace arcavel {

namespace {

// The order of the buttons and of the pages in the stack.
const TToolKind kKinds[kToolKindCount] = {tkRestore, tkVerify, tkCleanup};

QString NotFoundText(const QString &path) { return SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {path}); }

}  // namespace

TToolsPage::TToolsPage(TPreferences &prefs, const QString &iniName, QWidget *parent)
    : QWidget(parent), prefs_(prefs), iniName_(iniName), dialog_(new QPointer<QDialog>) {
  Dialogs.OpenFiles = [this](TToolKind kind, const QString &folder) {
    const TToolKindInfo &k = ToolKindInfo(kind);
    // The "|" between name and pattern is turned into the form Qt expects: "A|*.x" becomes "A
    // (*.x", and the text added behind it closes the bracket, giving "A (*.x);;all (*)".
    const QString filter = SafeFormat(_(k.Filter), {QString::fromLatin1(k.Ext)}).replace(u'|', QStringLiteral(" (")) +
                           QStringLiteral(");;") + _("all") + QStringLiteral(" (*)");
    return QFileDialog::getOpenFileNames(this, _(k.OpenTitle), folder, filter);
  };
  // A default that the owner may replace after construction.
  Prompts = std::make_shared<TQtPrompts>(iaPrompt);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *buttons = new QHBoxLayout;
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  stack_ = new QStackedWidget(this);
  for (TToolKind kind : kKinds) {
    TSub &s = sub_[kind];
    s.List = std::make_unique<TToolTaskList>(kind, prefs_.TaskLists[ToolKindInfo(kind).List]);
    // The preferences keep the current task in its stored form, while Current always holds a full
    // path. Changed converts it back.
    s.Current = prefs_.CurrentTasks[ToolKindInfo(kind).List].isEmpty()
                    ? QString()
                    : s.List->FullPath(prefs_.CurrentTasks[ToolKindInfo(kind).List]);
    s.Button = new QToolButton(this);
    s.Button->setCheckable(true);
    s.Button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The kind serves as the button's id, which idClicked hands back below.
    group_->addButton(s.Button, kind);
    buttons->addWidget(s.Button);
    s.Page = MakeSubPage(kind);
    stack_->addWidget(s.Page);
  }
  buttons->addStretch(1);
  outer->addLayout(buttons);
  outer->addWidget(stack_, 1);
  // idClicked comes from clicks only, so the setChecked in ShowSubPage does not lead back here.
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) { ShowSubPage(TToolKind(id)); });
  SetTexts();
}

// Frees the guarding pointer, not the dialog: that belongs to the window and deletes itself on
// closing.
TToolsPage::~TToolsPage() { delete dialog_; }

// Builds the widgets of one sub-page and stores them in sub_[kind]. They get no texts here, so
// SetTexts has to run after all kinds are built.
QWidget *TToolsPage::MakeSubPage(TToolKind kind) {
  TSub &s = sub_[kind];
  auto *page = new QWidget(this);
  auto *row = new QHBoxLayout(page);
  row->setContentsMargins(0, 0, 0, 0);
  auto *left = new QVBoxLayout;
  s.Heading = new QLabel(page);
  left->addWidget(s.Heading);
  s.Widget = new QListWidget(page);
  s.Widget->setMinimumWidth(220);
  left->addWidget(s.Widget, 1);
  auto *grid = new QGridLayout;
  auto add = [&](int r, int c, auto slot) {
    auto *b = new QPushButton(page);
    grid->addWidget(b, r, c);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
  };
  s.New = add(0, 0, [this, kind] { NewTask(kind); });
  s.Open = add(0, 1, [this, kind] { OpenTasks(kind); });
  s.SortB = add(1, 0, [this, kind] { Sort(kind); });
  s.Up = add(2, 0, [this, kind] { Move(kind, true); });
  s.Down = add(2, 1, [this, kind] { Move(kind, false); });
  s.Remove = add(3, 0, [this, kind] { RemoveCurrent(kind); });
  s.RemoveAllB = add(3, 1, [this, kind] { RemoveAll(kind); });
  left->addLayout(grid);
  row->addLayout(left, 1);
  // Both signals are needed: a click on the row that is already current changes no row, and moving
  // with the keys makes no click.
  connect(s.Widget, &QListWidget::itemClicked, this, [this, kind] { EntryClicked(kind); });
  connect(s.Widget, &QListWidget::currentRowChanged, this, [this, kind] {
    // Rows also change while the code refills the list or selects an entry; filling_ keeps those
    // changes from being taken as the user's choice.
    if (!filling_) EntryClicked(kind);
  });
  connect(s.Widget, &QListWidget::itemDoubleClicked, this, [this, kind] {
    EntryClicked(kind);
    EditCurrent(kind);
  });

  auto *box = new QFrame(page);
  box->setFrameShape(QFrame::StyledPanel);
  auto *info = new QVBoxLayout(box);
  auto field = [&](QLabel *&label, QLineEdit *&edit) {
    label = new QLabel(box);
    edit = new QLineEdit(box);
    edit->setReadOnly(true);
    label->setBuddy(edit);
    info->addWidget(label);
    info->addWidget(edit);
  };
  field(s.TaskLabel, s.Task);
  field(s.SourceLabel, s.From);
  // A cleanup task has no second path, so its To and ToLabel stay null and must be tested before
  // use.
  if (kind != tkCleanup) field(s.ToLabel, s.To);
  s.InfoText = new QLabel(box);
  s.InfoText->setWordWrap(true);
  // Plain text, so that characters such as "<" in a path or name are shown and not read as markup.
  s.InfoText->setTextFormat(Qt::PlainText);
  s.InfoText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  info->addWidget(s.InfoText, 1);
  auto *actions = new QHBoxLayout;
  auto action = [&](auto slot) {
    auto *b = new QPushButton(box);
    actions->addWidget(b);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
  };
  s.Edit = action([this, kind] { EditCurrent(kind); });
  s.Start = action([this, kind] { StartCurrent(kind); });
  s.Shortcut = action([this, kind] { CreateShortcut(kind); });
  s.Schedule = action([this, kind] { ScheduleCurrent(kind); });
  actions->addStretch(1);
  info->addLayout(actions);
  row->addWidget(box, 2);
  return page;
}

void TToolsPage::SetTexts() {
  for (TToolKind kind : kKinds) {
    TSub &s = sub_[kind];
    const TToolKindInfo &k = ToolKindInfo(kind);
    s.Button->setText(_(k.Title));
    s.Heading->setText(_(k.ListCaption));
    s.New->setText(_("New"));
    s.Open->setText(_("Open"));
    s.SortB->setText(_("Sort"));
    s.Up->setText(_("Up"));
    s.Down->setText(_("Down"));
    s.Remove->setText(_("Remove"));
    s.RemoveAllB->setText(_("Remove all"));
    s.Edit->setText(_("Edit"));
    s.Start->setText(_("Start"));
    s.Shortcut->setText(_("Shortcut"));
    s.Schedule->setText(_("Schedule"));
    s.TaskLabel->setText(_(k.ShortcutTitle) + u':');
    // A cleanup task has a fixed label. For the other kinds the label supplied with the shown task
    // is kept, and the general one is set only while there is none.
    if (kind == tkCleanup) s.SourceLabel->setText(_("Directory:"));
    else if (s.Info.SourceLabel.isEmpty())
      s.SourceLabel->setText(kind == tkRestore ? _("Restore separated files from:") : _("Verify separated files from:"));
    if (s.ToLabel) s.ToLabel->setText(kind == tkRestore ? _("Restore to:") : _("Compare with:"));
  }
}

void TToolsPage::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) {
    SetTexts();
    // The details of a task contain translated texts too, so a visible page is filled again. A
    // hidden page gets them when it is next shown.
    if (isVisible()) ShowSubPage(shown_);
  }
  QWidget::changeEvent(event);
}

// Copies the current task of every kind to the preferences in stored form, also those that did not
// change, and then tells the listeners. Nothing is written to a file here.
void TToolsPage::Changed() {
  for (TToolKind kind : kKinds) {
    const TSub &s = sub_[kind];
    prefs_.CurrentTasks[ToolKindInfo(kind).List] = s.Current.isEmpty() ? QString() : TToolTaskList::StoredName(s.Current);
  }
  emit ListsChanged();
}

void TToolsPage::FillWidget(TToolKind kind) {
  TSub &s = sub_[kind];
  // Clearing and adding can move the current row, which would otherwise count as a choice and
  // overwrite Current halfway through. The selection is not restored here; that is up to the
  // caller.
  filling_ = true;
  s.Widget->clear();
  for (int i = 0; i < s.List->Count(); ++i) s.Widget->addItem(s.List->Text(i));
  filling_ = false;
}

int TToolsPage::CurrentRow(TToolKind kind) const { return sub_[kind].Widget->currentRow(); }

// Brings one sub-page up to date and to the front; false when its list is empty. To select a
// certain task, set Current first and then call this.
bool TToolsPage::ShowSubPage(TToolKind kind) {
  shown_ = kind;
  TSub &s = sub_[kind];
  stack_->setCurrentWidget(s.Page);
  s.Button->setChecked(true);
  const TToolKindInfo &k = ToolKindInfo(kind);
  emit TitleChanged(_(k.Title), k.HelpTopic);
  s.List->Rebuild();
  FillWidget(kind);
  bool any = s.List->Count() > 0;
  if (!any) {
    ShowTaskInfo(kind, QString());
  } else {
    int row = s.List->IndexOf(s.Current);
    // A current task that is no longer listed gives way to the first entry: IndexOf returns -1,
    // row 0 is selected, and ShowTaskInfo makes that entry the current task.
    if (row < 0) row = 0;
    filling_ = true;
    s.Widget->setCurrentRow(row);
    filling_ = false;
    ShowTaskInfo(kind, s.List->Text(row));
  }
  Changed();
  return any;
}

// Describes an entry and makes it the current task, so this is more than display. An empty text,
// or a task that cannot be described, clears Current and the fields and disables the buttons that
// need a task. Edit stays enabled because it opens an empty dialog when there is no task.
bool TToolsPage::ShowTaskInfo(TToolKind kind, const QString &entryText) {
  TSub &s = sub_[kind];
  s.Info = {};
  if (!entryText.isEmpty()) {
    s.Current = s.List->FullPath(entryText);
    s.Info = DescribeToolTask(kind, s.Current, Today());
  }
  const bool ok = s.Info.Ok;
  if (!ok) {
    s.Current.clear();
    s.Info = {};
  }
  s.Task->setText(s.Info.TaskName);
  s.Task->setToolTip(s.Info.FullPath);
  s.From->setText(s.Info.From);
  if (s.To) s.To->setText(s.Info.To);
  if (kind != tkCleanup)
    s.SourceLabel->setText(ok ? s.Info.SourceLabel
                              : (kind == tkRestore ? _("Restore separated files from:") : _("Verify separated files from:")));
  // The label needs plain line feeds; the description comes with CR LF.
  s.InfoText->setText(QString(s.Info.Info).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  s.Start->setEnabled(ok);
  s.Shortcut->setEnabled(ok);
  // The hook is tested at this moment, so it has to be set before the sub-page is shown for the
  // button to be enabled.
  s.Schedule->setEnabled(ok && Schedule);
  return ok;
}

void TToolsPage::EntryClicked(TToolKind kind) {
  TSub &s = sub_[kind];
  const int row = CurrentRow(kind);
  if (row < 0 || row >= s.List->Count()) return;
  const QString text = s.List->Text(row);
  // Only the restore list drops an entry on a click when its file is missing. With Current
  // cleared, ShowSubPage goes on to the first remaining entry. For the other kinds the description
  // decides what is shown.
  if (kind == tkRestore && !QFileInfo(s.List->FullPath(text)).isFile()) {
    const QString path = s.List->FullPath(text);
    Prompts->Error(NotFoundText(path));
    s.List->Remove(row);
    s.Current.clear();
    ShowSubPage(kind);
    return;
  }
  ShowTaskInfo(kind, text);
  Changed();
}

QDialog *TToolsPage::OpenDialog() const { return dialog_->data(); }

namespace {

// What every job dialog gets from the page: the runner, the log viewer, the wizard, and the
// task file or the backup task it starts from.
template <class TDialog, class TDefaults>
TDialog *NewJobDialog(QWidget *parent, const QString &iniName, const TDefaults &d, TJobRunner *runner,
                      const std::function<void(const QString &)> &showLog,
                      std::function<void(const QString &)> schedule) {
  auto *dlg = new TDialog(parent);
  dlg->Init(iniName, d);
  dlg->Runner = runner;
  dlg->ShowLog = showLog;
  dlg->Schedule = std::move(schedule);
  return dlg;
}

}  // namespace

// Makes and opens the dialog of a kind. A task file takes precedence over presetFrom, and with
// both empty the dialog keeps its defaults. Returns null only when the task file could not be
// loaded, with the reason left in error. Error may be null when fullPath is empty, as it is used
// for loading only.
QDialog *TToolsPage::MakeDialog(TToolKind kind, const QString &fullPath, QString *error, const QString &presetFrom) {
  TJobRunner *runner = Runner ? Runner() : nullptr;
  std::function<void(const QString &)> schedule;
  if (Schedule) schedule = [this, kind](const QString &file) { Schedule(kind, file); };
  QDialog *dialog = nullptr;
  bool loaded = true;
  switch (kind) {
    case tkRestore: {
      TRestoreDefaults d;
      FillJobDefaults(d, prefs_, lmRestore);
      auto *dlg = NewJobDialog<TRestoreDialog>(window(), iniName_, d, runner, ShowLog, schedule);
      if (!fullPath.isEmpty()) {
        loaded = dlg->LoadTask(fullPath, error);
      } else if (!presetFrom.isEmpty()) {
        // The preset changes the dialog's own task, so that values it does not touch keep what
        // Init gave them. The cleanup dialog is handled in the same way.
        TRestoreTask t = dlg->Task();
        PresetRestoreFromBackupTask(presetFrom, t, GetDocumentsDir());
        dlg->BackupTaskFile = presetFrom;
        dlg->PresetTask(t);
      }
      dialog = dlg;
      break;
    }
    case tkVerify: {
      TVerifyDefaults d;
      FillJobDefaults(d, prefs_, lmVerify);
      auto *dlg = NewJobDialog<TVerifyDialog>(window(), iniName_, d, runner, ShowLog, schedule);
      if (!fullPath.isEmpty()) {
        loaded = dlg->LoadTask(fullPath, error);
      } else if (!presetFrom.isEmpty()) {
        TVerifyTask t = VerifyTaskFromBackupTask(presetFrom, d, GetDocumentsDir());
        // The verify task is built new from the backup task and not from the dialog's task, so the
        // protocol mode is taken from the defaults explicitly.
        t.ProtMode = d.ProtMode;
        dlg->BackupTaskFile = presetFrom;
        dlg->PresetTask(t);
      }
      dialog = dlg;
      break;
    }
    case tkCleanup: {
      TCleanupDefaults d;
      FillJobDefaults(d, prefs_, lmCleanup);
      auto *dlg = NewJobDialog<TCleanupDialog>(window(), iniName_, d, runner, ShowLog, schedule);
      if (!fullPath.isEmpty()) {
        loaded = dlg->LoadTask(fullPath, error);
      } else if (!presetFrom.isEmpty()) {
        TCleanupTask t = dlg->Task();
        PresetCleanupFromBackupTask(presetFrom, t, GetDocumentsDir());
        dlg->BackupTaskFile = presetFrom;
        dlg->PresetTask(t);
      }
      dialog = dlg;
      break;
    }
  }
  // Happens before finished is connected and before the dialog is opened, so a failed load leaves
  // neither a window nor a change to the list.
  if (!loaded) {
    delete dialog;
    return nullptr;
  }
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The dialog deletes itself on closing, so the slot holds a guarded pointer and does nothing
  // when the dialog is already gone.
  QPointer<QDialog> guard(dialog);
  connect(dialog, &QDialog::finished, this, [this, kind, guard] {
    if (guard) TakeDialogResult(kind, guard.data());
  });
  *dialog_ = dialog;
  // open() returns at once; the result arrives later through finished. Callers therefore get a
  // dialog that is still open.
  dialog->open();
  return dialog;
}

void TToolsPage::TakeDialogResult(TToolKind kind, QDialog *dialog) {
  // The file saved or opened there, also when the dialog went back to its own settings.
  QString file;
  if (auto *r = qobject_cast<TRestoreDialog *>(dialog)) file = r->ChosenTaskFile();
  else if (auto *v = qobject_cast<TVerifyDialog *>(dialog)) file = v->ChosenTaskFile();
  else if (auto *c = qobject_cast<TCleanupDialog *>(dialog)) file = c->ChosenTaskFile();
  // Without a chosen file the list and the current task stay as they were.
  if (file.isEmpty()) return;
  TSub &s = sub_[kind];
  // Set before ShowSubPage, which looks for Current in the list and selects it. The file goes to
  // the top.
  s.Current = file;
  s.List->Insert(file, 0);
  ShowSubPage(kind);
}

void TToolsPage::NewTask(TToolKind kind) {
  QString error;
  // The new task is preset from the current backup task when there is one. No file is loaded, so
  // error stays unused.
  MakeDialog(kind, QString(), &error, BackupTask ? BackupTask() : QString());
}

void TToolsPage::ScheduleCurrent(TToolKind kind) {
  const QString current = sub_[kind].Current;
  if (current.isEmpty() || !Schedule) return;
  Schedule(kind, current);
}

void TToolsPage::EditCurrent(TToolKind kind) {
  QString error;
  const QString current = sub_[kind].Current;
  // An empty Current is let through and opens a dialog for a new task, here without a preset. A
  // missing file is reported but stays in the list.
  if (!current.isEmpty() && !PathIsFile(current)) {
    Prompts->Error(NotFoundText(current));
    return;
  }
  if (!MakeDialog(kind, current, &error) && !error.isEmpty()) Prompts->Error(error);
}

// Opens the dialog without touching the list; the file enters it when the dialog finishes and
// names it as chosen.
QDialog *TToolsPage::OpenTaskFile(TToolKind kind, const QString &fullPath) {
  if (!PathIsFile(fullPath)) {
    Prompts->Error(NotFoundText(fullPath));
    return nullptr;
  }
  QString error;
  QDialog *dialog = MakeDialog(kind, fullPath, &error);
  if (!dialog && !error.isEmpty()) Prompts->Error(error);
  return dialog;
}

QDialog *TToolsPage::VerifyBackupOf(const QString &backupTask) {
  // The cast passes a null dialog on as null. The error pointer may be null here because no task
  // file is given.
  auto *dlg = qobject_cast<TVerifyDialog *>(MakeDialog(tkVerify, QString(), nullptr));
  if (!dlg) return nullptr;
  TVerifyDefaults d;
  FillJobDefaults(d, prefs_, lmVerify);
  // The dialog is already open at this point, which works because open() does not wait for it.
  dlg->PresetTask(VerifyTaskFromBackupTask(backupTask, d, GetDocumentsDir()));
  return dlg;
}

void TToolsPage::HistoryClick(TToolKind kind, const QString &entryText) {
  TSub &s = sub_[kind];
  const QString full = s.List->FullPath(entryText);
  if (PathIsFile(full)) {
    OpenTaskFile(kind, full);
    return;
  }
  Prompts->Error(NotFoundText(full));
  // Unlike EditCurrent, a missing file is also taken off the list.
  s.List->RemoveFile(full);
  // ShowSubPage would switch to this kind, so it is called only when the kind is on view.
  // Otherwise Changed alone announces the shorter list; ShowSubPage calls it by itself.
  if (shown_ == kind && isVisible()) ShowSubPage(kind);
  else Changed();
}

void TToolsPage::OpenTasks(TToolKind kind) {
  TSub &s = sub_[kind];
  // Starts in the folder of the current task while that folder exists, else in the general task
  // folder.
  const QString folder = !s.Current.isEmpty() && QFileInfo(QFileInfo(s.Current).path()).isDir()
                             ? QFileInfo(s.Current).path()
                             : TaskFolder;
  const QStringList files = Dialogs.OpenFiles ? Dialogs.OpenFiles(kind, folder) : QStringList();
  if (files.isEmpty()) return;
  // A single file goes in at the selected row, so with row 2 selected it is inserted at index 2,
  // and without a selection at 0. Several files go to the top together. In both cases the first
  // one becomes the current task.
  if (files.size() == 1) {
    const int row = CurrentRow(kind);
    s.List->Insert(files.first(), row < 0 ? 0 : row);
  } else {
    s.List->InsertAtTop(files);
  }
  s.Current = files.first();
  ShowSubPage(kind);
}

void TToolsPage::Sort(TToolKind kind) {
  TSub &s = sub_[kind];
  if (s.List->Count() == 0 || !Prompts->Confirm(_("Sort tasks alphabetically?"))) return;
  // Sort is given the selected row and returns the one to select afterwards; a negative row leaves
  // nothing selected.
  const int row = s.List->Sort(CurrentRow(kind));
  FillWidget(kind);
  if (row >= 0) {
    filling_ = true;
    s.Widget->setCurrentRow(row);
    filling_ = false;
    ShowTaskInfo(kind, s.List->Text(row));
  }
  Changed();
}

void TToolsPage::Move(TToolKind kind, bool up) {
  TSub &s = sub_[kind];
  const int row = CurrentRow(kind);
  if (row < 0) return;
  const int to = up ? s.List->MoveUp(row) : s.List->MoveDown(row);
  // An unchanged row means that the entry could not move, so nothing is refilled or announced.
  if (to == row) return;
  FillWidget(kind);
  filling_ = true;
  // The same task stays selected at its new row, so its details need no refresh.
  s.Widget->setCurrentRow(to);
  filling_ = false;
  Changed();
}

void TToolsPage::RemoveCurrent(TToolKind kind) {
  TSub &s = sub_[kind];
  const int row = CurrentRow(kind);
  if (row < 0 || !Prompts->Confirm(_("Remove selected items from list?"))) return;
  const int next = s.List->Remove(row);
  // Remove names the row to go on with, negative when there is none. Current must follow before
  // ShowSubPage looks for it.
  s.Current = next >= 0 ? s.List->FullPathAt(next) : QString();
  ShowSubPage(kind);
}

void TToolsPage::RemoveAll(TToolKind kind) {
  TSub &s = sub_[kind];
  if (s.List->Count() == 0 || !Prompts->Confirm(_("Remove all items from list?"))) return;
  s.List->Clear();
  s.Current.clear();
  ShowSubPage(kind);
}

// Starts the current task as its file is now, with the preferences as defaults for loading.
// Returns null without a task or a runner, when the question is declined, when the file cannot be
// loaded, or when the runner starts nothing.
std::shared_ptr<TLaunchedRun> TToolsPage::StartCurrent(TToolKind kind) {
  TSub &s = sub_[kind];
  TJobRunner *runner = Runner ? Runner() : nullptr;
  if (s.Current.isEmpty() || !runner) return nullptr;
  // Only a verify task is confirmed here; the other kinds go straight to the runner.
  if (kind == tkVerify && !Prompts->Confirm(SafeFormat(_("Start verify task \"%s\"?"), {FileNameOfPath(s.Current)})))
    return nullptr;
  QString error;
  std::shared_ptr<TLaunchedRun> run;
  switch (kind) {
    case tkRestore: {
      TRestoreDefaults d;
      FillJobDefaults(d, prefs_, lmRestore);
      TRestoreTask task;
      if (LoadRestoreTask(s.Current, task, d, &error)) run = runner->StartRestore(task, s.Current, window());
      break;
    }
    case tkVerify: {
      TVerifyDefaults d;
      FillJobDefaults(d, prefs_, lmVerify);
      TVerifyTask task;
      if (LoadVerifyTask(s.Current, task, d, &error)) run = runner->StartVerify(task, s.Current, window());
      break;
    }
    case tkCleanup: {
      TCleanupDefaults d;
      FillJobDefaults(d, prefs_, lmCleanup);
      TCleanupTask task;
      if (LoadCleanupTask(s.Current, task, d, &error)) run = runner->StartCleanup(task, s.Current, window());
      break;
    }
  }
  // The error text is filled by loading only. When the runner returns no run, this page adds no
  // message of its own.
  if (!run && !error.isEmpty()) Prompts->Error(error);
  return run;
}

void TToolsPage::CreateShortcut(TToolKind kind) {
  TSub &s = sub_[kind];
  if (s.Current.isEmpty()) return;
  const TToolKindInfo &k = ToolKindInfo(kind);
  const QString link = ToolShortcutFile(kind, GetDesktopDir(), s.Current);
  const QString name = BaseNameOfPath(s.Current);
  const QString question =
      EntryExists(link) ? SafeFormat(_("Replace existing desktop shortcut \"%s\"?"), {FileNameOfPath(link)})
                              : SafeFormat(_("Create desktop shortcut for \"%s\"?"), {name});
  if (Prompts->ShowMessage(mdtConfirm, question, mbYes, 0, _(k.ShortcutTitle)) != mrYes) return;
  // ProgramFile is the program named by the owner; without it the shortcut leads to the running
  // executable.
  const QString program = ProgramFile.isEmpty() ? QCoreApplication::applicationFilePath() : ProgramFile;
  // A fresh account may have no desktop folder yet: it is the user's, made where it is missing.
  const QString folder = FolderOfPath(link);
  if (!PathIsFolder(folder) && !ForceDirectories(folder)) {
    Prompts->Error(_("Error creating desktop shortcut!") + QStringLiteral("\r\n") + SystemErrorText(LastError()) +
                   QStringLiteral("\r\n") + folder);
    return;
  }
  const int32_t result =
      CreateShellLink(link, program, QStringLiteral("arcavel"), JoinCommandLine(ToolShortcutArguments(kind, s.Current)),
                      TaskFolder, _(k.LinkDescription) + name, 0, false);
  if (result != 0) {
    // The low 16 bits of the result are the system error code: 0x80070005 gives 5, for which the
    // system has a text.
    Prompts->Error(_("Error creating desktop shortcut!") + QStringLiteral("\r\n") + SystemErrorText(uint32_t(result) & 0xFFFF));
    return;
  }
  RefreshDesktop();
}

}  // namespace arcavel
