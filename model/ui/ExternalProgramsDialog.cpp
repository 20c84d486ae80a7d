/*
 * Edits the two commands that run around a backup, translating each between its TExternalProg
 * record and a set of controls. BuildProgram makes the same controls for both and ties their
 * signals to pre_ or post_; Load fills them from the records and Store reads them back, with Wait
 * packing time-out and flags into one integer. Execute joins Load, the dialog loop and Store, so
 * the records change only on OK. Init reads the command histories once and the destructor writes
 * them back, even after Cancel. The file chooser and placeholder picker are called through hooks
 * shared by all dialogs.
 */
#include "model/ui/ExternalProgramsDialog.h"

#include "base/IniFileHelpers.h"
#include "base/ShellServices.h"
#include "base/StrUtils.h"
#include "controls/CheckBoxes.h"
#include "controls/HistoryList.h"
#include "controls/IconSets.h"
#include "controls/ListDialogs.h"
#include "controls/NumberEdits.h"
#include "controls/TextMeasure.h"
#include "controls/WindowPlacement.h"
#include "model/ExternalProg.h"
#include "model/ui/HelpWindow.h"
#include "model/ui/PlaceholderDialog.h"
#include "platform/Translate.h"
#include "base/PathUtils.h"
#include "platform/PathQueries.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace arcavel {

namespace {

constexpr int kHistoryCount = 15;
// The room an up-down control takes beside its edit (it places itself there, outside the layout).
constexpr int kUpDownRoom = 26;
const char kPreSection[] = "PreCommands";
const char kPostSection[] = "PostCommands";

// The filters of the program chooser, in the order of their indexes (1-based), as name and
// pattern pairs; programs here rarely have an extension, so the first shows every file.
const char kProgramFilters[] = "Programs|*|Shell scripts|*.sh|Python scripts|*.py|Perl scripts|*.pl|all|*";

// Turns the name and pattern pairs into Qt's form: "Shell scripts|*.sh" becomes "Shell scripts
// (*.sh)" with the name translated. Semicolons become blanks because Qt separates patterns by
// blanks. The order of the table is kept, so the 1-based index n belongs to entry n - 1 of the
// result.
QStringList QtFilters() {
  const QStringList parts = QString::fromLatin1(kProgramFilters).split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    out << QStringLiteral("%1 (%2)").arg(_(parts[i].toLatin1().constData()), QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
  return out;
}

QString DefaultChooseFile(QWidget *parent, const QString &title, const QString &folder, const QString &fileName,
                          int filterIndex) {
  QFileDialog dlg(parent, title, folder);
  dlg.setFileMode(QFileDialog::ExistingFile);
  // A chosen symbolic link keeps its own path instead of being replaced by its target.
  dlg.setOption(QFileDialog::DontResolveSymlinks);
  dlg.setFilter(dlg.filter() | QDir::Hidden);
  const QStringList filters = QtFilters();
  dlg.setNameFilters(filters);
  // An index outside 1 to the number of filters is ignored, and the dialog keeps its own first
  // choice.
  if (filterIndex >= 1 && filterIndex <= filters.size()) dlg.selectNameFilter(filters[filterIndex - 1]);
  if (!fileName.isEmpty()) dlg.selectFile(fileName);
  return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
}

// The function-local static is set up at the first call and returned by reference, so
// SetChooseFile can assign through it and the change holds for every dialog.
TAddProgramsDialog::TChooseFile &ChooseFileHook() {
  static TAddProgramsDialog::TChooseFile hook = DefaultChooseFile;
  return hook;
}

TAddProgramsDialog::TPickPlaceholder &PickHook() {
  static TAddProgramsDialog::TPickPlaceholder hook = [](QPoint pos, int page) { return SelectPlaceholder(pos, page); };
  return hook;
}

// The filter index (1-based) whose pattern holds the extension of File.
int FilterIndexOf(const QString &file) {
  const QString ext = ExtractExt(file);
  if (ext.isEmpty()) return 1;
  // "backup.sh" is looked up as "*.sh", which stands in the second pair.
  return FindPairIndex(QString::fromLatin1(kProgramFilters), QStringLiteral("*.") + ext);
}

}  // namespace

QString StripOuterQuotes(const QString &s) {
  // The second quote must be the last character: "a b" in quotes loses them, while a command such
  // as "a b" -x "c" keeps its quotes, since its second quote comes earlier. Two quotes alone give
  // an empty text.
  if (s.startsWith(QLatin1Char('"')) && s.size() >= 2 && s.indexOf(QLatin1Char('"'), 1) == s.size() - 1)
    return s.mid(1, s.size() - 2);
  return s;
}

QString CommandProgram(const QString &command) {
  QString rest = command.trimmed();
  return ReadNextQuotedItem(rest, QLatin1Char(' '), QLatin1Char('"'));
}

QString CommandFromHistory(const QString &entry, bool before) {
  // An entry that has quotes already, or has no blank to protect, goes into the command as it is.
  if (entry.contains(QLatin1Char('"')) || !entry.contains(QLatin1Char(' '))) return entry;
  const QString quoted = QLatin1Char('"') + entry + QLatin1Char('"');
  if (before) {
    // A path with blanks: one ".", and no option signs.
    if (entry.count(QLatin1Char('.')) == 1 && !entry.contains(QLatin1Char('-')) && !entry.contains(QLatin1Char('/')))
      return quoted;
    return entry;
  }
  // A blank within the extension means that arguments follow the file name: "my tool.sh" has the
  // extension "sh" and is quoted, while "run.sh -v" gives "sh -v" and stays as it is.
  const QString ext = ExtractExt(entry);
  return !ext.isEmpty() && !ext.contains(QLatin1Char(' ')) ? quoted : entry;
}

// An empty function brings the built-in chooser back, so the hook is never empty when
// SelectProgram calls it; calling an empty std::function would throw.
void TAddProgramsDialog::SetChooseFile(TChooseFile choose) { ChooseFileHook() = choose ? std::move(choose) : DefaultChooseFile; }

void TAddProgramsDialog::SetPickPlaceholder(TPickPlaceholder pick) {
  PickHook() = pick ? std::move(pick) : TPickPlaceholder([](QPoint pos, int page) { return SelectPlaceholder(pos, page); });
}

TAddProgramsDialog::TAddProgramsDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setProperty(kHelpTopicProperty, QStringLiteral("arcavel-options.html#ext"));
  pmHistList_ = new QMenu(this);
  pmiEditList_ = pmHistList_->addAction(QString());
  pmHistList_->addSeparator();
  pmiCancel_ = pmHistList_->addAction(QString());
  connect(pmiEditList_, &QAction::triggered, this, [this] {
    // One menu serves both history combos; menuCombo_ tells which of them it was opened for.
    if (menuCombo_) EditHistory(menuCombo_);
  });

  // Both calls must come before the rows added below, which need the group boxes and their
  // layouts.
  BuildProgram(pre_, true);
  BuildProgram(post_, false);

  // Before: the exit code that cancels the backup.
  laErrorLevel_ = new QLabel(pre_.Group);
  laErrorLevel_->setWordWrap(true);
  reErrorLevel_ = new TRangeEdit(pre_.Group);
  reErrorLevel_->SetRange(1, 255);
  reErrorLevel_->SetValue(1);
  reErrorLevel_->setFixedWidth(60);
  udErrorLevel_ = new TNumUpDown(pre_.Group);
  udErrorLevel_->SetAssociate(reErrorLevel_);
  auto *errRow = new QHBoxLayout;
  errRow->addWidget(laErrorLevel_, 1);
  errRow->addWidget(reErrorLevel_);
  errRow->addSpacing(kUpDownRoom);
  // The cast relies on BuildProgram giving the group a QVBoxLayout; another layout type there
  // would make it invalid.
  static_cast<QVBoxLayout *>(pre_.Group->layout())->addLayout(errRow);

  // After: the conditions.
  cbPostErrorLevel_ = new QCheckBox(post_.Group);
  label1_ = new QLabel(post_.Group);
  cbCancel_ = new QCheckBox(post_.Group);
  cbCancel_->setChecked(true);
  cbIdle_ = new QCheckBox(post_.Group);
  cbError_ = new QCheckBox(post_.Group);
  auto *postLayout = static_cast<QVBoxLayout *>(post_.Group->layout());
  postLayout->addWidget(cbPostErrorLevel_);
  postLayout->addWidget(label1_);
  auto *conds = new QVBoxLayout;
  conds->setContentsMargins(20, 0, 0, 0);
  conds->addWidget(cbCancel_);
  conds->addWidget(cbIdle_);
  conds->addWidget(cbError_);
  postLayout->addLayout(conds);

  cbEncrypt_ = new QCheckBox(this);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(cbEncrypt_);
  bottom->addStretch();
  bottom->addWidget(ok_);
  bottom->addWidget(cancel_);

  auto *main = new QVBoxLayout(this);
  main->addWidget(pre_.Group);
  main->addWidget(post_.Group);
  main->addLayout(bottom);
  main->setSizeConstraint(QLayout::SetFixedSize);
  Retranslate();
}

TAddProgramsDialog::~TAddProgramsDialog() {
  // Without a successful Init no history was loaded, so there is no file to write to.
  if (iniName_.isEmpty()) return;
  // The body runs before the base class deletes the child widgets, so the combos can still be
  // read. An exception must not get out of a destructor, as that would end the program.
  try {
    SaveComboHistory(iniName_, QLatin1String(kPreSection), true, pre_.History, kHistoryCount, true);
    SaveComboHistory(iniName_, QLatin1String(kPostSection), true, post_.History, kHistoryCount, true);
  } catch (...) {
    // The histories are a convenience: a preferences file that cannot be written loses them.
  }
}

// The connected lambdas keep a reference to c, so it must live as long as the dialog, as the
// members pre_ and post_ do; a local struct would leave them dangling.
void TAddProgramsDialog::BuildProgram(TProgControls &c, bool before) {
  c.Group = new TCheckGroupBox(QString(), this);
  c.Command = new QLineEdit(c.Group);
  c.Command->setMinimumWidth(360);
  c.History = new QComboBox(c.Group);
  c.History->setMaxVisibleItems(kHistoryCount);
  // Just wide enough for a drop-down button; the list it opens gets a larger minimum width of its
  // own so that the commands can be read.
  c.History->setFixedWidth(c.History->sizeHint().height() + 8);
  c.History->view()->setMinimumWidth(420);
  c.History->setContextMenuPolicy(Qt::CustomContextMenu);
  c.Placeholder = new QToolButton(c.Group);
  c.Placeholder->setText(QStringLiteral("%"));
  c.Select = new QToolButton(c.Group);
  c.Select->setIcon(SetIcon(QStringLiteral("dialogs"), QStringLiteral("doc-open"), 24));
  c.Select->setIconSize(QSize(20, 20));
  c.WaitEnd = new QRadioButton(c.Group);
  c.WaitTime = new QRadioButton(c.Group);
  // The two radio buttons exclude each other because they share c.Group as parent; the pair of the
  // other program has another parent and is not affected.
  c.WaitEnd->setChecked(true);
  c.Timeout = new TRangeEdit(c.Group);
  c.Timeout->SetRange(1, 3600);
  c.Timeout->SetValue(5);
  c.Timeout->setFixedWidth(60);
  c.TimeoutUpDown = new TNumUpDown(c.Group);
  c.TimeoutUpDown->SetAssociate(c.Timeout);
  c.Seconds = new QLabel(c.Group);
  c.Ignore = new QCheckBox(c.Group);
  c.Admin = new QCheckBox(c.Group);
  c.Console = new QCheckBox(c.Group);

  auto *cmd = new QHBoxLayout;
  cmd->addWidget(c.Command, 1);
  cmd->addWidget(c.History);
  cmd->addWidget(c.Placeholder);
  cmd->addWidget(c.Select);
  auto *wait = new QHBoxLayout;
  wait->addWidget(c.WaitEnd);
  wait->addSpacing(12);
  wait->addWidget(c.WaitTime);
  wait->addWidget(c.Timeout);
  wait->addSpacing(kUpDownRoom);
  wait->addWidget(c.Seconds);
  wait->addStretch();
  auto *opts = new QHBoxLayout;
  opts->addWidget(c.Ignore);
  opts->addWidget(c.Admin);
  opts->addStretch();
  auto *box = new QVBoxLayout(c.Group);
  box->addLayout(cmd);
  box->addLayout(wait);
  box->addLayout(opts);
  box->addWidget(c.Console);

  // The time-out can be edited only while the group is on and the limited wait is chosen. Either
  // can change by itself, so both signals run this same test.
  auto timeEnabled = [&c] {
    const bool on = c.WaitTime->isChecked() && c.Group->Checked();
    c.Timeout->setEnabled(on);
    c.TimeoutUpDown->setEnabled(on);
  };
  connect(c.WaitTime, &QRadioButton::toggled, this, timeEnabled);
  connect(c.Group, &QGroupBox::toggled, this, [this, &c, timeEnabled](bool on) {
    timeEnabled();
    // Switching the program on makes the console guess afresh, which replaces a choice made by
    // hand.
    if (on) CommandChanged(c);
  });
  connect(c.Command, &QLineEdit::textChanged, this, [this, &c] { CommandChanged(c); });
  // activated comes only from a choice by the user, so filling or clearing the list in code leaves
  // the command alone.
  connect(c.History, &QComboBox::activated, this, [&c, before](int index) {
    c.Command->setText(CommandFromHistory(c.History->itemText(index), before));
  });
  connect(c.History, &QWidget::customContextMenuRequested, this, [this, &c](const QPoint &at) {
    // Set before popup, which returns at once; the menu's action reads it later.
    menuCombo_ = c.History;
    pmHistList_->popup(c.History->mapToGlobal(at));
  });
  connect(c.Select, &QToolButton::clicked, this, [this, before] { SelectProgram(before); });
  connect(c.Placeholder, &QToolButton::clicked, this, [this, before] { InsertPlaceholder(before); });
}

void TAddProgramsDialog::Retranslate() {
  setWindowTitle(_("External programs"));
  pre_.Group->setTitle(_("Execute before backup:"));
  post_.Group->setTitle(_("Execute after backup:"));
  for (TProgControls *c : {&pre_, &post_}) {
    c->Placeholder->setToolTip(_("Insert placeholder"));
    c->WaitEnd->setText(_("Wait until program terminates"));
    c->WaitTime->setText(_("Do not wait more than"));
    c->Seconds->setText(_("s"));
    c->Ignore->setText(_("Ignore timeout"));
    c->Admin->setText(_("Prompt to run as administrator"));
    c->Console->setText(_("Show console output if available"));
  }
  pre_.Select->setToolTip(_("Select program to be executed before backup"));
  post_.Select->setToolTip(_("Select program to be executed after backup"));
  laErrorLevel_->setText(_("Cancel backup if returned errorcode is equal to or greater than"));
  cbPostErrorLevel_->setText(_("Ignore returned errorcode"));
  label1_->setText(_("Do not run this program if "));
  cbCancel_->setText(_("backup was canceled by user"));
  cbIdle_->setText(_("no files had to be backed up"));
  cbError_->setText(_("backup had errors"));
  cbEncrypt_->setText(_("Encrypt command lines in saved task"));
  pmiEditList_->setText(_("Edit list ..."));
  pmiCancel_->setText(DialogText("Cancel"));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
}

void TAddProgramsDialog::Init(const QString &iniName) {
  // The first non-empty name wins. Later calls do nothing, so the lists are not loaded twice and
  // the destructor writes to the file they came from.
  if (!iniName_.isEmpty() || iniName.isEmpty()) return;
  iniName_ = iniName;
  LoadComboHistory(iniName_, QLatin1String(kPreSection), pre_.History, kHistoryCount, true);
  LoadComboHistory(iniName_, QLatin1String(kPostSection), post_.History, kHistoryCount, true);
  // The combos are list buttons beside the command: never drawn as an edit field.
  SetComboSimpleStyle(pre_.History, false);
  SetComboSimpleStyle(post_.History, false);
}

// Runs on every change of the command text, typed or set in code, and overwrites the console check
// box. An empty command unticks it.
void TAddProgramsDialog::CommandChanged(TProgControls &c) {
  const QString program = CommandProgram(c.Command->text());
  c.Console->setChecked(!program.isEmpty() && IsConsoleProgram(program));
}

// The order matters: setting the command and switching the group on can both run CommandChanged,
// so the stored console flag has to be set after them.
void TAddProgramsDialog::LoadProgram(TProgControls &c, const TExternalProg &p) {
  c.Command->setText(p.Command);
  c.Group->SetChecked((p.Wait & epEnabled) != 0);
  // The stored console choice wins over the guess made when the command was set.
  c.Ignore->setChecked((p.Wait & epIgnoreTimeout) != 0);
  c.Admin->setChecked((p.Wait & epRunAsAdmin) != 0);
  c.Console->setChecked((p.Wait & epShowConsole) != 0);
  const int timeout = p.Wait & epTimeoutMask;
  // A time-out of 0 stands for waiting until the program ends. The number field then keeps the
  // value it had.
  if (timeout == 0) {
    c.WaitEnd->setChecked(true);
  } else {
    c.WaitTime->setChecked(true);
    c.Timeout->SetValue(std::clamp(timeout, 1, 3600));
  }
  // Done here as well because toggled is not sent when the radio button and group already have the
  // wanted state.
  const bool on = c.WaitTime->isChecked() && c.Group->Checked();
  c.Timeout->setEnabled(on);
  c.TimeoutUpDown->setEnabled(on);
}

void TAddProgramsDialog::StoreProgram(TProgControls &c, TExternalProg &p) {
  p.Command = c.Command->text();
  // The history gets the command trimmed and without its outer quotes, while the record keeps the
  // text exactly as typed. This happens even when the program is switched off, so its command
  // stays available.
  if (!p.Command.trimmed().isEmpty()) InsertComboHistory(c.History, StripOuterQuotes(p.Command.trimmed()));
  // Must come before the group is read below, so that a blank command is never stored with
  // epEnabled.
  if (p.Command.trimmed().isEmpty()) c.Group->SetChecked(false);
  // The lower limit of 1 keeps a limited wait apart from 0, the value for waiting until the end. A
  // wait of 90 seconds is stored as 90 with the flags added to it; LoadProgram separates them
  // again with epTimeoutMask.
  int32_t wait = c.WaitEnd->isChecked() ? 0 : int32_t(std::clamp<int64_t>(c.Timeout->Value(), 1, 3600));
  if (c.Group->Checked()) wait |= epEnabled;
  if (c.Ignore->isChecked()) wait |= epIgnoreTimeout;
  if (c.Admin->isChecked()) wait |= epRunAsAdmin;
  if (c.Console->isChecked()) wait |= epShowConsole;
  p.Wait = wait;
}

bool TAddProgramsDialog::Execute(const QString &path, TExternalProg &pre, TExternalProg &post, int &encrypt) {
  Load(path, pre, post, encrypt);
  // Load may show or hide the encrypt box, so the size is brought up to date before the dialog is
  // centred by it.
  adjustSize();
  PositionForm(this, kCentreOnScreen);
  if (exec() != mrOk) return false;
  Store(pre, post, encrypt);
  return true;
}

void TAddProgramsDialog::Load(const QString &path, const TExternalProg &pre, const TExternalProg &post, int encrypt) {
  path_ = path;
  LoadProgram(pre_, pre);
  LoadProgram(post_, post);
  // The field accepts 1 to 255 only, so a stored 0 shows as 1 and is saved as 1 on OK.
  reErrorLevel_->SetValue(std::clamp(pre.ErrorLevel, 1, 255));
  // In the record of the program after the backup, ErrorLevel is not a threshold but a set of
  // flags, one for each check box.
  cbCancel_->setChecked((post.ErrorLevel & epSkipIfCancelled) != 0);
  cbError_->setChecked((post.ErrorLevel & epSkipIfErrors) != 0);
  cbIdle_->setChecked((post.ErrorLevel & epSkipIfNothingCopied) != 0);
  cbPostErrorLevel_->setChecked((post.ErrorLevel & epIgnoreExitCode) != 0);
  // A negative value hides the box, and Store then leaves the caller's value untouched; 0 and 1
  // show it unticked and ticked.
  cbEncrypt_->setVisible(encrypt >= 0);
  cbEncrypt_->setChecked(encrypt > 0);
}

void TAddProgramsDialog::Store(TExternalProg &pre, TExternalProg &post, int &encrypt) {
  StoreProgram(pre_, pre);
  StoreProgram(post_, post);
  // Only the first program has a threshold; for the second the same field is built from flags
  // below.
  pre.ErrorLevel = int32_t(std::clamp<int64_t>(reErrorLevel_->Value(), 1, 255));
  int32_t cond = 0;
  if (cbCancel_->isChecked()) cond |= epSkipIfCancelled;
  if (cbError_->isChecked()) cond |= epSkipIfErrors;
  if (cbIdle_->isChecked()) cond |= epSkipIfNothingCopied;
  if (cbPostErrorLevel_->isChecked()) cond |= epIgnoreExitCode;
  post.ErrorLevel = cond;
  if (encrypt >= 0) encrypt = cbEncrypt_->isChecked() ? 1 : 0;
}

// For callers without an encrypt setting: -1 hides the box, and the local variable is dropped
// afterwards.
bool TAddProgramsDialog::Execute(const QString &path, TExternalProg &pre, TExternalProg &post) {
  int encrypt = -1;
  return Execute(path, pre, post, encrypt);
}

// The chooser starts in the folder of the command's own program. If the command after the backup
// is empty, the folder of the command before it is used, and failing that the path given to Load.
void TAddProgramsDialog::SelectProgram(bool before) {
  TProgControls &c = before ? pre_ : post_;
  QString folder = path_, fileName;
  int filter = 1;
  const QString command = c.Command->text().trimmed();
  if (!command.isEmpty()) {
    const QString program = CommandProgram(command);
    folder = QFileInfo(program).path();
    fileName = FileNameOfPath(program);
    filter = FilterIndexOf(program);
  } else if (!before && !pre_.Command->text().trimmed().isEmpty()) {
    const QString program = CommandProgram(pre_.Command->text());
    folder = QFileInfo(program).path();
    // Folder and filter are taken over from the other program but not its file name, so no file is
    // preselected.
    filter = FilterIndexOf(program);
  }
  const QString title = before ? _("Select program to be executed before backup")
                               : _("Select program to be executed after backup");
  const QString chosen = ChooseFileHook()(this, title, folder, fileName, filter);
  if (chosen.isEmpty()) return;
  // Replaces the whole command, arguments included. A path with a blank is quoted so that
  // CommandProgram reads it as one item; "/opt/my tool" would otherwise end at "/opt/my".
  c.Command->setText(chosen.contains(QLatin1Char(' ')) ? QLatin1Char('"') + chosen + QLatin1Char('"') : chosen);
}

void TAddProgramsDialog::InsertPlaceholder(bool before) {
  TProgControls &c = before ? pre_ : post_;
  const QString ph = PickHook()(BottomRightPos(c.Placeholder), before ? phExtBefore : phExtAfter);
  // Empty text means that nothing was picked, and the command keeps its text and selection.
  if (ph.isEmpty()) return;
  // Selected text is replaced by the placeholder.
  c.Command->insert(ph);  // at the cursor, which then stands after it
  c.Command->setFocus();
}

// Works on a copy of the entries and puts it into the combo only when the list editor returns
// true. The destructor saves the new list, so the edit stays even when this dialog is then
// cancelled.
void TAddProgramsDialog::EditHistory(QComboBox *combo) {
  QStringList list;
  for (int i = 0; i < combo->count(); ++i) list << combo->itemText(i);
  if (!EditHistList(BottomLeftPos(combo), _("External programs"), _("Edit list ..."), list)) return;
  combo->clear();
  combo->addItems(list);
}

bool EditExternalPrograms(const QString &iniName, const QString &path, TExternalProg &pre, TExternalProg &post,
                          int &encrypt) {
  TAddProgramsDialog dlg(QApplication::activeWindow());
  // Init has to come before Execute: the lists must be loaded before the user opens them and
  // before Store adds the new commands. They are written back when dlg is destroyed on return.
  dlg.Init(iniName);
  return dlg.Execute(path, pre, post, encrypt);
}

}  // namespace arcavel
