#pragma once
// The window that shows the captured output of a program: read-only text and an OK button
// (Enter and Esc close it). With a delay it shows no button and closes by itself.

#include "controls/DialogBase.h"

class QPlainTextEdit;

namespace arcavel {

class TOutputWindow : public TDialogBase {
  Q_OBJECT
 public:
  explicit TOutputWindow(QWidget *parent = nullptr);
  void Setup(const QString &title, const QString &text, bool showButton);
  QPlainTextEdit *TextView() const { return view_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;

 private:
  QPlainTextEdit *view_;
  QPushButton *ok_;
};

// Shows Text (nothing for an empty one): modally until closed when DelaySeconds is 0, else
// without modality, closed after DelaySeconds by a timer. GUI thread only.
void ShowTextWindow(const QString &title, const QString &text, int delaySeconds);

}  // namespace arcavel
