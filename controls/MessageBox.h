#pragma once
// The program's message box: an icon, the message and up to three image buttons, or (type
// mdtCustom) a passing note without icon and buttons that closes by itself. Any key closes a
// box that closes by itself, F11 closes any box; both give mrCancel, as do its timer and the
// close box. Esc presses the right-hand button.

#include "controls/ButtonLayout.h"
#include "controls/DialogBase.h"
#include "controls/WindowPlacement.h"

#include <QPoint>

#include <vector>

class QLabel;
class QTimer;

namespace arcavel {

// "caption|message": the part before the first "|" and the rest; without "|" no caption.
struct TCaptionedText {
  QString Caption;
  QString Message;
};
TCaptionedText SplitCaption(const QString &text);

// Milliseconds until a box closes by itself: Delay seconds, or for a note without delay
// 2000 + 120 per character of the message; 0 when it stays.
int AutoCloseMs(TMsgDialogType type, int delaySeconds, const QString &message);

class TMessageBox : public TDialogBase {
  Q_OBJECT
 public:
  explicit TMessageBox(QWidget *parent = nullptr);

  // Prepares the box for one message (caption empty: the type's default caption).
  void Setup(const QString &caption, const QString &message, int delaySeconds, TMsgDialogType type,
             TMsgDlgBtn defaultButton, QPoint pos = kCentreOnMainWindow);
  // The buttons shown, left to right (for tests).
  const std::vector<QPushButton *> &Buttons() const { return buttons_; }
  QLabel *MessageLabel() const { return text_; }
  // Esc: the right-hand button's result; a note without buttons ignores it.
  void reject() override;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void Retranslate() override;

 private:
  bool HandleKey(QKeyEvent *event);

  QLabel *icon_;
  QLabel *text_;
  QWidget *buttonRow_;
  QTimer *timer_;
  std::vector<QPushButton *> buttons_;
  std::vector<TMsgButton> spec_;
  TMsgDialogType type_ = mdtInformation;
  QString caption_;
  QPoint pos_;
  int cancelResult_ = mrCancel;
  bool runTimer_ = false;
};

// Shows one message modally and returns the modal result; an empty message shows nothing and
// gives mrCancel (nothing was confirmed).
int ExecuteMsgDialog(QPoint pos, const QString &text, int delaySeconds, TMsgDialogType type, TMsgDlgBtn defaultButton);
// The same with the caption apart from the message.
int ShowMessageBox(const QString &caption, const QString &message, int delaySeconds, TMsgDialogType type,
                   TMsgDlgBtn defaultButton, QPoint pos = kCentreOnMainWindow);

// The wrappers (Text is "caption|message" or the message alone).
int ShowMsg(const QString &text, TMsgDialogType type);
int ErrorDialog(const QString &text, int delaySeconds = 0);
int InfoDialog(const QString &text, int delaySeconds = 0);
bool ConfirmDialog(const QString &text);
bool ConfirmDialogPos(QPoint pos, const QString &text, TMsgDlgBtn defaultButton);
// True when the user cancelled.
bool ConfirmCancelDialog(const QString &text);
bool ConfirmErrorDialogPos(QPoint pos, const QString &text, TMsgDlgBtn defaultButton);
bool ConfirmRetryDialog(const QString &text);
int YesNoCancelDialogPos(QPoint pos, const QString &text, TMsgDlgBtn defaultButton);
// An error in the error box (the process starter's errors).
int ShowErrorMessage(const QString &title, const QString &text);

}  // namespace arcavel
