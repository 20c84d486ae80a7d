/*
 * Builds the modal dialogs for entering text and the functions that run them. Such a function
 * creates the dialog on the stack, calls Setup, then exec, and hands over a result only after
 * mrOk, so a cancelled call leaves the caller's text alone. Setup fills the fields and stores the
 * wanted position; showEvent places the window, because only then is its size settled. The table
 * button of the combo dialog runs the character table through SelectCharacter and appends what
 * comes back.
 */
#include "controls/TextInputDialogs.h"

#include "base/CommaText.h"
#include "controls/ComboHistory.h"
#include "controls/ImageButtons.h"
#include "controls/TextMeasure.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

namespace arcavel {

// ---- one line ------------------------------------------------------------------------------

TInputStringDialog::TInputStringDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  desc_ = new QLabel(this);
  desc_->setTextFormat(Qt::PlainText);
  field_ = new QLineEdit(this);
  desc_->setBuddy(field_);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *main = new QVBoxLayout(this);
  main->addWidget(desc_);
  main->addWidget(field_);
  main->addStretch();
  main->addLayout(ButtonRow({ok_, cancel_}));
  resize(kDefWidth, 106);
  // Has to follow the creation of the buttons, whose texts it sets. title_ is still empty here, so
  // the caption is the default one until Setup runs.
  Retranslate();
}

// Works from title_ and not from the current caption, so a repeated call keeps a caller's title
// and translates only the default one.
void TInputStringDialog::Retranslate() {
  setWindowTitle(title_.isEmpty() ? DialogText("Edit text") : title_);
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
}

void TInputStringDialog::Setup(QPoint pos, const QString &title, const QString &desc, const QString &text) {
  pos_ = pos;
  title_ = title;
  desc_->setText(desc);
  field_->setText(text);
  field_->setToolTip(desc);
  Retranslate();
  // A text 400 pixels wide needs 420 plus the layout margins and widens the window; one of 100
  // pixels needs 120 plus margins and the window stays at kDefWidth.
  const int needed = field_->fontMetrics().horizontalAdvance(text) + 20;
  resize(std::max(kDefWidth, needed + layout()->contentsMargins().left() + layout()->contentsMargins().right()),
         sizeHint().height());
  field_->setFocus();
}

QString TInputStringDialog::Text() const { return field_->text(); }

void TInputStringDialog::showEvent(QShowEvent *event) {
  // Setup only remembers the position; placing waits until here because a centred position depends
  // on the final size.
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
  field_->setFocus();
}

bool EnterString(QPoint pos, const QString &title, const QString &desc, QString &text) {
  TInputStringDialog dlg(QuestionParent());
  dlg.Setup(pos, title, desc, text);
  if (dlg.exec() != mrOk) return false;
  text = dlg.Text();
  return true;
}

// ---- one line with a history ---------------------------------------------------------------

TInputTextDialog::TInputTextDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  desc_ = new QLabel(this);
  desc_->setTextFormat(Qt::PlainText);
  field_ = new QComboBox(this);
  field_->setEditable(true);
  // Enter must not add the text to the list by itself; InputTextWithHistory does that after OK.
  field_->setInsertPolicy(QComboBox::NoInsert);
  field_->setMaxVisibleItems(15);
  // A combo box has a completer only once it is editable, so setEditable must come first.
  field_->completer()->setCompletionMode(QCompleter::InlineCompletion);
  desc_->setBuddy(field_);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  table_ = new TImageButton(QStringLiteral("dialogs"), QStringLiteral("doc-view"), this);
  // The table opens at the button and uses the family of the field's font, so its glyphs match
  // what the field will show. On Cancel it returns 0, which appends nothing.
  connect(table_, &QPushButton::clicked, this, [this] {
    AppendCharacter(SelectCharacter(TopRightPos(table_), field_->font().family()));
  });
  auto *main = new QVBoxLayout(this);
  main->addWidget(desc_);
  main->addWidget(field_);
  main->addStretch();
  auto *row = new QHBoxLayout;
  row->addWidget(table_);
  row->addStretch();
  row->addWidget(ok_);
  row->addWidget(cancel_);
  main->addLayout(row);
  resize(kDefWidth, 106);
  Retranslate();
}

void TInputTextDialog::Retranslate() {
  setWindowTitle(title_.isEmpty() ? DialogText("Edit text") : title_);
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
  table_->setText(DialogText("Character table"));
}

void TInputTextDialog::Setup(QPoint pos, const QString &title, const QString &desc, bool showTable,
                             const QString &fontName, const QString &text) {
  pos_ = pos;
  title_ = title;
  desc_->setText(desc);
  table_->setVisible(showTable);
  // The font is set before the width is measured below, as the measurement uses the field's font.
  // An empty name keeps the current font.
  if (!fontName.isEmpty()) {
    QFont f = field_->font();
    f.setFamily(fontName);
    field_->setFont(f);
  }
  // The style depends on whether the list has entries, so a history must be added before Setup is
  // called.
  SetComboSimpleStyle(field_, field_->count() == 0);
  // Replaces the first history entry, which the combo box shows by itself once items are added.
  field_->setEditText(text);
  field_->setToolTip(desc);
  Retranslate();
  const int needed = field_->fontMetrics().horizontalAdvance(text) + 20;
  resize(std::max(kDefWidth, needed + layout()->contentsMargins().left() + layout()->contentsMargins().right()),
         sizeHint().height());
  field_->setFocus();
}

// Adds at the end of the text, not at the cursor. The focus returns to the field even when nothing
// was chosen.
void TInputTextDialog::AppendCharacter(int code) {
  if (code > 0) field_->setEditText(field_->currentText() + QChar(code));
  field_->setFocus();
  // Puts the cursor behind the new character without a selection, so further typing continues
  // there instead of replacing text.
  if (field_->lineEdit()) field_->lineEdit()->end(false);
}

void TInputTextDialog::showEvent(QShowEvent *event) {
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
  field_->setFocus();
}

bool InputText(QPoint pos, const QString &title, const QString &desc, bool showTable, QString &text) {
  // A null history gives an empty list, and the empty font name leaves the field's font as it is.
  return InputTextWithHistory(pos, title, desc, showTable, QString(), nullptr, false, text);
}

bool InputTextWithHistory(QPoint pos, const QString &title, const QString &desc, bool showTable,
                          const QString &fontName, QStringList *history, bool sorted, QString &text) {
  TInputTextDialog dlg(QuestionParent());
  if (history) {
    // Sorting works on a copy, so the caller's list keeps its order when the dialog is cancelled.
    QStringList items = *history;
    if (sorted) items.sort(Qt::CaseInsensitive);
    dlg.Field()->addItems(items);
  }
  dlg.Setup(pos, title, desc, showTable, fontName, text);
  if (dlg.exec() != mrOk) return false;
  text = dlg.Field()->currentText();
  // Without a history this changes only the combo box, which goes away with the dialog.
  InsertComboHistory(dlg.Field(), text);
  if (history) {
    history->clear();
    // Copies back the order of the combo box, so with sorted the older entries are stored sorted
    // too.
    for (int i = 0; i < dlg.Field()->count(); ++i) history->append(dlg.Field()->itemText(i));
  }
  return true;
}

// ---- several lines -------------------------------------------------------------------------

TMemoDialog::TMemoDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  desc_ = new QLabel(this);
  desc_->setTextFormat(Qt::PlainText);
  memo_ = new QPlainTextEdit(this);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  desc_->setBuddy(memo_);
  ok_ = AddResultButton("ok", mrOk);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *main = new QVBoxLayout(this);
  main->addWidget(desc_);
  main->addWidget(memo_, 1);
  main->addLayout(ButtonRow({ok_, cancel_}));
  resize(360, 240);
  Retranslate();
}

void TMemoDialog::Retranslate() {
  // Only an empty caption is filled, so a title given to Setup survives later calls.
  if (windowTitle().isEmpty()) setWindowTitle(DialogText("Dialog"));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
}

void TMemoDialog::Setup(QPoint pos, const QString &title, const QString &desc, const QString &text, bool useCommaText) {
  pos_ = pos;
  // Text() reads this flag to convert the lines back, so it must match the form in which the text
  // is loaded below.
  commaText_ = useCommaText;
  setWindowTitle(title);
  desc_->setText(desc);
  // In comma mode each item gets its own line: the list a,b is shown as two lines.
  memo_->setPlainText(useCommaText ? CommaTextToList(text).join(u'\n') : text);
  memo_->setToolTip(desc);
  // 110 % of the widest line, measured without wrapping.
  neededWidth_ = MaxTextWidth(memo_->toPlainText(), memo_->fontMetrics()) * 11 / 10;
  memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo_->moveCursor(QTextCursor::End);
  memo_->setFocus();
}

QString TMemoDialog::Text() const {
  const QString text = memo_->toPlainText();
  if (!commaText_) return text;
  QStringList lines = text.split(u'\n');
  // The empty line after a final line break is no item.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return ListToCommaText(lines);
}

void TMemoDialog::showEvent(QShowEvent *event) {
  // The part of the window's width that is not text area: margins, frame and scroll bar. It is
  // added to the text width to get a window width.
  const int chrome = width() - memo_->viewport()->width();
  if (memo_->viewport()->width() < neededWidth_) {
    const QScreen *screen = QGuiApplication::screenAt(pos()) ? QGuiApplication::screenAt(pos()) : QGuiApplication::primaryScreen();
    const int half = screen ? screen->availableGeometry().width() / 2 : 800;
    // Never narrows the window, and grows it to half the screen at most: 550 needed plus 40 around
    // it gives 590 where half the screen is 960.
    resize(std::max(width(), std::min(neededWidth_ + chrome, half)), height());
  }
  // Comes after the resize, since a centred position depends on the width.
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
  memo_->setFocus();
}

static bool RunMemo(QPoint pos, const QString &title, const QString &desc, QString &text, bool comma) {
  TMemoDialog dlg(QuestionParent());
  dlg.Setup(pos, title, desc, text, comma);
  if (dlg.exec() != mrOk) return false;
  text = dlg.Text();
  return true;
}

bool EditCommaText(QPoint pos, const QString &title, const QString &desc, QString &text) {
  return RunMemo(pos, title, desc, text, true);
}

bool EditMemoText(QPoint pos, const QString &title, const QString &desc, QString &text) {
  return RunMemo(pos, title, desc, text, false);
}

// ---- character table -----------------------------------------------------------------------

QPoint CharTableCell(int code) { return {code % 16 + 1, code / 16 + 1}; }  // x = column, y = row

// Inverse of CharTableCell. Code 65 lies in column 65 % 16 + 1 = 2 and row 65 / 16 + 1 = 5, and (5
// - 1) * 16 + (2 - 1) gives 65 again.
int CharTableCode(int row, int column) { return (row - 1) * 16 + (column - 1); }

TCharTableDialog::TCharTableDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // 16 x 16 characters plus a header row and a header column, made of ordinary cells at index 0;
  // the built-in headers are hidden.
  grid_ = new QTableWidget(17, 17, this);
  grid_->horizontalHeader()->hide();
  grid_->verticalHeader()->hide();
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  QFont header = grid_->font();
  header.setPointSize(8);
  for (int i = 0; i < 17; ++i) {
    grid_->setColumnWidth(i, 22);
    grid_->setRowHeight(i, 22);
  }
  for (int i = 1; i < 17; ++i) {
    auto *top = new QTableWidgetItem(QStringLiteral("%1").arg(i - 1, 2, 16, QLatin1Char('0')).toUpper());
    // A second item is needed because the table owns its items and one item can sit in one cell
    // only.
    auto *left = new QTableWidgetItem(*top);
    for (QTableWidgetItem *h : {top, left}) {
      // Without the selectable flag a header cell cannot be selected like a character.
      h->setFlags(Qt::ItemIsEnabled);
      h->setFont(header);
    }
    grid_->setItem(0, i, top);
    grid_->setItem(i, 0, left);
  }
  auto *corner = new QTableWidgetItem;
  corner->setFlags(Qt::NoItemFlags);
  grid_->setItem(0, 0, corner);
  // Every cell gets an item, even an empty one; Setup relies on that when it sets the font through
  // item().
  for (int code = 0; code < 256; ++code) {
    const QPoint cell = CharTableCell(code);
    // Control characters have no glyph: the cell stays empty but can be chosen.
    auto *item = new QTableWidgetItem(code < 0x20 || (code >= 0x7F && code < 0xA0) ? QString() : QString(QChar(code)));
    item->setTextAlignment(Qt::AlignCenter);
    grid_->setItem(cell.y(), cell.x(), item);
  }
  // 17 cells of 22 pixels make 374, plus 2. A change of the cell size above must be repeated here,
  // as the scroll bars are switched off.
  grid_->setFixedSize(17 * 22 + 2, 17 * 22 + 2);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
    // A double click on a header cell is ignored, as it stands for no character.
    if (row > 0 && column > 0) done(mrOk);
  });
  hexLabel_ = new QLabel(this);
  hex_ = new QLineEdit(this);
  hex_->setMaxLength(2);
  hex_->setFixedWidth(60);
  hexLabel_->setBuddy(hex_);
  // textEdited reports typing only, not text set by code. Typing 41 moves first to code 4 and then
  // to code 65, in row 5, column 2.
  connect(hex_, &QLineEdit::textEdited, this, [this](const QString &text) {
    bool ok = false;
    const int n = text.toInt(&ok, 16);
    // Two characters can still be "-1", which parses as a negative number; an emptied field does
    // not parse. In both cases the current cell stays.
    if (!ok || n < 0 || n > 255) return;  // other input is ignored
    const QPoint cell = CharTableCell(n);
    grid_->setCurrentCell(cell.y(), cell.x());
  });
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *main = new QVBoxLayout(this);
  main->addWidget(grid_);
  auto *row = new QHBoxLayout;
  row->addWidget(hexLabel_);
  row->addWidget(hex_);
  row->addStretch();
  row->addWidget(ok_);
  row->addWidget(cancel_);
  main->addLayout(row);
  main->setSizeConstraint(QLayout::SetFixedSize);
  // Starts on code 0, so there is a current character cell from the beginning.
  grid_->setCurrentCell(1, 1);
  Retranslate();
}

void TCharTableDialog::Retranslate() {
  setWindowTitle(DialogText("Character table"));
  hexLabel_->setText(DialogText("Hex value:"));
  ok_->setText(DialogText("Select"));
  cancel_->setText(DialogText("Cancel"));
}

void TCharTableDialog::Setup(QPoint pos, const QString &fontName) {
  pos_ = pos;
  // Sets only the character cells; the headers keep the font from the constructor. With an empty
  // name the table's own font stays.
  if (!fontName.isEmpty()) {
    QFont f = grid_->font();
    f.setFamily(fontName);
    f.setPointSize(8);
    for (int code = 0; code < 256; ++code) {
      const QPoint cell = CharTableCell(code);
      grid_->item(cell.y(), cell.x())->setFont(f);
    }
  }
}

int TCharTableDialog::CurrentCode() const {
  const int row = grid_->currentRow(), column = grid_->currentColumn();
  // The current row and column are -1 when there is no current cell and 0 in the headers; both
  // give 0 instead of a wrong or negative code.
  if (row < 1 || column < 1) return 0;
  return CharTableCode(row, column);
}

void TCharTableDialog::showEvent(QShowEvent *event) {
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
}

int SelectCharacter(QPoint pos, const QString &fontName) {
  TCharTableDialog dlg(QuestionParent());
  dlg.Setup(pos, fontName);
  // Choosing the cell of code 0 gives the same result as Cancel, so a caller cannot tell the two
  // apart.
  return dlg.exec() == mrOk ? dlg.CurrentCode() : 0;
}

}  // namespace arcavel
