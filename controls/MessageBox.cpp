/*
 * Shows modal messages and reduces the user's answer to a modal result or a yes/no value.
 * ExecuteMsgDialog splits an optional caption from the text and hands on to ShowMessageBox, which
 * builds one TMessageBox on the stack, calls Setup before exec and reads the result. Setup decides
 * on icon, buttons, wrapping and closing time; showEvent then sizes and places the box and starts
 * the timer. Keys pass through an event filter on the message and the buttons, so a box on a timer
 * closes before a button can react.
 */
#include "controls/MessageBox.h"
#include "controls/WindowPlacement.h"

#include "controls/IconSets.h"
#include "controls/TextMeasure.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace arcavel {

// Only the first bar counts: "Copy|a|b" gives the caption "Copy" and the message "a|b", and a text
// starting with a bar gives an empty caption.
TCaptionedText SplitCaption(const QString &text) {
  const qsizetype bar = text.indexOf(u'|');
  if (bar < 0) return {QString(), text};
  return {text.left(bar), text.mid(bar + 1)};
}

// A positive delay wins over the type, so a box with buttons can be timed as well. A note of 50
// characters without a delay stays 2000 + 120 * 50 = 8000 ms.
int AutoCloseMs(TMsgDialogType type, int delaySeconds, const QString &message) {
  if (delaySeconds > 0) return delaySeconds * 1000;
  if (type == mdtCustom) return 2000 + 120 * int(message.size());
  return 0;
}

TMessageBox::TMessageBox(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  icon_ = new QLabel(this);
  icon_->setFixedSize(36, 36);
  icon_->setAlignment(Qt::AlignCenter);
  text_ = new QLabel(this);
  text_->setTextFormat(Qt::PlainText);
  // The message takes the focus, so that no button is pressed by a key meant for another window.
  // Selectable by mouse only: keyboard selection would put a blinking caret into the message.
  text_->setFocusPolicy(Qt::StrongFocus);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  buttonRow_ = new QWidget(this);
  auto *row = new QHBoxLayout(buttonRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch();
  auto *top = new QHBoxLayout;
  top->addWidget(icon_, 0, Qt::AlignTop);
  top->addWidget(text_, 1);
  auto *main = new QVBoxLayout(this);
  main->addLayout(top, 1);
  main->addWidget(buttonRow_);
  // The box takes exactly the size its layout asks for, so the user cannot resize it.
  main->setSizeConstraint(QLayout::SetFixedSize);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { done(mrCancel); });
  // The message holds the focus when the box opens, so its key presses have to be caught here;
  // Setup does the same for the buttons.
  text_->installEventFilter(this);
}

void TMessageBox::Setup(const QString &caption, const QString &message, int delaySeconds, TMsgDialogType type,
                        TMsgDlgBtn defaultButton, QPoint pos) {
  type_ = type;
  caption_ = caption;
  pos_ = pos;
  // Setup can run again on the same box: deleting the old buttons also takes them out of the row's
  // layout. buttons_ and spec_ are refilled in step, since Retranslate pairs them by index.
  for (QPushButton *b : buttons_) delete b;
  buttons_.clear();
  spec_ = MessageButtons(type, defaultButton);
  auto *row = static_cast<QHBoxLayout *>(buttonRow_->layout());
  for (const TMsgButton &spec : spec_) {
    QPushButton *b = AddResultButton(spec.Glyph, spec.Result);
    b->setDefault(spec.Default);
    b->installEventFilter(this);
    row->addWidget(b);
    buttons_.push_back(b);
  }
  cancelResult_ = spec_.empty() ? mrCancel : spec_.back().Result;
  buttonRow_->setVisible(!spec_.empty());
  icon_->setVisible(type != mdtCustom);
  if (type != mdtCustom) icon_->setPixmap(SetPixmap(QStringLiteral("dialogs"), QLatin1String(MessageIconName(type)), 32, devicePixelRatioF()));
  // A very wide message wraps instead of making the box wider than the screen.
  const int widest = MaxTextWidth(message, text_->fontMetrics());
  // With 1920 usable pixels a line may be 1440 wide before the message wraps; 800 applies when no
  // screen is known.
  const int room = screen() ? screen()->availableGeometry().width() * 3 / 4 : 800;
  text_->setWordWrap(widest > room);
  if (widest > room) text_->setFixedWidth(room);
  text_->setMinimumHeight(type == mdtCustom ? 0 : icon_->height());
  text_->setText(message);
  const int ms = AutoCloseMs(type, delaySeconds, message);
  runTimer_ = ms > 0;
  // Only the interval is set here. showEvent starts the timer, so time spent before the box
  // appears does not count.
  if (runTimer_) timer_->setInterval(ms);
  Retranslate();
  text_->setFocus();
}

void TMessageBox::Retranslate() {
  setWindowTitle(caption_.isEmpty() ? DialogText(MessageDefaultCaption(type_)) : caption_);
  for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setText(DialogText(spec_[i].Caption));
  // A note without a caption keeps an empty title instead of the default one.
  if (type_ == mdtCustom && caption_.isEmpty()) setWindowTitle(QString());
}

// True means the key is used up: on a box with a timer even Enter on a focused button gives
// mrCancel, not that button's result.
bool TMessageBox::HandleKey(QKeyEvent *event) {
  if (event->key() == Qt::Key_F11 || runTimer_) {
    done(mrCancel);
    return true;
  }
  return false;
}

bool TMessageBox::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent *>(event))) return true;
  return TDialogBase::eventFilter(watched, event);
}

// QDialog calls this for Esc. On a box with a timer the event filter has already closed it by
// then.
void TMessageBox::reject() {
  if (spec_.empty()) return;
  done(cancelResult_);
}

// QDialog's own handler would call reject() and so give the right-hand button's result; it is left
// out on purpose of mrCancel. A result already set by done() is kept.
void TMessageBox::closeEvent(QCloseEvent *event) {
  if (isVisible() && result() == mrNone) done(mrCancel);
  event->accept();
}

void TMessageBox::showEvent(QShowEvent *event) {
  // The size must be final before the box is placed, because the position depends on it.
  adjustSize();
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
  if (runTimer_) timer_->start();
  text_->setFocus();
}

int ShowMessageBox(const QString &caption, const QString &message, int delaySeconds, TMsgDialogType type,
                   TMsgDlgBtn defaultButton, QPoint pos) {
  if (message.isEmpty()) return mrCancel;
  TMessageBox box(QuestionParent());
  box.Setup(caption, message, delaySeconds, type, defaultButton, pos);
  const int result = box.exec();
  // Callers never see mrNone, so a box that ended without an answer counts as cancelled.
  return result == mrNone ? mrCancel : result;
}

int ExecuteMsgDialog(QPoint pos, const QString &text, int delaySeconds, TMsgDialogType type, TMsgDlgBtn defaultButton) {
  const TCaptionedText t = SplitCaption(text);
  return ShowMessageBox(t.Caption, t.Message, delaySeconds, type, defaultButton, pos);
}

int ShowMsg(const QString &text, TMsgDialogType type) { return ExecuteMsgDialog(kCentreOnMainWindow, text, 0, type, mbYes); }

namespace {
// F11 in any dialog shows the focused control's hint as a passing note. Installed when the
// program starts: every program with dialogs links the message box (its prompts show them).
[[maybe_unused]] const bool kHintsShownAsNotes = [] {
  // The hint goes through SplitCaption like other texts, and its length decides how long the note
  // stays.
  TDialogBase::SetHintHandler([](QWidget *, const QString &hint) { ShowMsg(hint, mdtCustom); });
  return true;
}();
}  // namespace

int ErrorDialog(const QString &text, int delay) { return ExecuteMsgDialog(kCentreOnMainWindow, text, delay, mdtError, mbYes); }
int InfoDialog(const QString &text, int delay) {
  return ExecuteMsgDialog(kCentreOnMainWindow, text, delay, mdtInformation, mbYes);
}
bool ConfirmDialog(const QString &text) { return ConfirmDialogPos(kCentreOnMainWindow, text, mbYes); }
// Only the Yes button confirms: F11, the close box and an empty text give mrCancel and therefore
// false.
bool ConfirmDialogPos(QPoint pos, const QString &text, TMsgDlgBtn def) {
  return ExecuteMsgDialog(pos, text, 0, mdtConfirm, def) == mrYes;
}
// The test is reversed here: F11, the close box and an empty text count as cancelled and give
// true.
bool ConfirmCancelDialog(const QString &text) {
  return ExecuteMsgDialog(kCentreOnMainWindow, text, 0, mdtConfirmCancel, mbYes) == mrCancel;
}
bool ConfirmErrorDialogPos(QPoint pos, const QString &text, TMsgDlgBtn def) {
  return ExecuteMsgDialog(pos, text, 0, mdtConfirmError, def) == mrOk;
}
// mbYes is no button of this type, so Enter does not choose Retry.
bool ConfirmRetryDialog(const QString &text) {
  return ExecuteMsgDialog(kCentreOnMainWindow, text, 0, mdtConfirmRetry, mbYes) == mrRetry;
}
// Hands back the raw result, so callers must expect mrCancel from F11 or the close box besides the
// buttons' results.
int YesNoCancelDialogPos(QPoint pos, const QString &text, TMsgDlgBtn def) {
  return ExecuteMsgDialog(pos, text, 0, mdtConfirmYesNo, def);
}
// The title comes separately, so a bar in the text stays part of the message.
int ShowErrorMessage(const QString &title, const QString &text) {
  return ShowMessageBox(title, text, 0, mdtError, mbYes);
}

}  // namespace arcavel
