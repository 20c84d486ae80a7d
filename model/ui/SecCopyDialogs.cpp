/*
 * Runs three modal dialogs that edit how security copies are named, placed and kept, for backups,
 * for synchronization and for restore, verify or cleanup. In the first two, Load turns the
 * caller's record into view_, the controls' handlers change view_, and Show computes the control
 * states from it and writes them back while busy_ silences the handlers. Their done checks the
 * names before OK may close the dialog. The third keeps its values in the controls themselves and
 * reads them when a result or an import needs them. In all three, Execute writes to the caller's
 * record after OK.
 */
#include "model/ui/SecCopyDialogs.h"

#include "base/UnicodeIniFile.h"
#include "controls/CheckBoxes.h"
#include "controls/QtPrompts.h"
#include "model/SecCopyNames.h"
#include "model/TaskTexts.h"
#include "model/ui/HelpWindow.h"
#include "platform/Translate.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <exception>

namespace arcavel {

namespace {

// The order matters: buttons are built from this array by index, and tooltips and enabled states
// are later set by the same index, with 0 for the file's timestamp, 1 for the backup date and 2
// for the backup time.
const std::array<QString, 3> kPlaceholders = {QStringLiteral("%fdate%"), QStringLiteral("%bdate%"),
                                              QStringLiteral("%btime%")};

// A button that appends Text to the end of Edit and leaves the cursor behind it; Then follows
// (the dialog's reaction to the edit).
QPushButton *AppendButton(const QString &text, QLineEdit *edit, QWidget *owner, std::function<void()> then) {
  // Push buttons in a dialog are auto-default in Qt, so without the next call Enter could press a
  // placeholder button once it has the focus.
  auto *b = new QPushButton(text, owner);
  b->setAutoDefault(false);
  // QLineEdit::setText does not emit textEdited, so the edit's own handler stays silent here and
  // Then has to carry the new text on. An empty Then is allowed. With the owner as context, the
  // connection ends when the dialog is destroyed.
  QObject::connect(b, &QPushButton::clicked, owner, [edit, text, then] {
    edit->setText(edit->text() + text);
    edit->setCursorPosition(int(edit->text().size()));
    edit->setFocus();
    if (then) then();
  });
  return b;
}

// QLineEdit::setText puts the cursor at the end even when the text is the same. Show runs after a
// keystroke, so without the comparison, typing in the middle of a name would throw the cursor to
// the end each time.
void SetTextKeepingCursor(QLineEdit *edit, const QString &text) {
  if (edit->text() != text) edit->setText(text);
}

void SetVisible(std::initializer_list<QWidget *> widgets, bool on) {
  for (QWidget *w : widgets) w->setVisible(on);
}

std::shared_ptr<IUserPrompts> DialogPrompts() { return std::make_shared<TQtPrompts>(iaPrompt); }

// The location group both naming dialogs share: the four choices and the row of the folder's
// prefix with its read-only suffix. Chosen gets the user's choice.
QVBoxLayout *BuildLocationGroup(QWidget *owner, QGroupBox *&group, std::array<QRadioButton *, 4> &locations,
                                QLabel *&prefixLabel, QLineEdit *&prefix, QLineEdit *&folderSuffix,
                                const std::function<void(TSecLocation)> &chosen) {
  // The pointers are passed by reference and filled here. The layout is returned so that the
  // caller can add its own check boxes below the prefix row.
  group = new QGroupBox(owner);
  auto *lg = new QVBoxLayout(group);
  // The index doubles as the TSecLocation value, both in the callback and where the callers look
  // up a button by location, so the buttons must be created in the order of the enum. Sharing one
  // parent makes them exclude each other.
  for (size_t i = 0; i < locations.size(); ++i) {
    locations[i] = new QRadioButton(group);
    lg->addWidget(locations[i]);
    // The choice, by a click or a screen reader's toggle; a click on the ticked one acts again.
    OnRadioChosen(locations[i], owner, [chosen, i] { chosen(TSecLocation(i)); });
  }
  // The folder name is shown in two parts: the prefix can be typed, while the suffix next to it is
  // read-only and filled by the dialog's Show.
  auto *pr = new QHBoxLayout;
  prefixLabel = new QLabel(group);
  prefix = new QLineEdit(group);
  prefixLabel->setBuddy(prefix);
  folderSuffix = new QLineEdit(group);
  folderSuffix->setReadOnly(true);
  pr->addWidget(prefixLabel);
  pr->addWidget(prefix, 1);
  pr->addWidget(folderSuffix, 1);
  lg->addLayout(pr);
  return lg;
}

// Texts are looked up by location rather than by position, and both naming dialogs call this from
// their own Retranslate after setting the group's title.
void RetranslateLocationGroup(std::array<QRadioButton *, 4> &locations, QLabel *prefixLabel, QLineEdit *prefix) {
  locations[slOriginal]->setText(_("Leave in original directory"));
  locations[slSubDir]->setText(_("Move to subdirectory"));
  locations[slSepDir]->setText(_("Move to separate directory"));
  locations[slRootDir]->setText(_("Move to subdirectory in root"));
  prefixLabel->setText(_("Directory prefix:"));
  prefix->setPlaceholderText(_("Prefix"));
}

}  // namespace

// ---- "Security copies during backups" ------------------------------------------------------

TSuffixDialog::TSuffixDialog(QWidget *parent) : TDialogBase(parent) {
  // Builds the controls and connects them, but shows no record yet: view_ holds its defaults until
  // Load replaces it.
  setObjectName(QStringLiteral("SuffixDialog"));
  setProperty(kHelpTopicProperty, QStringLiteral("arcavel-options#security-copies-during-backups"));
  Prompts = DialogPrompts();
  auto *v = new QVBoxLayout(this);

  suffixGroup_ = new QGroupBox(this);
  auto *sg = new QHBoxLayout(suffixGroup_);
  suffixLabel_ = new QLabel(suffixGroup_);
  suffix_ = new QLineEdit(suffixGroup_);
  suffixLabel_->setBuddy(suffix_);
  sg->addWidget(suffixLabel_);
  sg->addWidget(suffix_, 1);
  for (size_t i = 0; i < placeholders_.size(); ++i) {
    // Repeats what typing does, because the appended text raises no textEdited: the suffix goes
    // through SetBakSuffix and Show then brings the dependent controls in line with the view.
    placeholders_[i] = AppendButton(kPlaceholders[i], suffix_, this, [this] {
      SetBakSuffix(view_, suffix_->text());
      Show();
    });
    sg->addWidget(placeholders_[i]);
  }
  v->addWidget(suffixGroup_);
  // textEdited comes from the user's edits and not from setText, so this handler needs no busy_
  // check although Show writes to the same edit.
  connect(suffix_, &QLineEdit::textEdited, this, [this](const QString &text) {
    SetBakSuffix(view_, text);
    Show();
  });

  QVBoxLayout *lg = BuildLocationGroup(this, locGroup_, locations_, prefixLabel_, prefix_, dirSuffix_,
                                       [this](TSecLocation location) {
                                         // Show ticks a location button itself, and that must not
                                         // count as a new choice. The old and new state would
                                         // otherwise feed each other while the controls are half
                                         // updated.
                                         if (busy_) return;
                                         ChooseBakLocation(view_, location, sepDrives_);
                                         Show();
                                       });
  // Stored without a call of Show, as no other control of this dialog displays the prefix.
  connect(prefix_, &QLineEdit::textEdited, this, [this](const QString &text) { view_.Prefix = text; });
  byDate_ = new QCheckBox(locGroup_);
  byDrive_ = new QCheckBox(locGroup_);
  lg->addWidget(byDate_);
  lg->addWidget(byDrive_);
  // The state change, not the click: a screen reader ticks a box without clicking it.
  connect(byDate_, &QCheckBox::toggled, this, [this](bool on) {
    // toggled also fires for setChecked, so the guard keeps the value Show has just written from
    // being applied as a user's change.
    if (busy_) return;
    SetBakByDate(view_, on, sepDrives_);
    Show();
  });
  connect(byDrive_, &QCheckBox::toggled, this, [this](bool on) {
    if (!busy_) view_.ByDrive = on;
  });
  v->addWidget(locGroup_);

  ageGroup_ = new QGroupBox(this);
  auto *ag = new QFormLayout(ageGroup_);
  weeksLabel_ = new QLabel(ageGroup_);
  age_ = new QSpinBox(ageGroup_);
  // 0 is a valid age and means that older versions are not dropped by age, as the note below the
  // box tells the user.
  age_->setRange(0, 999);
  weeksLabel_->setBuddy(age_);
  ag->addRow(weeksLabel_, age_);
  ageNote_ = new QLabel(ageGroup_);
  ag->addRow(ageNote_);
  connect(age_, &QSpinBox::valueChanged, this, [this](int value) {
    if (busy_) return;
    view_.AgeInWeeks = value;
    Show();
  });
  v->addWidget(ageGroup_);
  histGroup_ = new QGroupBox(this);
  auto *hg = new QFormLayout(histGroup_);
  maxLabel_ = new QLabel(histGroup_);
  max_ = new QSpinBox(histGroup_);
  // Both counts start with the range 1 to 99. For the minimum, Show replaces the upper end with
  // the limit computed from the view.
  max_->setRange(1, 99);
  maxLabel_->setBuddy(max_);
  minLabel_ = new QLabel(histGroup_);
  min_ = new QSpinBox(histGroup_);
  min_->setRange(1, 99);
  minLabel_->setBuddy(min_);
  hg->addRow(maxLabel_, max_);
  hg->addRow(minLabel_, min_);
  histNote_ = new QLabel(histGroup_);
  hg->addRow(histNote_);
  // The maximum goes through SetBakMaxHist and a full Show, because the range and value of the
  // minimum box are refreshed from the result. The minimum itself is simply stored.
  connect(max_, &QSpinBox::valueChanged, this, [this](int value) {
    if (busy_) return;
    SetBakMaxHist(view_, value);
    Show();
  });
  connect(min_, &QSpinBox::valueChanged, this, [this](int value) {
    if (!busy_) view_.MinHist = value;
  });
  v->addWidget(histGroup_);

  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  v->addLayout(ButtonRow({ok_, cancel_}));
  // Has to come after the last control is created: Retranslate writes to the buttons too and ends
  // in Show, which touches nearly everything built above.
  Retranslate();
}

// Sets the fixed texts. The title of the age group is missing here because it depends on the
// state; the closing Show picks and translates it, so a change of language reaches it as well.
void TSuffixDialog::Retranslate() {
  setWindowTitle(_("Security copies during backups"));
  suffixGroup_->setTitle(_("Rename older file versions"));
  suffixLabel_->setText(_("Filename suffix:"));
  suffix_->setPlaceholderText(_("Suffix"));
  placeholders_[0]->setToolTip(_("Insert placeholder for file timestamp"));
  placeholders_[1]->setToolTip(_("Insert placeholder for backup date"));
  placeholders_[2]->setToolTip(_("Insert placeholder for backup time"));
  locGroup_->setTitle(_("Location for older file versions"));
  RetranslateLocationGroup(locations_, prefixLabel_, prefix_);
  byDate_->setText(_("Separated by backup date"));
  byDrive_->setText(_("Separated by drive"));
  weeksLabel_->setText(_("Weeks:"));
  ageNote_->setText(_("Set to 0 to retain all older versions"));
  histGroup_->setTitle(_("History copies"));
  maxLabel_->setText(_("Maximum number:"));
  minLabel_->setText(_("Minimum number:"));
  histNote_->setText(_("For automatic history copies no placeholders are allowed, use a fixed suffix."));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
  Show();
}

// Options and sepDrives are kept besides the view, since Show and the location and date handlers
// need them again for each computation.
void TSuffixDialog::Load(TBakOptions options, bool sepDrives, const TSecSettings &settings) {
  options_ = options;
  sepDrives_ = sepDrives;
  view_ = OpenBakSecView(options, sepDrives, settings);
  busy_ = true;
  // Written directly rather than through Show, so the cursor starts at the end of the newly loaded
  // names; Show then finds equal texts and leaves them alone.
  suffix_->setText(view_.Suffix);
  prefix_->setText(view_.Prefix);
  busy_ = false;
  Show();
  // Only after Show is it settled which groups are hidden. Hidden widgets take no room in a Qt
  // layout, so the size hint taken now fits the visible ones.
  resize(sizeHint());
}

// Brings the controls in line with view_ and does not open the dialog; that is QWidget::show. The
// states are computed once at the start, and busy_ stays set until the last control is written, as
// spin boxes, check boxes and radio buttons signal changes made by code too.
void TSuffixDialog::Show() {
  const TBakSecStates st = BakSecStates(options_, sepDrives_, view_);
  busy_ = true;
  SetTextKeepingCursor(suffix_, view_.Suffix);
  SetTextKeepingCursor(prefix_, view_.Prefix);
  dirSuffix_->setText(view_.DirSuffix);
  // Location is used as an array index and must therefore be one of the four known values. Ticking
  // one button unticks its neighbours.
  locations_[view_.Location]->setChecked(true);
  locations_[slSepDir]->setVisible(st.SepDirVisible);
  locations_[slRootDir]->setVisible(st.RootDirVisible);
  SetVisible({prefixLabel_, prefix_, dirSuffix_}, st.PrefixVisible);
  byDate_->setVisible(st.ByDateVisible);
  byDate_->setChecked(view_.ByDate);
  byDrive_->setVisible(st.ByDriveVisible);
  byDrive_->setEnabled(st.ByDriveEnabled);
  byDrive_->setChecked(view_.ByDrive);
  suffixGroup_->setVisible(st.SuffixGroupVisible);
  histGroup_->setVisible(st.HistoryGroupVisible);
  ageGroup_->setVisible(st.AgeGroupVisible);
  ageGroup_->setTitle(st.AgeCaptionOfBackup ? _("Maximum age of backup") : _("Maximum age of older versions"));
  for (QPushButton *b : placeholders_) {
    b->setVisible(st.PlaceholdersVisible);
    b->setEnabled(st.PlaceholdersEnabled);
  }
  // Must follow the loop, which gives the three buttons the common state. When placeholders are
  // enabled but the file date is not, this line greys out just the first button; placed before the
  // loop it would be overwritten.
  placeholders_[0]->setEnabled(st.FDateEnabled);
  maxLabel_->setEnabled(st.MaxEnabled);
  max_->setEnabled(st.MaxEnabled);
  max_->setValue(view_.MaxHist);
  // The limit has to be set before the value, because a spin box clamps to its current range. With
  // an old limit of 3, a new limit of 7 and a stored minimum of 5, setting the value first would
  // leave 3 in the box.
  min_->setMaximum(st.MinLimit);
  min_->setValue(view_.MinHist);
  minLabel_->setEnabled(st.MinEnabled);
  min_->setEnabled(st.MinEnabled);
  age_->setValue(view_.AgeInWeeks);
  busy_ = false;
}

// Returning without the base call keeps the dialog open, which is how OK is refused. Cancel passes
// unchecked. The suffix is tested before the prefix, so with both invalid the user hears about the
// suffix first. Without Prompts the refusal still holds, just without a message.
void TSuffixDialog::done(int result) {
  if (result == mrOk) {
    if (BakSecSuffixRefused(view_)) {
      if (Prompts) Prompts->Error(_("Invalid suffix for backup copies!"));
      suffix_->setFocus();
      return;
    }
    if (BakSecPrefixRefused(view_)) {
      if (Prompts) Prompts->Error(_("Invalid prefix for backup copies!"));
      prefix_->setFocus();
      return;
    }
  }
  TDialogBase::done(result);
}

TSecSettings TSuffixDialog::Result(const TSecSettings &base) const { return BakSecResult(view_, base); }

// Settings serves as source, as base of the result and as target, so it must not be written before
// OK. The explicit TDialogBase:: names the base's parameterless Execute, which this overload
// hides.
bool TSuffixDialog::Execute(TBakOptions options, bool sepDrives, TSecSettings &settings) {
  Load(options, sepDrives, settings);
  if (TDialogBase::Execute() != mrOk) return false;
  settings = Result(settings);
  return true;
}

// ---- "Security copies during synchronization" ------------------------------------------------

TSyncSuffixDialog::TSyncSuffixDialog(QWidget *parent) : TDialogBase(parent) {
  // Builds two rename groups and the location group. The folder prefix has two edits, one in the
  // directory group and one in the location group, and both stand for view_.Prefix.
  setObjectName(QStringLiteral("SyncSuffixDialog"));
  setProperty(kHelpTopicProperty, QStringLiteral("arcavel-options#security-copies-during-synchronization"));
  Prompts = DialogPrompts();
  auto *v = new QVBoxLayout(this);

  dirGroup_ = new QGroupBox(this);
  auto *dg = new QGridLayout(dirGroup_);
  dirPrefixLabel_ = new QLabel(dirGroup_);
  dirPrefix_ = new QLineEdit(dirGroup_);
  dirPrefixLabel_->setBuddy(dirPrefix_);
  dg->addWidget(dirPrefixLabel_, 0, 0);
  dg->addWidget(dirPrefix_, 0, 1);
  dirSuffixLabel_ = new QLabel(dirGroup_);
  dirSuffix_ = new QLineEdit(dirGroup_);
  dirSuffixLabel_->setBuddy(dirSuffix_);
  dg->addWidget(dirSuffixLabel_, 1, 0);
  dg->addWidget(dirSuffix_, 1, 1);
  for (size_t i = 0; i < dirButtons_.size(); ++i) {
    // A plain store is enough here: no other control shows this suffix, so unlike in the backup
    // dialog no Show follows.
    dirButtons_[i] = AppendButton(kPlaceholders[i], dirSuffix_, this, [this] { view_.DirSuffix = dirSuffix_->text(); });
    // Columns 0 and 1 hold the label and the edit, so the three buttons take columns 2 to 4. The
    // stretch below gives spare width to the edit.
    dg->addWidget(dirButtons_[i], 1, int(i) + 2);
  }
  dg->setColumnStretch(1, 1);
  v->addWidget(dirGroup_);
  // Show carries the typed prefix over to the twin edit in the location group. Typing "old" here
  // puts "old" there, while this edit already matches the view and keeps its cursor.
  connect(dirPrefix_, &QLineEdit::textEdited, this, [this](const QString &text) {
    view_.Prefix = text;
    Show();
  });
  connect(dirSuffix_, &QLineEdit::textEdited, this, [this](const QString &text) { view_.DirSuffix = text; });

  fileGroup_ = new QGroupBox(this);
  auto *fg = new QHBoxLayout(fileGroup_);
  fileSuffixLabel_ = new QLabel(fileGroup_);
  fileSuffix_ = new QLineEdit(fileGroup_);
  fileSuffixLabel_->setBuddy(fileSuffix_);
  fg->addWidget(fileSuffixLabel_);
  fg->addWidget(fileSuffix_, 1);
  for (size_t i = 0; i < fileButtons_.size(); ++i) {
    fileButtons_[i] =
        AppendButton(kPlaceholders[i], fileSuffix_, this, [this] { view_.FileSuffix = fileSuffix_->text(); });
    fg->addWidget(fileButtons_[i]);
  }
  v->addWidget(fileGroup_);
  connect(fileSuffix_, &QLineEdit::textEdited, this, [this](const QString &text) { view_.FileSuffix = text; });

  QVBoxLayout *lg = BuildLocationGroup(this, locGroup_, locations_, prefixLabel_, prefix_, folderSuffix_,
                                       [this](TSecLocation location) {
                                         if (busy_) return;
                                         // The choice goes through the rule function and not
                                         // straight into view_.Location; Show then displays
                                         // whatever the view has become.
                                         ChooseSyncLocation(view_, location);
                                         Show();
                                       });
  // The counterpart of the handler for dirPrefix_: the same view field is changed, and Show
  // updates the edit in the directory group.
  connect(prefix_, &QLineEdit::textEdited, this, [this](const QString &text) {
    view_.Prefix = text;
    Show();
  });
  byDrive_ = new QCheckBox(locGroup_);
  lg->addWidget(byDrive_);
  connect(byDrive_, &QCheckBox::toggled, this, [this](bool on) {
    if (!busy_) view_.ByDrive = on;
  });
  v->addWidget(locGroup_);

  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  v->addLayout(ButtonRow({ok_, cancel_}));
  Retranslate();
  // Needed separately, because Retranslate of this class sets texts only and does not end in Show.
  Show();
}

void TSyncSuffixDialog::Retranslate() {
  setWindowTitle(_("Security copies during synchronization"));
  dirGroup_->setTitle(_("Rename directories to be deleted"));
  dirPrefixLabel_->setText(_("Prefix"));
  dirSuffixLabel_->setText(_("Suffix"));
  // Only the first tooltip differs between the two rows, as it names the timestamp of a directory
  // or of a file. The other two are shared and set in the loop below.
  dirButtons_[0]->setToolTip(_("Insert placeholder for directory timestamp"));
  fileGroup_->setTitle(_("Rename files to be deleted"));
  fileSuffixLabel_->setText(_("Suffix"));
  fileButtons_[0]->setToolTip(_("Insert placeholder for file timestamp"));
  for (auto *buttons : {&dirButtons_, &fileButtons_}) {
    (*buttons)[1]->setToolTip(_("Insert placeholder for backup date"));
    (*buttons)[2]->setToolTip(_("Insert placeholder for backup time"));
  }
  locGroup_->setTitle(_("Location for files and directories to be deleted"));
  RetranslateLocationGroup(locations_, prefixLabel_, prefix_);
  byDrive_->setText(_("Separated by drive"));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
}

// isFtp and sepDrives shape both the opened view and the later states, so they are stored before
// Show runs. The resize comes last, when hidden controls no longer count.
void TSyncSuffixDialog::Load(bool isFtp, bool sepDrives, const TSecSettings &settings) {
  ftp_ = isFtp;
  sepDrives_ = sepDrives;
  view_ = OpenSyncSecView(isFtp, sepDrives, settings);
  Show();
  resize(sizeHint());
}

// Works like its namesake in the backup dialog: view_ is the source, the controls are the target,
// and busy_ stops the location and drive handlers from reacting to the writes.
void TSyncSuffixDialog::Show() {
  const TSyncSecStates st = SyncSecStates(ftp_, sepDrives_, view_);
  busy_ = true;
  SetTextKeepingCursor(dirPrefix_, view_.Prefix);
  SetTextKeepingCursor(prefix_, view_.Prefix);
  SetTextKeepingCursor(dirSuffix_, view_.DirSuffix);
  SetTextKeepingCursor(fileSuffix_, view_.FileSuffix);
  // This field shows the default suffix and not view_.DirSuffix, so it does not follow what is
  // typed as directory suffix above.
  folderSuffix_->setText(DefaultSyncSuffix());
  locations_[view_.Location]->setChecked(true);
  locations_[slSepDir]->setVisible(st.SepDirVisible);
  locations_[slRootDir]->setVisible(st.RootDirVisible);
  // One state governs the file date button of both rows; the buttons for backup date and time are
  // not touched here.
  dirButtons_[0]->setEnabled(st.FDateEnabled);
  fileButtons_[0]->setEnabled(st.FDateEnabled);
  SetVisible({dirPrefixLabel_, dirPrefix_}, st.DirPrefixVisible);
  SetVisible({prefixLabel_, prefix_, folderSuffix_}, st.LocationPrefixVisible);
  byDrive_->setVisible(st.ByDriveVisible);
  byDrive_->setChecked(view_.ByDrive);
  busy_ = false;
}

// SyncSecRefusedField answers 0 when the names are accepted, otherwise the number of the field: 1
// the file suffix, 2 the directory suffix, and another value the prefix, with 3 selecting the
// prefix message. A refused OK returns before the base call, so the dialog stays open.
void TSyncSuffixDialog::done(int result) {
  if (result == mrOk) {
    const int field = SyncSecRefusedField(view_);
    if (field != 0) {
      if (Prompts)
        Prompts->Error(field == 3 ? _("Invalid prefix for backup copies!") : _("Invalid suffix for backup copies!"));
      // Two edits share the prefix, so the focus must go to one the user can see. For field 3 that
      // is the edit in the location group if visible, else the one in the directory group; field 2
      // leads to the directory suffix.
      QLineEdit *edit = field == 1 ? fileSuffix_ : field == 2 ? dirSuffix_ : prefix_->isVisible() ? prefix_ : dirPrefix_;
      edit->setFocus();
      return;
    }
  }
  TDialogBase::done(result);
}

TSecSettings TSyncSuffixDialog::Result(const TSecSettings &base) const { return SyncSecResult(view_, base); }

// Same order as in the backup dialog: the record is read by Load and replaced only once OK has
// passed the checks in done.
bool TSyncSuffixDialog::Execute(bool isFtp, bool sepDrives, TSecSettings &settings) {
  Load(isFtp, sepDrives, settings);
  if (TDialogBase::Execute() != mrOk) return false;
  settings = Result(settings);
  return true;
}

// ---- restore, verify and cleanup -------------------------------------------------------------

TRestBakDialog::TRestBakDialog(QWidget *parent) : TDialogBase(parent) {
  // Builds the same set of controls twice, side 0 for copies made by backups and side 1 for those
  // made by synchronization. There is no view member, so the edits need no handlers.
  setObjectName(QStringLiteral("RestBakDialog"));
  setProperty(kHelpTopicProperty, QStringLiteral("restore#security-copies"));
  Prompts = DialogPrompts();
  auto *v = new QVBoxLayout(this);
  for (size_t i = 0; i < sides_.size(); ++i) {
    TSide &s = sides_[i];
    s.Group = new QGroupBox(this);
    auto *g = new QGridLayout(s.Group);
    // Gives each pair of radio buttons its own group box. Buttons with the same parent exclude
    // each other, so files and directories can be chosen independently. Ignore starts ticked,
    // which leaves one button of the pair set from the beginning.
    const auto choice = [&s](QGroupBox *&box, QRadioButton *&ignore, QRadioButton *&include) {
      box = new QGroupBox(s.Group);
      auto *h = new QHBoxLayout(box);
      ignore = new QRadioButton(box);
      include = new QRadioButton(box);
      ignore->setChecked(true);
      h->addWidget(ignore);
      h->addWidget(include);
      h->addStretch(1);
    };
    choice(s.FilesGroup, s.FilesIgnore, s.FilesInclude);
    choice(s.DirsGroup, s.DirsIgnore, s.DirsInclude);
    auto *choices = new QHBoxLayout;
    // Backups name files first, synchronisation folders.
    choices->addWidget(i == 0 ? s.FilesGroup : s.DirsGroup);
    choices->addWidget(i == 0 ? s.DirsGroup : s.FilesGroup);
    g->addLayout(choices, 0, 0, 1, 3);
    s.PrefixLabel = new QLabel(s.Group);
    s.Prefix = new QLineEdit(s.Group);
    s.PrefixLabel->setBuddy(s.Prefix);
    g->addWidget(s.PrefixLabel, 1, 0);
    g->addWidget(s.Prefix, 1, 1, 1, 2);
    s.SuffixLabel = new QLabel(s.Group);
    s.Suffix = new QLineEdit(s.Group);
    s.SuffixLabel->setBuddy(s.Suffix);
    // The suffix edit shares its row with three or four buttons; the minimum of 16 average
    // characters keeps them from squeezing it.
    s.Suffix->setMinimumWidth(s.Suffix->fontMetrics().averageCharWidth() * 16);
    g->addWidget(s.SuffixLabel, 2, 0);
    g->addWidget(s.Suffix, 2, 1);
    auto *buttons = new QHBoxLayout;
    QStringList texts(kPlaceholders.begin(), kPlaceholders.end());
    // Side 0 gets a fourth button and side 1 stays at three, so index 3 of Buttons exists for side
    // 0 alone.
    if (i == 0) texts << QStringLiteral("-#");
    for (const QString &t : texts) {
      // Then stays empty, because the text is read from the edit when the result is asked for.
      s.Buttons.push_back(AppendButton(t, s.Suffix, this, {}));
      buttons->addWidget(s.Buttons.back());
    }
    g->addLayout(buttons, 2, 2);
    g->setColumnStretch(1, 1);
    v->addWidget(s.Group);
  }
  hint_ = new QLabel(this);
  v->addWidget(hint_);
  import_ = new QPushButton(this);
  import_->setAutoDefault(false);
  connect(import_, &QPushButton::clicked, this, [this] { Import(); });
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *row = new QHBoxLayout;
  row->addWidget(import_);
  row->addLayout(ButtonRow({ok_, cancel_}), 1);
  v->addLayout(row);
  // At this point action_ still has its default, taRestore, so the hint line starts with the text
  // for a restore until Load sets the real action.
  Retranslate();
}

void TRestBakDialog::Retranslate() {
  sides_[0].Group->setTitle(_("Security copies created on backup"));
  sides_[1].Group->setTitle(_("Security copies created on synchronization"));
  for (TSide &s : sides_) {
    s.FilesGroup->setTitle(_("Files with matching suffix"));
    s.DirsGroup->setTitle(_("Directories with matching prefix"));
    for (QRadioButton *b : {s.FilesIgnore, s.DirsIgnore}) b->setText(_("Ignore"));
    for (QRadioButton *b : {s.FilesInclude, s.DirsInclude}) b->setText(_("Include"));
    s.PrefixLabel->setText(_("Directory prefix"));
    s.SuffixLabel->setText(_("Filename suffix"));
    s.Buttons[0]->setToolTip(_("Insert placeholder for file timestamp"));
    s.Buttons[1]->setToolTip(_("Insert placeholder for backup date"));
    s.Buttons[2]->setToolTip(_("Insert placeholder for backup time"));
  }
  // Stands outside the loop because side 1 has no fourth button.
  sides_[0].Buttons[3]->setToolTip(_("Insert placeholder for history"));
  // Derived from the stored action, so a change of language keeps the right hint. The window title
  // is not renewed here, as it comes from the caller through Load.
  hint_->setText(RestoreSecHint(action_));
  import_->setText(_("Import settings from backup task"));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
}

// An edit with a tooltip of its own skips the label search. A null control is allowed: the cast
// then gives null and the last line returns an empty string.
QString TRestBakDialog::HintFor(QWidget *control) const {
  if (auto *edit = qobject_cast<QLineEdit *>(control); edit && edit->toolTip().isEmpty()) {
    for (const TSide &s : sides_) {
      if (edit == s.Prefix) return s.PrefixLabel->text();
      if (edit == s.Suffix) return s.SuffixLabel->text();
    }
  }
  return control ? control->toolTip() : QString();
}

// Collects one side straight from the controls, hidden ones included. Side must be 0 or 1, since
// the array access is not checked.
TRestoreSecView TRestBakDialog::View(int side) const {
  const TSide &s = sides_[size_t(side)];
  TRestoreSecView v;
  v.IncludeDirs = s.DirsInclude->isChecked();
  v.IncludeFiles = s.FilesInclude->isChecked();
  v.Prefix = s.Prefix->text();
  v.Suffix = s.Suffix->text();
  return v;
}

// The button to be picked is ticked rather than the other one unticked, because Qt does not let
// the checked button of an exclusive set be switched off directly.
void TRestBakDialog::ShowView(int side, const TRestoreSecView &v) {
  const TSide &s = sides_[size_t(side)];
  (v.IncludeDirs ? s.DirsInclude : s.DirsIgnore)->setChecked(true);
  (v.IncludeFiles ? s.FilesInclude : s.FilesIgnore)->setChecked(true);
  s.Prefix->setText(v.Prefix);
  s.Suffix->setText(v.Suffix);
}

void TRestBakDialog::Load(TAction action, const QString &title, const TSecSettings &bak, const TSecSettings &sync,
                          const QString &buTask) {
  // Kept for later: Retranslate needs the action for the hint, and Import starts from the task
  // file.
  action_ = action;
  buTask_ = buTask;
  setWindowTitle(title);
  hint_->setText(RestoreSecHint(action));
  // A verify only leaves copies out: what it includes is not asked.
  for (const TSide &s : sides_) SetVisible({s.FilesGroup, s.DirsGroup}, action != taVerify);
  // Sets the include choices even when a verify hides them. View reads them regardless, so the
  // loaded values and not leftovers go into the result.
  ShowView(0, OpenRestoreSecView(bak));
  ShowView(1, OpenRestoreSecView(sync));
  resize(sizeHint());
}

TSecSettings TRestBakDialog::BakResult(const TSecSettings &base) const { return RestoreSecResult(View(0), base); }
TSecSettings TRestBakDialog::SyncResult(const TSecSettings &base) const { return RestoreSecResult(View(1), base); }

// The file choice starts at the calling task's backup file, or at TaskFolder when there is none. A
// ChooseTaskFile callback, if set, takes the place of the file dialog; an empty answer from either
// ends the import with nothing changed.
bool TRestBakDialog::Import() {
  const QString start = buTask_.isEmpty() ? TaskFolder : buTask_;
  const QString file =
      ChooseTaskFile ? ChooseTaskFile(start)
                     : QFileDialog::getOpenFileName(this, _("Import settings from backup task"), start,
                                                    _("Backup tasks") + QStringLiteral(" (*.buj);;") + _("all") +
                                                        QStringLiteral(" (*)"));
  if (file.isEmpty()) return false;
  // The import works on copies that begin with the current entries. Whatever it does not set keeps
  // the user's value, and if reading throws halfway, the controls still show what they did before.
  TRestoreSecView bak = View(0), sync = View(1);
  try {
    ImportRestoreSecNames(TUnicodeIniFile::CreateForRead(file), bak, sync);
  } catch (const std::exception &e) {
    if (Prompts) Prompts->Error(QString::fromUtf8(e.what()));
    return false;
  }
  // Reached only when both sides were imported without an exception, so the two are replaced
  // together.
  ShowView(0, bak);
  ShowView(1, sync);
  return true;
}

// Both records are written after OK and neither after Cancel, so the caller never gets one side
// without the other.
bool TRestBakDialog::Execute(TAction action, const QString &title, TSecSettings &bak, TSecSettings &sync,
                             const QString &buTask) {
  Load(action, title, bak, sync, buTask);
  if (TDialogBase::Execute() != mrOk) return false;
  bak = BakResult(bak);
  sync = SyncResult(sync);
  return true;
}

// ---- the calls -----------------------------------------------------------------------------

bool EditBakSecSettings(TBakOptions options, bool sepDrives, TSecSettings &bakSec) {
  // The dialog lives on the stack for a single call, so nothing carries over to the next one.
  // activeWindow may be null, in which case the dialog simply has no parent.
  TSuffixDialog dlg(QApplication::activeWindow());
  return dlg.Execute(options, sepDrives, bakSec);
}

bool EditSyncSecSettings(bool isFtp, bool sepDrives, TSecSettings &syncSec) {
  TSyncSuffixDialog dlg(QApplication::activeWindow());
  return dlg.Execute(isFtp, sepDrives, syncSec);
}

bool EditRestoreSecSettings(TAction action, const QString &title, TSecSettings &bakSec, TSecSettings &syncSec,
                            const QString &buTask) {
  // An import made in this dialog reaches the two records only through OK, as it changes nothing
  // but the controls.
  TRestBakDialog dlg(QApplication::activeWindow());
  return dlg.Execute(action, title, bakSec, syncSec, buTask);
}

}  // namespace arcavel
