/*
 * Runs three modal dialogs over lists: a list editor, a history editor and a check list. Each
 * runner function creates its dialog on the stack, fills it with Setup, calls exec and copies the
 * result into the caller's variables only if the user did not cancel. Until then the list widget
 * is the working copy that the buttons change. Questions and error messages of the two editors go
 * through the shared ListDialogAsk functions. In the history editor and the check list each item
 * also carries its index in the list given to Setup, which links it back to its entry after moves,
 * edits or sorting.
 */
#include "controls/ListDialogs.h"

#include "base/CommaText.h"
#include "base/SafeFormat.h"
#include "controls/MessageBox.h"
#include "controls/TextInputDialogs.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

namespace arcavel {
namespace {

// Item data under this role holds the entry's index from Setup, which stays with the item when its
// row or text changes.
constexpr int kIdRole = Qt::UserRole;

QPushButton *ArrowButton(QWidget *parent, QStyle::StandardPixmap pixmap) {
  auto *b = new QPushButton(parent);
  b->setIcon(parent->style()->standardIcon(pixmap));
  return b;
}

}  // namespace

// Returns the one shared set by reference, so replacing a function in it affects every later
// question of both editors.
TListDialogAsk &ListDialogAsk() {
  static TListDialogAsk ask{
      [](QPoint pos, const QString &text) { return ConfirmDialogPos(pos, text, mbYes); },
      [](QPoint pos, const QString &title, const QString &desc, QString &text) {
        return EnterString(pos, title, desc, text);
      },
      [](QPoint pos, const QString &text) { ExecuteMsgDialog(pos, text, 0, mdtError, mbOK); },
  };
  return ask;
}

// ---- list editor -------------------------------------------------------------------------------

TSelectFromListDialog::TSelectFromListDialog(QWidget *parent) : TDialogBase(parent) {
  desc_ = new QLabel(this);
  // The caller's text is shown literally; with the label's automatic format, text that looks like
  // markup would be rendered.
  desc_->setTextFormat(Qt::PlainText);
  list_ = new QListWidget(this);
  desc_->setBuddy(list_);
  editBox_ = new QGroupBox(this);
  add_ = new QPushButton(editBox_);
  remove_ = new QPushButton(editBox_);
  change_ = new QPushButton(editBox_);
  default_ = new QPushButton(editBox_);
  delAll_ = new QPushButton(editBox_);
  auto *editCol = new QVBoxLayout(editBox_);
  for (QPushButton *b : {add_, remove_, change_, default_, delAll_}) editCol->addWidget(b);
  moveBox_ = new QGroupBox(this);
  up_ = ArrowButton(this, QStyle::SP_ArrowUp);
  down_ = ArrowButton(this, QStyle::SP_ArrowDown);
  // The arrows are created as children of the dialog, but this layout makes them children of the
  // box, so hiding the box in Setup hides them too.
  auto *moveRow = new QHBoxLayout(moveBox_);
  moveRow->addWidget(up_);
  moveRow->addWidget(down_);
  hint_ = new QLabel(this);
  hint_->setWordWrap(true);
  hint_->setTextFormat(Qt::PlainText);
  // Closes the dialog with a result of its own, so the caller of SelectFromListEx can tell
  // "Prompt" from "OK".
  prompt_ = AddResultButton("arrow-rev-green", mrYes);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *right = new QVBoxLayout;
  right->setSpacing(5);
  right->addWidget(editBox_);
  right->addWidget(moveBox_);
  right->addWidget(hint_);
  right->addStretch();
  right->addWidget(prompt_);
  right->addWidget(ok_);
  right->addWidget(cancel_);
  auto *left = new QVBoxLayout;
  left->addWidget(desc_);
  left->addWidget(list_, 1);
  auto *main = new QHBoxLayout(this);
  main->addLayout(left, 1);
  main->addLayout(right);
  connect(add_, &QPushButton::clicked, this, [this] { Add(); });
  connect(change_, &QPushButton::clicked, this, [this] { Change(); });
  connect(remove_, &QPushButton::clicked, this, [this] { Remove(); });
  connect(default_, &QPushButton::clicked, this, [this] { ResetToDefault(); });
  connect(delAll_, &QPushButton::clicked, this, [this] { RemoveAll(); });
  connect(up_, &QPushButton::clicked, this, [this] { MoveUp(); });
  connect(down_, &QPushButton::clicked, this, [this] { MoveDown(); });
  // A double click edits the entry when editing is allowed, otherwise it accepts the dialog with
  // that entry. The input box opens near the pointer because no button was pressed to place it by.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
    if (options_ & soEdit) EditEntry(QCursor::pos() + QPoint(-20, 20), DialogText("Edit item"), list_->row(item));
    else done(mrOk);
  });
  resize(520, 360);
  Retranslate();
}

void TSelectFromListDialog::Retranslate() {
  // Only an empty title gets the default, so a title given to Setup survives when the texts are
  // set again.
  if (windowTitle().isEmpty()) setWindowTitle(DialogText("Select item from list"));
  editBox_->setTitle(DialogText("Edit items"));
  add_->setText(DialogText("Add"));
  add_->setToolTip(DialogText("Add item"));
  remove_->setText(DialogText("Remove"));
  remove_->setToolTip(DialogText("Remove selected items"));
  change_->setText(DialogText("Change"));
  change_->setToolTip(DialogText("Edit item"));
  default_->setText(DialogText("Default"));
  default_->setToolTip(DialogText("Reset to default values"));
  delAll_->setText(DialogText("Remove all"));
  delAll_->setToolTip(DialogText("Remove all items"));
  moveBox_->setTitle(DialogText("Move item"));
  up_->setToolTip(DialogText("Move item up"));
  down_->setToolTip(DialogText("Move item down"));
  prompt_->setText(DialogText("Prompt"));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
}

// Applies the options by showing or hiding controls and replaces the whole content of the list. An
// empty title keeps the one already set, and an empty default list hides the "Default" button.
void TSelectFromListDialog::Setup(QPoint pos, const QString &title, const QString &desc, const QString &hint,
                                  TSelectOptions options, int columns, const QString &defaultList,
                                  const QStringList &list, const QString &text, bool showCancel, TCheckEntry checkEntry) {
  pos_ = pos;
  if (!title.isEmpty()) setWindowTitle(title);
  cancel_->setVisible(showCancel);
  check_ = std::move(checkEntry);
  desc_->setText(desc);
  hint_->setText(hint);
  hint_->setVisible(!hint.isEmpty());
  // A shown hint can be reached with the Tab key; an empty one is left out of the tab order.
  hint_->setFocusPolicy(hint.isEmpty() ? Qt::NoFocus : Qt::TabFocus);
  options_ = options;
  prompt_->setVisible(options & soPrompt);
  editBox_->setVisible(options & soEdit);
  moveBox_->setVisible(options & soOrder);
  default_->setVisible(!defaultList.isEmpty());
  delAll_->setVisible(options & soDelAll);
  defaultList_ = defaultList;
  list_->setToolTip(desc);
  list_->clear();
  list_->addItems(list);
  // Values above 1 all give the same wrapped layout, filled from top to bottom; the number of
  // columns seen follows from the size of the list.
  if (columns > 1) {
    list_->setFlow(QListView::TopToBottom);
    list_->setWrapping(true);
    list_->setResizeMode(QListView::Adjust);
  }
  list_->setSelectionMode(options & soMulti ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  // Preselects the first entry that equals the text exactly, including case; later duplicates are
  // not looked at.
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->text() == text) {
      list_->setCurrentRow(i);
      break;
    }
  // The groups shown decide the height the buttons need.
  resize(std::max(width(), sizeHint().width()), std::max(360, sizeHint().height()));
}

// Converts copies only, so the entries in the dialog keep the text the user typed.
QStringList TSelectFromListDialog::Entries(TTextChange convert) const {
  QStringList out;
  for (int i = 0; i < list_->count(); ++i) out << ChangeTextCase(list_->item(i)->text(), convert);
  return out;
}

// Collects in row order, not in the order of the clicks: with soMulti, selecting "c" and then "a"
// in the list a, b, c gives "a|c". Nothing selected gives an empty string.
QString TSelectFromListDialog::SelectedText() const {
  QStringList selected;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->isSelected()) selected << list_->item(i)->text();
  if (selected.isEmpty()) return {};
  return options_ & soMulti ? selected.join(u'|') : selected.first();
}

// Common path of Add, Change and the double click; a row of -1 means a new entry and starts with
// an empty text. The list is touched only after the input was confirmed and the caller's test
// passed, so cancelling or a refused text leaves it as it was.
void TSelectFromListDialog::EditEntry(QPoint at, const QString &title, int row) {
  QString text = row >= 0 ? list_->item(row)->text() : QString();
  if (!ListDialogAsk().EnterText(at, title, desc_->text(), text)) return;
  // An empty function must be tested for first, since calling it would throw.
  if (check_ && !check_(text)) {
    ListDialogAsk().Error(QCursor::pos(), SafeFormat(DialogText("Invalid entry: \"%s\""), {text}));
    return;
  }
  if (row < 0) {
    list_->addItem(text);
    // From here on a new entry is treated like a changed one, and becomes the current row below.
    row = list_->count() - 1;
  } else {
    list_->item(row)->setText(text);
  }
  // With soMulti, setting the current row can add to the existing selection, so that is cleared
  // first and only this entry ends up selected.
  list_->clearSelection();
  list_->setCurrentRow(row);
}

void TSelectFromListDialog::Add() { EditEntry(BottomLeftPos(add_, {-100, 10}), DialogText("Add item"), -1); }

// Does nothing while no row is current. With several entries selected only the current one is
// edited.
void TSelectFromListDialog::Change() {
  const int row = list_->currentRow();
  if (row >= 0) EditEntry(BottomLeftPos(change_, {-100, 10}), DialogText("Edit item"), row);
}

// With soMulti all selected entries go after one question; otherwise just the current entry goes,
// and the question names it.
void TSelectFromListDialog::Remove() {
  const QPoint at = BottomLeftPos(remove_, {-100, 10});
  // soNoConfirm is tested first, so with that option no question is shown at all.
  auto confirmed = [&](const QString &text) { return (options_ & soNoConfirm) || ListDialogAsk().Confirm(at, text); };
  if (options_ & soMulti) {
    if (list_->selectedItems().isEmpty() || !confirmed(DialogText("Remove all selected items?"))) return;
    // selectedItems returns a separate list of pointers, so it stays valid while each deleted item
    // takes itself out of the widget.
    qDeleteAll(list_->selectedItems());
    return;
  }
  const int row = list_->currentRow();
  if (row < 0) return;
  if (!confirmed(SafeFormat(DialogText("Remove item: \"%s\"?"), {list_->item(row)->text()}))) return;
  // takeItem hands the item over to the caller, which has to delete it. Removing row 2 of three
  // entries leaves two, so the row chosen next is min(2, 1) = 1.
  delete list_->takeItem(row);
  // The entry now at the same place, or the new last one.
  if (list_->count() > 0) list_->setCurrentRow(std::min(row, list_->count() - 1));
}

// Replaces all entries, including added ones, and leaves none selected. The caller's list is
// unaffected until the dialog is accepted.
void TSelectFromListDialog::ResetToDefault() {
  if (!(options_ & soNoConfirm) &&
      !ListDialogAsk().Confirm(BottomLeftPos(default_, {-100, 10}), DialogText("Reset to default values") + u'?'))
    return;
  list_->clear();
  list_->addItems(CommaTextToList(defaultList_));
}

void TSelectFromListDialog::RemoveAll() {
  if (!(options_ & soNoConfirm) &&
      !ListDialogAsk().Confirm(BottomLeftPos(delAll_, {-100, 10}), DialogText("Clear whole list") + u'?'))
    return;
  list_->clear();
}

// Exchanges two entries only if they are neighbours, as both callers ensure: moving row 2 of x, y,
// z to 1 takes out z and inserts it before y, giving x, z, y. With a larger distance the entries
// between would shift by one. The item belongs to nobody between taking and inserting.
void TSelectFromListDialog::Swap(int a, int b) {
  QListWidgetItem *item = list_->takeItem(a);
  list_->insertItem(b, item);
  list_->clearSelection();
  list_->setCurrentRow(b);
}

// Moves the current entry only, even when several are selected; at row 0, or at -1 with no current
// entry, nothing happens.
void TSelectFromListDialog::MoveUp() {
  const int row = list_->currentRow();
  if (row > 0) Swap(row, row - 1);
}

void TSelectFromListDialog::MoveDown() {
  const int row = list_->currentRow();
  if (row >= 0 && row < list_->count() - 1) Swap(row, row + 1);
}

void TSelectFromListDialog::showEvent(QShowEvent *event) {
  // The form is placed when it is shown, after Setup has stored the position and set the size.
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
}

// The parameters list and text serve as both input and output; on Cancel neither is written.
int SelectFromListEx(QPoint pos, const QString &title, const QString &desc, const QString &hint,
                     TSelectOptions options, int columns, TTextChange convert, const QString &defaultList,
                     QStringList &list, QString &text, bool showCancel, TCheckEntry checkEntry) {
  TSelectFromListDialog dlg(QuestionParent());
  dlg.Setup(pos, title, desc, hint, options, columns, defaultList, list, text, showCancel, std::move(checkEntry));
  int result = dlg.exec();
  // Without this, a dialog that ended without a result would pass the tests against mrCancel here
  // and in SelectFromList, and count as accepted.
  if (result == mrNone) result = mrCancel;
  if (result != mrCancel) {
    // Without soEdit the caller's list keeps its entries as they were, and the case conversion
    // applies to the selected text alone.
    if (options & soEdit) list = dlg.Entries(convert);
    text = ChangeTextCase(dlg.SelectedText(), convert);
  }
  return result;
}

// Returns true for "Prompt" as well as for "OK"; callers that must tell them apart need
// SelectFromListEx. New entries are not tested here, as the check passed on is empty.
bool SelectFromList(QPoint pos, const QString &title, const QString &desc, const QString &hint,
                    TSelectOptions options, int columns, TTextChange convert, const QString &defaultList,
                    QStringList &list, QString &text) {
  return SelectFromListEx(pos, title, desc, hint, options, columns, convert, defaultList, list, text, true, {}) !=
         mrCancel;
}

// ---- history editor ------------------------------------------------------------------------------

TEditHistListDialog::TEditHistListDialog(QWidget *parent) : TDialogBase(parent) {
  // This call replaces all window flags, so the title bar and close button have to be named along
  // with the tool window type.
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  desc_ = new QLabel(this);
  desc_->setTextFormat(Qt::PlainText);
  list_ = new QListWidget(this);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  desc_->setBuddy(list_);
  moveBox_ = new QGroupBox(this);
  up_ = ArrowButton(this, QStyle::SP_ArrowUp);
  down_ = ArrowButton(this, QStyle::SP_ArrowDown);
  auto *moveRow = new QHBoxLayout(moveBox_);
  moveRow->addWidget(up_);
  moveRow->addWidget(down_);
  remove_ = new QPushButton(this);
  edit_ = new QPushButton(this);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *right = new QVBoxLayout;
  right->addWidget(moveBox_);
  right->addWidget(remove_);
  right->addWidget(edit_);
  right->addStretch();
  right->addWidget(ok_);
  right->addWidget(cancel_);
  auto *left = new QVBoxLayout;
  left->addWidget(desc_);
  left->addWidget(list_, 1);
  auto *main = new QHBoxLayout(this);
  main->addLayout(left, 1);
  main->addLayout(right);
  connect(up_, &QPushButton::clicked, this, [this] { MoveUp(); });
  connect(down_, &QPushButton::clicked, this, [this] { MoveDown(); });
  connect(remove_, &QPushButton::clicked, this, [this] { Remove(); });
  connect(edit_, &QPushButton::clicked, this, [this] { Edit(); });
  resize(460, 320);
  Retranslate();
}

void TEditHistListDialog::Retranslate() {
  if (windowTitle().isEmpty()) setWindowTitle(DialogText("Edit list entries"));
  moveBox_->setTitle(DialogText("Move entry"));
  up_->setToolTip(DialogText("Move item up"));
  down_->setToolTip(DialogText("Move item down"));
  remove_->setText(DialogText("Remove"));
  remove_->setToolTip(DialogText("Remove item"));
  edit_->setText(DialogText("Edit"));
  edit_->setToolTip(DialogText("Edit item"));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
}

void TEditHistListDialog::Setup(QPoint pos, const QString &title, const QString &desc, const QList<THistEntry> &list,
                                bool allowDelete, bool allowEdit, int index) {
  pos_ = pos;
  if (!title.isEmpty()) setWindowTitle(title);
  desc_->setText(desc);
  remove_->setVisible(allowDelete);
  edit_->setVisible(allowEdit);
  // This copy keeps the original order and does not change while the user edits; the ids on the
  // items index into it. No method adds items, so each id occurs at most once in the list.
  entries_ = list;
  list_->clear();
  for (int i = 0; i < entries_.size(); ++i) {
    auto *item = new QListWidgetItem(entries_[i].Text);
    item->setData(kIdRole, i);
    list_->addItem(item);
  }
  // With an index of -1 or one past the end, no entry is made current here.
  if (index >= 0 && index < list_->count()) list_->setCurrentRow(index);
}

// Walks the rows in their present order, fetches the original entry by id and replaces its text
// with the edited one. If A, B, C became C, B by removing A and moving C up, the rows carry the
// ids 2 and 1, and both entries keep their own objects.
QList<THistEntry> TEditHistListDialog::Entries() const {
  QList<THistEntry> out;
  for (int i = 0; i < list_->count(); ++i) {
    THistEntry e = entries_[list_->item(i)->data(kIdRole).toInt()];
    e.Text = list_->item(i)->text();
    out << e;
  }
  return out;
}

int TEditHistListDialog::CurrentRow() const { return list_->currentRow(); }

// Searches by id, so it also finds an entry whose text was edited.
int TEditHistListDialog::RowOfOriginal(int index) const {
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->data(kIdRole).toInt() == index) return i;
  return -1;
}

// Removes all selected entries without asking; the caller's history still has them until OK.
void TEditHistListDialog::Remove() {
  if (list_->selectedItems().isEmpty()) return;
  const int row = list_->currentRow();
  qDeleteAll(list_->selectedItems());
  // The old current row may be past the new end or -1: after deleting rows 3 and 4 of five with
  // row 4 current, three remain and row 2 becomes current.
  if (list_->count() > 0) list_->setCurrentRow(std::clamp(row, 0, list_->count() - 1));
}

// Edits the current entry only, even when several are selected, and changes nothing on Cancel or
// when the new text is refused.
void TEditHistListDialog::Edit() {
  const int row = list_->currentRow();
  if (row < 0) return;
  QString text = list_->item(row)->text();
  if (!ListDialogAsk().EnterText(BottomRightPos(edit_), DialogText("Edit item"), desc_->text(), text)) return;
  for (int i = 0; i < list_->count(); ++i) {
    // Texts must differ in more than case. The entry's own row is left out, so "abc" can still be
    // changed to "ABC".
    if (i != row && QString::compare(list_->item(i)->text(), text, Qt::CaseInsensitive) == 0) {
      ListDialogAsk().Error(TopLeftPos(edit_), SafeFormat(DialogText("Item \"%s\" already exists!"), {text}));
      return;
    }
  }
  // Only the text changes; the id stays on the item, so the entry keeps its object.
  list_->item(row)->setText(text);
  list_->setCurrentRow(row);
}

void TEditHistListDialog::MoveUp() {
  // The rows are noted before anything moves, because taking an item out of the list also drops
  // its selection.
  QList<int> rows;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->isSelected()) rows << i;
  int first = -1;
  // A block already at the top stays; every other selected entry moves up by one.
  int top = 0;
  // Works from the top down, so a move to r - 1 leaves the rows still to come in place. With 0, 1
  // and 3 selected, rows 0 and 1 stay and raise top to 2, and then row 3 moves to 2.
  for (int r : rows) {
    if (r == top) {
      ++top;
      continue;
    }
    QListWidgetItem *item = list_->takeItem(r);
    list_->insertItem(r - 1, item);
    item->setSelected(true);
    if (first < 0) first = r - 1;
  }
  // NoUpdate makes the topmost moved entry current without changing the selection, so the same
  // block can be moved again.
  if (first >= 0) list_->setCurrentRow(first, QItemSelectionModel::NoUpdate);
}

void TEditHistListDialog::MoveDown() {
  // Collected from the bottom up, the mirror of MoveUp: a move to r + 1 then does not shift the
  // smaller rows that follow.
  QList<int> rows;
  for (int i = list_->count() - 1; i >= 0; --i)
    if (list_->item(i)->isSelected()) rows << i;
  int first = -1;
  int bottom = list_->count() - 1;
  // With five rows and 1, 2 and 4 selected, row 4 stays and lowers bottom to 3, then row 2 moves
  // to 3 and row 1 to 2.
  for (int r : rows) {
    if (r == bottom) {
      --bottom;
      continue;
    }
    QListWidgetItem *item = list_->takeItem(r);
    list_->insertItem(r + 1, item);
    item->setSelected(true);
    // Overwritten on each move, so it ends as the topmost moved entry, since the rows run upwards.
    first = r + 1;
  }
  if (first >= 0) list_->setCurrentRow(first, QItemSelectionModel::NoUpdate);
}

void TEditHistListDialog::showEvent(QShowEvent *event) {
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
}

bool EditHistListEx(QPoint pos, const QString &title, const QString &desc, QList<THistEntry> &history,
                    bool allowDelete, bool allowEdit, int &index) {
  TEditHistListDialog dlg(QuestionParent());
  // An index outside the history means that no entry is remembered; without editing it is then
  // handed back unchanged.
  const bool remembered = index >= 0 && index < history.size();
  dlg.Setup(pos, title, desc, history, allowDelete, allowEdit, remembered ? index : -1);
  if (dlg.exec() != mrOk) return false;
  // With editing, the index becomes the current row, or -1 if there is none. Otherwise it follows
  // the remembered entry to its new row, or becomes -1 if that entry was removed.
  if (allowEdit) index = dlg.CurrentRow();
  else if (remembered) index = dlg.RowOfOriginal(index);
  history = dlg.Entries();  // the objects of removed entries go here, only on OK
  return true;
}

// Allows removing and reordering but no editing, and remembers no entry.
bool EditHistList(QPoint pos, const QString &title, const QString &desc, QList<THistEntry> &history) {
  int index = -1;
  return EditHistListEx(pos, title, desc, history, true, false, index);
}

bool EditHistList(QPoint pos, const QString &title, const QString &desc, QStringList &history) {
  QList<THistEntry> entries;
  // The texts are wrapped as entries without an object, so that the same dialog serves both kinds
  // of history.
  for (const QString &s : history) entries.append({s, nullptr});
  if (!EditHistList(pos, title, desc, entries)) return false;
  history.clear();
  for (const THistEntry &e : entries) history << e.Text;
  return true;
}

// ---- check list ----------------------------------------------------------------------------------

TSelectListItemsDialog::TSelectListItemsDialog(QWidget *parent) : TDialogBase(parent) {
  desc_ = new QLabel(this);
  desc_->setTextFormat(Qt::PlainText);
  desc_->setWordWrap(true);
  name_ = new QLabel(this);
  list_ = new QListWidget(this);
  // The list shows the entries sorted by text, so a row number says nothing about the position in
  // the caller's list; the ids do.
  list_->setSortingEnabled(true);
  name_->setBuddy(list_);
  all_ = new QPushButton(this);
  none_ = new QPushButton(this);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  connect(all_, &QPushButton::clicked, this, [this] { SelectAll(true); });
  connect(none_, &QPushButton::clicked, this, [this] { SelectAll(false); });
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(all_);
  bottom->addWidget(none_);
  bottom->addStretch();
  bottom->addWidget(ok_);
  bottom->addWidget(cancel_);
  auto *main = new QVBoxLayout(this);
  main->addWidget(desc_);
  main->addWidget(name_);
  main->addWidget(list_, 1);
  main->addLayout(bottom);
  resize(420, 360);
  Retranslate();
}

void TSelectListItemsDialog::Retranslate() {
  if (windowTitle().isEmpty()) setWindowTitle(DialogText("Select items"));
  all_->setText(DialogText("Select all"));
  all_->setToolTip(DialogText("Select all"));
  none_->setText(DialogText("Select none"));
  none_->setToolTip(DialogText("Select none"));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
}

void TSelectListItemsDialog::Setup(QPoint pos, const QString &title, const QString &desc, const QString &name,
                                   const QList<TFlaggedItem> &items) {
  pos_ = pos;
  if (!title.isEmpty()) setWindowTitle(title);
  desc_->setText(desc);
  desc_->setVisible(!desc.isEmpty());
  name_->setText(name);
  list_->clear();
  for (int i = 0; i < items.size(); ++i) {
    auto *item = new QListWidgetItem(items[i].Text);
    item->setData(kIdRole, i);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // Only bit 0 decides the tick: flags of 5 show as ticked, flags of 2 as not ticked.
    item->setCheckState(items[i].Flags & 1 ? Qt::Checked : Qt::Unchecked);
    item->setToolTip(name);
    list_->addItem(item);
  }
}

// Sets the ticks of all entries; which rows are highlighted does not change.
void TSelectListItemsDialog::SelectAll(bool on) {
  for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Expects the list that was given to Setup, in the same order, as the ids are positions in it.
// Take B with flags 5 and A with flags 2, shown as A, B: ticking A and clearing B gives A 3 and B
// 4.
void TSelectListItemsDialog::ApplyTo(QList<TFlaggedItem> &items) const {
  for (int i = 0; i < list_->count(); ++i) {
    const int id = list_->item(i)->data(kIdRole).toInt();
    // If the list passed in is shorter than the one from Setup, ids beyond its end are skipped
    // instead of being used as an index.
    if (id < 0 || id >= items.size()) continue;
    if (list_->item(i)->checkState() == Qt::Checked) items[id].Flags |= 1u;
    else items[id].Flags &= ~1u;
  }
}

void TSelectListItemsDialog::showEvent(QShowEvent *event) {
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
}

// On Cancel the flags keep their old values, because the ticks are written back only after OK.
bool ShowSelectListItems(QPoint pos, const QString &title, const QString &desc, const QString &name,
                         QList<TFlaggedItem> &items) {
  TSelectListItemsDialog dlg(QuestionParent());
  dlg.Setup(pos, title, desc, name, items);
  if (dlg.exec() != mrOk) return false;
  dlg.ApplyTo(items);
  return true;
}

}  // namespace arcavel
