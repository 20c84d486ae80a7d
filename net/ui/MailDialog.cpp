/*
 * Lets the user edit one task's mail settings, try them with a test delivery and take them over on
 * OK. EditMailSettings creates the dialog, Init reads the stored lists, Load puts the values into
 * the widgets, and Result and Mode read them back after done() has let an OK through. Most state
 * lives in the widgets themselves; the passwords, the secure mode and the zip mode are kept in
 * members beside them. Init has to run before Load, because Load fills the sender and reply-to
 * boxes from the shared address list, which the destructor writes back.
 */
#include "net/ui/MailDialog.h"

#include "base/BackgroundJob.h"
#include "controls/ElidedLabel.h"
#include "base/CommaText.h"
#include "base/MemIniFile.h"
#include "base/ProgramPaths.h"
#include "controls/CheckBoxes.h"
#include "controls/HistoryList.h"
#include "controls/ListDialogs.h"
#include "controls/MessageBox.h"
#include "controls/PasswordDialog.h"
#include "controls/StatusWindow.h"
#include "controls/TextInputDialogs.h"
#include "controls/WindowPlacement.h"
#include "model/TaskTexts.h"
#include "model/ui/PlaceholderDialog.h"
#include "net/FtpSettingsRules.h"
#include "net/MailSettingsRules.h"
#include "net/ui/MailTestDialog.h"
#include "net/ui/ServerDialogParts.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <algorithm>

#include <QButtonGroup>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace arcavel {

namespace {

const QString kMailTo = QStringLiteral("MailTo");

THistoryCombo *HistoryCombo(int max) {
  auto *c = new THistoryCombo;
  c->setEditable(true);
  c->SetMaxItems(max);
  c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return c;
}

// The three recipient states map onto a tristate check box: rsOnError is the partial mark,
// rsDisabled is unticked, and anything else is ticked. RecipientStateOf is the inverse, so a state
// survives the way from Load to Result unchanged; change both together.
Qt::CheckState CheckStateOf(TRecipientState s) {
  return s == rsOnError ? Qt::PartiallyChecked : s == rsDisabled ? Qt::Unchecked : Qt::Checked;
}
TRecipientState RecipientStateOf(Qt::CheckState s) {
  return s == Qt::PartiallyChecked ? rsOnError : s == Qt::Unchecked ? rsDisabled : rsAlways;
}

// The item is the only record of a recipient while the dialog is open: its text is the address and
// its check box the state. It has no owner until the caller adds it to the list widget.
QListWidgetItem *RecipientItem(const QString &address, TRecipientState state) {
  auto *item = new QListWidgetItem(address);
  // The user-tristate flag lets clicks step through all three states; without it the user could
  // not reach the partial mark.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate);
  item->setCheckState(CheckStateOf(state));
  return item;
}

QStringList ListTexts(const QListWidget *list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

}  // namespace

// The Build functions create the widgets without texts, and Retranslate fills them in. It
// therefore comes last: it dereferences nearly every widget pointer, and those have no value
// before their widget is built.
TMailDialog::TMailDialog(QWidget *parent) : TDialogBase(parent), addresses_(std::make_unique<THistoryList>()) {
  setProperty("helpTopic", QStringLiteral("arcavel-options.html#mail"));
  addresses_->SetMaxLen(50);
  auto *main = new QVBoxLayout(this);
  lbTask_ = new TElidedLabel(nullptr, Qt::ElideRight);  // a long task name never widens the dialog
  QFont f = lbTask_->font();
  f.setBold(true);
  lbTask_->setFont(f);
  main->addWidget(lbTask_);
  auto *columns = new QHBoxLayout;
  auto *left = new QVBoxLayout;
  left->addWidget(BuildAccount());
  left->addWidget(BuildAddresses(), 1);
  columns->addLayout(left, 1);
  columns->addWidget(BuildContents(), 1);
  main->addLayout(columns);

  btnTest_ = new QPushButton;
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *row = ButtonRow({ok_, cancel_});
  row->insertWidget(0, btnTest_);
  main->addLayout(row);
  connect(btnTest_, &QPushButton::clicked, this, [this] { SendTestMail(); });
  Retranslate();
}

// Writes the address list back however the dialog ended, but only if Init has bound a file. The
// catch is needed because an exception leaving a destructor ends the program.
TMailDialog::~TMailDialog() {
  if (iniName_.isEmpty()) return;
  try {
    TMemIniFile ini(iniName_);
    // The section is emptied first, since a shorter list would otherwise leave old keys behind:
    // with 5 addresses stored and 3 now, Address3 and Address4 would come back at the next Init.
    ini.EraseSection(kMailTo);
    const QStringList &items = addresses_->Items();
    for (qsizetype i = 0; i < items.size(); ++i) ini.WriteString(kMailTo, QStringLiteral("Address%1").arg(i), items[i]);
    ini.UpdateFile();
  } catch (...) {
    // The addresses are a convenience: a preferences file that cannot be written loses them.
  }
}

QWidget *TMailDialog::BuildAccount() {
  gbAccount_ = new QGroupBox;
  auto *g = new QGridLayout(gbAccount_);
  laServer_ = new QLabel;
  edServer_ = HistoryCombo(15);
  laPort_ = new QLabel;
  edPort_ = new QSpinBox;
  edPort_->setRange(0, 65535);
  edPort_->setValue(25);
  laUser_ = new QLabel;
  edUsername_ = HistoryCombo(15);
  laPwd_ = new QLabel;
  edtSmtpPwd_ = new QLineEdit;
  edtSmtpPwd_->setReadOnly(true);
  bbPassword_ = FieldToolButton("...");
  gbSecure_ = new QGroupBox;
  auto *sl = new QHBoxLayout(gbSecure_);
  cbSecure_ = new QComboBox;
  // Placeholders for the four secure modes, whose index is the mode's value. Retranslate sets
  // their texts from kSecureModes, so this count, the loop there and the clamp to 0..3 in Load
  // belong together.
  for (int i = 0; i < 4; ++i) cbSecure_->addItem(QString());
  sl->addWidget(cbSecure_);
  g->addWidget(laServer_, 0, 0);
  g->addWidget(edServer_, 0, 1);
  g->addWidget(laPort_, 0, 2);
  g->addWidget(edPort_, 0, 3);
  g->addWidget(laUser_, 1, 0);
  g->addWidget(edUsername_, 1, 1);
  g->addWidget(laPwd_, 1, 2);
  auto *pwdRow = new QHBoxLayout;
  pwdRow->addWidget(edtSmtpPwd_, 1);
  pwdRow->addWidget(bbPassword_);
  g->addLayout(pwdRow, 1, 3);
  g->addWidget(gbSecure_, 2, 0, 1, 4);
  // Server and user names are long: their column takes the room, and they show a usual name
  // whole (an empty history combo would be as narrow as its arrow allows).
  g->setColumnStretch(1, 1);
  for (QWidget *w : {static_cast<QWidget *>(edServer_), static_cast<QWidget *>(edUsername_)})
    w->setMinimumWidth(w->fontMetrics().averageCharWidth() * 26);

  // The activated signal comes only from the user's choice, so the setCurrentIndex in Load does
  // not replace the task's port.
  connect(cbSecure_, &QComboBox::activated, this, [this](int index) {
    // Choosing the current mode again keeps a port typed by hand: with 2525 entered, only a change
    // to a different mode puts that mode's port in its place.
    if (index == secureMode_) return;
    edPort_->setValue(MailPortForSecureMode(index));
    secureMode_ = index;
  });
  // The read-only field shows just a mask; the real password is in mailPwd_, which Result reads. A
  // cancelled password dialog leaves both as they were.
  connect(bbPassword_, &QToolButton::clicked, this, [this] {
    QString pwd;
    if (ChangePassword(TopLeftPos(bbPassword_), windowTitle(), pwd)) {
      mailPwd_ = pwd;
      edtSmtpPwd_->setText(PasswordMask(mailPwd_));
    }
  });
  return gbAccount_;
}

QWidget *TMailDialog::BuildAddresses() {
  gbAddresses_ = new QGroupBox;
  auto *g = new QGridLayout(gbAddresses_);
  laSender_ = new QLabel;
  edSender_ = new QComboBox;
  edSender_->setEditable(true);
  laReply_ = new QLabel;
  edReply_ = new QComboBox;
  edReply_->setEditable(true);
  for (QComboBox *c : {edSender_, edReply_}) {
    c->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(c->lineEdit(), &QWidget::customContextMenuRequested, this, [this, c](const QPoint &at) {
      auto *menu = new QMenu(this);
      // popup() returns at once while the menu is still open, so the menu cannot be deleted here;
      // it deletes itself on closing.
      menu->setAttribute(Qt::WA_DeleteOnClose);
      connect(menu->addAction(_("Edit list ...")), &QAction::triggered, this, [this, c] { EditAddressList(c); });
      menu->addSeparator();
      menu->addAction(_("Cancel"));
      menu->popup(c->lineEdit()->mapToGlobal(at));
    });
  }
  laRecipients_ = new QLabel;
  lbRecipients_ = new QListWidget;
  lbRecipients_->setMinimumHeight(90);
  btnAddRec_ = FieldToolButton("+");
  btnRemRec_ = FieldToolButton("\u2212");
  btnEditRec_ = FieldToolButton("\u270E");
  laNote_ = new QLabel;
  laNote_->setWordWrap(true);
  g->addWidget(laSender_, 0, 0);
  g->addWidget(edSender_, 0, 1);
  g->addWidget(laReply_, 1, 0);
  g->addWidget(edReply_, 1, 1);
  g->addWidget(laRecipients_, 2, 0, 1, 2);
  auto *recRow = new QHBoxLayout;
  recRow->addWidget(lbRecipients_, 1);
  auto *recButtons = new QVBoxLayout;
  for (QToolButton *b : {btnAddRec_, btnRemRec_, btnEditRec_}) recButtons->addWidget(b);
  recButtons->addStretch(1);
  recRow->addLayout(recButtons);
  g->addLayout(recRow, 3, 0, 1, 2);
  g->addWidget(laNote_, 4, 0, 1, 2);

  connect(btnAddRec_, &QToolButton::clicked, this, [this] { AddRecipient(); });
  connect(btnEditRec_, &QToolButton::clicked, this, [this] { EditRecipient(); });
  connect(lbRecipients_, &QListWidget::itemDoubleClicked, this, [this] { EditRecipient(); });
  connect(btnRemRec_, &QToolButton::clicked, this, [this] { RemoveRecipient(); });
  return gbAddresses_;
}

QWidget *TMailDialog::BuildContents() {
  auto *w = new QWidget;
  auto *v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  auto *subjectRow = new QHBoxLayout;
  laSubject_ = new QLabel;
  edSubject_ = HistoryCombo(15);
  btnPhSubject_ = FieldToolButton("%");
  subjectRow->addWidget(laSubject_);
  subjectRow->addWidget(edSubject_, 1);
  subjectRow->addWidget(btnPhSubject_);
  v->addLayout(subjectRow);

  auto *logRow = new QHBoxLayout;
  gbLog_ = new QGroupBox;
  auto *ll = new QVBoxLayout(gbLog_);
  rgLog_ = new QButtonGroup(this);
  // The button ids are the enum values, which also index rbLog_, so the order on screen is free:
  // the send group below lists the same modes the other way round. The values must stay within
  // 0..2 to fit the arrays.
  for (int id : {int(mmAlways), int(mmError), int(mmNone)}) {
    rbLog_[id] = new QRadioButton;
    rgLog_->addButton(rbLog_[id], id);
    ll->addWidget(rbLog_[id]);
  }
  gbZip_ = new QGroupBox;
  auto *zl = new QVBoxLayout(gbZip_);
  rgZip_ = new QButtonGroup(this);
  for (int id = 0; id < 3; ++id) {
    rbZip_[id] = new QRadioButton;
    rgZip_->addButton(rbZip_[id], id);
    zl->addWidget(rbZip_[id]);
  }
  logRow->addWidget(gbLog_);
  logRow->addWidget(gbZip_);
  v->addLayout(logRow);

  laAttach_ = new QLabel;
  lbAttach_ = new QListWidget;
  lbAttach_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lbAttach_->setMinimumHeight(70);
  btnAddAtt_ = FieldToolButton("+");
  btnRemAtt_ = FieldToolButton("\u2212");
  btnEditAtt_ = FieldToolButton("\u270E");
  v->addWidget(laAttach_);
  auto *attRow = new QHBoxLayout;
  attRow->addWidget(lbAttach_, 1);
  auto *attButtons = new QVBoxLayout;
  for (QToolButton *b : {btnAddAtt_, btnRemAtt_, btnEditAtt_}) attButtons->addWidget(b);
  attButtons->addStretch(1);
  attRow->addLayout(attButtons);
  v->addLayout(attRow, 1);

  gbSend_ = new QGroupBox;
  auto *sl = new QVBoxLayout(gbSend_);
  rgSend_ = new QButtonGroup(this);
  for (int id : {int(mmNone), int(mmError), int(mmAlways)}) {
    rbSend_[id] = new QRadioButton;
    rgSend_->addButton(rbSend_[id], id);
    sl->addWidget(rbSend_[id]);
  }
  v->addWidget(gbSend_);

  connect(btnPhSubject_, &QToolButton::clicked, this, [this] {
    // action_ is the part of the task text that Load cut out. An empty answer inserts nothing;
    // otherwise the placeholder goes in at the cursor and replaces any selected text.
    const QString ph = SelectPlaceholder(BottomRightPos(btnPhSubject_), 2, action_);
    if (!ph.isEmpty()) edSubject_->lineEdit()->insert(ph);
  });
  // The choice, by a click or a screen reader's toggle; a click on the ticked one acts again
  // (encryption asks for a new key). The dialog's own showing of its settings chooses nothing.
  connect(rgLog_, &QButtonGroup::idToggled, this, [this](int, bool on) {
    // A change of choice toggles two buttons, one off and one on; reacting to the one going on is
    // enough.
    if (on) UpdateZipEnabled();
  });
  for (int id = 0; id < 3; ++id) OnRadioChosen(rbZip_[id], this, [this, id] { ZipChosen(id); });
  connect(btnAddAtt_, &QToolButton::clicked, this, [this] {
    // Asks for room for one more file before the file dialog opens, so that a full list is
    // reported before the user picks anything. AddAttachments checks again with the real number of
    // files.
    if (!AttachmentsFit(lbAttach_->count(), 1)) {
      ErrorDialog(AttachmentLimitText());
      return;
    }
    const QList<QListWidgetItem *> sel = lbAttach_->selectedItems();
    // The file dialog starts in the folder of the first selected attachment, or in the default
    // task folder if none is selected.
    const QString dir = sel.isEmpty() ? DefaultTaskFolder() : QFileInfo(sel.first()->text()).absolutePath();
    const QStringList files =
        QFileDialog::getOpenFileNames(this, _("Select files to be attached"), dir, _("All files") + QStringLiteral(" (*)"));
    if (!files.isEmpty()) AddAttachments(files);
  });
  connect(btnEditAtt_, &QToolButton::clicked, this, [this] { EditAttachment(); });
  connect(btnRemAtt_, &QToolButton::clicked, this, [this] { RemoveAttachments(); });
  return w;
}

void TMailDialog::Retranslate() {
  setWindowTitle(_("E-Mail configuration"));
  gbAccount_->setTitle(_("SMTP server"));
  laServer_->setText(_("SMTP server:"));
  edServer_->lineEdit()->setPlaceholderText(_("Server name"));
  laUser_->setText(_("User name:"));
  laPort_->setText(_("Port:"));
  laPwd_->setText(_("Password:"));
  edtSmtpPwd_->setToolTip(_("Click button to enter password"));
  gbSecure_->setTitle(_("Use secure data connection"));
  // setItemText changes the entries in place, so a language change keeps the chosen mode.
  for (int i = 0; i < 4; ++i) cbSecure_->setItemText(i, u' ' + _(kSecureModes[i]));
  gbAddresses_->setTitle(_("Addresses"));
  laSender_->setText(_("Sender:"));
  laReply_->setText(_("Reply-to address:"));
  laRecipients_->setText(_("Recipients:"));
  laNote_->setText(_("The recipients marked with a square will receive a mail only in case of errors"));
  btnAddRec_->setToolTip(_("Add recipient"));
  btnRemRec_->setToolTip(_("Remove recipient"));
  btnEditRec_->setToolTip(_("Edit recipient"));
  laSubject_->setText(_("Subject:"));
  btnPhSubject_->setToolTip(_("Insert placeholder"));
  gbLog_->setTitle(_("Attach log file"));
  rbLog_[mmAlways]->setText(_("Always"));
  rbLog_[mmError]->setText(_("Only on errors"));
  rbLog_[mmNone]->setText(_("Never"));
  gbZip_->setTitle(_("Pack as zip file"));
  gbZip_->setToolTip(_("Compress attached log file"));
  rbZip_[zmNo]->setText(_("No"));
  rbZip_[zmYes]->setText(_("Plain text"));
  rbZip_[zmEncrypt]->setText(_("Encrypted"));
  laAttach_->setText(_("Other attachments:"));
  btnAddAtt_->setToolTip(_("Select files to be attached"));
  btnRemAtt_->setToolTip(_("Remove attachments from list"));
  btnEditAtt_->setToolTip(_("Edit selected attachment"));
  gbSend_->setTitle(_("Send mail after action"));
  rbSend_[mmNone]->setText(_("Never"));
  rbSend_[mmError]->setText(_("Only on errors"));
  rbSend_[mmAlways]->setText(_("As specified in list of recipients"));
  btnTest_->setText(_("Test"));
  btnTest_->setToolTip(_("Send mail to check settings"));
  ok_->setText(_("OK"));
  cancel_->setText(_("Cancel"));
}

void TMailDialog::Init(const QString &iniName) {
  // The first non-empty name wins; later calls and an empty name do nothing. Without a name the
  // destructor stores nothing.
  if (!iniName_.isEmpty() || iniName.isEmpty()) return;
  iniName_ = iniName;
  edServer_->LoadFromIni(iniName, QStringLiteral("SmtpServer"));
  edUsername_->LoadFromIni(iniName, QStringLiteral("MailUser"));
  edSubject_->LoadFromIni(iniName, QStringLiteral("Subjects"));
  // A file that does not exist yet simply means no addresses. iniName_ is already set by then, so
  // the destructor still writes the list to that name.
  if (!EntryExists(iniName)) return;
  try {
    const TMemIniFile ini(iniName);
    QStringList list;
    for (const QString &key : ini.ReadSection(kMailTo)) {
      const QString a = ini.ReadString(kMailTo, key, QString());
      if (!a.isEmpty()) list << a;
    }
    addresses_->AssignList(list);
  } catch (...) {
    // An unreadable preferences file: no remembered addresses.
  }
}

const QStringList &TMailDialog::Addresses() const { return addresses_->Items(); }

// Can be called without showing the dialog. Each value is put where Result looks for it, and
// out-of-range modes are mapped to valid ones before they are used as an index.
void TMailDialog::Load(const QString &task, const TMailData &d, TMailMode mode) {
  static_cast<TElidedLabel *>(lbTask_)->SetFullText(task);
  // Takes what stands before the first colon: "Backup: daily" gives "Backup". A text without a
  // colon is taken whole.
  action_ = task.section(u':', 0, 0);
  rbSend_[mode == mmAlways || mode == mmError ? mode : mmNone]->setChecked(true);
  edServer_->setEditText(d.SMTP);
  edUsername_->setEditText(d.Username);
  mailPwd_ = d.Password;
  edtSmtpPwd_->setText(PasswordMask(mailPwd_));
  // The lists are filled before the texts are set, because clear() and addItems() both change the
  // edit text of an editable combo box.
  for (QComboBox *c : {edSender_, edReply_}) {
    c->clear();
    c->addItems(addresses_->Items());
  }
  edSender_->setEditText(d.Sender);
  edReply_->setEditText(d.ReplyTo);
  lbRecipients_->clear();
  for (const TMailRecipient &r : ParseRecipients(d.Recipients)) lbRecipients_->addItem(RecipientItem(r.Address, r.State));
  // secureMode_, not the combo box, is what Result returns, so it is set here along with the
  // index. A stored 7 becomes 3 and a negative value 0.
  secureMode_ = std::clamp(int(d.SecureMode), 0, 3);
  cbSecure_->setCurrentIndex(secureMode_);
  // The spin box limits the port to 0..65535, so Result can return a different number than was
  // loaded if the stored one lies outside.
  edPort_->setValue(d.Port);
  rbLog_[d.LogMode == mmAlways || d.LogMode == mmError ? d.LogMode : mmNone]->setChecked(true);
  zipMode_ = std::clamp(int(d.ZipMode), 0, 2);
  {
    // Ticking the button must not count as the user's choice: with encryption stored, ZipChosen
    // would ask for a new key if the dialog is visible.
    const QSignalBlocker quiet(rbZip_[zipMode_]);
    rbZip_[zipMode_]->setChecked(true);
  }
  UpdateZipEnabled();
  cryptPwd_ = d.CryptKey;
  edSubject_->setEditText(d.Subject);
  lbAttach_->clear();
  lbAttach_->addItems(CommaTextToList(d.Attachments));
}

TMailMode TMailDialog::Mode() const {
  return rbSend_[mmError]->isChecked() ? mmError : rbSend_[mmAlways]->isChecked() ? mmAlways : mmNone;
}

// Starts from a copy of base, so fields the dialog does not show keep their values. The server,
// user name, sender and reply-to address are trimmed, while the subject is taken exactly as typed.
TMailData TMailDialog::Result(const TMailData &base) const {
  TMailData d = base;
  d.SMTP = edServer_->currentText().trimmed();
  d.Port = edPort_->value();
  d.Username = edUsername_->currentText().trimmed();
  d.Password = mailPwd_;
  d.Sender = edSender_->currentText().trimmed();
  d.ReplyTo = edReply_->currentText().trimmed();
  std::vector<TMailRecipient> list;
  for (int i = 0; i < lbRecipients_->count(); ++i)
    list.push_back({lbRecipients_->item(i)->text(), RecipientStateOf(lbRecipients_->item(i)->checkState())});
  d.Recipients = JoinRecipients(list);
  d.SecureMode = TSecTransfer(secureMode_);
  d.LogMode = rbLog_[mmError]->isChecked() ? mmError : rbLog_[mmAlways]->isChecked() ? mmAlways : mmNone;
  // checkedId() is -1 while no button is ticked, as before the first Load; that becomes 0.
  d.ZipMode = TZipMode(std::max(0, rgZip_->checkedId()));
  // The key is handed out only with encryption chosen. cryptPwd_ itself keeps it, so switching to
  // another mode and back does not lose it within the dialog.
  d.CryptKey = d.ZipMode == zmEncrypt ? cryptPwd_ : QString();
  d.Subject = edSubject_->currentText();
  d.Attachments = ListToCommaText(ListTexts(lbAttach_));
  return d;
}

// data and mode are written only after OK. On any other end the function returns without touching
// a member, which matters because the dialog may have been deleted while it was open.
bool TMailDialog::Execute(const QString &task, TMailData &data, TMailMode &mode) {
  Load(task, data, mode);
  if (TDialogBase::Execute() != mrOk) return false;
  data = Result(data);
  mode = Mode();
  // A sender without an @ is not added to the address list; the reply-to address is passed on
  // without this test.
  if (data.Sender.contains(u'@')) addresses_->AddString(data.Sender);
  addresses_->AddString(data.ReplyTo);
  edServer_->AddItem(data.SMTP);
  edUsername_->AddItem(data.Username);
  edSubject_->AddItem(data.Subject);
  return true;
}

// OK, Cancel and the window's close button all end here. Returning without calling the base class
// keeps the dialog open, so a failed check or a running test holds it; Cancel skips the check.
void TMailDialog::done(int result) {
  if (sending_) return;  // the test mail's outcome is still to come
  if (result == mrOk && !CheckSettings()) return;
  TDialogBase::done(result);
}

int TMailDialog::RecipientCount() const { return lbRecipients_->count(); }

// Reports one problem at a time and takes the user to the field concerned. Both OK and the test
// mail depend on it.
bool TMailDialog::CheckSettings() {
  const TMailSettingsCheck check = CheckMailSettings(edServer_->currentText(), edUsername_->currentText(),
                                                     RecipientCount(), edSender_->currentText(), edReply_->currentText());
  if (check.Field == mcNone) return true;
  ErrorDialog(check.Message);
  switch (check.Field) {
    case mcServer: edServer_->setFocus(); break;
    case mcUser: edUsername_->setFocus(); break;
    // With no usable recipient the input for a new one opens directly. The check still returns
    // false even if one is added, so the user has to press OK or Test again.
    case mcRecipients: AddRecipient(); break;
    default: edReply_->setFocus(); break;
  }
  return false;
}

// Compares without regard to case, so "Desk" and "desk" count as the same recipient. The item
// given as except is skipped; nullptr compares with the whole list.
bool TMailDialog::RecipientListed(const QString &address, const QListWidgetItem *except) const {
  for (int i = 0; i < lbRecipients_->count(); ++i) {
    const QListWidgetItem *item = lbRecipients_->item(i);
    if (item != except && item->text().compare(address, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

void TMailDialog::AddRecipient() {
  // A copy: whatever the input dialog does with it does not reach addresses_. Recipients entered
  // here are not added to the address list.
  QStringList history = addresses_->Items();
  QString text;
  if (!InputTextWithHistory(QCursor::pos(), _("New mail recipient"), _("Address:"), false, QString(), &history, false,
                            text))
    return;
  text = text.trimmed();
  const QString refusal = RecipientRefusal(text);
  if (!refusal.isEmpty()) {
    ErrorDialog(refusal);
    return;
  }
  // An address already in the list is dropped without a message, and the existing entry keeps its
  // state.
  if (RecipientListed(text, nullptr)) return;
  QListWidgetItem *item = RecipientItem(text, rsAlways);
  lbRecipients_->addItem(item);
  lbRecipients_->setCurrentItem(item);
}

void TMailDialog::EditRecipient() {
  QListWidgetItem *item = lbRecipients_->currentItem();
  if (!item) return;
  QStringList history = addresses_->Items();
  QString text = item->text();
  if (!InputTextWithHistory(QCursor::pos(), _("Edit mail recipient"), _("Address:"), false, QString(), &history, false,
                            text))
    return;
  text = text.trimmed();
  const QString refusal = RecipientRefusal(text);
  if (!refusal.isEmpty()) {
    ErrorDialog(refusal);
    return;
  }
  // Only the text changes, so the recipient keeps its check state.
  item->setText(text);
}

void TMailDialog::RemoveRecipient() {
  const int row = lbRecipients_->currentRow();
  if (row < 0) return;
  const QString text = _("Remove recipient:") + u'\n' + lbRecipients_->item(row)->text() + u'\n' + _("from list?");
  if (!ConfirmDialog(text)) return;
  // takeItem() removes the item from the widget and passes ownership to the caller, so it has to
  // be deleted here.
  delete lbRecipients_->takeItem(row);
  // The selection stays at the same row or moves to the new last one: removing row 2 of three
  // leaves two, and min(2, 1) selects row 1. This allows several removals in a row.
  if (lbRecipients_->count() > 0) lbRecipients_->setCurrentRow(std::min(row, lbRecipients_->count() - 1));
}

bool TMailDialog::AddAttachments(const QStringList &files) {
  if (!AttachmentsFit(lbAttach_->count(), int(files.size()))) {
    ErrorDialog(AttachmentLimitText());
    return false;
  }
  lbAttach_->addItems(files);
  return true;
}

// Doubles as a way to type a path: with nothing selected it adds a new entry, otherwise it edits
// the first selected one. An empty input changes nothing in either case, and the path is not
// checked for existence.
void TMailDialog::EditAttachment() {
  const QList<QListWidgetItem *> sel = lbAttach_->selectedItems();
  if (sel.isEmpty()) {
    if (!AttachmentsFit(lbAttach_->count(), 1)) {
      ErrorDialog(AttachmentLimitText());
      return;
    }
    QString text;
    if (InputText(QCursor::pos(), _("Add attachment"), _("File path:"), false, text) && !text.trimmed().isEmpty())
      lbAttach_->addItem(text.trimmed());
    return;
  }
  QString text = sel.first()->text();
  if (InputText(QCursor::pos(), _("Edit attachment"), _("File path:"), false, text) && !text.trimmed().isEmpty())
    sel.first()->setText(text.trimmed());
}

void TMailDialog::RemoveAttachments() {
  const QList<QListWidgetItem *> sel = lbAttach_->selectedItems();
  if (sel.isEmpty() || !ConfirmDialog(_("Remove selected attachments?"))) return;
  // Deleting a QListWidgetItem also takes it out of its list. The loop runs over sel, a separate
  // list of pointers, so the shrinking widget does not disturb it.
  qDeleteAll(sel);
}

// Only greys the group out. The ticked zip mode stays and Result still returns it, so it is there
// again when a log is attached later.
void TMailDialog::UpdateZipEnabled() { gbZip_->setEnabled(!rbLog_[mmNone]->isChecked()); }

// Runs after the button has been ticked, while zipMode_ still holds the previous choice; that is
// what makes going back possible. If "No" was set and the key dialog is cancelled, cryptPwd_ is
// unchanged and ZipModeAfterKeyDialog decides from the old mode and the old key which button is
// ticked. While the dialog is not visible no key is asked for.
void TMailDialog::ZipChosen(int index) {
  if (index == zmEncrypt && isVisible()) {
    QString key;
    const bool given = InputNewPassword(TopRightPos(gbZip_), _("File encryption"), key, true, false, MinPwdLength);
    if (given) cryptPwd_ = key;
    // Without a key the log would go out as a plain zip: the choice goes back.
    index = ZipModeAfterKeyDialog(TZipMode(zipMode_), given, cryptPwd_);
    const QSignalBlocker quiet(rbZip_[index]);  // shown, not chosen
    rbZip_[index]->setChecked(true);
  }
  zipMode_ = index;
}

void TMailDialog::SendTestMail() {
  // sending_ stops a second test while one is running. The settings must pass the same check as
  // for OK.
  if (sending_ || !CheckSettings()) return;
  // Uses the values on screen, not the ones last accepted, and leaves the caller's data alone.
  const TMailData values = Result(TMailData{});
  const QString logDir = GetLogDir();
  // Adds a slash only where one is missing: "/logs" and "/logs/" both give
  // "/logs/ArcavelSmtp.log". An empty folder gives the bare file name.
  const QString logFile = (logDir.isEmpty() || logDir.endsWith(u'/') ? logDir : logDir + u'/') +
                          QStringLiteral("ArcavelSmtp.log");
  // A message and account of its own: nothing of the test stays behind for the report mails.
  QDir().mkpath(logDir);
  // Shared between the job and the result handler, so the mailer outlives this function and does
  // not depend on the dialog.
  auto mailer = std::make_shared<TmMailer>();
  PrepareTestMail(*mailer, values, QDateTime::currentDateTime(), logFile);
  // Set before the job starts. Disabling the window stops input to its widgets, and sending_ makes
  // done() refuse to close it until the result handler clears the flag.
  sending_ = true;
  setEnabled(false);
  StatusWindow()->ShowStatus(kCentreOnMainWindow, _("Checking mail settings"), _("Sending mail"), false, 5);
  RunBackgroundJob<bool>(
      this,
      [mailer](const TBackgroundJob &) {
        try {
          return mailer->Send();
        } catch (...) {
          return false;  // counts as a failed delivery
        }
      },
      [this, mailer, logFile](bool sent) {
        sending_ = false;
        setEnabled(true);
        // Over this dialog: an assistive tool reaches the windows beneath a modal one, and this
        // dialog (or its owner) may close meanwhile; the status then goes with it. Nothing of
        // this dialog is touched after it.
        if (!sent || !mailer->ErrorList().empty())
          ShowMailTestResult(TestMailFailureText(mailer->Host, mailer->Port, mailer->ErrorList()), logFile, 1, this);
        else
          ShowMailTestResult(TestMailSuccessText(mailer->Recipients), logFile, 2, this);
      },
      // Also when the dialog was closed meanwhile.
      [] { StatusWindow()->hide(); });
}

bool EditMailSettings(const QString &task, TMailData &data, TMailMode &mode, const QString &iniName, QWidget *parent) {
  // Not on the stack: a parent closed while the dialog is open deletes it with itself (the
  // dialog then counts as cancelled).
  QPointer<TMailDialog> dlg = new TMailDialog(parent);
  // Must come before Execute, whose Load copies the remembered addresses into the combo boxes.
  dlg->Init(iniName);
  const bool ok = dlg->Execute(task, data, mode);
  // Runs the destructor, which stores the addresses. If the parent has already deleted the dialog,
  // the QPointer is null and this does nothing.
  delete dlg.data();
  return ok;
}

// The edited list goes into addresses_ at once and is written by the destructor, so it stays even
// if the dialog is cancelled afterwards.
void TMailDialog::EditAddressList(QComboBox *from) {
  QStringList edited = addresses_->Items();
  if (!EditHistList(BottomLeftPos(from), windowTitle(), from->toolTip(), edited)) return;
  addresses_->AssignList(edited);
  for (QComboBox *c : {edSender_, edReply_}) {
    // Saved first because refilling the box overwrites its text; setEditText puts it back even if
    // that address is no longer in the list.
    const QString text = c->currentText();
    c->clear();
    c->addItems(addresses_->Items());
    c->setEditText(text);
  }
}

}  // namespace arcavel
