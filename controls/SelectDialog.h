#pragma once
// The button choice dialog: a question, one button per answer in rows of three, a cancel
// button right-aligned in the last row, and an optional check box. The result is the chosen
// answer's index (0-based) plus 256 when the box is ticked; -1 for cancel, Esc and the close
// box.

#include "controls/DialogBase.h"
#include "controls/WindowPlacement.h"

#include <QList>
#include <QPoint>
#include <QStringList>

class QCheckBox;
class QGridLayout;
class QLabel;

namespace arcavel {

inline constexpr int kOptionTicked = 256;

// The grid cells (x = column, y = row) of Answers answer buttons and the cancel button (last):
// rows of three; the last row holds the remaining answers and the cancel button, aligned right.
QList<QPoint> ChoiceButtonCells(int answers);
// The button that gets the focus for PreSelection (low byte; negative or beyond the answers:
// the cancel button, index Answers), and whether it ticks the box (bit 8 of a positive value).
int PreselectedButton(int preSelection, int answers);
bool PreselectionTicks(int preSelection);

class TSelectDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TSelectDialog(QWidget *parent = nullptr);

  // Builds the dialog; ButtonWidth 0 means 105 pixels; DefaultButton is the cancel button's
  // caption (empty: "Cancel").
  void Setup(QPoint pos, const QString &title, const QString &caption, TMsgDialogType type, bool boldCaption,
             const QStringList &buttons, const QString &option, int buttonWidth, int preSelection,
             const QString &defaultButton);
  // The result of the last run (see above).
  int Selection() const;
  int Execute();

  QList<QPushButton *> Buttons() const { return buttons_; }
  QCheckBox *OptionBox() const { return option_; }
  QLabel *Question() const { return question_; }

 protected:
  void Retranslate() override;
  void showEvent(QShowEvent *event) override;

 private:
  void Layout();

  QLabel *icon_;
  QLabel *question_;
  QCheckBox *option_;
  QGridLayout *grid_;
  QList<QPushButton *> buttons_;
  QStringList answers_;
  QString title_;
  QString cancelCaption_;
  TMsgDialogType type_ = mdtConfirm;
  int buttonWidth_ = 105;
  int preSelection_ = 0;
  int selection_ = -1;
  QPoint pos_ = kCentreOnMainWindow;
};

int SelectButtonDialogPos(QPoint pos, const QString &title, const QString &caption, TMsgDialogType type,
                          bool boldCaption, const QStringList &buttons, const QString &option = QString(),
                          int buttonWidth = 0, int preSelection = 0, const QString &defaultButton = QString());
// The typed answer of a packed selection: Result the 0-based answer (-1 cancelled), OptionTicked
// the box. Windows ask through this form; the packed int stays inside the dialog.
TPromptAnswer ChoiceAnswer(int selection);
// The choice of Request (Caption, Text, Type, Buttons, Focused, Option, OptionTicked,
// CancelCaption) shown at Pos.
TPromptAnswer SelectChoiceAt(QPoint pos, const TPromptRequest &request);

int ShowSelectButtonDialog(const QString &title, const QString &caption, TMsgDialogType type, bool boldCaption,
                           const QStringList &buttons, const QString &option = QString(), int buttonWidth = 0,
                           int preSelection = 0, const QString &defaultButton = QString());

}  // namespace arcavel
