#pragma once
// The button choice dialog: a question, one button per answer in rows of three, a cancel
// button right-aligned in the last row, and an optional check box. The result is the chosen
// answer's index (0-based) plus 256 when the box is ticked; -1 for cancel, Esc and the close
// box.

#include "controls/DialogBase.h"
#include "controls/WindowPlacement.h"

#include <QFont>
#include <QList>
#include <QRect>
#include <QStringList>

class QCheckBox;
class QLabel;

namespace arcavel {

inline constexpr int kOptionTicked = 256;

// Where the parts of the dialog go (pixels): Answers buttons and the cancel button (last).
struct TChoiceGrid {
  int ClientWidth = 0;
  int ClientHeight = 0;
  int TextWidth = 0;        // width given to the question
  int OptionTop = -1;       // the check box's top; -1: none
  QList<QRect> Buttons;     // Answers + 1 rectangles, the cancel button last
};
// Answers: number of answers; ButtonWidth and FontHeight in pixels; TextWidth: the question's
// widest line; TextBottom: the question's bottom; OptionHeight: the check box's height (0 when
// there is none).
TChoiceGrid ChoiceDialogGrid(int answers, int buttonWidth, int fontHeight, int textWidth, int textBottom,
                             int optionHeight);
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
int ShowSelectButtonDialog(const QString &title, const QString &caption, TMsgDialogType type, bool boldCaption,
                           const QStringList &buttons, const QString &option = QString(), int buttonWidth = 0,
                           int preSelection = 0, const QString &defaultButton = QString());

}  // namespace arcavel
