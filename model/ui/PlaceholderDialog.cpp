/*
 * Builds the placeholder picker from tables: PageChoices gives a page's captions, and
 * PlaceholderChoiceResult turns a page and an index into either the placeholder's text or the next
 * page to show. The dialog stores no chosen text; the page, the ticked button's id and the cycle
 * field decide it, and Result reads them once OK is pressed. Ticking a button runs ChoiceClicked,
 * which rebuilds the buttons through ShowPage or shows the cycle field. Captions and placeholders
 * are matched by position alone, so a caption table and its placeholder table must change
 * together.
 */
#include "model/ui/PlaceholderDialog.h"

#include "model/BuConsts.h"
#include "model/Placeholders.h"
#include "model/ui/HelpWindow.h"
#include "platform/Translate.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <array>

#include "controls/WindowPlacement.h"

namespace arcavel {

namespace {

// "Other" must stay the last entry, at index 12: PlaceholderChoiceResult tests for that number,
// and the device page copies the twelve entries before it.
const std::vector<const char *> kDateChoices = {
    N_("Date (e.g. 2010-12-04)"), N_("Year and week (e.g. 2009-53)"), N_("Short day of the week (e.g. Mon,Tue)"),
    N_("Long day of the week (e.g. Monday)"), N_("Number of day of week (Monday = 1)"), N_("Day of year (001 .. 365)"),
    N_("Week of year (01 .. 53)"), N_("Day of month (01 .. 31)"), N_("Week of month (1 .. 6)"),
    N_("Month of year (01 .. 12)"), N_("Name of month (e.g. January)"), N_("Year (e.g. 2010)"), N_("Other")};
const std::vector<const char *> kTimeChoices = {
    N_("Time (000000 .. 235959)"), N_("Hour (00 .. 23)"), N_("Minute (00 .. 59)"), N_("Alternating days:"),
    N_("Alternating weeks:"), N_("Alternating months:"), N_("Alternating years:"), N_("Alternating versions:"),
    N_("User name"), N_("Computer name"), N_("Volume name of source"), N_("Backup mode"), N_("Other")};
const std::vector<const char *> kPathChoices = {
    N_("Documents folder"), N_("Application data"), N_("User profile"), N_("Desktop"), N_("Favorites"),
    N_("Program files"), N_("Arcavel path"), N_("User name"), N_("Computer name"), N_("Other environment variables")};
// Linux has no separate tree of 32-bit programs: those two names stay readable in stored tasks
// but are not offered.
const std::vector<const char *> kSystemChoices = {
    N_("User application data"), N_("User local application data"), N_("All users profile"), N_("Public files"),
    N_("Program files"), N_("Common program files"), N_("Program data")};
// The placeholder of each offered choice (indexes into kSystemPlaceholders).
constexpr std::array<size_t, 7> kSystemChoicePlaceholder = {0, 1, 2, 3, 4, 5, 8};
const std::vector<const char *> kMailChoices = {N_("Task name"), N_("User name"), N_("Computer name"),
                                                N_("Start time of action"), N_("End time of action"),
                                                N_("Duration of action"), N_("Status of action")};
const std::vector<const char *> kExtChoices = {
    N_("Date and time"), N_("Filename of task"), N_("Destination path"), N_("Name of zip archive"),
    N_("System directory"), N_("Backup task path"), N_("Arcavel path"), N_("User name"), N_("Password")};
const std::vector<const char *> kLogChoices = {
    N_("Date (e.g. 2010-12-04)"), N_("Time (000000 .. 235959)"), N_("Year and week (e.g. 2009-53)"),
    N_("Year and month (e.g. 2019-07)"), N_("Year (e.g. 2010)"), N_("User name"), N_("Computer name"),
    N_("Destination path"), N_("Mount point of destination"), N_("Volume name of destination")};

// Positions of the five "Alternating" captions in kTimeChoices. CycleMaximum has its cases on the
// same numbers, so moving a caption means changing both places.
constexpr int kFirstCycleChoice = 3;
constexpr int kLastCycleChoice = 7;

bool IsCycleChoice(TPlaceholderPage page, int choice) {
  return page == phTime && choice >= kFirstCycleChoice && choice <= kLastCycleChoice;
}

}  // namespace

TPlaceholderPage PageOfArgument(int page) {
  return page >= phDate && page <= phDevice ? TPlaceholderPage(page) : phDate;
}

const char *PageCaption(TPlaceholderPage page) {
  switch (page) {
    case phDate: return N_("Date and time");
    case phTime: return N_("Time");
    case phPath: return N_("File path:");
    case phSystem: return N_("System");
    case phMail: return N_("Mail subject");
    case phExtBefore: return N_("External programs before backup");
    case phExtAfter: return N_("External programs after backup");
    case phLog: return N_("Log file");
    case phOtherLogs: return N_("Other logs");
    case phDevice: return N_("Portable devices");
  }
  return "";
}

std::vector<const char *> PageChoices(TPlaceholderPage page) {
  switch (page) {
    case phDate: return kDateChoices;
    case phTime: return kTimeChoices;
    case phPath: return kPathChoices;
    case phSystem: return kSystemChoices;
    case phMail: return kMailChoices;
    case phExtBefore: return kExtChoices;
    case phExtAfter: {
      auto c = kExtChoices;
      // The two extra choices go behind the shared ones, so indexes 0 to 8 mean the same on both
      // program pages and one placeholder table serves both.
      c.push_back(N_("Log file"));
      c.push_back(N_("Backup status"));
      return c;
    }
    case phLog: return kLogChoices;
    // A prefix of the log choices, cut before the three destination entries. The indexes stay
    // those of kLogPlaceholders, so both log pages share one lookup.
    case phOtherLogs: return {kLogChoices.begin(), kLogChoices.begin() + 7};
    case phDevice: {
      // The device name shifts the date captions by one: choice 5 here is entry 4 of kDateChoices,
      // the number of the day of the week. "Other" is left out, so this page switches nowhere.
      std::vector<const char *> c{N_("Device name")};
      c.insert(c.end(), kDateChoices.begin(), kDateChoices.begin() + 12);
      return c;
    }
  }
  return {};
}

int CycleMaximum(int timeChoice) {
  switch (timeChoice) {
    case 3: return 366;
    case 4: return 53;
    case 5: return 12;
    case 6: return 99;
    default: return 999;  // versions: the largest cycle the three digits of a number show
  }
}

TPlaceholderChoice PlaceholderChoiceResult(TPlaceholderPage page, int choice, int cycle) {
  const int count = int(PageChoices(page).size());
  // Also catches -1, the id a button group reports when nothing is ticked. Behind this check the
  // table lookups below need no bounds test of their own.
  if (choice < 0 || choice >= count) return {};
  auto entry = [](const char16_t *name) { return QString::fromUtf16(name); };
  switch (page) {
    case phDate:
      if (choice == 12) return {{}, phTime};
      return {entry(kDatePlaceholders[choice])};
    case phTime: {
      if (choice == 12) return {{}, phDate};
      QString s = entry(kTimePlaceholders[choice]);
      // The stored placeholder carries a question mark where the number goes. The number is
      // clamped again here because a caller may pass any value: for alternating months 40 becomes
      // 12, and 0 becomes 2.
      if (IsCycleChoice(page, choice))
        s.replace(QLatin1Char('?'), QString::number(std::clamp(cycle, 2, CycleMaximum(choice))));
      return {s};
    }
    case phPath:
      if (choice == 9) return {{}, phSystem};
      return {entry(kPathPlaceholders[choice])};
    case phSystem: return {entry(kSystemPlaceholders[kSystemChoicePlaceholder[size_t(choice)]])};
    case phMail: return {entry(kMailPlaceholders[choice])};
    case phExtBefore:
    case phExtAfter:
      // "Date and time" takes index 0 but has no placeholder, hence the shift below: choice 1
      // reads entry 0 of the table.
      if (choice == 0) return {{}, phDate};
      return {entry(kExtProgPlaceholders[choice - 1])};
    case phLog:
    case phOtherLogs: return {entry(kLogPlaceholders[choice])};
    case phDevice: return {entry(kDevicePlaceholders[choice])};
  }
  return {};
}

TPlaceHolderDialog::TPlaceHolderDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setProperty(kHelpTopicProperty, QStringLiteral("arcavel-options.html#placeholders"));
  caption_ = new QLabel(this);
  QFont bold = caption_->font();
  bold.setBold(true);
  caption_->setFont(bold);
  group_ = new QGroupBox(this);
  choices_ = new QVBoxLayout(group_);
  buttons_ = new QButtonGroup(this);
  // One field serves all pages and cycle choices. Its parent is the group box and not a row, so it
  // outlives the rows that ShowPage deletes. A cycle below 2 would not alternate.
  cycle_ = new QSpinBox(group_);
  cycle_->setRange(2, 366);
  cycle_->setValue(2);
  cycle_->hide();
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *main = new QVBoxLayout(this);
  main->addWidget(caption_);
  main->addWidget(group_);
  main->addLayout(ButtonRow({ok_, cancel_}));
  // The dialog follows its layout's size hint, so it grows and shrinks with the number of choices
  // when the page changes.
  main->setSizeConstraint(QLayout::SetFixedSize);
  // The state change, not the click: a screen reader ticks a choice without clicking it.
  connect(buttons_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    // In an exclusive group the button that loses its tick reports a change as well; only the
    // newly ticked one acts.
    if (!on) return;
    toggledByPress_ = true;
    ChoiceClicked(id);
  });
  // A click on the choice already ticked changes no state, yet it still acts: the preselected
  // "Date and time" of the program pages switches to the date page. A click that ticked its
  // choice has acted through the state change already.
  connect(buttons_, &QButtonGroup::idPressed, this, [this](int) { toggledByPress_ = false; });
  connect(buttons_, &QButtonGroup::idClicked, this, [this](int id) {
    // Pressing an unticked button runs press, toggle, click: the flag goes false, then true, and
    // the click is skipped. Pressing the ticked one has no toggle, so the flag is still false here
    // and the click acts.
    if (!toggledByPress_) ChoiceClicked(id);
    toggledByPress_ = false;
  });
  ShowPage(phDate);
}

void TPlaceHolderDialog::Retranslate() {
  setWindowTitle(_("Insert placeholder"));
  caption_->setText(_(PageCaption(page_)));
  QString title = _("Placeholder for");
  if (page_ == phMail && !action_.isEmpty()) title += QLatin1Char(' ') + action_;
  group_->setTitle(title);
  const auto texts = PageChoices(page_);
  for (size_t i = 0; i < radios_.size() && i < texts.size(); ++i) radios_[i]->setText(_(texts[i]));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
}

void TPlaceHolderDialog::ShowPage(TPlaceholderPage page) {
  page_ = page;
  // A page switch happens inside a click of one of the old buttons: they go later.
  for (QRadioButton *r : radios_) {
    // The old buttons leave the group at once, although they are deleted later: the new ones take
    // ids from 0 again, and checkedId must not find an old one.
    buttons_->removeButton(r);
    r->hide();
    r->deleteLater();
  }
  radios_.clear();
  // takeAt hands the item over to the caller, so it is deleted here. That removes the layout items
  // and the rows, not the widgets in them.
  while (QLayoutItem *item = choices_->takeAt(0)) {
    if (QLayout *row = item->layout()) {
      while (QLayoutItem *inner = row->takeAt(0)) delete inner;
    }
    delete item;
  }
  const int n = int(PageChoices(page).size());
  for (int i = 0; i < n; ++i) {
    auto *r = new QRadioButton(group_);
    buttons_->addButton(r, i);
    if (IsCycleChoice(page, i)) {
      // The cycle field stands beside the "Alternating" choice it belongs to.
      auto *row = new QHBoxLayout;
      row->addWidget(r);
      row->addStretch();
      choices_->addLayout(row);
    } else {
      choices_->addWidget(r);
    }
    radios_.push_back(r);
  }
  {
    // The page's own first choice is no choice of the user's.
    const QSignalBlocker quiet(buttons_);
    radios_.front()->setChecked(true);
  }
  cycle_->hide();
  // Has to follow the loop above: it writes the captions into radios_, and the new buttons have no
  // text until then.
  Retranslate();
  radios_.front()->setFocus();
}

QRadioButton *TPlaceHolderDialog::Choice(int choice) const {
  return choice >= 0 && choice < int(radios_.size()) ? radios_[size_t(choice)] : nullptr;
}

void TPlaceHolderDialog::ChoiceClicked(int choice) {
  // Only the page switch matters at this point; the text is worked out again in Result, with the
  // cycle as it stands then.
  const TPlaceholderChoice c = PlaceholderChoiceResult(page_, choice, cycle_->value());
  if (c.NextPage >= 0) {
    ShowPage(TPlaceholderPage(c.NextPage));
    return;
  }
  if (IsCycleChoice(page_, choice)) {
    // The spin box lowers its value to a smaller maximum by itself: 300 set for days shows as 12
    // after a change to months.
    cycle_->setMaximum(CycleMaximum(choice));
    PlaceCycleField();
    cycle_->show();
  } else {
    cycle_->hide();
  }
}

void TPlaceHolderDialog::PlaceCycleField() {
  const int choice = buttons_->checkedId();
  QRadioButton *r = Choice(choice);
  if (!r) return;
  // Looks for the row holding the ticked button and puts the field between the button and the
  // stretch. Qt takes the field out of the row it stood in before.
  for (int i = 0; i < choices_->count(); ++i) {
    if (auto *row = qobject_cast<QHBoxLayout *>(choices_->itemAt(i)->layout()); row && row->indexOf(r) >= 0) {
      row->insertWidget(1, cycle_);
      return;
    }
  }
}

QString TPlaceHolderDialog::Result() const {
  const int choice = buttons_->checkedId();
  const TPlaceholderChoice c = PlaceholderChoiceResult(page_, choice, cycle_->value());
  // Pressing OK while "Date and time" is still preselected on a program page ends here with empty
  // text, as that choice only leads to another page.
  return c.NextPage >= 0 ? QString() : c.Result;
}

void TPlaceHolderDialog::Setup(QPoint pos, int page, const QString &action) {
  pos_ = pos;
  action_ = action;
  ShowPage(PageOfArgument(page));
}

void TPlaceHolderDialog::showEvent(QShowEvent *event) {
  // The size is settled first, so that the positioning works with the final one.
  adjustSize();
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
}

QString SelectPlaceholder(QPoint pos, int page, const QString &action) {
  TPlaceHolderDialog dlg(QApplication::activeWindow());
  dlg.Setup(pos, page, action);
  return dlg.exec() == mrOk ? dlg.Result() : QString();
}

}  // namespace arcavel
