#pragma once
// The base of the program's dialogs: texts through the domain "dialogs-svg", retranslated on a
// change of language; F11 passes the hint of the focused control to the hint handler (installed
// with the message box, which shows it as a passing note); F1 calls the help handler (installed
// with the help window).
//
// Errors (the window toolkit): a window shows errors through its ShowError seam or the
// prompts (IUserPrompts); functions that can fail return bool with QString *error.

#include "base/UserPrompts.h"
#include "controls/DialogText.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <initializer_list>

class QHBoxLayout;
class QPushButton;

namespace arcavel {

class TDialogBase : public QDialog {
  Q_OBJECT
 public:
  explicit TDialogBase(QWidget *parent = nullptr);

  using HelpHandler = std::function<void(QWidget *dialog)>;
  static void SetHelpHandler(HelpHandler handler);
  // The hint F11 found, for the dialog that has it. The message box, a dialog itself, installs
  // its note here: the base cannot show a box derived from it.
  using HintHandler = std::function<void(QWidget *dialog, const QString &hint)>;
  static void SetHintHandler(HintHandler handler);

  // Runs the dialog modally and returns the modal result (mrOk, mrCancel ...).
  int Execute();
  // Ends the dialog with a modal result.
  void EndWith(int modalResult) { done(modalResult); }
  // Esc and the close box give mrCancel.
  void reject() override { done(mrCancel); }

 protected:
  // Sets every text of the window (called on creation and on LanguageChange).
  virtual void Retranslate() {}
  // The hint F11 shows for a control: its tool tip, for an edit its placeholder first.
  virtual QString HintFor(QWidget *control) const;
  // A push button with a glyph from the set "dialogs" that ends the dialog with Result.
  QPushButton *AddResultButton(const char *glyph, int result);
  // A row of buttons at the right edge.
  static QHBoxLayout *ButtonRow(std::initializer_list<QWidget *> buttons);
  void changeEvent(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;
};

}  // namespace arcavel
