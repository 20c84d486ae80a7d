#pragma once
// The placeholder picker: one page of choices for the field it was opened from; some choices
// switch to another page ("Other", "Date and time", "Other environment variables"). The page
// showing when OK is pressed gives the placeholder.

#include "controls/DialogBase.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <vector>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;

namespace arcavel {

// The pages; the first eight are the page arguments of SelectPlaceholder.
enum TPlaceholderPage : int {
  phDate = 0,
  phPath = 1,
  phMail = 2,
  phExtBefore = 3,
  phExtAfter = 4,
  phLog = 5,
  phOtherLogs = 6,
  phDevice = 7,
  phTime = 8,    // reached by "Other" of the date page
  phSystem = 9,  // reached by the last choice of the path page
};

// The page a page argument opens: 0 .. 7 as given, any other value the date page.
TPlaceholderPage PageOfArgument(int page);
// The page's caption and the captions of its choices (untranslated texts).
const char *PageCaption(TPlaceholderPage page);
std::vector<const char *> PageChoices(TPlaceholderPage page);

// What a choice gives: a placeholder, or (NextPage >= 0) the page it switches to.
struct TPlaceholderChoice {
  QString Result;
  int NextPage = -1;
};
// Cycle: the number of the cycle field for the "Alternating" choices of the time page.
TPlaceholderChoice PlaceholderChoiceResult(TPlaceholderPage page, int choice, int cycle);
// The largest cycle of the time page's choice 3 .. 7 (days, weeks, months, years, versions).
int CycleMaximum(int timeChoice);

class TPlaceHolderDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TPlaceHolderDialog(QWidget *parent = nullptr);
  void Setup(QPoint pos, int page, const QString &action);
  // The placeholder chosen on the page showing (empty when nothing is chosen there).
  QString Result() const;

  TPlaceholderPage Page() const { return page_; }
  void ShowPage(TPlaceholderPage page);
  // The radio button of Choice on the page showing.
  QRadioButton *Choice(int choice) const;
  QSpinBox *CycleField() const { return cycle_; }
  QGroupBox *Group() const { return group_; }

 protected:
  void Retranslate() override;
  void showEvent(QShowEvent *event) override;

 private:
  void ChoiceClicked(int choice);
  void PlaceCycleField();

  QLabel *caption_;
  QGroupBox *group_;
  QVBoxLayout *choices_;
  QButtonGroup *buttons_;
  std::vector<QRadioButton *> radios_;
  QSpinBox *cycle_;
  QPushButton *ok_, *cancel_;
  TPlaceholderPage page_ = phDate;
  // Whether the press being clicked ticked its choice (and so has acted already).
  bool toggledByPress_ = false;
  QString action_;
  QPoint pos_;
};

// The picker at Pos (kept in the work area) with the given page; the chosen placeholder, or
// empty text on Cancel.
QString SelectPlaceholder(QPoint pos, int page, const QString &action = QString());

}  // namespace arcavel
