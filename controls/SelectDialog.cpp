/*
 * Asks a question with any number of answer buttons, a cancel button and an optional check box.
 * Setup fills the dialog and rebuilds its buttons, Layout places them, and a click stores the
 * answer before closing. Selection and preselection travel as one int: the answer's index in the
 * low byte plus kOptionTicked, or a negative value for none. The free functions wrap this for
 * callers and convert to and from prompt requests and answers.
 */
#include "controls/SelectDialog.h"

#include "controls/IconSets.h"
#include "controls/ImageButtons.h"
#include "platform/Translate.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QBoxLayout>
#include <QGridLayout>
#include <QPushButton>

namespace arcavel {

// Returns answers + 1 cells, x being the column and y the row, with the cancel button last. Full
// rows of three come first; the rest sits at the right. Four answers fill row 0, then the fourth
// takes column 1 and cancel column 2 of row 1. Three answers leave cancel alone in column 2 of row
// 1.
QList<QPoint> ChoiceButtonCells(int answers) {
  QList<QPoint> cells;
  for (int i = 0; i < answers / 3 * 3; ++i) cells << QPoint(i % 3, i / 3);
  const int row = answers / 3;
  const int rest = answers % 3 + 1;
  for (int i = 0; i < rest; ++i) cells << QPoint(3 - rest + i, row);
  return cells;
}

// The result indexes the button list, where position answers is the cancel button. No
// preselection, or an index past the last answer, therefore falls back to cancel.
int PreselectedButton(int preSelection, int answers) {
  if (preSelection < 0) return answers;
  const int index = preSelection & 0xFF;
  return index >= answers ? answers : index;
}

// The sign test must come first: -1 has every bit set and would otherwise count as ticked.
bool PreselectionTicks(int preSelection) { return preSelection > 0 && (preSelection & kOptionTicked); }

TSelectDialog::TSelectDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  icon_ = new QLabel(this);
  icon_->setFixedSize(48, 48);
  icon_->setAlignment(Qt::AlignCenter);
  question_ = new QLabel(this);
  question_->setTextFormat(Qt::PlainText);
  option_ = new QCheckBox(this);
  grid_ = new QGridLayout;
  grid_->setHorizontalSpacing(5);
  auto *top = new QHBoxLayout;
  top->addWidget(icon_, 0, Qt::AlignTop);
  top->addWidget(question_, 1);
  auto *optionRow = new QHBoxLayout;
  optionRow->addSpacing(50);
  optionRow->addWidget(option_, 1);
  auto *main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addSpacing(10);
  main->addLayout(optionRow);
  main->addLayout(grid_);
  // Keeps the dialog at its layout's size hint, so it follows longer texts and the user cannot
  // resize it.
  main->setSizeConstraint(QLayout::SetFixedSize);
}

void TSelectDialog::Retranslate() {
  static const char *const kTitles[] = {N_("Information"), N_("Warning"), N_("Error"), N_("Confirm")};
  // A title given by the caller stays; only the default one, chosen by message type, is set here.
  if (title_.isEmpty()) {
    switch (type_) {
      case mdtInformation: setWindowTitle(DialogText(kTitles[0])); break;
      case mdtWarning: setWindowTitle(DialogText(kTitles[1])); break;
      case mdtError: setWindowTitle(DialogText(kTitles[2])); break;
      case mdtCustom: setWindowTitle(QString()); break;
      default: setWindowTitle(DialogText(kTitles[3])); break;
    }
  }
  // The cancel button is always the last. The list is empty until Setup has run, and a caption
  // from the caller is left alone.
  if (!buttons_.isEmpty() && cancelCaption_.isEmpty()) buttons_.last()->setText(DialogText("Cancel"));
}

// May be called again on the same dialog, as it clears the last selection and replaces the
// buttons. The argument defaultButton is the cancel button's caption, empty for the standard text;
// a buttonWidth of 0 or less means 105.
void TSelectDialog::Setup(QPoint pos, const QString &title, const QString &caption, TMsgDialogType type,
                          bool boldCaption, const QStringList &buttons, const QString &option, int buttonWidth,
                          int preSelection, const QString &defaultButton) {
  pos_ = pos;
  title_ = title;
  type_ = type;
  answers_ = buttons;
  cancelCaption_ = defaultButton;
  buttonWidth_ = buttonWidth > 0 ? buttonWidth : 105;
  preSelection_ = preSelection;
  selection_ = -1;
  if (!title.isEmpty()) setWindowTitle(title);
  QFont f = font();
  f.setBold(boldCaption);
  question_->setFont(f);
  question_->setText(caption);
  // Icon: warning, error, info, question; none for a plain note.
  const char *icon = nullptr;
  switch (type) {
    case mdtCustom: break;
    case mdtWarning: icon = "warning"; break;
    case mdtError: icon = "error"; break;
    case mdtInformation: icon = "info-blue"; break;
    default: icon = "query-green"; break;
  }
  icon_->setVisible(icon != nullptr);
  if (icon) icon_->setPixmap(SetIcon(QStringLiteral("dialogs"), QLatin1String(icon), 32).pixmap(32, 32));
  option_->setText(option);
  option_->setVisible(!option.isEmpty());
  option_->setChecked(!option.isEmpty() && PreselectionTicks(preSelection));

  // Deleting a button also takes it out of the grid, so the new ones start from an empty grid.
  qDeleteAll(buttons_);
  buttons_.clear();
  for (int i = 0; i <= answers_.size(); ++i) {
    const bool cancel = i == answers_.size();
    auto *b = cancel ? new TImageButton(QStringLiteral("dialogs"), QStringLiteral("cancel"), this) : new QPushButton(this);
    b->setText(cancel ? (defaultButton.isEmpty() ? DialogText("Cancel") : defaultButton) : answers_[i]);
    b->setAutoDefault(true);
    // The cancel button is the one answer when there are none.
    const int value = cancel ? (answers_.isEmpty() ? 0 : -1) : i;
    // The value is captured by copy, as each button needs its own. It is stored before done()
    // because callers read Selection() once exec() returns. With no answers the cancel button
    // gives 0 and so ends with mrOk.
    connect(b, &QPushButton::clicked, this, [this, value] {
      selection_ = value;
      done(value >= 0 ? mrOk : mrCancel);
    });
    buttons_ << b;
  }
  // Must follow the loop, since it sets the text of the last button, and precede Layout, which
  // measures the captions.
  Retranslate();
  Layout();
}

void TSelectDialog::Layout() {
  // The question spans at least the width of the three button columns.
  int bw = buttonWidth_, bh = 0;
  for (QPushButton *b : buttons_) {
    bw = std::max(bw, b->sizeHint().width());
    bh = std::max(bh, b->sizeHint().height());
  }
  question_->setMinimumWidth(3 * bw + 10 - 50 + icon_->width());
  const QList<QPoint> cells = ChoiceButtonCells(int(answers_.size()));
  for (int i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->setMinimumSize(bw, bh);
    grid_->addWidget(buttons_[i], cells[i].y(), cells[i].x());
  }

  // Tab order: question, buttons, check box; with a screen reader the box right after the
  // question and nothing focused.
  const bool reader = QAccessible::isActive();
  // The dialog is not on screen yet, so isVisible() would be false here; isVisibleTo tells whether
  // the box will show along with it.
  const bool hasOption = option_->isVisibleTo(this);
  question_->setFocusPolicy(reader ? Qt::TabFocus : Qt::NoFocus);
  QWidget *prev = question_;
  if (reader && hasOption) {
    setTabOrder(prev, option_);
    prev = option_;
  }
  for (QPushButton *b : buttons_) {
    setTabOrder(prev, b);
    prev = b;
  }
  if (!reader && hasOption) setTabOrder(prev, option_);
}

void TSelectDialog::showEvent(QShowEvent *event) {
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
  if (!QAccessible::isActive()) {
    // value() gives a null pointer when there is no such button, as before Setup.
    QPushButton *b = buttons_.value(PreselectedButton(preSelection_, int(answers_.size())));
    if (b) b->setFocus();
  }
}

// The tick counts only with an answer chosen and the box in use: answer 1 with a tick gives 1 +
// kOptionTicked, while a cancelled dialog stays -1.
int TSelectDialog::Selection() const {
  return selection_ >= 0 && option_->isVisibleTo(this) && option_->isChecked() ? selection_ + kOptionTicked
                                                                               : selection_;
}

int TSelectDialog::Execute() {
  // Closing the window without a button leaves this -1, so an earlier answer cannot be returned
  // again.
  selection_ = -1;
  exec();
  return Selection();
}

int SelectButtonDialogPos(QPoint pos, const QString &title, const QString &caption, TMsgDialogType type,
                          bool boldCaption, const QStringList &buttons, const QString &option, int buttonWidth,
                          int preSelection, const QString &defaultButton) {
  TSelectDialog dlg(QuestionParent());
  dlg.Setup(pos, title, caption, type, boldCaption, buttons, option, buttonWidth, preSelection, defaultButton);
  return dlg.Execute();
}

// Reverses the packing done by Selection(). The mask leaves room for indexes 0 to 255.
TPromptAnswer ChoiceAnswer(int selection) {
  TPromptAnswer answer;
  answer.Result = selection < 0 ? -1 : selection & 0xFF;
  answer.OptionTicked = selection >= kOptionTicked;
  return answer;
}

// Packs the preselection as ShowPrompt does for a choice, but a dialog that ends without a click
// gives -1 here instead of a headless answer.
TPromptAnswer SelectChoiceAt(QPoint pos, const TPromptRequest &r) {
  const int pre = (r.Focused < 0 ? -1 : r.Focused & 0xFF) | (r.Focused >= 0 && r.OptionTicked ? kOptionTicked : 0);
  return ChoiceAnswer(SelectButtonDialogPos(pos, r.Caption, r.Text, r.Type, false, r.Buttons, r.Option, 0, pre,
                                            r.CancelCaption));
}

int ShowSelectButtonDialog(const QString &title, const QString &caption, TMsgDialogType type, bool boldCaption,
                           const QStringList &buttons, const QString &option, int buttonWidth, int preSelection,
                           const QString &defaultButton) {
  return SelectButtonDialogPos(kCentreOnMainWindow, title, caption, type, boldCaption, buttons, option, buttonWidth,
                               preSelection, defaultButton);
}

}  // namespace arcavel
