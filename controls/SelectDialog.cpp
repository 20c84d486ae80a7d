#include "controls/SelectDialog.h"

#include "controls/IconSets.h"
#include "controls/ImageButtons.h"
#include "controls/TextMeasure.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace arcavel {

TChoiceGrid ChoiceDialogGrid(int answers, int buttonWidth, int fontHeight, int textWidth, int textBottom,
                             int optionHeight) {
  TChoiceGrid g;
  int w = 70 + 3 * buttonWidth;
  int t = textWidth;
  if (t < w - 50 - 10) t = w - 60;
  else w = 50 + t + 10;
  g.TextWidth = t;
  g.ClientWidth = w;
  int y = textBottom + 20;
  const int h = fontHeight * 24 / 10;
  if (optionHeight > 0) {
    g.OptionTop = y - 5;
    y += optionHeight;
  }
  const int rowHeight = h * 30 / 26;
  const int left = w - 3 * buttonWidth - 20;
  const int fullRows = answers / 3;
  for (int i = 0; i < fullRows * 3; ++i)
    g.Buttons << QRect(left + (i % 3) * (buttonWidth + 5), y + (i / 3) * rowHeight, buttonWidth, h);
  y += fullRows * rowHeight;
  // The last row: the remaining answers and the cancel button, right-aligned to the grid.
  const int rest = answers % 3 + 1;
  for (int i = 0; i < rest; ++i) g.Buttons << QRect(left + (3 - rest + i) * (buttonWidth + 5), y, buttonWidth, h);
  g.ClientHeight = rowHeight + y + 5;
  return g;
}

int PreselectedButton(int preSelection, int answers) {
  if (preSelection < 0) return answers;
  const int index = preSelection & 0xFF;
  return index >= answers ? answers : index;
}

bool PreselectionTicks(int preSelection) { return preSelection > 0 && (preSelection & kOptionTicked); }

TSelectDialog::TSelectDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  icon_ = new QLabel(this);
  icon_->setFixedSize(48, 48);
  question_ = new QLabel(this);
  question_->setTextFormat(Qt::PlainText);
  option_ = new QCheckBox(this);
}

void TSelectDialog::Retranslate() {
  static const char *const kTitles[] = {"Information", "Warning", "Error", "Confirm"};
  if (title_.isEmpty()) {
    switch (type_) {
      case mdtInformation: setWindowTitle(DialogText(kTitles[0])); break;
      case mdtWarning: setWindowTitle(DialogText(kTitles[1])); break;
      case mdtError: setWindowTitle(DialogText(kTitles[2])); break;
      case mdtCustom: setWindowTitle(QString()); break;
      default: setWindowTitle(DialogText(kTitles[3])); break;
    }
  }
  if (!buttons_.isEmpty() && cancelCaption_.isEmpty()) buttons_.last()->setText(DialogText("Cancel"));
}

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

  qDeleteAll(buttons_);
  buttons_.clear();
  for (int i = 0; i <= answers_.size(); ++i) {
    const bool cancel = i == answers_.size();
    auto *b = cancel ? new TImageButton(QStringLiteral("dialogs"), QStringLiteral("cancel"), this) : new QPushButton(this);
    b->setText(cancel ? (defaultButton.isEmpty() ? DialogText("Cancel") : defaultButton) : answers_[i]);
    b->setAutoDefault(true);
    // The cancel button is the one answer when there are none.
    const int value = cancel ? (answers_.isEmpty() ? 0 : -1) : i;
    connect(b, &QPushButton::clicked, this, [this, value] {
      selection_ = value;
      done(value >= 0 ? mrOk : mrCancel);
    });
    buttons_ << b;
  }
  Retranslate();
  Layout();
}

void TSelectDialog::Layout() {
  const QFontMetrics fm(question_->font());
  const int f = fm.height();
  const QStringList lines = SplitLines(question_->text());
  int textWidth = MaxTextWidth(question_->text(), fm);
  if (question_->font().bold()) textWidth = textWidth * 5 / 4;
  // A caption wider than the buttons widens all of them, so none is cut.
  int bw = buttonWidth_;
  for (QPushButton *b : buttons_) bw = std::max(bw, b->sizeHint().width());
  const int textTop = 15;
  const int textHeight = int(lines.size()) * f * 12 / 10 + 10;
  const int optionHeight = option_->isVisibleTo(this) ? option_->sizeHint().height() : 0;
  const TChoiceGrid g = ChoiceDialogGrid(int(answers_.size()), bw, std::max(f, 10), textWidth,
                                         textTop + textHeight, optionHeight);
  icon_->move(5, 12);
  question_->setGeometry(50, textTop, g.TextWidth, textHeight);
  if (optionHeight > 0) option_->setGeometry(50, g.OptionTop, g.ClientWidth - 60, optionHeight);
  for (int i = 0; i < buttons_.size(); ++i) {
    QRect r = g.Buttons[i];
    r.setHeight(std::max(r.height(), buttons_[i]->sizeHint().height()));
    buttons_[i]->setGeometry(r);
  }
  setFixedSize(g.ClientWidth, g.ClientHeight + (buttons_.isEmpty() ? 0 : buttons_[0]->height() - g.Buttons[0].height()));

  // Tab order: question, buttons, check box; with a screen reader the box right after the
  // question and nothing focused.
  const bool reader = QAccessible::isActive();
  question_->setFocusPolicy(reader ? Qt::TabFocus : Qt::NoFocus);
  QWidget *prev = question_;
  if (reader && optionHeight > 0) {
    setTabOrder(prev, option_);
    prev = option_;
  }
  for (QPushButton *b : buttons_) {
    setTabOrder(prev, b);
    prev = b;
  }
  if (!reader && optionHeight > 0) setTabOrder(prev, option_);
}

void TSelectDialog::showEvent(QShowEvent *event) {
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
  if (!QAccessible::isActive()) {
    QPushButton *b = buttons_.value(PreselectedButton(preSelection_, int(answers_.size())));
    if (b) b->setFocus();
  }
}

int TSelectDialog::Selection() const {
  return selection_ >= 0 && option_->isVisibleTo(this) && option_->isChecked() ? selection_ + kOptionTicked
                                                                               : selection_;
}

int TSelectDialog::Execute() {
  selection_ = -1;
  exec();
  return Selection();
}

int SelectButtonDialogPos(QPoint pos, const QString &title, const QString &caption, TMsgDialogType type,
                          bool boldCaption, const QStringList &buttons, const QString &option, int buttonWidth,
                          int preSelection, const QString &defaultButton) {
  TSelectDialog dlg(QApplication::activeWindow());
  dlg.Setup(pos, title, caption, type, boldCaption, buttons, option, buttonWidth, preSelection, defaultButton);
  return dlg.Execute();
}

int ShowSelectButtonDialog(const QString &title, const QString &caption, TMsgDialogType type, bool boldCaption,
                           const QStringList &buttons, const QString &option, int buttonWidth, int preSelection,
                           const QString &defaultButton) {
  return SelectButtonDialogPos(kCentreOnMainWindow, title, caption, type, boldCaption, buttons, option, buttonWidth,
                               preSelection, defaultButton);
}

}  // namespace arcavel
