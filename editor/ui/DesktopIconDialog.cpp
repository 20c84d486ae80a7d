/*
 * Lets the user edit a desktop shortcut for backup tasks and hands the outcome on to be written.
 * CreateBackupShortcut turns a request into proposed values and runs the dialog through
 * EditDesktopShortcut. Inside it, Setup parses the option text into widgets and members, the
 * signal handlers keep the two in step, and Options builds the text again from both. The index of
 * an action button ties together its label, its option value and its place in actions_. Setup has
 * to come before Options, since it resets the state left in the members.
 */
#include "editor/ui/DesktopIconDialog.h"

#include "base/CommaText.h"
#include "base/ProcessExec.h"
#include "base/SafeFormat.h"
#include "controls/WindowPlacement.h"
#include "platform/Translate.h"
#include "schedule/ui/AdvancedScheduleDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace arcavel {

namespace {

// The option values of the actions, in the order of the buttons.
const char *const kActions[] = {"", "standby", "hibernate", "logoff", "restart", "shutdown", "lockdown", "hybrid"};

}  // namespace

// Builds the widgets without most of their texts, which Retranslate fills in at the end, once
// every widget it touches exists.
TDesktopIconDialog::TDesktopIconDialog(QWidget *parent) : TDialogBase(parent) {
  setObjectName(QStringLiteral("DesktopIconDialog"));
  auto *v = new QVBoxLayout(this);
  auto *form = new QFormLayout;
  shortcut_ = new QLineEdit(this);
  description_ = new QLineEdit(this);
  tasks_ = new QLineEdit(this);
  tasks_->setReadOnly(true);
  auto *taskRow = new QHBoxLayout;
  taskRow->addWidget(tasks_, 1);
  autoTasks_ = new QComboBox(this);
  autoButton_ = new QToolButton(this);
  autoButton_->setText(QStringLiteral("#"));
  taskRow->addWidget(autoTasks_);
  taskRow->addWidget(autoButton_);
  form->addRow(_("Name of desktop shortcut:"), shortcut_);
  form->addRow(_("Description:"), description_);
  form->addRow(_("Tasks to be executed:"), taskRow);
  v->addLayout(form);

  auto *row = new QHBoxLayout;
  statusGroup_ = new QGroupBox(this);
  auto *sv = new QVBoxLayout(statusGroup_);
  for (auto &b : status_) {
    // The group box as parent makes these buttons exclude each other; the action buttons have a
    // group box of their own, so the two choices stay independent.
    b = new QRadioButton(statusGroup_);
    sv->addWidget(b);
  }
  row->addWidget(statusGroup_);
  actionGroup_ = new QGroupBox(this);
  auto *ag = new QGridLayout(actionGroup_);
  for (size_t i = 0; i < actions_.size(); ++i) {
    actions_[i] = new QRadioButton(actionGroup_);
    // Fills column by column, four rows each: action 5 lands in row 1, column 1. Rows 4 and 5 are
    // left for the two widgets below.
    ag->addWidget(actions_[i], int(i % 4), int(i / 4));
    // The state change, not the click: a screen reader ticks a choice without clicking it.
    connect(actions_[i], &QRadioButton::toggled, this, [this](bool on) {
      // A change of choice toggles two buttons, the old one off and the new one on; only the
      // second needs handling.
      if (on) ActionClicked();
    });
  }
  changeable_ = new QCheckBox(actionGroup_);
  ag->addWidget(changeable_, 4, 0, 1, 2);
  errorAction_ = new QPushButton(actionGroup_);
  ag->addWidget(errorAction_, 5, 0, 1, 2);
  row->addWidget(actionGroup_, 1);
  v->addLayout(row);
  splash_ = new QCheckBox(this);
  runAs_ = new QCheckBox(this);
  parallel_ = new QCheckBox(this);
  for (QCheckBox *b : {splash_, runAs_, parallel_}) v->addWidget(b);

  ok_ = AddResultButton("ok", mrOk);
  cancel_ = AddResultButton("cancel", mrCancel);
  v->addLayout(ButtonRow({ok_, cancel_}));

  connect(parallel_, &QCheckBox::toggled, this, [this](bool on) { changeable_->setVisible(!on); });
  connect(autoButton_, &QToolButton::clicked, this, [this] {
    // Clears the choice before the list opens. ChooseAutoTask hangs on activated, which only a
    // user's choice emits, so this reset does not run it.
    autoTasks_->setCurrentIndex(-1);
    autoTasks_->showPopup();
  });
  connect(autoTasks_, &QComboBox::activated, this, &TDesktopIconDialog::ChooseAutoTask);
  connect(errorAction_, &QPushButton::clicked, this, [this] {
    if (actions_[0]->isChecked()) return;
    // The dialog edits a copy, so errorMask_ keeps its value unless the edit is confirmed.
    int mask = errorMask_;
    if (EditErrorActions(BottomRightPos(errorAction_), act_, mask, this)) errorMask_ = mask;
  });
  Retranslate();
}

void TDesktopIconDialog::Retranslate() {
  statusGroup_->setTitle(_("Status window"));
  const char *status[] = {N_("Not visible"), N_("Close automatically"), N_("Always wait for prompt"),
                          N_("Wait for prompt only on errors"), N_("Show only on errors")};
  // The position of a text is the Status number that Options stores for its button.
  for (size_t i = 0; i < status_.size(); ++i) status_[i]->setText(_(status[i]));
  actionGroup_->setTitle(_("Action after backup"));
  // Must keep the order of kActions: Setup and Options use the same index there, so a swapped
  // label would save a different action from the one shown.
  const char *actions[] = {N_("None"),   N_("Standby"),  N_("Hibernate"),          N_("Logoff"),
                           N_("Restart"), N_("Shutdown"), N_("Lock and shutdown"), N_("Hybrid shutdown")};
  for (size_t i = 0; i < actions_.size(); ++i) actions_[i]->setText(_(actions[i]));
  changeable_->setText(_("Action changeable by user"));
  errorAction_->setText(_("Action handling on errors"));
  splash_->setText(_("No splash screen"));
  runAs_->setText(_("Run as administrator"));
  parallel_->setText(_("Parallel processing of tasks"));
  autoButton_->setToolTip(_("Select automatic task"));
}

// Resets the dialog to the given values. Several names show as a count with the names in the
// tooltip, so two quoted files give "2 selected tasks"; automatic tasks are offered only for at
// most one name.
void TDesktopIconDialog::Setup(const QString &caption, const QString &tasks, const QString &autoTasks,
                               const QString &shortcut, const QString &description, const QString &options,
                               int runAsStat) {
  setWindowTitle(caption);
  shortcut_->setText(shortcut);
  description_->setText(description);
  // Kept, like task_, so that ChooseAutoTask can restore the fields when it goes back to the task
  // itself.
  desc_ = description;
  // The tasks come quoted as on a command line; the field shows the names themselves.
  const QStringList names = SplitCommandLine(tasks);
  if (names.size() > 1) {
    task_ = SafeFormat(_("%u selected tasks"), {unsigned(names.size())});
    tasks_->setToolTip(names.join(u'\n'));
  } else {
    task_ = names.isEmpty() ? tasks : names.first();
  }
  tasks_->setText(task_);
  const bool offerAuto = names.size() <= 1 && !autoTasks.isEmpty();
  autoButton_->setVisible(offerAuto);
  autoTasks_->setVisible(offerAuto);
  parallel_->setVisible(names.size() > 1);
  autoTasks_->clear();
  // ChooseAutoTask relies on this layout: a heading at index 0, the entry numbered 0 next, then
  // the given items, and "None" last.
  QStringList items{_("Automatic backups") + u':', QStringLiteral("0: ") + _("All \"By request\"")};
  items << CommaTextToList(autoTasks) << _("None");
  autoTasks_->addItems(items);
  // Adding items to an empty combo box selects the first one, which here is just the heading.
  autoTasks_->setCurrentIndex(-1);
  autoTaskNr_ = -1;
  errorMask_ = 0;
  act_.clear();
  runAs_->setVisible(runAsStat >= 0);
  runAs_->setChecked(false);
  const TShortcutOptions o = ParseShortcutOptions(options);
  // The clamp keeps a number from the option text inside the array: 7 selects button 4, -1 button
  // 0.
  status_[size_t(std::clamp(o.Status, 0, 4))]->setChecked(true);
  splash_->setChecked(o.NoSplash);
  parallel_->setChecked(o.Parallel);
  changeable_->setChecked(o.ActionChangeable);
  changeable_->setVisible(!o.Parallel);
  // Options without a widget are held here and put back unchanged by Options().
  other_ = o.Other;
  errorMask_ = o.ErrorActions;
  // Stays 0, the "None" button, when the text names no action or one that is not in kActions.
  int action = 0;
  for (int i = 1; i < int(actions_.size()); ++i)
    if (o.Action == QLatin1String(kActions[i])) action = i;
  actions_[size_t(action)]->setChecked(true);
  // Called directly because setChecked emits no toggled when that button is already checked, and
  // act_ was cleared above.
  ActionClicked();
}

// Takes act_ from the label of the checked button, not from its option value, as it is shown to
// the user in the tooltip and passed to the error dialog.
void TDesktopIconDialog::ActionClicked() {
  const bool none = actions_[0]->isChecked();
  errorAction_->setEnabled(!none);
  act_.clear();
  for (QRadioButton *b : actions_)
    if (b->isChecked()) act_ = b->text();
  errorAction_->setToolTip(none ? QString() : SafeFormat(_("Disable %s on errors"), {act_}));
}

// The heading and "None" both return to the task given to Setup, with number -1. Otherwise the
// item is split at its first colon: "3: Weekly" gives number 3 and the text "Automatic backup 3:
// Weekly", which also replaces the description.
void TDesktopIconDialog::ChooseAutoTask(int index) {
  const int last = autoTasks_->count() - 1;
  if (index <= 0 || index >= last) {
    autoTaskNr_ = -1;
    tasks_->setText(task_);
    description_->setText(desc_);
    changeable_->setVisible(!parallel_->isChecked());
    return;
  }
  const QString item = autoTasks_->itemText(index);
  const qsizetype colon = item.indexOf(u':');
  bool ok = false;
  autoTaskNr_ = item.left(colon).trimmed().toInt(&ok);
  // An item without a readable number counts as 1; lacking a colon, its whole text is also used as
  // the name.
  if (!ok) autoTaskNr_ = 1;
  const QString rest = item.mid(colon + 1).trimmed();
  // Number 0 is the entry for all "By request" tasks and gets the plural wording without a number.
  tasks_->setText(autoTaskNr_ > 0 ? SafeFormat(_("Automatic backup %u: "), {unsigned(autoTaskNr_)}) + rest
                                  : _("Automatic backups") + u':' + rest);
  description_->setText(tasks_->text());
  changeable_->setVisible(false);
}

QString TDesktopIconDialog::Options() const {
  TShortcutOptions o;
  for (size_t i = 0; i < status_.size(); ++i)
    if (status_[i]->isChecked()) o.Status = int(i);
  o.Parallel = parallel_->isChecked();
  o.NoSplash = splash_->isChecked();
  o.ActionChangeable = changeable_->isChecked();
  for (size_t i = 1; i < actions_.size(); ++i)
    if (actions_[i]->isChecked()) o.Action = QLatin1String(kActions[i]);
  // Without an action the mask is left out of the text, but errorMask_ keeps it in case an action
  // is chosen again.
  o.ErrorActions = o.Action.isEmpty() ? 0 : errorMask_;
  o.Other = other_;
  return BuildShortcutOptions(o);
}

// The reference parameters serve as input to Setup and are written only after OK, so a cancelled
// dialog leaves the caller's values as they were.
bool TDesktopIconDialog::Execute(const QString &caption, const QString &tasks, const QString &autoTasks,
                                 QString &shortcut, QString &description, QString &options, int &runAsStat,
                                 int &autoTask) {
  Setup(caption, tasks, autoTasks, shortcut, description, options, runAsStat);
  if (TDialogBase::Execute() != mrOk) return false;
  shortcut = shortcut_->text().trimmed();
  description = description_->text();
  autoTask = autoTaskNr_;
  options = Options();
  // A negative runAsStat hid the box, and it is handed back unchanged; otherwise the result is 0
  // or 1.
  if (runAs_->isVisible() || runAsStat >= 0) runAsStat = runAs_->isChecked() ? 1 : 0;
  return true;
}

bool EditDesktopShortcut(const QString &caption, const QString &tasks, const QString &autoTasks, QString &shortcut,
                         QString &description, QString &options, int &runAsStat, int &autoTask, QWidget *parent) {
  TDesktopIconDialog dlg(parent);
  return dlg.Execute(caption, tasks, autoTasks, shortcut, description, options, runAsStat, autoTask);
}

// Returns false for an empty list or a cancelled dialog, before anything is written; after that
// the result is that of WriteTaskShortcut.
bool CreateBackupShortcut(const TBackupShortcutRequest &request, IUserPrompts &prompts, QWidget *parent) {
  if (request.TaskFiles.isEmpty()) return false;
  const bool single = request.TaskFiles.size() == 1;
  QString name = request.LinkName.isEmpty() ? TaskShortcutName(request.TaskFiles.first()) : request.LinkName;
  QString description =
      request.Description.isEmpty() ? TaskShortcutDescription(request.TaskFiles) : request.Description;
  QStringList quoted;
  // The quotes keep a path with spaces together when Setup splits the text into names again.
  for (const QString &f : request.TaskFiles) quoted << u'"' + f + u'"';
  QString options;
  int runAs = 0, schedule = -1;
  // For several files no automatic tasks are passed, so the dialog does not offer them and
  // schedule comes back as -1.
  if (!EditDesktopShortcut(_("Create Desktop shortcut to start backups"), quoted.join(u' '),
                           single ? request.AutoTasks : QString(), name, description, options, runAs, schedule, parent))
    return false;
  TShortcutChoice choice;
  choice.Name = name;
  choice.Description = description;
  choice.Options = options;
  choice.RunAsAdmin = runAs == 1;
  TMultiArguments args;
  if (single) {
    choice.Schedule = schedule;
    args.Arguments = SingleTaskArguments(request.TaskFiles.first(), schedule, options);
  } else {
    // A schedule chosen has no meaning for several tasks.
    args = MultiTaskArguments(request.TaskFiles, options, request.TaskFolder, name);
  }
  return WriteTaskShortcut(ShortcutFile(request.Folder, name, QStringLiteral("desktop")), request.Program,
                           request.TaskFolder, choice, args, prompts);
}

}  // namespace arcavel
