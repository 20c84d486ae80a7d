/*
 * Shows and edits where a task writes, using a working copy that Load takes in and Store writes
 * back. The copy, shown_, decides between folder and FTP, while the folder text lives in the combo
 * and the network account in its own fields, so Store collects from all three. A change of kind
 * goes through SwitchKind, which works on a scratch copy and commits it once any FTP dialog it
 * opened is confirmed. Updates made by code set busy_ where the signal handlers would otherwise
 * take them for user input.
 */
#include "editor/ui/DestinationPanel.h"

#include "base/PathUtils.h"
#include "base/ShellServices.h"
#include "base/UserPrompts.h"
#include "controls/ListDialogs.h"
#include "controls/WindowPlacement.h"
#include "editor/DestinationRules.h"
#include "editor/EditorDialogs.h"
#include "model/Destinations.h"
#include "model/Volumes.h"
#include "model/ui/PlaceholderDialog.h"
#include "net/FtpParams.h"
#include "net/ui/FtpDialog.h"
#include "platform/Translate.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace arcavel {

namespace {
// Upper limit of the combo's list: with 20 entries present, a new one at the top pushes the last
// one out.
constexpr int kHistoryCount = 20;
}

TDestinationPanel::TDestinationPanel(IUserPrompts &prompts, ITaskEditorDialogs &dialogs, QWidget *parent)
    : QWidget(parent), prompts_(prompts), dialogs_(dialogs) {
  setObjectName(QStringLiteral("DestinationPanel"));
  auto *h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  auto *kinds = new QVBoxLayout;
  kinds->setSpacing(0);
  rbWin_ = new QRadioButton(_("Local or network"), this);
  rbFtp_ = new QRadioButton(_("FTP server"), this);
  // Checked before the toggled handlers are connected and before pages_ exists, so the initial
  // state does not run SwitchKind.
  rbWin_->setChecked(true);
  kinds->addWidget(rbWin_);
  kinds->addWidget(rbFtp_);
  h->addWidget(new QLabel(_("Destination:"), this));
  h->addLayout(kinds);
  pages_ = new QStackedWidget(this);
  auto *folderPage = new QWidget(pages_);
  auto *fp = new QHBoxLayout(folderPage);
  fp->setContentsMargins(0, 0, 0, 0);
  dest_ = new QComboBox(folderPage);
  dest_->setEditable(true);
  // Pressing Enter in the field adds nothing to the list; entries come in through
  // ChooseDestination, SetHistory and ClearHistory.
  dest_->setInsertPolicy(QComboBox::NoInsert);
  dest_->setMaxCount(kHistoryCount);
  dest_->setToolTip(_("Backup destination"));
  dest_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  dest_->setMinimumContentsLength(24);
  fp->addWidget(dest_, 1);
  tools_ = new QToolButton(folderPage);
  tools_->setText(QStringLiteral("\u2026"));
  tools_->setToolTip(_("Options"));
  fp->addWidget(tools_);
  // The order matters: ShowFtp picks the folder page by index 0 and the FTP field by index 1.
  pages_->addWidget(folderPage);
  ftp_ = new QLineEdit(pages_);
  ftp_->setReadOnly(true);
  ftp_->setToolTip(_("Backup destination on FTP server"));
  pages_->addWidget(ftp_);
  h->addWidget(pages_, 1);
  browse_ = new QToolButton(this);
  browse_->setText(QStringLiteral("..."));
  browse_->setToolTip(_("Select backup destination directory"));
  h->addWidget(browse_);

  menu_ = new QMenu(this);
  menu_->addAction(_("Connect to network resource using different credentials"), this, &TDestinationPanel::EditAccount);
  menu_->addAction(_("Use volume name instead of mount path"), this, &TDestinationPanel::ToggleVolumeForm);
  menu_->addAction(_("Insert placeholder"), this, &TDestinationPanel::InsertPlaceholder);
  menu_->addSeparator();
  menu_->addAction(_("Cancel"));
  connect(tools_, &QToolButton::clicked, this, [this] { menu_->popup(BottomLeftPos(tools_)); });
  connect(browse_, &QToolButton::clicked, this, &TDestinationPanel::ChooseDestination);
  // The state change, not the click: a screen reader switches the kind without clicking.
  connect(rbWin_, &QRadioButton::toggled, this, [this](bool on) {
    // A switch toggles both buttons; the one going off is ignored, so a click runs SwitchKind
    // once.
    if (on && !busy_) SwitchKind(false, false);
  });
  connect(rbFtp_, &QRadioButton::toggled, this, [this](bool on) {
    if (!on || busy_ || SwitchKind(true, true)) return;
    // The FTP settings were cancelled. The folder button is checked again with its signals
    // blocked, or its handler would run a folder switch and announce a change that did not happen.
    const QSignalBlocker quiet(rbWin_);
    rbWin_->setChecked(true);
  });
  connect(dest_->lineEdit(), &QLineEdit::textEdited, this, [this] {
    if (!busy_) emit Changed();
  });
  // The caret a placeholder goes to: where the user left it in the field.
  connect(dest_->lineEdit(), &QLineEdit::cursorPositionChanged, this, [this](int, int now) {
    if (dest_->lineEdit()->hasFocus()) caret_ = now;
  });

  history_ = new QMenu(this);
  history_->setObjectName(QStringLiteral("DestinationMenu"));
  dest_->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(dest_->lineEdit(), &QLineEdit::customContextMenuRequested, this,
          [this](const QPoint &p) { ShowHistoryMenu(dest_->lineEdit()->mapToGlobal(p)); });
}

QLineEdit *TDestinationPanel::Edit() const { return dest_->lineEdit(); }

QStringList TDestinationPanel::History() const {
  QStringList items;
  for (int i = 0; i < dest_->count(); ++i) items << dest_->itemText(i);
  return items;
}

// Setting the radio buttons fires their toggled handlers, and without busy_ loading an FTP task
// would open the FTP settings dialog. Loading emits no Changed.
void TDestinationPanel::Load(const TBackupTask &task) {
  busy_ = true;
  shown_ = task;
  account_ = task.UserAccount;
  accountPwd_ = task.UserPwd;
  dest_->setEditText(task.Destination);
  // Reset after the text is set: setEditText moves the cursor, which is recorded as a user
  // position if the field has the focus.
  caret_ = -1;
  // Both calls are needed. Qt refuses to uncheck the checked button of an exclusive pair, so going
  // from FTP to a folder task the first call does nothing and the second moves the check.
  rbFtp_->setChecked(task.BuFtp);
  rbWin_->setChecked(!task.BuFtp);
  ShowFtp();
  busy_ = false;
}

// Writes just the fields this panel edits and leaves the rest of the task alone. The destination
// is read from the combo because typing does not update shown_.Destination.
void TDestinationPanel::Store(TBackupTask &task) const {
  task.Destination = dest_->currentText();
  task.BuFtp = shown_.BuFtp;
  task.Ftp = shown_.Ftp;
  task.Proxy = shown_.Proxy;
  task.TaskBufferSize = shown_.TaskBufferSize;
  task.UserAccount = account_;
  task.UserPwd = accountPwd_;
}

// Brings page, server URL and tooltip in line with shown_, so shown_ must be assigned first. The
// radio buttons are left to the caller.
void TDestinationPanel::ShowFtp() {
  pages_->setCurrentIndex(shown_.BuFtp ? 1 : 0);
  TFtpParams p;
  ReadFtpParams(shown_.Ftp, shown_.Proxy, p);
  ftp_->setText(shown_.BuFtp ? FtpServerUrl(p) : QString());
  browse_->setToolTip(shown_.BuFtp ? _("Backup destination on FTP server") : _("Select backup destination directory"));
}

// Returns false, with shown_ and the page untouched, if the FTP settings are cancelled. Going to
// FTP without force still opens them when host or user name is empty; going to a folder asks
// nothing.
bool TDestinationPanel::SwitchKind(bool ftp, bool force) {
  TBackupTask t = shown_;
  Store(t);
  if (ftp) {
    TFtpParams p;
    ReadFtpParams(t.Ftp, t.Proxy, p);
    if (force || p.Host.isEmpty() || p.Username.isEmpty()) {
      // EditFtp, when set, works on t itself; the built-in dialog edits p, which is written into t
      // after confirmation.
      const bool ok = EditFtp ? EditFtp(t) : [&] {
        if (!EditFtpParams(p, true, IniName, this)) return false;
        WriteFtpParams(p, t.Ftp, t.Proxy);
        return true;
      }();
      if (!ok) return false;
    }
  }
  const bool changed = SwitchDestinationKind(t, ftp, Defaults);
  const QString text = dest_->currentText();
  shown_ = t;
  dest_->setEditText(text);
  ShowFtp();
  rbFtp_->setChecked(ftp);
  rbWin_->setChecked(!ftp);
  // For FTP the settings may have been edited although the kind stayed the same, so Changed goes
  // out regardless of the result.
  if (changed || ftp) emit Changed();
  emit KindSwitched();
  return true;
}

// With FTP in use the same button reopens the server settings, since force is true. For a folder,
// KindSwitched goes out before the dialog opens, so it is sent even if the choice is cancelled.
void TDestinationPanel::ChooseDestination() {
  if (shown_.BuFtp) {
    SwitchKind(true, true);
    return;
  }
  emit KindSwitched();
  const QString previous = dest_->currentText();
  const QString start = DestinationBrowseStart(previous, GetDocumentsDir(), &prompts_);
  QString folder;
  if (!dialogs_.SelectDestination(start, folder) || folder.isEmpty()) return;
  const QString chosen = ChosenDestination(previous, RemovePathDelimiters(folder));
  // A destination already listed moves to the top instead of appearing twice: A, B, C with C
  // chosen becomes C, A, B. Removing it first also frees its place, so a full list loses no other
  // entry.
  const int at = dest_->findText(chosen);
  if (at >= 0) dest_->removeItem(at);
  dest_->insertItem(0, chosen);
  dest_->setCurrentIndex(0);
  dest_->setEditText(chosen);
  emit Changed();
}

// An empty result from MakeVolumePath leaves the field as it was.
void TDestinationPanel::ToggleVolumeForm() {
  const QString result = MakeVolumePath(dest_->currentText().trimmed(), &prompts_);
  if (!result.isEmpty()) dest_->setEditText(result);
  emit Changed();
}

void TDestinationPanel::InsertPlaceholder() {
  const QPoint at = BottomRightPos(tools_);
  QString ph = PickPlaceholder ? PickPlaceholder(at, phDate) : SelectPlaceholder(at, phDate);
  if (!ph.isEmpty() && Task) {
    // A refused placeholder is reported and then treated like a cancelled choice: the text stays
    // and the field gets the focus. Without Task there is no check.
    if (const QString refusal = VolumePlaceholderRefusal(Task(), ph); !refusal.isEmpty()) {
      prompts_.Error(refusal);
      ph.clear();
    }
  }
  QLineEdit *edit = dest_->lineEdit();
  if (ph.isEmpty()) {
    edit->setFocus();
    return;
  }
  // A selection takes precedence over the remembered caret and is passed on as the range to
  // replace. In "/mnt/old/x" with "old" selected, caret is 5 and length 3.
  int caret = caret_, length = 0;
  if (edit->hasSelectedText()) {
    caret = edit->selectionStart();
    length = int(edit->selectedText().size());
  }
  int after = 0;
  const QString text = InsertAtCaret(edit->text(), caret, length, ph, &after);
  dest_->setEditText(text);
  edit->setFocus();
  // The cursor is placed behind the inserted text. This move can itself set caret_, which is why
  // the reset comes after it.
  edit->setCursorPosition(after);
  caret_ = -1;
  emit Changed();
}

void TDestinationPanel::EditAccount() {
  const TPromptAnswer a =
      prompts_.InputLogon(_("Data backup"), _("User account for connection to") + QStringLiteral("\r\n") +
                                                dest_->currentText(), account_);
  if (a.Result != mrOk) return;
  account_ = a.User;
  // Confirming without a password stores an empty one; the earlier password is not kept.
  accountPwd_ = a.Password.value_or(QString());
  emit Changed();
}

void TDestinationPanel::ClearHistory() {
  if (!prompts_.Confirm(_("Remove all items from list?"))) return;
  // Read before clear(), which empties the field as well. The shown text then becomes the list's
  // single entry.
  const QString text = dest_->currentText();
  busy_ = true;
  dest_->clear();
  dest_->addItem(text);
  dest_->setCurrentIndex(0);
  dest_->lineEdit()->selectAll();
  busy_ = false;
}

void TDestinationPanel::SetHistory(const QStringList &items) {
  const QString text = dest_->currentText();
  busy_ = true;
  dest_->clear();
  dest_->addItems(items);
  // Filling an emptied combo selects its first entry and shows it, so the previous text is put
  // back, whether or not the new list contains it.
  dest_->setEditText(text);
  busy_ = false;
}

void TDestinationPanel::EditHistory() {
  // The dialog edits a copy, so cancelling leaves the combo's list as it was.
  QStringList items = History();
  if (EditHistList(BottomLeftPos(dest_), _("Edit list ..."), _("Recent used directories"), items)) SetHistory(items);
}

// Stands in for the line edit's standard context menu. It is rebuilt at each opening, so the
// enabled states match the selection, clipboard and list of that moment.
void TDestinationPanel::ShowHistoryMenu(const QPoint &at) {
  QLineEdit *edit = dest_->lineEdit();
  history_->clear();
  const bool sel = edit->hasSelectedText();
  QAction *cut = history_->addAction(_("Cut selected text"), this, [this, edit] {
    edit->cut();
    emit Changed();
  });
  QAction *copy = history_->addAction(_("Copy selected text"), edit, &QLineEdit::copy);
  QAction *paste = history_->addAction(_("Paste from clipboard"), this, [this, edit] {
    edit->paste();
    emit Changed();
  });
  QAction *del = history_->addAction(_("Delete selected text"), this, [this, edit] {
    edit->del();
    emit Changed();
  });
  cut->setEnabled(sel);
  copy->setEnabled(sel);
  del->setEnabled(sel);
  paste->setEnabled(!QApplication::clipboard()->text().isEmpty());
  history_->addSeparator();
  history_->addAction(_("Edit list ..."), this, &TDestinationPanel::EditHistory)->setEnabled(dest_->count() > 0);
  QAction *clear = history_->addAction(_("Clear whole list"), this, &TDestinationPanel::ClearHistory);
  // Clearing keeps the shown text as one entry, so a list of one has nothing to clear.
  clear->setEnabled(dest_->count() > 1);
  history_->addSeparator();
  history_->addAction(_("Cancel"));
  history_->popup(at);
}

}  // namespace arcavel
