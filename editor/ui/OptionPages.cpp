/*
 * Builds the pages of the options list from Qt widgets and moves values between them and a
 * TBackupTask. Load fills the widgets from a task and Store writes their state back into one, so
 * between the two calls the edited values live only in the widgets. User changes end in Edit,
 * which emits Edited unless busy_ is set; code that fills widgets sets busy_ where their signals
 * also fire for changes made by code. Several pages share a field: TaskProtMode carries bits of
 * the log file, log settings and status display pages, so a Store has to leave the bits of the
 * others alone.
 */
#include "editor/ui/OptionPages.h"

#include "base/UserPrompts.h"
#include "controls/CheckBoxes.h"
#include "controls/WindowPlacement.h"
#include "model/TaskTexts.h"
#include "model/ui/PlaceholderDialog.h"
#include "net/FtpParams.h"
#include "platform/Translate.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace arcavel {

namespace {

// Sets the limits before a caller connects any signal. A spin box pulls a value outside its range
// to the nearest limit, so with a range of 64 to 16384 a new box starts at 64 and not at 0.
QSpinBox *Number(QWidget *parent, int lo, int hi, int step = 1) {
  auto *s = new QSpinBox(parent);
  s->setRange(lo, hi);
  s->setSingleStep(step);
  return s;
}

// Word wrap lets a long explanation run over several lines instead of setting the page's minimum
// width.
QLabel *Note(QWidget *parent, const QString &text) {
  auto *l = new QLabel(text, parent);
  l->setWordWrap(true);
  return l;
}

}  // namespace

// Makes the box a child of the page but puts it in no layout; the caller has to add it. Handlers
// that a page connects to the box later run after Edit, because Qt calls slots in the order of
// connection.
QCheckBox *TOptionPage::Check(const QString &text) {
  auto *b = new QCheckBox(text, this);
  // The state change, not the click: a screen reader ticks a box without clicking it. A page's
  // own loading (busy_) edits nothing.
  connect(b, &QCheckBox::toggled, this, &TOptionPage::Edit);
  return b;
}

// The one gate for Edited. Handlers that refill a page under busy_ suppress the widgets' own
// reports and therefore call this afterwards, once busy_ is back to its old value.
void TOptionPage::Edit() {
  if (!busy_) emit Edited();
}

// --- Task description ---

TDescriptionPage::TDescriptionPage(QWidget *parent) : TOptionPage(parent) {
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  desc_ = new QPlainTextEdit(this);
  desc_->setToolTip(_("Description for backup task:"));
  v->addWidget(desc_);
  // textChanged also fires for setPlainText, which is why Load has to set busy_ around it.
  connect(desc_, &QPlainTextEdit::textChanged, this, &TDescriptionPage::Edit);
}

void TDescriptionPage::Load(const TBackupTask &t) {
  busy_ = true;
  desc_->setPlainText(t.TaskNote);
  busy_ = false;
}

bool TDescriptionPage::Store(TBackupTask &t) {
  t.TaskNote = desc_->toPlainText();
  return true;
}

// --- Task security ---

TSecurityPage::TSecurityPage(IUserPrompts &prompts, QWidget *parent) : TOptionPage(parent), prompts_(prompts) {
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(Note(this, _("Protect the task file from overwriting by unauthorized users")));
  pwd_ = new QLineEdit(this);
  confirm_ = new QLineEdit(this);
  // textEdited fires for typing but not for setText, so Load can fill both fields without setting
  // busy_.
  for (QLineEdit *e : {pwd_, confirm_}) {
    e->setEchoMode(QLineEdit::Password);
    connect(e, &QLineEdit::textEdited, this, &TSecurityPage::Edit);
  }
  v->addWidget(new QLabel(_("Password:"), this));
  v->addWidget(pwd_);
  v->addWidget(new QLabel(_("Confirm password:"), this));
  v->addWidget(confirm_);
}

void TSecurityPage::Load(const TBackupTask &t) {
  // Both fields get the stored password, so they agree until the user edits one of them.
  pwd_->setText(t.TaskPwd);
  confirm_->setText(t.TaskPwd);
}

bool TSecurityPage::Store(TBackupTask &t) {
  // ApplyTaskPassword returns the reason for a refusal as text, and an empty text means the
  // password was taken. On a refusal the message is shown, the cursor goes back to the password
  // field, and false tells the caller that this page was not stored.
  const QString e = ApplyTaskPassword(t, pwd_->text(), confirm_->text(), prompts_);
  if (e.isEmpty()) return true;
  prompts_.Error(e);
  pwd_->setFocus();
  return false;
}

// --- Log file ---

TLogFilePage::TLogFilePage(QWidget *parent) : TOptionPage(parent) {
  // LogDir is public and is read again by ShowName and Store. A caller that replaces it must do so
  // before Load, because the folder label is only written in ShowName.
  LogDir = GetLogDir();
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  defLog_ = new QRadioButton(_("Use default log file"), this);
  taskLog_ = new QRadioButton(_("Use following log file for current task"), this);
  logName_ = new QLineEdit(this);
  logName_->setToolTip(_("Name of log file"));
  auto *ph = new QToolButton(this);
  ph->setText(QStringLiteral("%"));
  ph->setToolTip(_("Insert placeholder"));
  auto *toTask = new QToolButton(this);
  toTask->setText(QStringLiteral("T"));
  toTask->setToolTip(_("Set to name of task"));
  auto *nameRow = new QHBoxLayout;
  nameRow->addWidget(logName_, 1);
  nameRow->addWidget(ph);
  nameRow->addWidget(toTask);
  delLog_ = Check(_("Delete previous log entries"));
  logDir_ = new QLabel(this);
  logDir_->setObjectName(QStringLiteral("LogFolder"));
  // A long folder path must not widen the editor past a small screen: the label takes the
  // page's width and the whole path stays in its tip.
  logDir_->setWordWrap(true);
  logDir_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  logDir_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  v->addWidget(defLog_);
  v->addWidget(taskLog_);
  v->addLayout(nameRow);
  v->addWidget(delLog_);
  v->addWidget(logDir_);
  connect(logName_, &QLineEdit::textEdited, this, &TLogFilePage::Edit);
  // An empty name stands for the default log, so ShowName also clears the field and the delete
  // box. The busy_ test keeps a selection made by ShowName itself from starting a second round.
  OnRadioChosen(defLog_, this, [this] {
    if (busy_) return;
    ShowName(QString(), false);
    Edit();
  });
  OnRadioChosen(taskLog_, this, [this] {
    if (busy_) return;
    // A name already in the field is kept. Coming from the default log the field is empty, so the
    // task gets the default name instead of an empty one, which ShowName would take as the default
    // log again.
    ShowName(logName_->text().isEmpty() ? DefaultTaskLogName(lkBackup) : logName_->text(), delLog_->isChecked());
    Edit();
  });
  // Works from the default log too: ShowName gets a name and thereby selects the task's own log
  // and enables the field.
  connect(toTask, &QToolButton::clicked, this, [this] {
    ShowName(DefaultTaskLogName(lkBackup), delLog_->isChecked());
    logName_->setFocus();
    Edit();
  });
  connect(ph, &QToolButton::clicked, this, [this, ph] {
    // The choice of placeholders depends on the destination of the task loaded last.
    // PickPlaceholder, when set, takes the place of the dialog and gets the same position and
    // page.
    const int page = ftp_ ? phOtherLogs : phLog;
    const QString p = PickPlaceholder ? PickPlaceholder(BottomRightPos(ph), page) : SelectPlaceholder(BottomRightPos(ph), page);
    // An empty result means nothing was picked. With the default log the name field is disabled
    // and must stay empty, so a picked placeholder is dropped.
    if (p.isEmpty() || !logName_->isEnabled()) return;
    logName_->insert(p);
    logName_->setFocus();
  });
}

// Brings all widgets of the page in line with one name: empty selects the default log, anything
// else the task's own. deletePrevious counts only with a task log, so an empty name with true
// still leaves the box clear and disabled.
void TLogFilePage::ShowName(const QString &name, bool deletePrevious) {
  // The old value is restored at the end rather than set to false, so a call made while busy_ is
  // already set does not end that state early.
  const bool was = busy_;
  busy_ = true;
  const bool task = !name.isEmpty();
  taskLog_->setChecked(task);
  defLog_->setChecked(!task);
  logName_->setText(name);
  logName_->setEnabled(task);
  delLog_->setEnabled(task);
  delLog_->setChecked(task && deletePrevious);
  // The folder is shown only for a name that lies in the log folder; for other names the label is
  // emptied and hidden.
  const bool folder = LogNameInLogFolder(name);
  logDir_->setText(folder ? _("Directory:") + u' ' + LogDir : QString());
  logDir_->setToolTip(folder ? LogDir : QString());
  logDir_->setVisible(folder);
  busy_ = was;
}

void TLogFilePage::Load(const TBackupTask &t) {
  ftp_ = t.BuFtp;
  ShowName(t.TaskLogName, (t.TaskProtMode & kLogDeletePrevious) != 0);
}

bool TLogFilePage::Store(TBackupTask &t) {
  // The empty name is what ShowName reads as the default log on the next Load. The delete bit goes
  // with it, since it belongs to a task log.
  if (defLog_->isChecked()) {
    t.TaskLogName.clear();
    t.TaskProtMode &= ~kLogDeletePrevious;
    return true;
  }
  t.TaskLogName = StoredLogName(logName_->text(), LogDir);
  // Only this one bit is set or cleared; the rest of TaskProtMode belongs to other pages.
  if (delLog_->isChecked())
    t.TaskProtMode |= kLogDeletePrevious;
  else
    t.TaskProtMode &= ~kLogDeletePrevious;
  return true;
}

// --- Log settings ---

TLogSettingsPage::TLogSettingsPage(QWidget *parent) : TOptionPage(parent) {
  // Tight margins inside the two boxes: with the German texts the page sets the editor's width.
  auto *h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  auto *modeBox = new QGroupBox(_("Mode:"), this);
  auto *mv = new QVBoxLayout(modeBox);
  mv->setContentsMargins(4, 4, 4, 4);
  // The position in this list is the level number passed to LogLevelChanged and used as index in
  // Show, so Off is 0 and Verbose is 3. A changed order would change the meaning of the buttons.
  const char *levels[] = {N_("Off"), N_("Short"), N_("Long"), N_("Verbose")};
  for (size_t i = 0; i < levels_.size(); ++i) {
    levels_[i] = new QRadioButton(_(levels[i]), modeBox);
    mv->addWidget(levels_[i]);
    OnRadioChosen(levels_[i], this, [this, i] {
      if (busy_) return;
      // View reads the boxes as they stand, LogLevelChanged adapts them to the new level, and Show
      // displays the result under busy_. That is why Edit is called separately.
      Show(LogLevelChanged(View(), int(i), lkBackup, false));
      Edit();
    });
  }
  h->addWidget(modeBox);
  auto *optBox = new QGroupBox(_("Options:"), this);
  options_ = optBox;
  auto *ov = new QVBoxLayout(optBox);
  ov->setContentsMargins(4, 4, 4, 4);
  // Created without text because its meaning depends on the level; Show fills in one of two
  // captions.
  warning_ = Check(QString());
  print_ = Check(_("Print automatically after backup"));
  summary_ = Check(_("Error summary"));
  for (QCheckBox *b : {warning_, print_, summary_}) {
    b->setParent(optBox);
    ov->addWidget(b);
  }
  auto *reset = new QPushButton(_("Preferences"), optBox);
  reset->setToolTip(_("Set values to global preferences"));
  ov->addWidget(reset);
  h->addWidget(optBox, 1);
  // PrefsLogMode is read at the click, so it can still be set after the page is built.
  connect(reset, &QPushButton::clicked, this, [this] {
    Show(LogOptionView(PrefsLogMode, lkBackup, false));
    Edit();
  });
}

// Level is used as an index without a check and must be 0 to 3. Hidden boxes get their state as
// well; View later masks those the level does not offer.
void TLogSettingsPage::Show(const TLogOptionView &v) {
  const bool was = busy_;
  busy_ = true;
  levels_[size_t(v.Level)]->setChecked(true);
  options_->setVisible(v.OptionsVisible);
  warning_->setText(v.WarningIsSkipped ? _("Show skipped files in log") : _("Show warnings and detailed error messages"));
  warning_->setVisible(v.WarningVisible);
  warning_->setChecked(v.Warning);
  print_->setChecked(v.Print);
  summary_->setVisible(v.SummaryVisible);
  summary_->setChecked(v.Summary);
  busy_ = was;
}

// Rebuilds the view from the widgets. It starts from the view of mode 0 and applies the checked
// level, which yields the visibility flags for that level, and then adds the states of the boxes.
TLogOptionView TLogSettingsPage::View() const {
  TLogOptionView v = LogOptionView(0, lkBackup, false);
  for (size_t i = 0; i < levels_.size(); ++i)
    if (levels_[i]->isChecked()) v = LogLevelChanged(v, int(i), lkBackup, false);
  // Uses the flag of the view and not isVisible(), which is also false when the whole page is
  // hidden, for instance behind another page; a ticked box would then be lost on Store.
  v.Warning = warning_->isChecked() && v.WarningVisible;
  v.Print = print_->isChecked();
  v.Summary = summary_->isChecked() && v.SummaryVisible;
  return v;
}

void TLogSettingsPage::Load(const TBackupTask &t) { Show(LogOptionView(t.TaskProtMode, lkBackup, false)); }

bool TLogSettingsPage::Store(TBackupTask &t) {
  // The old mode is passed in too, because the field also holds bits this page does not show.
  t.TaskProtMode = MergeLogMode(t.TaskProtMode, View());
  return true;
}

// --- Filename processing ---

TFilenamesPage::TFilenamesPage(QWidget *parent) : TOptionPage(parent) {
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  auto *illegal = new QGroupBox(_("Illegal characters in filenames"), this);
  auto *iv = new QHBoxLayout(illegal);
  // Radio buttons exclude each other among children of the same parent, so the group box keeps
  // this pair apart from the case buttons below.
  noRepl_ = new QRadioButton(_("Do not replace"), illegal);
  repl_ = new QRadioButton(_("Replace with"), illegal);
  replChar_ = new QLineEdit(illegal);
  replChar_->setMaxLength(1);
  replChar_->setMaximumWidth(40);
  iv->addWidget(noRepl_);
  iv->addWidget(repl_);
  iv->addWidget(replChar_);
  iv->addStretch(1);
  OnRadioChosen(noRepl_, this, [this] {
    replChar_->setEnabled(false);
    Edit();
  });
  OnRadioChosen(repl_, this, [this] {
    replChar_->setEnabled(true);
    Edit();
  });
  connect(replChar_, &QLineEdit::textEdited, this, &TFilenamesPage::Edit);
  auto *change = new QGroupBox(_("Change filenames on backup"), this);
  auto *cv = new QHBoxLayout(change);
  // The button ids 0, 1 and 2 are the stored case modes, so they have to follow the order of the
  // texts.
  case_ = new QButtonGroup(this);
  const char *cases[] = {N_("No"), N_("To lower case"), N_("To UPPER CASE")};
  for (int i = 0; i < 3; ++i) {
    auto *b = new QRadioButton(_(cases[i]), change);
    case_->addButton(b, i);
    cv->addWidget(b);
  }
  // A change of selection toggles two buttons, the old one off and the new one on. Counting only
  // the one switched on reports a single edit.
  connect(case_, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) Edit();
  });
  v->addWidget(illegal);
  v->addWidget(change);
}

void TFilenamesPage::Load(const TBackupTask &t) {
  int mode = t.FnMode;
  // An FTP task keeps the case mode inside its FTP parameters, other tasks keep it in FnMode.
  // Store makes the same distinction.
  if (t.BuFtp) {
    TFtpParams p;
    ReadFtpParams(t.Ftp, t.Proxy, p);
    mode = p.CaseMode;
  }
  busy_ = true;
  // Any value other than 1 or 2 selects "No". A mode of 3, for example, has no button, and
  // button(3) would return null.
  case_->button(mode == 1 || mode == 2 ? mode : 0)->setChecked(true);
  repl_->setChecked(t.ReplMode == cpSimple);
  noRepl_->setChecked(t.ReplMode != cpSimple);
  replChar_->setText(QString(t.ReplChar));
  replChar_->setEnabled(t.ReplMode == cpSimple);
  busy_ = false;
}

bool TFilenamesPage::Store(TBackupTask &t) {
  // checkedId is -1 while no button is checked, which becomes 0, "No".
  const int mode = std::max(0, case_->checkedId());
  if (t.BuFtp) {
    TFtpParams p;
    // The parameters are read first and written back as a whole, so that only CaseMode is
    // replaced. FnMode of an FTP task stays as it was.
    ReadFtpParams(t.Ftp, t.Proxy, p);
    p.CaseMode = TTextChange(mode);
    WriteFtpParams(p, t.Ftp, t.Proxy);
  } else {
    t.FnMode = mode;
  }
  t.ReplMode = repl_->isChecked() ? cpSimple : cpNot;
  // The character is stored only with "Replace with" selected; otherwise the task keeps its
  // earlier one.
  if (repl_->isChecked()) t.ReplChar = ReplacementChar(replChar_->text());
  return true;
}

// --- Junction points (symbolic links to folders on this system) ---

TJunctionsPage::TJunctionsPage(QWidget *parent) : TOptionPage(parent) {
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  ignore_ = Check(_("Ignore links to folders"));
  include_ = Check(_("Include files from linked folders"));
  follow_ = Check(_("Use link paths"));
  for (QCheckBox *b : {ignore_, include_, follow_}) v->addWidget(b);
  v->addWidget(Note(this, _("Symbolic links to folders: select whether to include all files from linked folders in the "
                            "backup and whether to use the link paths for the destination.")));
  // Unticking include_ may run its own handler, which works out follow_ anew, so follow_ is
  // cleared and disabled last. When the ignore box is cleared, include_ becomes available but
  // unticked, and follow_ stays disabled until include_ is ticked.
  connect(ignore_, &QCheckBox::toggled, this, [this](bool on) {
    if (busy_) return;
    include_->setEnabled(!on);
    include_->setChecked(false);
    follow_->setChecked(false);
    follow_->setEnabled(false);
  });
  connect(include_, &QCheckBox::toggled, this, [this](bool on) {
    if (busy_) return;
    // The first argument is false because the include box can only be used while links are not
    // ignored. Whether link paths are possible also depends on the destination kept in shown_.
    follow_->setEnabled(JunctionStates(false, on, shown_).FollowEnabled);
    if (!follow_->isEnabled()) follow_->setChecked(false);
  });
}

void TJunctionsPage::Load(const TBackupTask &t) {
  // Only these two fields are kept for the include handler, which has no task at hand; the rest of
  // shown_ is never filled in.
  shown_.BuFtp = t.BuFtp;
  shown_.DestMode = t.DestMode;
  const TJunctionStates s = JunctionStates(t.IgnoreJunctions, t.UseJunctions, t);
  busy_ = true;
  ignore_->setChecked(t.IgnoreJunctions);
  include_->setEnabled(s.IncludeEnabled);
  include_->setChecked(t.UseJunctions);
  follow_->setEnabled(s.FollowEnabled);
  follow_->setChecked(s.FollowEnabled && t.FollowJunctions);
  busy_ = false;
}

bool TJunctionsPage::Store(TBackupTask &t) {
  t.IgnoreJunctions = ignore_->isChecked();
  // Ignoring wins: a task loaded with both IgnoreJunctions and UseJunctions set is stored with
  // UseJunctions false.
  t.UseJunctions = !t.IgnoreJunctions && include_->isChecked();
  // A disabled box counts as not ticked, so link paths are stored only where the destination and
  // the include box allow them.
  t.FollowJunctions = follow_->isEnabled() && follow_->isChecked();
  return true;
}

// --- Copy settings ---

TCopySettingsPage::TCopySettingsPage(QWidget *parent) : TOptionPage(parent) {
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  label_ = new QLabel(this);
  // The upper limit is provisional; Load and the reset button replace it with the one for the kind
  // of destination.
  buffer_ = Number(this, 64, 16384);
  buffer_->setSuffix(QStringLiteral(" KiB"));
  buffer_->setToolTip(_("Size of the internal buffer used to copy files during backup."));
  auto *reset = new QPushButton(_("Reset to default value"), this);
  auto *row = new QHBoxLayout;
  row->addWidget(label_);
  row->addWidget(buffer_);
  row->addWidget(reset);
  row->addStretch(1);
  v->addLayout(row);
  // Without the write cache every file is flushed to the disk before the next one.
  cache_ = Check(_("Use write cache"));
  v->addWidget(cache_);
  v->addStretch(1);
  connect(buffer_, &QSpinBox::valueChanged, this, &TCopySettingsPage::Edit);
  connect(reset, &QPushButton::clicked, this, [this] {
    // The limit comes first, since setValue cuts a number to the current range: with a maximum of
    // 1024 still in place, 4096 would become 1024. Defaults are in bytes and the box in KiB, so
    // 131072 is shown as 128.
    buffer_->setMaximum(BufferUpperKiB(ftp_));
    buffer_->setValue((ftp_ ? Defaults.FTPBufferSize : Defaults.BufferSize) / 1024);
    // Reports the reset even when the value was already the default and valueChanged stays silent.
    Edit();
  });
}

void TCopySettingsPage::Load(const TBackupTask &t) {
  busy_ = true;
  ftp_ = t.BuFtp;
  label_->setText(t.BuFtp ? _("Size of FTP buffer:") : _("Size of copy buffer:"));
  buffer_->setMaximum(BufferUpperKiB(t.BuFtp));
  buffer_->setValue(BufferShownKiB(t.TaskBufferSize, t.BuFtp));
  // The write cache is not offered for FTP, but the box is still loaded, so Store writes the
  // hidden value back unchanged. The box has the opposite sense of NoWriteCache.
  cache_->setVisible(!t.BuFtp);
  cache_->setChecked(!t.NoWriteCache);
  busy_ = false;
}

bool TCopySettingsPage::Store(TBackupTask &t) {
  // Back to bytes: 64 KiB becomes 65536, and the largest value of 16384 gives 16777216, which fits
  // an int.
  t.TaskBufferSize = buffer_->value() * 1024;
  t.NoWriteCache = !cache_->isChecked();
  return true;
}

// --- Copy time out ---

TTimeoutPage::TTimeoutPage(QWidget *parent) : TOptionPage(parent) {
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  // The step of 10 applies to the arrows and the wheel; any second from 0 to 3600 can be typed.
  timeout_ = Number(this, 0, 3600, 10);
  timeout_->setSuffix(QStringLiteral(" s"));
  max_ = Number(this, 1, 1000);
  v->addWidget(new QLabel(_("Detect timeout while copying files after:"), this));
  v->addWidget(timeout_);
  v->addWidget(Note(this, _("Set to 0 for no timeout detection.")));
  v->addWidget(new QLabel(_("Number of timeouts to be allowed:"), this));
  v->addWidget(max_);
  connect(timeout_, &QSpinBox::valueChanged, this, [this](int value) {
    // Without detection a number of allowed timeouts has no effect, so its field is disabled at 0.
    // This line also runs during Load, where only the report is held back.
    max_->setEnabled(value != 0);
    Edit();
  });
  connect(max_, &QSpinBox::valueChanged, this, &TTimeoutPage::Edit);
}

void TTimeoutPage::Load(const TBackupTask &t) {
  busy_ = true;
  timeout_->setValue(t.CopyTimeout);
  max_->setValue(t.TimeOutMax);
  // Needed besides the handler, because valueChanged fires only for a different value: a new box
  // already holds 0, so loading a task with 0 would leave this field enabled.
  max_->setEnabled(t.CopyTimeout != 0);
  busy_ = false;
}

bool TTimeoutPage::Store(TBackupTask &t) {
  t.CopyTimeout = timeout_->value();
  t.TimeOutMax = max_->value();
  return true;
}

// --- Copy priority (the nice value of the run's threads) ---

TPriorityPage::TPriorityPage(QWidget *parent) : TOptionPage(parent) {
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(new QLabel(_("Process priority for file copying:"), this));
  priority_ = new QButtonGroup(this);
  // The ids are positions in this list, not ranks: "Normal" is 0 and "Very low" is 1.
  // PriorityIndexOf and PriorityOfIndex must follow the same order.
  const char *prios[] = {N_("Normal"), N_("Very low"), N_("Low"), N_("High"), N_("Very high")};
  for (int i = 0; i < 5; ++i) {
    auto *b = new QRadioButton(_(prios[i]), this);
    priority_->addButton(b, i);
    v->addWidget(b);
  }
  connect(priority_, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) Edit();
  });
  reduceLoad_ = Check(_("Reduce CPU usage"));
  v->addWidget(reduceLoad_);
}

void TPriorityPage::Load(const TBackupTask &t) {
  busy_ = true;
  // button returns null for an unknown id, so PriorityIndexOf has to yield 0 to 4.
  priority_->button(PriorityIndexOf(t.TaskPriority))->setChecked(true);
  reduceLoad_->setChecked(!t.FullSpeed);
  busy_ = false;
}

bool TPriorityPage::Store(TBackupTask &t) {
  // Before the first Load no button is checked and the id is -1, so Load has to come before Store.
  // FullSpeed below is the reverse of the box.
  t.TaskPriority = PriorityOfIndex(priority_->checkedId());
  t.FullSpeed = !reduceLoad_->isChecked();
  return true;
}

// --- Transfer speed ---

TSpeedPage::TSpeedPage(QWidget *parent) : TOptionPage(parent) {
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  // A rate outside 0 to 500000 is shown as the nearest limit, and Store then writes that limit.
  speed_ = Number(this, 0, 500000);
  speed_->setSuffix(QStringLiteral(" kByte/s"));
  v->addWidget(new QLabel(_("Limit maximum transfer speed during backup to:"), this));
  v->addWidget(speed_);
  v->addWidget(Note(this, _("Set to 0 to use the maximum available speed.")));
  connect(speed_, &QSpinBox::valueChanged, this, &TSpeedPage::Edit);
}

void TSpeedPage::Load(const TBackupTask &t) {
  busy_ = true;
  speed_->setValue(t.MaxRate);
  busy_ = false;
}

bool TSpeedPage::Store(TBackupTask &t) {
  t.MaxRate = speed_->value();
  return true;
}

// --- One switch with its explanation ---

TSwitchPage::TSwitchPage(bool TBackupTask::*value, const QString &text, const QString &note, QWidget *parent)
    : TOptionPage(parent), value_(value) {
  // value_ is a pointer to a member and names a field, not a particular task, so Load and Store
  // may be given different task objects. Both use it unchecked; it must not be null.
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  box_ = Check(text);
  v->addWidget(box_);
  if (!note.isEmpty()) v->addWidget(Note(this, note));
}

void TSwitchPage::Load(const TBackupTask &t) {
  busy_ = true;
  box_->setChecked(t.*value_);
  busy_ = false;
}

bool TSwitchPage::Store(TBackupTask &t) {
  t.*value_ = box_->isChecked();
  return true;
}

// --- Status display ---

TPowerPage::TPowerPage(QWidget *parent) : TOptionPage(parent) {
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  noDisplay_ = Check(_("Allow the display to be switched off during backup"));
  v->addWidget(noDisplay_);
  v->addWidget(Note(this, _("During backup operations, the program will by default prevent the computer from going "
                            "into idle mode and the display from being switched off.")));
  // This box is a bit of TaskProtMode, while the display box above has a field of its own.
  errorList_ = Check(_("Show list of errors during backup"));
  v->addWidget(errorList_);
}

void TPowerPage::Load(const TBackupTask &t) {
  busy_ = true;
  noDisplay_->setChecked(t.DisplayOff);
  errorList_->setChecked((t.TaskProtMode & kLogErrorList) != 0);
  busy_ = false;
}

bool TPowerPage::Store(TBackupTask &t) {
  t.DisplayOff = noDisplay_->isChecked();
  // Takes the whole task instead of overwriting TaskProtMode, which also carries the log level and
  // its options.
  ApplyErrorList(t, errorList_->isChecked());
  return true;
}

}  // namespace arcavel
