/*
 * Lets the user set up a cleanup task, check it and start it. ShowTask fills the controls from a
 * task, and Task() goes the other way, laying what the controls hold over task_ so that settings
 * without a control of their own survive. While ShowTask runs, loading_ tells the handlers that no
 * user is choosing. What is visible follows from the subject, the source kind and the
 * security-copy option, and is applied in ShowSubjectLayout. The widgets must all be built before
 * any of these methods runs, and the saved status is set after the controls are filled.
 */
#include "jobs/ui/CleanupDialog.h"

#include "base/NumUtils.h"
#include "base/ProgramPaths.h"
#include "base/ShellServices.h"
#include "base/TextFilter.h"
#include "base/UnicodeIniFile.h"
#include "controls/CheckBoxes.h"
#include "controls/FolderDialog.h"
#include "controls/HistoryList.h"
#include "controls/ListDialogs.h"
#include "controls/LogonDialog.h"
#include "controls/MessageBox.h"
#include "controls/NumberEdits.h"
#include "controls/QtPrompts.h"
#include "controls/TextInputDialogs.h"
#include "model/DateTimeText.h"
#include "model/Volumes.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "model/ui/HelpWindow.h"
#include "net/FtpParams.h"
#include "net/ui/FtpDialog.h"
#include "net/ui/MailDialog.h"
#include "platform/Exception.h"
#include "platform/Translate.h"
#include "base/PathUtils.h"
#include "platform/PathQueries.h"

#include <algorithm>

#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenu>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>

namespace arcavel {

namespace {

// Names of the two histories in the settings file. Init reads under them and WriteOwnSettings
// writes under them, so a renamed one loses the user's list.
const QString kSourceHistory = QStringLiteral("CSource");
const QString kSyncHistory = QStringLiteral("CSyncDir");
const QString kExt = QStringLiteral("cuj");

// Describes one kind of security copies in up to two lines, directories first. With neither
// directories nor files selected it reads "none", so the label is not left blank.
QString SecText(const TSecSettings &s) {
  QStringList lines;
  if (s.Selection.Contains(ssDirs)) lines << _("Directories with prefix \"%s\"").replace(QLatin1String("%s"), s.DirPrefix);
  if (s.Selection.Contains(ssFiles)) lines << _("Files with suffix \"%s\"").replace(QLatin1String("%s"), s.FileSuffix);
  return lines.isEmpty() ? _("none") : lines.join(u'\n');
}

// The free-space target as the user reads it when that reads back to the same number of bytes,
// else in bytes: showing and saving a task must not round its target ("586 KiB" for 600000).
QString SizeText(int64_t size) {
  // For 600000 the short text "586 KiB" reads back as 586 * 1024 = 600064, which differs, so the
  // plain number is shown.
  const QString text = FormatSize(size, true);
  int64_t back = 0;
  return TryStrToSize(text, back) && back == size ? text : QString::number(size);
}

// Gives a folder dialog a place to start: the path itself if it is a folder, else its nearest
// existing parent, else the documents folder. The search starts at size - 2 to step over a
// trailing slash: "/srv/bak/old/" shortens to "/srv/bak". A slash at position 0 ends the walk, so
// a path with no existing parent below the root leads to the documents folder, not to "/".
QString Folder(const QString &path) {
  QString dir = path;
  while (!dir.isEmpty() && !PathIsFolder(dir)) {
    const int slash = dir.lastIndexOf(u'/', dir.size() - 2);
    dir = slash > 0 ? dir.left(slash) : QString();
  }
  return dir.isEmpty() ? GetDocumentsDir() : dir;
}

}  // namespace

TCleanupDialog::TCleanupDialog(QWidget *parent)
    : TCleanupDialogBase(parent, N_("Save cleanup task"), esSaved) {
  saveQuestionDefault_ = mbYes;
  // The list is one comma-separated text outside and separate entries inside the list dialog.
  // Empty parts drop out, so "jpg,,png" opens with two entries, and a cancelled dialog leaves the
  // caller's text as it was.
  EditTypes = [](QPoint pos, QString &list) {
    QStringList entries = list.split(u',', Qt::SkipEmptyParts);
    QString text;
    const bool ok = SelectFromList(pos, _("Types to be deleted"), QString(), _("Type"),
                                   soEdit | soOrder | soDelAll | soNoConfirm, 2, tcLower, QString(), entries, text);
    if (ok) list = entries.join(u',');
    return ok;
  };
  AskText = [](QPoint pos, const QString &title, const QString &desc, QString &text) {
    return EnterString(pos, title, desc, text);
  };
  ChooseFolder = [](const QString &title, QString &dir) {
    return BrowseDirectory(title, true, true, GetDocumentsDir(), dir);
  };
  // Turns the translated "name|pattern" text into Qt's form: "Cleanup tasks|*.cuj" becomes
  // "Cleanup tasks (*.cuj);;" with the entry for all files after it. The lambda is copied into
  // both name questions below, so it may outlive the constructor.
  const auto filter = [] {
    return _("Cleanup tasks|*.%s").replace(QLatin1String("%s"), kExt).split(u'|').join(QStringLiteral(" ("))
           + QStringLiteral(");;") + _("all") + QStringLiteral(" (*)");
  };
  AskOpenName = [this, filter](const QString &current) {
    return QFileDialog::getOpenFileName(this, _("Load cleanup task"), current.isEmpty() ? TaskFolder : current, filter());
  };
  AskSaveName = [this, filter](const QString &current) {
    QString name = QFileDialog::getSaveFileName(this, _("Save cleanup task"), current.isEmpty() ? TaskFolder : current,
                                                filter());
    // A name that has an extension keeps it; "weekly" becomes "weekly.cuj". An empty name means
    // that the user cancelled and must stay empty.
    if (!name.isEmpty() && ExtractExt(name).isEmpty()) name += u'.' + kExt;
    return name;
  };
  OpenHelp = [](const QString &topic) { ::arcavel::OpenHelp(topic); };
  Prompts = std::make_shared<TQtPrompts>(iaPrompt);
  Build();
  // What the user types or picks never widens the dialog (a long path pushed its controls
  // aside): the fields keep the width of a usual entry and scroll.
  for (QComboBox *c : findChildren<QComboBox *>()) {
    if (!c->isEditable()) continue;
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(std::max(c->minimumContentsLength(), 24));
  }
  // A long prefix or suffix wraps instead of widening the column. The minimum width has to be set
  // before Retranslate, because ShowSecSettings works out the height of the labels at exactly this
  // width.
  for (QLabel *l : {laBakSec_, laSyncSec_}) {
    l->setWordWrap(true);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->setMinimumWidth(l->fontMetrics().averageCharWidth() * 24);
  }
  // Comes before ShowTask because it fills the list of time units. ShowTask picks a unit from that
  // list before it calls Retranslate itself.
  Retranslate();
  ShowTask(task_);
  // Filling the controls fires change signals, some of whose handlers call MarkChanged without
  // asking loading_, so the status is settled last.
  SetEditStatus(esSaved);
}

QComboBox *TCleanupDialog::DirectoryCombo() const { return cbDir_; }

// Three columns (where and what; what stays and how; the age) over the options of the chosen
// subject, which take the whole width: their long notes stay on one line. A control that a
// choice hides keeps its room, so that the window keeps one size and its controls their places
// whatever is chosen.
void TCleanupDialog::Build() {
  auto *top = new QVBoxLayout(this);
  auto *columns = new QHBoxLayout;
  top->addLayout(columns);
  auto *left = new QVBoxLayout, *middle = new QVBoxLayout, *right = new QVBoxLayout;
  columns->addLayout(left, 3);
  columns->addLayout(middle, 2);
  columns->addLayout(right, 2);

  left->addWidget(BuildSourceGroup());
  auto *objRow = new QHBoxLayout;
  objRow->addWidget(BuildSubjectGroup());
  objRow->addWidget(BuildFilterGroup(), 1);
  left->addLayout(objRow);
  left->addWidget(BuildTypesGroup());
  left->addStretch();

  middle->addWidget(BuildPreserveGroup());
  middle->addWidget(BuildOptionsGroup());
  middle->addWidget(BuildLogGroup());
  middle->addWidget(BuildMailGroup());
  middle->addStretch();

  right->addWidget(BuildAgeGroup());
  right->addStretch();

  top->addWidget(BuildOptionPages());
  top->addStretch();

  bbtStart_ = new QPushButton;
  connect(bbtStart_, &QPushButton::clicked, this, [this] { StartClicked(); });
  top->addLayout(BuildTaskButtons(this, bbtStart_, _("Load cleanup task"), _("Save cleanup task"),
                                  _("Save cleanup task as new file")));
  // These are the widgets that ShowSubjectLayout hides. One that it newly learns to hide belongs
  // in this list too, or the window would jump when it goes.
  for (QWidget *w : std::initializer_list<QWidget *>{gbTimeSlot_, gbTypes_, pcOptions_, gbBakFiles_, cbEmptyDirs_,
                                                     recycle_, cbDelVol_, edVolSize_}) {
    // sizePolicy() returns a copy, so the changed policy has to be set back to take effect.
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
  }
}

// The repository: a local folder or an FTP server, with the account and volume-name menu.
QGroupBox *TCleanupDialog::BuildSourceGroup() {
  gbSource_ = new QGroupBox(this);
  auto *src = new QGridLayout(gbSource_);
  rbLocal_ = new QRadioButton(gbSource_);
  rbFtp_ = new QRadioButton(gbSource_);
  // Checked before the handlers are connected, so this first choice starts nothing.
  rbLocal_->setChecked(true);
  // The kinds one under the other: side by side, with the German captions, the column they
  // widen would push the window past a 1024-pixel screen.
  src->addWidget(rbLocal_, 0, 0, 1, 4);
  src->addWidget(rbFtp_, 1, 0, 1, 4);
  cbDir_ = BuildLocationPages();
  cbDir_->SetMaxItems(THistoryList::kDefaultMaxLen);
  src->addWidget(sourcePages_, 2, 0, 1, 2);
  btnCleanDir_ = new QPushButton(QStringLiteral("..."), gbSource_);
  btnCleanDir_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  btnTools_ = new QToolButton(gbSource_);
  btnTools_->setArrowType(Qt::DownArrow);
  btnTools_->setPopupMode(QToolButton::InstantPopup);
  auto *tools = new QMenu(btnTools_);
  pmiUser_ = tools->addAction(QString());
  pmiVolName_ = tools->addAction(QString());
  tools->addSeparator();
  pmiCancel_ = tools->addAction(QString());
  btnTools_->setMenu(tools);
  ConnectLocationMenu(pmiUser_, pmiVolName_, cbDir_, _("Delete files"));
  src->addWidget(btnTools_, 2, 2);
  src->addWidget(btnCleanDir_, 2, 3);
  src->setColumnStretch(1, 1);
  // The state change, not the click: a screen reader switches a choice without clicking it.
  connect(rbLocal_, &QRadioButton::toggled, this, [this](bool on) {
    // Switching the kind toggles both buttons, one off and one on. Acting on the one that goes on
    // handles the switch once.
    if (!on || loading_) return;
    SetSourceKind(false);
    MarkChanged();
  });
  // A server without settings asks for them first.
  connect(rbFtp_, &QRadioButton::toggled, this, [this](bool on) {
    if (!on || loading_) return;
    // With a host known the server page shows at once and no question is asked. Otherwise the
    // result of EditFtpLocation decides the kind, and a false one gives the local page.
    SetSourceKind(!task_.FtpPar.Host.isEmpty() || EditFtpLocation());
    MarkChanged();
  });
  connect(cbDir_, &QComboBox::editTextChanged, this, [this] { MarkChanged(); });
  connect(btnCleanDir_, &QPushButton::clicked, this, [this] {
    // One button serves both kinds: server settings for FTP, a folder dialog for a local
    // directory.
    if (rbFtp_->isChecked()) EditFtpLocation();
    else BrowseFolder(cbDir_);
  });
  return gbSource_;
}

// What is deleted.
QGroupBox *TCleanupDialog::BuildSubjectGroup() {
  gbObject_ = new QGroupBox(this);
  auto *obj = new QVBoxLayout(gbObject_);
  for (int i = 0; i < 3; ++i) {
    // The position in subject_ is the subject's value: Subject() returns it, and SubjectLayout and
    // the task take it as it is. The texts in Retranslate are set by the cs constants, so the
    // order must follow them.
    subject_[i] = new QRadioButton(gbObject_);
    obj->addWidget(subject_[i]);
    // The choice, by a click or a screen reader's toggle; a click on the ticked one acts again.
    // The dialog's own showing of a task (loading_) chooses nothing.
    OnRadioChosen(subject_[i], this, [this] {
      if (loading_) return;
      ShowSubjectLayout();
      MarkChanged();
    });
  }
  {
    const QSignalBlocker quiet(subject_[csFiles]);  // the first choice, before the rest is built
    subject_[csFiles]->setChecked(true);
  }
  return gbObject_;
}

// The name filter: its description and the button that edits it.
QGroupBox *TCleanupDialog::BuildFilterGroup() {
  gbFilter_ = new QGroupBox(this);
  auto *flt = new QHBoxLayout(gbFilter_);
  filterText_ = new QLabel(gbFilter_);
  filterText_->setFrameShape(QFrame::StyledPanel);
  filterText_->setWordWrap(true);
  filterBtn_ = new QPushButton(gbFilter_);
  flt->addWidget(filterText_, 1);
  flt->addWidget(filterBtn_, 0, Qt::AlignTop);
  connect(filterBtn_, &QPushButton::clicked, this, [this] { EditFilter(); });
  return gbFilter_;
}

// Root directories are filtered by their names, files by theirs.
void TCleanupDialog::EditFilter() {
  // The subject decides the wording of the filter dialog. ShowFilterText is called after an
  // accepted edit, so a cancelled one leaves the description alone.
  const bool dirs = Subject() == csRootDirs;
  if (EditNameFilter(filterBtn_, dirs ? _("Filter for directories") : _("Filter for filenames"),
                     dirs ? _("Delete root directories") : _("Delete files")))
    ShowFilterText();
}


// Which file types are deleted. The position of a button is the task's TypesMode: 0 all, 1 only
// the listed ones, 2 all except the listed ones. The list field and its button are enabled by
// typesChoice_, which also decides when the list must be asked for.
QGroupBox *TCleanupDialog::BuildTypesGroup() {
  gbTypes_ = new QGroupBox(this);
  auto *typ = new QGridLayout(gbTypes_);
  for (int i = 0; i < 3; ++i) {
    types_[i] = new QRadioButton(gbTypes_);
    typ->addWidget(types_[i], 0, i);
    OnRadioChosen(types_[i], this, [this, i] {
      if (!loading_) ChooseTypes(i);
    });
  }
  {
    // Without the blocker this first choice could reach ChooseTypes, which uses typesEdit_, and
    // that is created further down.
    const QSignalBlocker quiet(types_[0]);
    types_[0]->setChecked(true);
  }
  typesEdit_ = new QLineEdit(gbTypes_);
  typesBtn_ = new QPushButton(QStringLiteral("..."), gbTypes_);
  typesBtn_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  typ->addWidget(typesEdit_, 1, 0, 1, 3);
  typ->addWidget(typesBtn_, 1, 3);
  unpack_ = new QCheckBox(gbTypes_);
  hasCrypt_ = new QCheckBox(gbTypes_);
  typ->addWidget(unpack_, 2, 0, 1, 4);
  typ->addWidget(hasCrypt_, 3, 0, 1, 4);
  // textEdited reports typing but not setText, so ShowTask and EditTypeList can fill the field
  // without counting as typing. EditTypeList therefore calls MarkChanged itself.
  connect(typesEdit_, &QLineEdit::textEdited, this, [this] { MarkChanged(); });
  connect(typesBtn_, &QPushButton::clicked, this, [this] { EditTypeList(); });
  connect(unpack_, &QCheckBox::toggled, this, [this] { MarkChanged(); });
  connect(hasCrypt_, &QCheckBox::toggled, this, [this] { MarkChanged(); });
  return gbTypes_;
}

// The option pages: comparison with the source, or the age of security copies. One shows at a
// time in the room of the larger.
QWidget *TCleanupDialog::BuildOptionPages() {
  pcOptions_ = new QWidget(this);
  optionPages_ = new QStackedLayout(pcOptions_);
  optionPages_->setContentsMargins(0, 0, 0, 0);
  optionPages_->addWidget(BuildSyncPage());
  optionPages_->addWidget(BuildSecOptionPage());
  return pcOptions_;
}

// Comparison: off (with the free-space target), the backed-up source, or a chosen folder.
QWidget *TCleanupDialog::BuildSyncPage() {
  tsSync_ = new QWidget;
  auto *syncPage = new QVBoxLayout(tsSync_);
  syncPage->setContentsMargins(0, 0, 0, 0);
  gbSync_ = new QGroupBox(tsSync_);
  auto *syn = new QGridLayout(gbSync_);
  for (int i = 0; i < 3; ++i) {
    sync_[i] = new QRadioButton(gbSync_);
    syn->addWidget(sync_[i], 0, i);
    OnRadioChosen(sync_[i], this, [this] {
      if (loading_) return;
      ShowSyncPage();
      MarkChanged();
    });
  }
  {
    // The handler would call ShowSyncPage, which turns the pages of pcDest_, and that does not
    // exist yet.
    const QSignalBlocker quiet(sync_[csyNone]);
    sync_[csyNone]->setChecked(true);
  }
  pcDest_ = new QStackedWidget(gbSync_);
  auto *noSync = new QWidget;
  auto *ns = new QHBoxLayout(noSync);
  ns->setContentsMargins(0, 0, 0, 0);
  cbDelVol_ = new QCheckBox;
  edVolSize_ = new QLineEdit;
  edVolSize_->setObjectName(QStringLiteral("edVolSize"));
  // Wide enough for a size with its unit in every language: a long check box text beside it
  // must not squeeze it down to its last characters.
  edVolSize_->setMinimumWidth(edVolSize_->fontMetrics().horizontalAdvance(QStringLiteral("0000,00 MiB")) + 16);
  // With a large font the minimum can exceed 120. The maximum then follows it, so that the upper
  // limit does not fall below the lower one.
  edVolSize_->setMaximumWidth(std::max(120, edVolSize_->minimumWidth()));
  ns->addWidget(cbDelVol_, 1);
  ns->addWidget(edVolSize_);
  auto *origin = new QWidget;
  auto *og = new QHBoxLayout(origin);
  og->setContentsMargins(0, 0, 0, 0);
  originText_ = new QLabel;
  bbtDriveId_ = new QPushButton;
  og->addWidget(originText_, 1);
  og->addWidget(bbtDriveId_);
  auto *selection = new QWidget;
  auto *sl = new QHBoxLayout(selection);
  sl->setContentsMargins(0, 0, 0, 0);
  cbSyncDir_ = new THistoryCombo;
  btSyncDir_ = new QPushButton(QStringLiteral("..."));
  btSyncDir_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  sl->addWidget(cbSyncDir_, 1);
  sl->addWidget(btSyncDir_);
  // The pages must stay in the order of the sync buttons, because ShowSyncPage uses a button's
  // position as the page number.
  pcDest_->addWidget(noSync);     // csyNone
  pcDest_->addWidget(origin);     // csyOrigin
  pcDest_->addWidget(selection);  // csySelect
  syn->addWidget(pcDest_, 1, 0, 1, 3);
  syncPage->addWidget(gbSync_);
  connect(cbDelVol_, &QCheckBox::toggled, this, [this] { MarkChanged(); });
  connect(edVolSize_, &QLineEdit::textEdited, this, [this] { MarkChanged(); });
  connect(bbtDriveId_, &QPushButton::clicked, this, [this] { EditDriveId(); });
  connect(cbSyncDir_, &QComboBox::editTextChanged, this, [this] { MarkChanged(); });
  connect(btSyncDir_, &QPushButton::clicked, this, [this] { BrowseFolder(cbSyncDir_); });
  return tsSync_;
}

// Security copies older than a count of weeks, months or years.
QWidget *TCleanupDialog::BuildSecOptionPage() {
  tsSecOptions_ = new QWidget;
  auto *secPage = new QVBoxLayout(tsSecOptions_);
  secPage->setContentsMargins(0, 0, 0, 0);
  gbSecOptions_ = new QGroupBox(tsSecOptions_);
  auto *sec = new QGridLayout(gbSecOptions_);
  cxSecOptions_ = new QCheckBox(gbSecOptions_);
  auto *countBox = new QWidget(gbSecOptions_);
  reSecCount_ = new TRangeEdit(countBox);
  reSecCount_->SetRange(1, 999);
  auto *secSpin = new TNumUpDown(countBox);
  secSpin->SetAssociate(reSecCount_);
  auto *cl = new QHBoxLayout(countBox);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(0);
  cl->addWidget(reSecCount_);
  cl->addWidget(secSpin);
  reSecCount_->setMaximumWidth(60);
  secSpin->setFixedWidth(16);
  sec->addWidget(cxSecOptions_, 0, 0);
  sec->addWidget(countBox, 0, 1);
  // The units on the count's line: the page is no taller than the comparison page.
  auto *units = new QHBoxLayout;
  for (int i = 0; i < 3; ++i) {
    secUnit_[i] = new QRadioButton(gbSecOptions_);
    units->addWidget(secUnit_[i]);
    // A change of unit toggles two buttons; the one that goes on reports it, so one choice counts
    // once.
    connect(secUnit_[i], &QRadioButton::toggled, this, [this](bool on) {
      if (on) MarkChanged();
    });
  }
  {
    // Months are the first choice. The handler is already connected, so the blocker keeps this
    // from being reported as a change.
    const QSignalBlocker quiet(secUnit_[1]);
    secUnit_[1]->setChecked(true);
  }
  sec->addLayout(units, 0, 2);
  sec->setColumnStretch(3, 1);
  secNote_ = new QLabel(gbSecOptions_);
  sec->addWidget(secNote_, 1, 0, 1, 4);
  secPage->addWidget(gbSecOptions_);
  // The box is more than a value: its state goes into SubjectLayout, so the layout has to be
  // worked out again as well as the change noted.
  connect(cxSecOptions_, &QCheckBox::toggled, this, [this] {
    if (loading_) return;
    ShowSubjectLayout();
    MarkChanged();
  });
  connect(reSecCount_, &QLineEdit::textChanged, this, [this] { MarkChanged(); });
  return tsSecOptions_;
}

// Security copies to preserve or to select.
QGroupBox *TCleanupDialog::BuildPreserveGroup() {
  gbBakFiles_ = new QGroupBox(this);
  auto *bak = new QGridLayout(gbBakFiles_);
  bakSecCaption_ = new QLabel(gbBakFiles_);
  syncSecCaption_ = new QLabel(gbBakFiles_);
  laBakSec_ = new QLabel(gbBakFiles_);
  laSyncSec_ = new QLabel(gbBakFiles_);
  bak->addWidget(bakSecCaption_, 0, 0);
  bak->addWidget(laBakSec_, 0, 1);
  bak->addWidget(syncSecCaption_, 1, 0);
  bak->addWidget(laSyncSec_, 1, 1);
  bak->setColumnStretch(1, 1);
  btnBakCopies_ = new QPushButton(gbBakFiles_);
  bak->addWidget(btnBakCopies_, 2, 0, 1, 2, Qt::AlignRight);
  connect(btnBakCopies_, &QPushButton::clicked, this, [this] {
    // The title passed on is the one showing now, which ShowSubjectLayout sets to suit the
    // subject. The labels are rewritten when the dialog reports an accepted edit.
    if (EditSecCopies(taCleanup, gbBakFiles_->title())) ShowSecSettings();
  });
  return gbBakFiles_;
}

// Empty folders and the recycle bin.
QGroupBox *TCleanupDialog::BuildOptionsGroup() {
  gbOptions_ = new QGroupBox(this);
  auto *opt = new QVBoxLayout(gbOptions_);
  cbEmptyDirs_ = new QCheckBox(gbOptions_);
  cbEmptyRoot_ = new QCheckBox(gbOptions_);
  recycle_ = new QCheckBox(gbOptions_);
  opt->addWidget(cbEmptyDirs_);
  opt->addWidget(cbEmptyRoot_);
  opt->addWidget(recycle_);
  // The state change, not the click: a screen reader ticks a box without clicking it.
  connect(cbEmptyDirs_, &QCheckBox::toggled, this, [this](bool on) {
    // Only this box goes through RetainClicked, because its state governs the root box too:
    // whether that one is ticked and whether it can be used.
    if (!loading_ && !settingRetain_) RetainClicked(on);
  });
  connect(cbEmptyRoot_, &QCheckBox::toggled, this, [this](bool on) {
    // RetainClicked sets this box itself, under settingRetain_. Without the test that would be
    // taken for the user's own choice about root directories.
    if (loading_ || settingRetain_) return;
    retain_.RetainEmptyRoot = on;
    MarkChanged();
  });
  connect(recycle_, &QCheckBox::toggled, this, [this] { MarkChanged(); });
  return gbOptions_;
}

QGroupBox *TCleanupDialog::BuildLogGroup() {
  gbLog_ = BuildLogBox(this, lkCleanup);
  return gbLog_;
}

// "Send mail" without mail settings asks for them at once.
QGroupBox *TCleanupDialog::BuildMailGroup() {
  gbMail_ = new QGroupBox(this);
  auto *ml = new QHBoxLayout(gbMail_);
  cbMail_ = new QCheckBox(gbMail_);
  ml->addWidget(cbMail_, 1);
  mailBtn_ = BuildMailButton(cbMail_, N_("Cleanup task"), QString());
  ml->addWidget(mailBtn_);
  return gbMail_;
}

// The age of what is deleted: all, older than a period, before or since a date.
QGroupBox *TCleanupDialog::BuildAgeGroup() {
  gbTimeSlot_ = new QGroupBox(this);
  auto *ag = new QVBoxLayout(gbTimeSlot_);
  for (int i = 0; i < 4; ++i) {
    age_[i] = new QRadioButton(gbTimeSlot_);
    ag->addWidget(age_[i]);
    OnRadioChosen(age_[i], this, [this, i] {
      if (loading_) return;
      // The mode is put together from the button and the unit last shown, then taken apart again
      // by ShowAgeMode. The unit box is created below, in BuildAgePages; the lambda reads it when
      // a button is chosen, not now.
      ShowAgeMode(AgeModeOf(i, cbTimeUnits_->currentIndex()));
      MarkChanged();
    });
  }
  ag->addWidget(BuildAgePages());
  ag->addStretch();
  return gbTimeSlot_;
}

// The pages under the age buttons: nothing, a count of time units, or a date.
QWidget *TCleanupDialog::BuildAgePages() {
  pcDate_ = new QStackedWidget(gbTimeSlot_);
  auto *period = new QWidget;
  auto *pl = new QHBoxLayout(period);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->setSpacing(0);
  reCount_ = new TRangeEdit(period);
  reCount_->SetRange(1, 999);
  auto *spin = new TNumUpDown(period);
  spin->SetAssociate(reCount_);
  reCount_->setMaximumWidth(60);
  spin->setFixedWidth(16);
  cbTimeUnits_ = new QComboBox(period);
  pl->addWidget(reCount_);
  pl->addWidget(spin);
  pl->addSpacing(6);
  pl->addWidget(cbTimeUnits_, 1);
  auto *datePage = new QWidget;
  auto *dl = new QHBoxLayout(datePage);
  dl->setContentsMargins(0, 0, 0, 0);
  dpDate_ = new QDateEdit(datePage);
  dpDate_->setCalendarPopup(true);
  dpDate_->setMaximumDate(QDate::currentDate().addDays(365));
  dl->addWidget(dpDate_);
  // ShowAgeMode selects a page by the number that AgeControlsOf gives, so the order is fixed: 0
  // empty, 1 the period, 2 the date.
  pcDate_->addWidget(new QWidget);
  pcDate_->addWidget(period);
  pcDate_->addWidget(datePage);
  connect(reCount_, &QLineEdit::textChanged, this, [this] { MarkChanged(); });
  connect(cbTimeUnits_, &QComboBox::activated, this, [this](int unit) {
    // The units stand on the period page, which belongs to "All older than", hence button 1. The
    // activated signal comes from the user's pick, so neither Retranslate refilling the list nor
    // ShowAgeMode setting the unit leads here.
    ShowAgeMode(AgeModeOf(1, unit));
    MarkChanged();
  });
  connect(dpDate_, &QDateEdit::dateChanged, this, [this] { MarkChanged(); });
  return pcDate_;
}

// Sets every caption and tool tip, then the texts that depend on task_: log mode, drive
// identifier, security copies and filter. ShowTask relies on it for these and for the final
// layout, so it is more than a change of language and has to run after task_ is set.
void TCleanupDialog::Retranslate() {
  UpdateCaption();
  gbSource_->setTitle(_("Clean up "));
  rbLocal_->setText(_("Local or network directory"));
  rbFtp_->setText(_("FTP remote directory"));
  cbDir_->setToolTip(_("Directories"));
  btnTools_->setToolTip(_("Replace mount point by volume label"));
  pmiUser_->setText(_("Connect to network resource using different credentials"));
  pmiVolName_->setText(_("Use volume label instead of mount point"));
  pmiCancel_->setText(_("Cancel"));
  gbObject_->setTitle(_("Delete"));
  subject_[csFiles]->setText(_("Files"));
  subject_[csRootDirs]->setText(_("Root directories"));
  subject_[csSecCopies]->setText(_("Only security backups"));
  gbFilter_->setToolTip(_("Filter for filenames without extension"));
  filterText_->setToolTip(_("Filename and extension filter"));
  filterBtn_->setText(_("Edit"));
  filterBtn_->setToolTip(_("Edit filename filter"));
  gbTypes_->setTitle(_("Types selection"));
  types_[0]->setText(_("All"));
  types_[1]->setText(_("Only these"));
  types_[2]->setText(_("All except"));
  typesBtn_->setToolTip(_("Edit types selection"));
  unpack_->setText(_("Examine compressed single files"));
  hasCrypt_->setText(_("Consider enc files"));
  gbSync_->setTitle(_("Synchronize"));
  sync_[csyNone]->setText(_("Off"));
  sync_[csyOrigin]->setText(_("With source directory"));
  sync_[csySelect]->setText(_("With following directory:"));
  btSyncDir_->setToolTip(_("Select directory for synchronization"));
  originText_->setText(_("Only available if the backup destination was separated by volumes"));
  bbtDriveId_->setText(_("Settings"));
  cbDelVol_->setText(_("Delete only the oldest files to free at least this disk space:"));
  gbSecOptions_->setTitle(_("Option for deleting security copies"));
  cxSecOptions_->setText(_("Delete security copies older than"));
  secUnit_[0]->setText(_("weeks"));
  secUnit_[1]->setText(_("months"));
  secUnit_[2]->setText(_("years"));
  secNote_->setText(_("Only applicable on backups with security copies using the placeholder for the backup date"));
  bakSecCaption_->setText(_("from backup:"));
  btnBakCopies_->setText(_("Settings"));
  syncSecCaption_->setText(_("from synchronization:"));
  gbOptions_->setTitle(_("Options"));
  cbEmptyDirs_->setText(_("Retain empty directories"));
  cbEmptyRoot_->setText(_("Retain empty root directories"));
  recycle_->setText(_("Use Trash"));
  age_[0]->setText(_("All"));
  age_[1]->setText(_("All older than"));
  age_[2]->setText(_("All before"));
  age_[3]->setText(_("All since"));
  // Clearing the list loses the selection, so it is kept over the refill. On the first run the
  // list is empty and the index is -1, which becomes 0, days.
  const int unit = cbTimeUnits_->currentIndex();
  cbTimeUnits_->clear();
  cbTimeUnits_->addItems({_("days"), _("weeks"), _("months"), _("years")});
  cbTimeUnits_->setCurrentIndex(std::max(unit, 0));
  dpDate_->setToolTip(_("Select date"));
  gbLog_->setTitle(_("Log"));
  gbMail_->setTitle(_("Mail settings"));
  gbMail_->setToolTip(_("Send mail after action"));
  cbMail_->setText(_("Send mail"));
  mailBtn_->setText(_("Edit"));
  mailBtn_->setToolTip(_("Settings for automatic E-Mail delivery after cleanup"));
  bbtShowLog_->setText(_("Show"));
  bbtShowLog_->setToolTip(_("Show log file"));
  btnLog_->setText(_("Settings"));
  btnLog_->setToolTip(_("Settings for log"));
  loadBtn_->setText(_("Load"));
  loadBtn_->setToolTip(_("Load cleanup task"));
  saveBtn_->setText(_("Save"));
  saveBtn_->setToolTip(_("Save cleanup task"));
  saveAsBtn_->setText(_("Save as"));
  saveAsBtn_->setToolTip(_("Save cleanup task as new file"));
  bbtStart_->setToolTip(_("Show all selected files or directories to confirm deleting"));
  closeBtn_->setText(_("Close"));
  btnSchedTask_->setText(_("Scheduled tasks"));
  btnSchedTask_->setToolTip(_("Start cleanup as scheduled task"));
  bbtInfo_->setToolTip(_("Version info"));
  bbtInfo_->setAccessibleName(_("Version info"));
  lbProt_->setText(LogModeText(task_.ProtMode));
  if (task_.DriveIdent.size()) ShowDriveIdHint();
  ShowSecSettings();
  ShowFilterText();
  // This must come before SetSourceKind. It measures by putting the captions of each subject into
  // the real widgets and leaves those of the last one there; SetSourceKind ends in
  // ShowSubjectLayout, which writes the captions of the subject actually chosen.
  ReserveCaptionRoom();
  SetSourceKind(rbFtp_->isChecked());
}

// The captions that follow the subject take the room of the longest of them: a choice never
// changes the window's size.
void TCleanupDialog::ReserveCaptionRoom() {
  RefreshLayouts(this);  // the new texts of what is hidden now
  int start = 0, age = 0, filter = 0, preserve = 0;
  bbtStart_->setMinimumWidth(0);
  for (QGroupBox *g : {gbTimeSlot_, gbFilter_, gbBakFiles_}) g->setMinimumWidth(0);
  for (int subject = 0; subject < 3; ++subject) {
    // A local source without the security-copy option stands in for all cases here; the captions
    // of the three subjects are what is compared.
    const TSubjectLayout l = SubjectLayout(subject, false, false);
    bbtStart_->setText(l.StartCaption);
    gbTimeSlot_->setTitle(l.TimeSlotCaption);
    gbFilter_->setTitle(l.FilterCaption);
    if (!l.SecGroupCaption.isEmpty()) gbBakFiles_->setTitle(l.SecGroupCaption);
    // Each width is a running maximum over the subjects: captions of 90, 140 and 110 pixels
    // reserve 140.
    start = std::max(start, bbtStart_->sizeHint().width());
    age = std::max(age, gbTimeSlot_->minimumSizeHint().width());
    filter = std::max(filter, gbFilter_->minimumSizeHint().width());
    preserve = std::max(preserve, gbBakFiles_->minimumSizeHint().width());
  }
  bbtStart_->setMinimumWidth(start);
  gbTimeSlot_->setMinimumWidth(age);
  gbFilter_->setMinimumWidth(filter);
  gbBakFiles_->setMinimumWidth(preserve);
}

// A loaded task puts its file name into the title. The log and schedule buttons work through the
// functions ShowLog and Schedule, and stay disabled while those are not set, so this has to run
// again once they are assigned.
void TCleanupDialog::UpdateCaption() {
  setWindowTitle(WindowCaption(_("Clean up backup directory"), loadedTask_ ? BaseNameOfPath(jobName_) : QString()));
  bbtShowLog_->setEnabled(bool(ShowLog));
  btnSchedTask_->setEnabled(bool(Schedule));
}

void TCleanupDialog::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_F1) {
    if (OpenHelp) OpenHelp(QStringLiteral("cleanup"));
    // F1 ends here even when no help function is set; other keys go on to the base class.
    event->accept();
    return;
  }
  TDialogBase::keyPressEvent(event);
}

// Puts the present texts into the histories, so that a path typed but never browsed for is there
// when WriteOwnSettings saves them.
void TCleanupDialog::Closing() {
  cbDir_->AddItem(cbDir_->currentText());
  cbSyncDir_->AddItem(cbSyncDir_->currentText());
}

int TCleanupDialog::Subject() const {
  for (int i = 0; i < 3; ++i)
    if (subject_[i]->isChecked()) return i;
  // With no button ticked the answer is files, so callers get a valid subject in any case.
  return csFiles;
}

// Ends in ShowSubjectLayout because the source kind also decides which options apply. That method
// reads rbFtp_ itself and not the ftp argument passed here.
void TCleanupDialog::SetSourceKind(bool ftp) {
  ShowLocationPage(ftp);
  btnCleanDir_->setToolTip(ftp ? _("Select FTP server directory to be cleaned up") : _("Select directory to be cleaned up"));
  ShowSubjectLayout();
}

// Applies what SubjectLayout answers for the subject, the source kind and the security-copy
// option. Hiding a control does not clear it: Task() still reads its value, so a setting that must
// not reach the run while hidden needs a rule there or here.
void TCleanupDialog::ShowSubjectLayout() {
  const int subject = Subject();
  const TSubjectLayout l = SubjectLayout(subject, rbFtp_->isChecked(), cxSecOptions_->isChecked());
  gbTimeSlot_->setTitle(l.TimeSlotCaption);
  gbFilter_->setTitle(l.FilterCaption);
  bbtStart_->setText(l.StartCaption);
  // When the age box is hidden, the age is put back to all below. Otherwise Task() would go on
  // handing over a limit that the user can no longer see.
  gbTimeSlot_->setVisible(l.TimeSlot);
  // The age of security copies comes from the dates in their names.
  if (!l.TimeSlot && AgeControlsOf(Task().AgeMode).Button != 0) ShowAgeMode(0);
  gbTypes_->setVisible(l.Types);
  pcOptions_->setVisible(l.Options);
  // Only copSecOptions brings up the age of security copies; any other value shows the comparison
  // page, even while the pages as a whole are hidden.
  optionPages_->setCurrentWidget(l.OptionPage == copSecOptions ? tsSecOptions_ : tsSync_);
  cbEmptyDirs_->setVisible(l.RetainEmptyDirs);
  gbBakFiles_->setVisible(l.PreserveSec);
  gbBakFiles_->setTitle(l.SecGroupCaption);
  gbBakFiles_->setToolTip(l.SecButtonHint);
  btnBakCopies_->setToolTip(l.SecButtonHint);
  recycle_->setVisible(l.Recycle);
  cbDelVol_->setVisible(l.FreeSpace);
  edVolSize_->setVisible(l.FreeSpace);
}

// Shows a mode in the button, the unit and the page. No field keeps the mode: Task() puts it
// together again from the button and the unit, so these two must be right after each call.
void TCleanupDialog::ShowAgeMode(int ageMode) {
  const TAgeControls c = AgeControlsOf(ageMode);
  {
    // Shown, not chosen: the buttons' reaction is the user's choice only.
    const QSignalBlocker quiet(age_[c.Button]);
    age_[c.Button]->setChecked(true);
  }
  // A negative unit means that the mode has none. The box then keeps its last unit, which is used
  // again when the user returns to "All older than".
  if (c.Unit >= 0) cbTimeUnits_->setCurrentIndex(c.Unit);
  pcDate_->setCurrentIndex(c.Page);
  if (c.Unit >= 0) reCount_->setToolTip(_("Enter number of ") + cbTimeUnits_->currentText());
}

void TCleanupDialog::ShowSyncPage() {
  // The position of the button is the page number, as BuildSyncPage adds the pages in the same
  // order.
  for (int i = 0; i < 3; ++i)
    if (sync_[i]->isChecked()) pcDest_->setCurrentIndex(i);
}

void TCleanupDialog::ShowSecSettings() {
  laBakSec_->setText(SecText(task_.BakSec));
  laSyncSec_->setText(SecText(task_.SyncSec));
  // A window does not follow a wrapped label's height once shown: the lines take the room they
  // need at the narrowest width the group can get.
  for (QLabel *l : {laBakSec_, laSyncSec_}) l->setMinimumHeight(l->heightForWidth(l->minimumWidth()));
}

bool TCleanupDialog::SizeTextOk() {
  // A size that does not read would silently become the default target: say so instead.
  int64_t size = 0;
  // The text matters only when it will be used: with the box off, or on a server, where Task()
  // drops the free-space option, anything may stand there. Otherwise it must read as a size above
  // zero, so "0" and an empty field are refused.
  if (!cbDelVol_->isChecked() || rbFtp_->isChecked() || (TryStrToSize(edVolSize_->text().trimmed(), size) && size > 0))
    return true;
  if (Prompts) Prompts->Error(_("Invalid disk space: %s").replace(QLatin1String("%s"), edVolSize_->text()));
  edVolSize_->setFocus();
  return false;
}

void TCleanupDialog::StartClicked() {
  // The checks and the run take this one value, so what was checked is what is started.
  const TCleanupTask t = Task();
  // The run refuses these too; here the user can still mend them.
  QString problem;
  // A server task may have no directory here, since its place is in the FTP settings. The
  // comparison folder is asked for in csySelect alone. The first problem found is the one
  // reported.
  if (!t.FtpBackup && t.Directory.isEmpty()) problem = _("No directory specified!");
  else if (t.SyncMode == csySelect && t.SyncDir.isEmpty()) problem = _("No directory for the comparison specified!");
  // SizeTextOk shows its own message, so it is asked only when there is no other problem; the user
  // gets one message at a time.
  if (problem.isEmpty() && !SizeTextOk()) return;
  if (!problem.isEmpty()) {
    if (Prompts) Prompts->Error(problem);
    return;
  }
  // Without a runner, or while a run is going on, a valid task is not started and nothing is
  // shown.
  if (!Runner || Running()) return;
  StartRun(&TJobRunner::StartCleanup, t);
}

void TCleanupDialog::ChooseTypes(int mode) {
  // The field may have been typed into since the last choice, and Choose has to judge by the
  // present list.
  typesChoice_.List = typesEdit_->text();
  // The second argument is true while a task is being shown or the dialog is not visible, when no
  // list dialog should come up. When Choose returns true, the list is asked for at once.
  if (typesChoice_.Choose(mode, loading_ || !isVisible())) EditTypeList();
  typesEdit_->setEnabled(typesChoice_.ListEnabled());
  typesBtn_->setEnabled(typesChoice_.ListEnabled());
  // The mode may differ from the button clicked, for example after the list dialog was cancelled,
  // so the buttons are set from typesChoice_ and not from the mode argument.
  ShowTypesMode();
  MarkChanged();
}

void TCleanupDialog::EditTypeList() {
  QString list = typesEdit_->text();
  typesChoice_.List = list;
  // With no EditTypes function set this counts as a cancelled dialog. The dialog is placed beside
  // the button, 100 pixels to the right of it and 100 above.
  const bool ok = EditTypes && EditTypes(typesBtn_->mapToGlobal(QPoint(typesBtn_->width() + 100, -100)), list);
  // Told of a cancel as well, because the choice may have to change its mode then. That is why the
  // mode and the enabled state are shown again in both cases, while the text changes on acceptance
  // only.
  typesChoice_.ListDialogDone(ok, list);
  if (ok) {
    typesEdit_->setText(typesChoice_.List);
    MarkChanged();
  }
  ShowTypesMode();
  typesEdit_->setEnabled(typesChoice_.ListEnabled());
  typesBtn_->setEnabled(typesChoice_.ListEnabled());
}

// The mode the choice ended with, shown: no choice of the user's, so nothing reacts to it.
void TCleanupDialog::ShowTypesMode() {
  // All three are blocked because ticking one button unticks another, which sends a signal of its
  // own.
  const QSignalBlocker quiet0(types_[0]), quiet1(types_[1]), quiet2(types_[2]);
  types_[typesChoice_.Mode]->setChecked(true);
}

void TCleanupDialog::RetainClicked(bool on) {
  // The root box is read first, since SetRetainEmptyDirs works on the whole pair and decides the
  // root value and whether the root box can be used. Its answer is then shown in the box.
  retain_.RetainEmptyRoot = cbEmptyRoot_->isChecked();
  retain_.SetRetainEmptyDirs(on);
  settingRetain_ = true;
  cbEmptyRoot_->setChecked(retain_.RetainEmptyRoot);
  settingRetain_ = false;
  cbEmptyRoot_->setEnabled(retain_.RootEnabled);
  MarkChanged();
}

void TCleanupDialog::EditDriveId() {
  // AskDriveIdent gets the question as a function; without AskText it returns false, the same as a
  // cancel.
  AskDriveIdent([this](QString &text) {
    return AskText && AskText(DriveIdEditPos(), _("Volume identifier"), _("Use ? as placeholder for the volume name"),
                              text);
  });
}

void TCleanupDialog::BrowseFolder(THistoryCombo *box) {
  // Serves the source and the comparison box alike. The dialog opens at the nearest folder that
  // exists, so a mistyped or unmounted path still gives a useful start; a cancel leaves the box as
  // it was.
  QString dir = Folder(box->currentText());
  if (!ChooseFolder || !ChooseFolder(_("Select backup directory"), dir)) return;
  box->AddItem(dir);
  box->setEditText(dir);
  MarkChanged();
}

void TCleanupDialog::ShowTask(const TCleanupTask &t) {
  // Init and SetTask have already set loading_ when they call this. Restoring the old value, not
  // false, keeps it set until they clear it.
  const bool wasLoading = loading_;
  loading_ = true;
  // Comes first because Retranslate and ShowSecSettings, called further down, take their texts
  // from task_.
  task_ = t;
  cbDir_->setEditText(t.Directory);  // an empty folder stays empty, never the last one used
  // Both buttons are set since Qt ignores unticking the ticked button of an exclusive group: the
  // call that passes true makes the switch, whichever kind the task has.
  rbFtp_->setChecked(t.FtpBackup);
  rbLocal_->setChecked(!t.FtpBackup);
  // An unknown subject is brought into range instead of indexing past the buttons: 7 becomes 2 and
  // -1 becomes 0. The comparison mode and the unit of security copies are treated the same way.
  subject_[std::clamp(t.Subject, 0, 2)]->setChecked(true);
  typesChoice_.List = t.TypeList;
  // An empty list forces mode 0, the rule that Task() applies too. The true keeps the list dialog
  // away, so the result needs no look.
  typesChoice_.Choose(t.TypeList.isEmpty() ? 0 : t.TypesMode, true);
  types_[typesChoice_.Mode]->setChecked(true);
  typesEdit_->setText(t.TypeList);
  typesEdit_->setEnabled(typesChoice_.ListEnabled());
  typesBtn_->setEnabled(typesChoice_.ListEnabled());
  unpack_->setChecked(t.Compressed);
  hasCrypt_->setChecked(t.IgnoreEnc);
  sync_[std::clamp(t.SyncMode, 0, 2)]->setChecked(true);
  cbSyncDir_->setEditText(t.SyncDir);
  cbDelVol_->setChecked(t.FreeSpace);
  // A task without a target, zero or less, shows the default size, so ticking the box starts from
  // a usable value.
  edVolSize_->setText(SizeText(t.SpaceSize > 0 ? t.SpaceSize : kDefaultSpaceSize));
  edVolSize_->setCursorPosition(0);
  cxSecOptions_->setChecked(t.SecOn());
  reSecCount_->SetValue(t.SecCount());
  secUnit_[std::clamp(t.SecUnit(), 0, 2)]->setChecked(true);
  // The task says what to delete and the boxes say what to keep, so each value is turned round
  // here and back again in Task().
  retain_.RetainEmptyRoot = !t.EmptyRoot;
  retain_.SetRetainEmptyDirs(!t.EmptyDirs);
  // SetRetainEmptyDirs may change the root choice. Where empty directories are deleted, the task's
  // own root value is put back, or showing and saving a task could alter it.
  if (t.EmptyDirs) retain_.RetainEmptyRoot = !t.EmptyRoot;
  cbEmptyDirs_->setChecked(retain_.RetainEmptyDirs);
  cbEmptyRoot_->setChecked(retain_.RetainEmptyRoot);
  cbEmptyRoot_->setEnabled(retain_.RootEnabled);
  recycle_->setChecked(t.UseRecycler);
  reCount_->SetValue(std::clamp(t.TimeCount, 1, 999));
  dpDate_->setDate(t.Date.isValid() ? t.Date : QDate::currentDate());
  ShowAgeMode(t.AgeMode);
  cbMail_->setChecked(t.MailMode != mmNone);
  // The sync buttons' handler returns early while loading_ is set, so the page has to be turned by
  // hand.
  ShowSyncPage();
  // Last, because it also applies the layout through SetSourceKind, which the handlers left out
  // during loading, and needs the subject, the source kind and the options already in place.
  Retranslate();
  loading_ = wasLoading;
}

TCleanupTask TCleanupDialog::Task() const {
  // Starting from task_ carries over what no control here holds, such as the FTP settings, the
  // mail data, the security-copy names and the drive identifier.
  TCleanupTask t = task_;
  t.Directory = cbDir_->currentText().trimmed();
  t.FtpBackup = rbFtp_->isChecked();
  t.Subject = Subject();
  int button = 0;
  for (int i = 0; i < 4; ++i)
    if (age_[i]->isChecked()) button = i;
  t.AgeMode = AgeModeOf(button, cbTimeUnits_->currentIndex());
  // An empty field reads as 0 and becomes 1; 5000 becomes 999. Clamping happens in 64 bits before
  // the cast, so a very long number cannot wrap round.
  t.TimeCount = int(std::clamp<int64_t>(reCount_->text().toLongLong(), 1, 999));
  t.Date = dpDate_->date();
  t.DateUnread = false;  // the picker always holds a date
  t.TypesMode = typesChoice_.Mode;
  t.TypeList = typesEdit_->text().trimmed();
  // "Only these" or "All except" means nothing without a list, so blanks alone in the field give
  // mode 0.
  if (t.TypeList.isEmpty()) t.TypesMode = 0;
  t.Compressed = unpack_->isChecked();
  t.IgnoreEnc = hasCrypt_->isChecked();
  for (int i = 0; i < 3; ++i)
    if (sync_[i]->isChecked()) t.SyncMode = i;
  t.SyncDir = cbSyncDir_->currentText().trimmed();
  // The box may stay ticked when a server is chosen, so the source kind is asked here as well.
  // UseRecycler below follows the same rule.
  t.FreeSpace = cbDelVol_->isChecked() && !t.FtpBackup;
  t.SpaceSize = SpaceSizeFromText(edVolSize_->text());
  // Months, the same first choice as in BuildSecOptionPage, should no button be ticked.
  int unit = 1;
  for (int i = 0; i < 3; ++i)
    if (secUnit_[i]->isChecked()) unit = i;
  t.SecOptions = MakeSecOptions(cxSecOptions_->isChecked(), unit, int(reSecCount_->text().toLongLong()));
  t.EmptyDirs = !cbEmptyDirs_->isChecked();
  t.EmptyRoot = !cbEmptyRoot_->isChecked();
  t.UseRecycler = recycle_->isChecked() && !t.FtpBackup;
  // A ticked box keeps the mail mode the task already had and takes mmAlways when it had none; an
  // unticked one gives mmNone whatever task_ holds.
  t.MailMode = cbMail_->isChecked() ? (task_.MailMode == mmNone ? mmAlways : task_.MailMode) : mmNone;
  return t;
}

void TCleanupDialog::Init(const QString &iniName, const TCleanupDefaults &defaults) {
  // Once a settings file is bound, a further call changes nothing, so the user's entries are not
  // overwritten.
  if (!iniName_.isEmpty()) return;
  defaults_ = defaults;
  TCleanupTask t;
  t.DriveIdent = defaults.DriveId;
  t.BakSec.DirPrefix = defaults.BakPrefix;
  t.BakSec.FileSuffix = defaults.BakSuffix;
  t.SyncSec.DirPrefix = defaults.SyncPrefix;
  t.SyncSec.FileSuffix = defaults.SyncSuffix;
  t.ProtMode = defaults.ProtMode;
  t.EmptyRoot = true;
  t.AgeMode = 2;
  t.TimeCount = 4;
  // BindIni stands first so that the file is bound even when it does not exist yet; the defaults
  // set above are then shown.
  if (BindIni(iniName) && PathIsFile(iniName)) {
    // Read into a task of its own: if loading fails, t still holds the defaults untouched. The
    // file is read with the loader for task files, which fills more fields than the dialog keeps,
    // hence the resets that follow.
    TCleanupTask read;
    if (LoadCleanupTask(iniName, read, defaults, nullptr)) {
      // Only the dialog's own keys: no folder, comparison, free space, server, mail or account.
      read.Directory.clear();
      read.SyncMode = csyNone;
      read.SyncDir.clear();
      read.FreeSpace = false;
      read.SpaceSize = kDefaultSpaceSize;
      read.EmptyRoot = true;
      read.DriveIdent = defaults.DriveId;
      read.ProtMode = defaults.ProtMode;
      read.LogName.clear();
      read.FtpBackup = false;
      read.FtpPar = t.FtpPar;
      read.MailMode = mmNone;
      read.MailData = t.MailData;
      read.UserAccount.clear();
      read.UserPwd.clear();
      if (read.TypeList.isEmpty()) read.TypesMode = 0;
      t = read;
    }
    // The histories are read whether or not the settings could be loaded.
    try {
      const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(iniName);
      cbDir_->LoadFromIni(ini, kSourceHistory);
      cbSyncDir_->LoadFromIni(ini, kSyncHistory);
    } catch (const Exception &) {
      // Unreadable histories leave the lists empty.
    }
  }
  loading_ = true;
  ShowTask(t);
  loading_ = false;
  SetEditStatus(esSaved);
}

// Writes the two histories under the names Init reads them by, and the dialog's own keys of the
// task through WriteCleanupDialogKeys.
void TCleanupDialog::WriteOwnSettings(TUnicodeIniFile &ini, const TCleanupTask &t) {
  cbDir_->SaveToIni(ini, kSourceHistory, true);
  cbSyncDir_->SaveToIni(ini, kSyncHistory, true);
  WriteCleanupDialogKeys(ini, t);
}

// The folder is no setting of the dialog's own: it stays when a loaded task is left.
void TCleanupDialog::ForgetRunSettings(TCleanupTask &own) {
  // Taken from the controls, not from task_, so an edit of the folder or the kind that was not
  // saved is kept too. The server settings have no control and come from task_.
  own.Directory = cbDir_->currentText().trimmed();
  own.FtpBackup = rbFtp_->isChecked();
  own.FtpPar = task_.FtpPar;
  // The same starting value that Init gives the dialog, whatever the loaded task had.
  own.EmptyRoot = true;
}

void TCleanupDialog::SetTask(const TCleanupTask &task) {
  // The loaded task is closed before the controls are overwritten, as the new one does not come
  // from its file.
  CloseLoadedTask();
  loading_ = true;
  ShowTask(task);
  loading_ = false;
  // Set after the controls are filled, since their signals may have marked the task as changed.
  SetEditStatus(esSaved);
}

}  // namespace arcavel
