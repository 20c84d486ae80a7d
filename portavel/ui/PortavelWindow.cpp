/*
 * Runs the main window: the user picks a device, marks folders, sets the copy rules and starts the
 * backup. Opening and reading a device goes through OpenAndRead, which works in the background and
 * hands the result to a follow-up function on the window's thread. device_ is empty while a read
 * is under way and is set again by that follow-up. A task travels between file and controls
 * through CurrentTask and ShowTask, with loading_ keeping the controls' signals quiet. A copy
 * leaves its log lines in a shared, locked buffer that a timer empties, and RunFinished closes it
 * off.
 */
#include "portavel/ui/PortavelWindow.h"

#include "backup/ui/ProgressWindow.h"
#include "base/BackgroundJob.h"
#include "base/NumUtils.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "base/StrUtils.h"
#include "controls/CheckBoxes.h"
#include "controls/ElidedLabel.h"
#include "controls/FolderDialog.h"
#include "controls/HistoryList.h"
#include "controls/ListDialogs.h"
#include "controls/Looks.h"
#include "controls/MessageBox.h"
#include "controls/QtPrompts.h"
#include "controls/TimeSlotDialog.h"
#include "model/DataPaths.h"
#include "model/Placeholders.h"
#include "model/TaskSummaries.h"
#include "model/ui/HelpWindow.h"
#include "model/ui/PlaceholderDialog.h"
#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/Exception.h"
#include "platform/Translate.h"
#include "portavel/DeviceRun.h"
#include "portavel/DeviceShortcut.h"
#include "portavel/DeviceTaskFile.h"
#include "platform/PathQueries.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDBusConnection>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace arcavel {

namespace {

// The object's index in the device content, kept on tree and file entries. It survives sorting,
// which a row number would not.
constexpr int kIndexRole = Qt::UserRole;
// The real date behind the date text of a file entry, needed for sorting.
constexpr int kSortRole = Qt::UserRole + 1;
// The position in this list is the value of TTimeMode: the index is cast to it and back, so the
// order must not change. The texts are only marked here and translated when the box is filled.
const char *const kTimeSlotItems[] = {N_("All"), N_("All since"), N_("All before"), N_("Time period"),
                                      N_("Today from"), N_("Not older than"), N_("Older than")};

// A file-list item sorted by the window's rule for its column.
class TFileItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Dates are compared by the stored value, because the shown text follows the locale and does not
  // sort by time. Sizes go through CompareSizeText for the same reason, and names ignore case. An
  // item outside a tree is compared by name.
  bool operator<(const QTreeWidgetItem &other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    switch (column) {
      case fcDate: return data(fcDate, kSortRole).toDateTime() < other.data(fcDate, kSortRole).toDateTime();
      case fcSize: return CompareSizeText(text(fcSize), other.text(fcSize)) < 0;
      default: return QString::localeAwareCompare(text(0).toLower(), other.text(0).toLower()) < 0;
    }
  }
};

// The name filter: mode, masks or a regular expression.
bool EditFileFilter(QWidget *parent, TTextFilter &filter) {
  QDialog dlg(parent);
  dlg.setWindowTitle(_("Filter for filenames") + QStringLiteral(" - ") + _("Backup files"));
  auto *form = new QFormLayout(&dlg);
  auto *mode = new QComboBox(&dlg);
  mode->addItems({_("All files"), _("Only matching files"), _("All except matching files")});
  mode->setCurrentIndex(int(filter.Mode()));
  auto *text = new QLineEdit(filter.Filter(), &dlg);
  text->setToolTip(_("Masks separated by \"|\", or a regular expression"));
  auto *regular = new QCheckBox(_("As regular expression"), &dlg);
  regular->setChecked(filter.Regular());
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  form->addRow(_("Filter") + u':', mode);
  form->addRow(_("Names:"), text);
  form->addRow(regular);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  if (dlg.exec() != QDialog::Accepted) return false;
  // Edited on a separate filter: a cancelled dialog or an expression that SetFilter refuses leaves
  // the caller's filter as it was. The kind is set before the text, so that the text is taken as
  // masks or as an expression according to the box.
  TTextFilter edited(true, true);
  edited.SetRegular(regular->isChecked());
  try {
    // An empty field means all names and is stored as "*".
    edited.SetFilter(text->text().isEmpty() ? QStringLiteral("*") : text->text());
  } catch (const Exception &e) {
    ErrorDialog(e.Message());
    return false;
  }
  edited.SetMode(TFilterMode(mode->currentIndex()));
  filter.Assign(edited);
  return true;
}

QPushButton *Button(const QString &text, const QString &hint, QWidget *parent) {
  auto *b = new QPushButton(text, parent);
  if (!hint.isEmpty()) b->setToolTip(hint);
  return b;
}

}  // namespace

// The meeting point of the copy and the window. The copy adds lines and overwrites the status
// under Lock, and DrainRunLog takes them out; neither side waits for the other beyond that short
// moment.
struct TPortavelWindow::TRunLines {
  std::mutex Lock;
  QStringList Lines;
  QString Folder, Count;
  bool StatusChanged = false;
};

TPortavelWindow::TPortavelWindow(TPortavelPaths paths, std::unique_ptr<TPortableDeviceManager> manager,
                                 TRunLauncher *launcher, QWidget *parent)
    : QWidget(parent), paths_(std::move(paths)), manager_(std::move(manager)) {
  // A launcher handed in must outlive the window, as RunPortavelWindow arranges; without one the
  // window makes and owns its own.
  if (!launcher) {
    ownLauncher_ = std::make_unique<TRunLauncher>();
    launcher = ownLauncher_.get();
  }
  launcher_ = launcher;
  // The launcher may end runs that are not this window's; RunFinished compares the run before it
  // acts.
  connect(launcher_, &TRunLauncher::Ended, this, &TPortavelWindow::RunFinished);
  drain_ = new QTimer(this);
  drain_->setInterval(100);
  connect(drain_, &QTimer::timeout, this, &TPortavelWindow::DrainRunLog);

  auto *top = new QWidget(this);
  auto *topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(0, 0, 0, 0);
  // Must come before the layouts below, which place the lists, labels and buttons it creates.
  BuildDevicePanel(top);
  auto *left = new QVBoxLayout;
  left->addWidget(new QLabel(_("Connected devices"), top));
  left->addWidget(lbDevices_, 1);
  left->addWidget(bbRefresh_);
  left->addWidget(gbDevice_);
  topRow->addLayout(left, 2);
  auto *folders = new QVBoxLayout;
  auto *treeHead = new QHBoxLayout;
  treeHead->addWidget(new QLabel(_("Directories"), top), 1);
  treeHead->addWidget(imgWarning_);
  folders->addLayout(treeHead);
  folders->addWidget(tvObjects_, 1);
  // While a device is read: how far, and the way to stop.
  auto *readRow = new QHBoxLayout;
  laReading_ = new QLabel(top);
  laReading_->setObjectName(QStringLiteral("laReading"));
  bbCancelRead_ = new QPushButton(_("Cancel"), top);
  bbCancelRead_->setObjectName(QStringLiteral("bbCancelRead"));
  connect(bbCancelRead_, &QPushButton::clicked, this, &TPortavelWindow::CancelReading);
  readRow->addWidget(laReading_, 1);
  readRow->addWidget(bbCancelRead_);
  folders->addLayout(readRow);
  laReading_->hide();
  bbCancelRead_->hide();
  topRow->addLayout(folders, 3);
  auto *files = new QVBoxLayout;
  files->addWidget(laFiles_);
  files->addWidget(lvFiles_, 1);
  topRow->addLayout(files, 4);

  meProgress_ = new QPlainTextEdit(this);
  meProgress_->setReadOnly(true);
  meProgress_->setLineWrapMode(QPlainTextEdit::NoWrap);
  meProgress_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  meProgress_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  auto *upper = new QWidget(this);
  auto *upperLayout = new QVBoxLayout(upper);
  upperLayout->addWidget(top, 1);
  upperLayout->addWidget(BuildSettings());
  upperLayout->addWidget(BuildButtons());
  auto *split = new QSplitter(Qt::Vertical, this);
  split->addWidget(upper);
  split->addWidget(meProgress_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  auto *main = new QVBoxLayout(this);
  main->addWidget(split);
  resize(891, 695);

  // The members need usable values before the settings are shown. The task then comes from the
  // defaults, overlaid by what the settings file holds.
  filter_.SetFilter(QStringLiteral("*"));
  noComp_ = DefaultNoCompTypes();
  TDeviceSettings settings;
  settings.Task = DefaultDeviceTask(Clock().NowLocal().date());
  LoadDeviceSettings(paths_.IniName, settings);
  // The position is restored only when both values are zero or more; otherwise the window system
  // places the window.
  if (settings.Top >= 0 && settings.Left >= 0) move(settings.Left, settings.Top);
  edDestDir_->AssignList(settings.History);
  ShowTask(settings.Task);
  UpdateCaption();
  imgWarning_->hide();
  imgBattery_->hide();
  // Without a task file there is nothing to save over and nothing a shortcut could point to; both
  // buttons wait for a load or a save.
  bbSave_->setEnabled(false);
  bbShortcut_->setEnabled(false);
  editStatus_ = esNew;
}

TPortavelWindow::~TPortavelWindow() {
  // A run still going ends with the launcher (the program's end); the window no longer shows it.
  if (launched_) launched_->Control().Cancel(true);
  // A device read stops at its next object; its thread keeps what it needs.
  if (readStop_) readStop_->store(true);
}

void TPortavelWindow::BuildDevicePanel(QWidget *parent) {
  lbDevices_ = new QListWidget(parent);
  // A long device name is shortened to the column, never widening it or scrolling sideways.
  lbDevices_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The names are shortened to the width of the viewport, so its resize events are watched;
  // eventFilter fits the names again.
  lbDevices_->viewport()->installEventFilter(this);
  // The click is used and not the change of the current row: the code sets the row itself in
  // several places, and that must not start a read.
  connect(lbDevices_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem *item) { SelectDevice(lbDevices_->row(item), true); });
  bbRefresh_ = Button(_("Reload device list"), QString(), parent);
  connect(bbRefresh_, &QPushButton::clicked, this, [this] { LoadDeviceList(QString()); });
  gbDevice_ = new QGroupBox(parent);
  auto *form = new QFormLayout(gbDevice_);
  // What a device says of itself may be long: shortened, never widening the device column.
  laManu_ = new TElidedLabel(gbDevice_);
  laDesc_ = new TElidedLabel(gbDevice_);
  laType_ = new TElidedLabel(gbDevice_);
  laPower_ = new TElidedLabel(gbDevice_);
  laFirmware_ = new TElidedLabel(gbDevice_);
  imgBattery_ = new QLabel(gbDevice_);
  form->addRow(_("Manufacturer:"), laManu_);
  form->addRow(_("Description:"), laDesc_);
  form->addRow(_("Type:"), laType_);
  auto *power = new QHBoxLayout;
  power->addWidget(laPower_, 1);
  power->addWidget(imgBattery_);
  form->addRow(_("Power source:"), power);
  form->addRow(_("Firmware:"), laFirmware_);
  // Its title follows the column's width: as the column's minimum it would keep the column from
  // ever growing narrower again, so the minimum is its rows'.
  gbDevice_->setMinimumWidth(form->totalMinimumSize().width());

  tvObjects_ = new QTreeWidget(parent);
  tvObjects_->setHeaderHidden(true);
  tvObjects_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tvObjects_->setToolTip(_("Select the directories to be backed up"));
  connect(tvObjects_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
    ShowFileList(item->data(0, kIndexRole).toInt());
    Changed();
  });
  imgWarning_ = new QLabel(parent);
  imgWarning_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
  imgWarning_->setToolTip(_("Errors occurred when reading the directory structure"));

  laFiles_ = new QLabel(_("Files"), parent);
  lvFiles_ = new QTreeWidget(parent);
  lvFiles_->setRootIsDecorated(false);
  lvFiles_->setHeaderLabels({_("Filename"), _("Date"), _("Size")});
  lvFiles_->header()->setSectionsClickable(true);
  lvFiles_->header()->setStretchLastSection(false);
  lvFiles_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  // Date and size take the room their texts need in the locale shown; the name takes the rest.
  lvFiles_->header()->setSectionResizeMode(fcDate, QHeaderView::ResizeToContents);
  lvFiles_->header()->setSectionResizeMode(fcSize, QHeaderView::ResizeToContents);
  // Sorting hangs on the header click and on sortState_, not on the tree's built-in sorting, so
  // the choice is kept when another folder is shown.
  connect(lvFiles_->header(), &QHeaderView::sectionClicked, this, &TPortavelWindow::SortFiles);
}

QWidget *TPortavelWindow::BuildSettings() {
  auto *box = new QWidget(this);
  auto *grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);

  auto *dest = new QHBoxLayout;
  dest->addWidget(new QLabel(_("Destination directory:"), box));
  edDestDir_ = new THistoryCombo(box);
  edDestDir_->SetMaxItems(kDestinationHistoryCount);
  edDestDir_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(edDestDir_, &QComboBox::editTextChanged, this, [this] { Changed(); });
  dest->addWidget(edDestDir_, 1);
  auto *bbPhDir = Button(QStringLiteral("%"), _("Insert placeholder"), box);
  connect(bbPhDir, &QPushButton::clicked, this, &TPortavelWindow::InsertPlaceholder);
  auto *bbDestDir = Button(QStringLiteral("..."), _("Select backup directory"), box);
  connect(bbDestDir, &QPushButton::clicked, this, &TPortavelWindow::BrowseDestination);
  dest->addWidget(bbPhDir);
  dest->addWidget(bbDestDir);
  grid->addLayout(dest, 0, 0, 1, 4);

  auto *paFileProc = new QGroupBox(_("File processing"), box);
  auto *proc = new QVBoxLayout(paFileProc);
  cbComp_ = new QCheckBox(_("Compress files"), paFileProc);
  cbZipComp_ = new QCheckBox(_("as zip"), paFileProc);
  // The state change, not the click: a screen reader ticks a box without clicking it.
  for (QCheckBox *c : {cbComp_, cbZipComp_})
    connect(c, &QCheckBox::toggled, this, [this] {
      // While a task is being shown several boxes change one after the other; ShowTask calls
      // UpdateCompressionControls once at its end.
      if (loading_) return;
      UpdateCompressionControls();
      Changed();
    });
  auto *compRow = new QHBoxLayout;
  compRow->addWidget(cbComp_);
  compRow->addWidget(cbZipComp_);
  proc->addLayout(compRow);
  lbComp_ = new QLabel(_("No compression for these types:"), paFileProc);
  proc->addWidget(lbComp_);
  auto *typeRow = new QHBoxLayout;
  noCompList_ = new QLabel(paFileProc);
  noCompList_->setWordWrap(true);
  noCompList_->setToolTip(_("File types not to compress"));
  bbNoComp_ = Button(QStringLiteral("..."), _("Select file types not to be compressed"), paFileProc);
  connect(bbNoComp_, &QPushButton::clicked, this, &TPortavelWindow::EditNoCompTypes);
  typeRow->addWidget(noCompList_, 1);
  typeRow->addWidget(bbNoComp_);
  proc->addLayout(typeRow);
  proc->addStretch(1);
  grid->addWidget(paFileProc, 1, 0);

  auto *gbTimeSlot = new QGroupBox(_("Time slot"), box);
  auto *slot = new QGridLayout(gbTimeSlot);
  cbTimeSlot_ = new QComboBox(gbTimeSlot);
  for (const char *item : kTimeSlotItems) cbTimeSlot_->addItem(_(item));
  // activated comes only from a choice by the user, so ShowTimePeriod can set the index without
  // running TimeSlotChanged.
  connect(cbTimeSlot_, &QComboBox::activated, this, &TPortavelWindow::TimeSlotChanged);
  lbFrom_ = new QLabel(_("from:"), gbTimeSlot);
  lbTo_ = new QLabel(_("to:"), gbTimeSlot);
  fromDate_ = new QDateTimeEdit(gbTimeSlot);
  fromDate_->setCalendarPopup(true);
  toDate_ = new QDateTimeEdit(gbTimeSlot);
  toDate_->setCalendarPopup(true);
  // This field shows a date in each mode. The format of fromDate_ is set by
  // ArrangeTimeSlotControls, because that field switches between date and time.
  toDate_->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  connect(fromDate_, &QDateTimeEdit::dateTimeChanged, this, &TPortavelWindow::FromDateChanged);
  connect(toDate_, &QDateTimeEdit::dateTimeChanged, this, &TPortavelWindow::ToDateChanged);
  reDays_ = new QSpinBox(gbTimeSlot);
  // ShowTimePeriod clamps a stored value to this same range; change both together.
  reDays_->setRange(1, 9999);
  connect(reDays_, &QSpinBox::valueChanged, this, [this] { Changed(); });
  lbDays_ = new QLabel(_("days"), gbTimeSlot);
  slot->addWidget(cbTimeSlot_, 0, 0, 1, 3);
  slot->addWidget(lbFrom_, 1, 0);
  slot->addWidget(fromDate_, 1, 1);
  // Shares its cell with fromDate_. ArrangeTimeSlotControls decides which of the two is visible.
  slot->addWidget(reDays_, 1, 1);
  slot->addWidget(lbDays_, 1, 2);
  slot->addWidget(lbTo_, 2, 0);
  slot->addWidget(toDate_, 2, 1);
  slot->setRowStretch(3, 1);
  grid->addWidget(gbTimeSlot, 1, 1);

  auto *gbFilter = new QGroupBox(_("Filter"), box);
  auto *fl = new QVBoxLayout(gbFilter);
  edFilterMask_ = new QLineEdit(gbFilter);
  edFilterMask_->setReadOnly(true);
  edFilterMask_->setToolTip(_("Filter for filenames"));
  lbRegular_ = new QLabel(_("As regular expression"), gbFilter);
  auto *filterBtn = Button(_("Settings"), _("Edit filename filter"), gbFilter);
  connect(filterBtn, &QPushButton::clicked, this, &TPortavelWindow::EditFilter);
  fl->addWidget(edFilterMask_);
  fl->addWidget(lbRegular_);
  fl->addWidget(filterBtn);
  fl->addStretch(1);
  grid->addWidget(gbFilter, 1, 2);

  auto *rules = new QVBoxLayout;
  auto *gbOverwrite = new QGroupBox(_("Overwrite"), box);
  auto *ow = new QVBoxLayout(gbOverwrite);
  const char *const owTexts[3] = {N_("existing files when older"), N_("all existing files"), N_("no existing files")};
  // The button's index is the value of TOverwriteRule: CurrentTask casts it, and ShowTask uses the
  // rule as an index. The order of the texts must follow the enumeration.
  for (int i = 0; i < 3; ++i) {
    rgOverwrite_[i] = new QRadioButton(_(owTexts[i]), gbOverwrite);
    OnRadioChosen(rgOverwrite_[i], this, [this] { Changed(); });
    ow->addWidget(rgOverwrite_[i]);
  }
  rules->addWidget(gbOverwrite);
  cbArchive_ = new QCheckBox(_("Mark copies as changed"), box);
  connect(cbArchive_, &QCheckBox::toggled, this, [this] { Changed(); });
  rules->addWidget(cbArchive_);
  rules->addStretch(1);
  grid->addLayout(rules, 1, 3);
  return box;
}

QWidget *TPortavelWindow::BuildButtons() {
  auto *box = new QWidget(this);
  auto *col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  auto *row = new QHBoxLayout;
  bbReset_ = Button(_("Reset"), _("Reset to default configuration"), box);
  bbOpen_ = Button(_("Open"), _("Open backup task"), box);
  bbSave_ = Button(_("Save"), _("Save configuration as task"), box);
  bbSaveAs_ = Button(_("Save as"), _("Save as new task"), box);
  bbShortcut_ = Button(_("Shortcut"), _("Create Desktop shortcut"), box);
  bbStart_ = Button(_("Start backup"), _("Copy the selected directories"), box);
  auto *bbHelp = Button(_("Help"), _("Program help"), box);
  auto *bbInfo = Button(_("Info"), _("Version info"), box);
  auto *bbQuit = Button(_("Quit"), _("Quit program and save settings"), box);
  connect(bbReset_, &QPushButton::clicked, this, &TPortavelWindow::ResetConfig);
  connect(bbOpen_, &QPushButton::clicked, this, &TPortavelWindow::OpenTask);
  // A task that has no file yet is saved like a new one, by asking for a name.
  connect(bbSave_, &QPushButton::clicked, this, [this] {
    if (taskName_.isEmpty())
      SaveTaskAs();
    else
      SaveTask(taskName_);
  });
  connect(bbSaveAs_, &QPushButton::clicked, this, &TPortavelWindow::SaveTaskAs);
  connect(bbShortcut_, &QPushButton::clicked, this, &TPortavelWindow::CreateShortcut);
  // The log is cleared here and not in StartBackup: a run started by Tick has already written its
  // header and start line, which belong in the saved log.
  connect(bbStart_, &QPushButton::clicked, this, [this] {
    meProgress_->clear();
    StartBackup();
  });
  connect(bbHelp, &QPushButton::clicked, this, [] { OpenHelp(QStringLiteral("arcavel-device.html")); });
  // F1 anywhere in the window opens the same page as the help button.
  auto *help = new QAction(this);
  help->setShortcut(QKeySequence(Qt::Key_F1));
  help->setShortcutContext(Qt::WindowShortcut);
  connect(help, &QAction::triggered, bbHelp, &QPushButton::click);
  addAction(help);
  connect(bbInfo, &QPushButton::clicked, this, &TPortavelWindow::ShowInfo);
  connect(bbQuit, &QPushButton::clicked, this, &QWidget::close);
  for (QPushButton *b : {bbReset_, bbOpen_, bbSave_, bbSaveAs_, bbShortcut_, bbStart_, bbHelp, bbInfo, bbQuit})
    row->addWidget(b);
  col->addLayout(row);
  auto *status = new QHBoxLayout;
  status->addWidget(new QLabel(_("Backup status:"), box));
  edLastDir_ = new QLineEdit(box);
  edLastDir_->setReadOnly(true);
  edFileCount_ = new QLineEdit(box);
  edFileCount_->setReadOnly(true);
  auto *bbCopy = Button(_("Copy"), _("Copy to clipboard"), box);
  connect(bbCopy, &QPushButton::clicked, this, &TPortavelWindow::CopyLog);
  status->addWidget(edLastDir_, 3);
  status->addWidget(edFileCount_, 1);
  status->addWidget(bbCopy);
  col->addLayout(status);
  return box;
}

QComboBox *TPortavelWindow::DestinationBox() const { return edDestDir_; }

// Prompts handed in through SetPrompts go first. Otherwise a set of its own is made at the first
// question and kept.
IUserPrompts &TPortavelWindow::Prompts() {
  if (prompts_) return *prompts_;
  if (!ownPrompts_) ownPrompts_ = std::make_unique<TQtPrompts>(iaPrompt);
  return *ownPrompts_;
}

void TPortavelWindow::AddLog(const QString &text, int indent) {
  meProgress_->appendPlainText(QString(indent, u' ') + text);
}

void TPortavelWindow::UpdateCaption() {
  // The task's name without its folder and extension.
  setWindowTitle(WindowCaption(_("Backup files from a portable device"),
                               taskName_.isEmpty() ? QString() : BaseNameOfPath(taskName_)));
}

// ---- devices and their content ------------------------------------------------------------

int TPortavelWindow::LoadDeviceList(const QString &header) {
  // The manager is the read's while a device is read.
  if (Reading()) return lbDevices_->count();
  imgWarning_->hide();
  meProgress_->clear();
  if (!header.isEmpty()) AddLog(header, 0);
  lbDevices_->clear();
  // Refreshes the manager as well, so the rows added below match the manager's indexes, which
  // SelectDevice passes on.
  const int n = LogDeviceList(*manager_, [this](const QString &t, int i) { AddLog(t, i); });
  for (int i = 0; i < n; ++i) {
    auto *item = new QListWidgetItem(manager_->DeviceName(i), lbDevices_);
    // The full name is kept apart, since FitDeviceNames replaces the visible text by a shortened
    // one. DeviceNameAt reads this value.
    item->setData(Qt::UserRole, manager_->DeviceName(i));
  }
  FitDeviceNames();
  // The window's device stays open through its handle; it is shown again when still listed.
  if (device_) {
    // The device is found again by its id, because its row may have changed with the new list.
    for (int i = 0; i < n; ++i)
      if (manager_->DeviceID(i) == device_->DeviceID()) lbDevices_->setCurrentRow(i);
  }
  return n;
}

// Opens the device of that row in the background and then fills the tree. It does nothing while a
// copy or another read is going on, as those use the same manager and device. With selectAll the
// entries just below the device are marked afterwards.
void TPortavelWindow::SelectDevice(int index, bool selectAll) {
  if (Running() || Reading()) return;
  lbDevices_->setCurrentRow(index);
  // Let go before the read, so that nothing works on the old device while the new one is being
  // opened; after a cancel it stays empty.
  device_.reset();
  tvObjects_->clear();
  lvFiles_->clear();
  imgWarning_->hide();
  // The first function runs in the background and must touch only the manager it is given; the
  // second runs on the window's thread and may use the controls.
  OpenAndRead(
      [index](TPortableDeviceManager &manager, QString &error) {
        std::shared_ptr<TPortableDevice> device = manager.GetDevice(index);
        if (!device) error = manager.LastError();
        return device;
      },
      [this, selectAll](std::shared_ptr<TPortableDevice> device, bool, bool cancelled, const QString &error) {
        if (cancelled) return;
        device_ = std::move(device);
        ShowDeviceInfo();
        if (!device_) {
          if (!error.isEmpty()) AddLog(QStringLiteral("* ") + error, 0);
          return;
        }
        if (!device_->Content().ErrorObjects().empty()) imgWarning_->show();
        ReadDirectoryStructure(false);
        if (selectAll && tvObjects_->topLevelItemCount() > 0) {
          QTreeWidgetItem *top = tvObjects_->topLevelItem(0);
          // Marks only the first level, since marking a storage stands for what lies below it.
          for (int i = 0; i < top->childCount(); ++i) top->child(i)->setSelected(true);
        }
      });
}

// Runs open and then ReadDeviceContent in a background job, and calls then(device, ok, cancelled,
// error) on the window's thread. A second read must not start while reading_ is set, which is why
// the callers test Reading() first. DeviceRead follows the call of then.
void TPortavelWindow::OpenAndRead(
    TOpenDevice open, std::function<void(std::shared_ptr<TPortableDevice>, bool, bool, const QString &)> then) {
  struct TRead {
    std::shared_ptr<TPortableDevice> Device;
    bool Ok = false;
    bool Cancelled = false;
    QString Error;
  };
  // A new flag for each read, shared with the job. The window's destructor or CancelReading sets
  // it, and the job can still look at it when the window is gone.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  readStop_ = stop;
  laReading_->setText(_("Reading the directory structure ..."));
  // The job may outlast the window. The guarded pointer becomes null then, and messages posted for
  // it are not delivered to a dead object.
  QPointer<TPortavelWindow> self(this);
  // The log lines and the object count come over as the walk goes.
  const TLogSink log = [self](const QString &text, int indent) {
    PostToReceiver<TPortavelWindow>(self, [self, text, indent] { self->AddLog(text, indent); });
  };
  const auto count = [self](int n) {
    PostToReceiver<TPortavelWindow>(self, [self, n] {
      // A count may arrive after the read has ended; it must not write over the label of a later
      // state.
      if (self->Reading())
        self->laReading_->setText(SafeFormat(_("Reading the directory structure: %u objects"), {n}));
    });
  };
  reading_ = RunBackgroundJob<std::shared_ptr<TRead>>(
      this,
      [manager = manager_, open = std::move(open), stop, log, count](const TBackgroundJob &job) {
        auto r = std::make_shared<TRead>();
        const auto cancel = [stop, &job] { return stop->load() || job.Cancelled(); };
        r->Device = open(*manager, r->Error);
        // A cancel during the opening skips the walk, which is the long part.
        if (r->Device && !cancel()) r->Ok = ReadDeviceContent(*r->Device, log, count, cancel);
        // Asked once more at the end, so a cancel that comes after the last object still discards
        // the result, in line with what the user was shown.
        r->Cancelled = cancel();
        return r;
      },
      [this, then = std::move(then)](std::shared_ptr<TRead> r) {
        // Cleared before then is called, because then may start the next read: LoadTaskDevice
        // reloads the list and tries again, and LoadDeviceList refuses to work while Reading() is
        // true.
        reading_.reset();
        ShowBusy();
        if (r->Cancelled) {
          lbDevices_->setCurrentRow(-1);
          AddLog(_("Reading the directory structure was cancelled"), 4);
        }
        then(std::move(r->Device), r->Ok, r->Cancelled, r->Error);
        emit DeviceRead();
      },
      [self] {
        // A read that threw hands nothing over: the controls come back all the same.
        if (!self || !self->reading_ || !self->reading_->Ended()) return;
        // Queued so that the clean-up runs on the window's thread.
        QMetaObject::invokeMethod(
            self,
            [self] {
              // Tested again, since the state may have changed between queuing and running; a read
              // that was handed over normally has already cleared reading_.
              if (!self || !self->reading_ || !self->reading_->Ended()) return;
              self->reading_.reset();
              self->ShowBusy();
              emit self->DeviceRead();
            },
            Qt::QueuedConnection);
      });
  // Only now, after reading_ is set, does ShowBusy see a read in progress and lock the controls.
  ShowBusy();
}

// Only raises the flag; the end of the read, with its message and the freed controls, comes
// through the follow-up in OpenAndRead.
void TPortavelWindow::CancelReading() {
  if (!readStop_ || !Reading()) return;
  readStop_->store(true);
  // The walk ends after the device's answer to the call under way.
  bbCancelRead_->setEnabled(false);
  laReading_->setText(_("Cancelling ..."));
}

// The one place that locks and frees the controls, from two facts: a copy is running or a device
// is being read. Call it after either has changed, so that the end of one does not free what the
// other still needs locked.
void TPortavelWindow::ShowBusy() {
  const bool reading = Reading();
  for (QWidget *w : std::initializer_list<QWidget *>{lbDevices_, bbRefresh_, bbOpen_, bbStart_, bbReset_, tvObjects_})
    w->setEnabled(!runningUi_ && !reading);
  laReading_->setVisible(reading);
  bbCancelRead_->setVisible(reading);
  bbCancelRead_->setEnabled(reading);
}

QString TPortavelWindow::DeviceNameAt(int row) const {
  const QListWidgetItem *item = lbDevices_->item(row);
  return item ? item->data(Qt::UserRole).toString() : QString();
}

bool TPortavelWindow::eventFilter(QObject *watched, QEvent *event) {
  if (watched == lbDevices_->viewport() && event->type() == QEvent::Resize) FitDeviceNames();
  // The event is passed on, so the list still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

// Shortens each device name in the middle to fit the list, from the full name kept at the entry,
// so a wider list brings the text back. The tooltip holds the full name only when something was
// cut. The title of the device box is treated likewise.
void TPortavelWindow::FitDeviceNames() {
  const int room = lbDevices_->viewport()->width();
  const QFontMetrics fm = lbDevices_->fontMetrics();
  for (int i = 0; i < lbDevices_->count(); ++i) {
    QListWidgetItem *item = lbDevices_->item(i);
    const QString full = item->data(Qt::UserRole).toString();
    // What the entry needs beside its text (the style's margins), from its size as it stands.
    const int extra = std::max(0, lbDevices_->sizeHintForIndex(lbDevices_->model()->index(i, 0)).width() -
                                      fm.horizontalAdvance(item->text()));
    const QString shown = fm.elidedText(full, Qt::ElideMiddle, std::max(0, room - extra));
    // Set only when it differs, so a resize that changes nothing causes no further change in the
    // list.
    if (item->text() != shown) item->setText(shown);
    item->setToolTip(shown != full ? full : QString());
  }
  if (device_) {
    const QString name = device_->DeviceName();
    // Leaves 20 pixels for the frame but keeps at least 80, so that a very narrow list still shows
    // part of the name.
    const QString title = gbDevice_->fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(80, lbDevices_->width() - 20));
    if (gbDevice_->title() != title) gbDevice_->setTitle(title);
    gbDevice_->setToolTip(title != name ? name : QString());
  }
}

void TPortavelWindow::ShowDeviceInfo() {
  if (!device_) {
    imgBattery_->hide();
    return;
  }
  FitDeviceNames();
  // The cast holds because BuildDevicePanel creates these labels as TElidedLabel. A plain label
  // put there instead would break it.
  const auto show = [](QLabel *label, const QString &text) { static_cast<TElidedLabel *>(label)->SetFullText(text); };
  show(laManu_, device_->Manufacturer());
  show(laType_, device_->DeviceTypeAsString());
  show(laDesc_, device_->Description());
  // Only a battery reports a level.
  show(laPower_, device_->PowerSource() == 0 ? device_->PowerSourceAsString() + QStringLiteral(" (") +
                                                   QString::number(device_->PowerLevel()) + QStringLiteral("%)")
                                             : device_->PowerSourceAsString());
  imgBattery_->setVisible(device_->PowerSource() == 0);
  imgBattery_->setToolTip(QString::fromLatin1(kBatteryIcons[BatteryImage(device_->PowerLevel())]));
  show(laFirmware_, device_->Firmware());
}

// With refresh the content is read again in the background, and the follow-up calls this method
// once more without refresh. Without refresh it only rebuilds the tree from the content already in
// memory.
void TPortavelWindow::ReadDirectoryStructure(bool refresh) {
  if (refresh) {
    // Read again beside the window; the tree follows.
    if (!device_ || Reading() || Running()) return;
    // This handle keeps the device alive while device_ is empty; the open function below hands it
    // back instead of asking the manager.
    const std::shared_ptr<TPortableDevice> device = device_;
    tvObjects_->clear();
    lvFiles_->clear();
    device_.reset();
    OpenAndRead([device](TPortableDeviceManager &, QString &) { return device; },
                [this](std::shared_ptr<TPortableDevice> read, bool, bool cancelled, const QString &) {
                  if (cancelled) return;
                  device_ = std::move(read);
                  imgWarning_->setVisible(!device_->Content().ErrorObjects().empty());
                  ReadDirectoryStructure(false);
                });
    return;
  }
  tvObjects_->clear();
  if (device_) {
    if (const TPortableDeviceObject *root = device_->Content().DeviceObject()) {
      auto *top = new QTreeWidgetItem(tvObjects_, {root->DisplayName()});
      // Index 0 is the device object itself, the root from which AddFolderNodes descends.
      top->setData(0, kIndexRole, 0);
      AddFolderNodes(top, 0);
      top->setExpanded(true);
    }
  }
}

// Goes down the content recursively and adds an entry for each storage and folder; files are left
// to ShowFileList. An unknown index ends that branch.
void TPortavelWindow::AddFolderNodes(QTreeWidgetItem *node, int objectIndex) {
  const TPortableDeviceContent &content = device_->Content();
  const TPortableDeviceObject *object = content.Objects(objectIndex);
  if (!object) return;
  for (int child : object->ChildIndexes()) {
    const TPortableDeviceObject *c = content.Objects(child);
    if (!c || (c->ObjectType() != otRoot && c->ObjectType() != otFolder)) continue;
    QString name = c->DisplayName();
    // An object without a name shows the last part of its id: "a/b/c" gives "c", and an id without
    // a slash is shown whole.
    if (name.isEmpty()) name = c->ObjectID().section(u'/', -1);
    auto *item = new QTreeWidgetItem(node, {name});
    item->setData(0, kIndexRole, child);
    AddFolderNodes(item, child);
  }
  // Sorted after the children are added. The order on screen then differs from that of the
  // content, which is why entries carry their index.
  node->sortChildren(0, Qt::AscendingOrder);
}

void TPortavelWindow::ShowFileList(int objectIndex) {
  lvFiles_->clear();
  if (!device_) return;
  const TPortableDeviceContent &content = device_->Content();
  const TPortableDeviceObject *object = content.Objects(objectIndex);
  if (!object) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Otherwise the tree could move an entry as soon as it is added, before its sort date is set.
  lvFiles_->setSortingEnabled(false);
  const QLocale locale;
  for (int child : object->ChildIndexes()) {
    const TPortableDeviceObject *c = content.Objects(child);
    if (!c || c->ObjectType() != otFile) continue;
    const QDateTime local = c->LastWriteTime().toLocalTime();
    auto *item = new TFileItem(lvFiles_, {c->DisplayName(), locale.toString(local, QLocale::ShortFormat),
                                           SizeToStr(c->Size())});
    item->setData(fcDate, kSortRole, local);
    item->setData(0, kIndexRole, child);
    item->setToolTip(0, QString::fromLatin1(kContentIcons[ContentTypeImage(c->ContentType())]));
    item->setTextAlignment(fcSize, Qt::AlignRight | Qt::AlignVCenter);
  }
  laFiles_->setText(_("Files") + QStringLiteral(" (") + QString::number(lvFiles_->topLevelItemCount()) + u')');
  if (sortState_ != 0 || lvFiles_->isSortingEnabled()) {
    // The low four bits of sortState_ hold the column and kSortDescending the direction. At state
    // 0 the files keep the order of the content's child list.
    lvFiles_->sortItems(sortState_ & 15, (sortState_ & kSortDescending) ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
  QApplication::restoreOverrideCursor();
}

// The new state is remembered, so ShowFileList can sort the next folder the same way. The arrow in
// the header is set by hand because the tree's own sorting is off.
void TPortavelWindow::SortFiles(int column) {
  sortState_ = NextSortState(sortState_, column);
  const Qt::SortOrder order = (sortState_ & kSortDescending) ? Qt::DescendingOrder : Qt::AscendingOrder;
  lvFiles_->header()->setSortIndicatorShown(true);
  lvFiles_->header()->setSortIndicator(column, order);
  lvFiles_->sortItems(column, order);
}

// ---- settings on the controls -------------------------------------------------------------

TDeviceTask TPortavelWindow::CurrentTask() const {
  // Collects the task from the controls. Device name and folders come from the open device, so
  // without one both stay empty.
  TDeviceTask t;
  t.DeviceName = device_ ? device_->DeviceName() : QString();
  t.Destination = edDestDir_->currentText().trimmed();
  for (int i = 0; i < 3; ++i)
    if (rgOverwrite_[i]->isChecked()) t.Overwrite = TOverwriteRule(i);
  t.ArchBit = cbArchive_->isChecked();
  t.Compress = cbComp_->isChecked();
  // Zip is a form of compression, so it counts only together with it.
  t.CompressAsZip = t.Compress && cbZipComp_->isChecked();
  t.NoCompTypes = noComp_;
  t.FilterRegular = filter_.Regular();
  t.FilterMode = filter_.Mode();
  t.Filter = filter_.Filter();
  // The mode is taken from period_; dates and days are then read from the fields. The time of day
  // is replaced only when the field shows a time, since otherwise its time part is not what the
  // user sees.
  t.Period = period_;
  t.Period.Dat1 = DaysOfDate(fromDate_->date());
  t.Period.Dat2 = DaysOfDate(toDate_->date());
  if (fromDate_->displayFormat() == QLocale().timeFormat(QLocale::ShortFormat))
    t.Period.DayTime = DayFractionOfTime(fromDate_->time());
  t.Period.Days = reDays_->value();
  if (device_) {
    // Folders are stored as paths, which TaskFolderIndexes looks up again when the task is loaded.
    for (int index : SelectedFolders())
      if (const TPortableDeviceObject *o = device_->Content().Objects(index)) t.Dirs << o->Path();
  }
  return t;
}

// Puts the task's rules on the controls without marking the task as changed, as loading_ is set.
// Device and folders are not touched here; LoadTaskDevice marks those in the tree.
void TPortavelWindow::ShowTask(const TDeviceTask &task) {
  loading_ = true;
  edDestDir_->setCurrentText(task.Destination);
  // Limited to 2 because there are three buttons; a higher value is shown as the last one.
  rgOverwrite_[std::min(int(task.Overwrite), 2)]->setChecked(true);
  cbArchive_->setChecked(task.ArchBit);
  cbComp_->setChecked(task.Compress);
  cbZipComp_->setChecked(task.CompressAsZip);
  noComp_ = task.NoCompTypes;
  filter_.SetRegular(task.FilterRegular);
  try {
    filter_.SetFilter(task.Filter);
  } catch (const Exception &) {
    filter_.SetFilter(QStringLiteral("*"));
  }
  filter_.SetMode(task.FilterMode);
  period_ = task.Period;
  ShowTimePeriod();
  ShowFilterMask();
  UpdateCompressionControls();
  loading_ = false;
}

std::vector<int> TPortavelWindow::SelectedFolders() const {
  std::vector<int> folders;
  for (const QTreeWidgetItem *item : tvObjects_->selectedItems()) folders.push_back(item->data(0, kIndexRole).toInt());
  return folders;
}

void TPortavelWindow::ShowFilterMask() {
  lbRegular_->setVisible(filter_.Regular() && filter_.Mode() != fmOff);
  edFilterMask_->setText(FilterMaskText(filter_));
}

void TPortavelWindow::ShowTimePeriod() {
  // The old state is restored and not simply cleared: ShowTask calls this in the middle of its own
  // loading, which must stay in force.
  const bool was = loading_;
  loading_ = true;
  // The field holds date and time together, whatever its format shows, so switching the mode later
  // loses neither.
  fromDate_->setDateTime(QDateTime(DateOfDays(period_.Dat1), TimeOfDays(period_.DayTime)));
  toDate_->setDate(DateOfDays(period_.Dat2));
  reDays_->setValue(std::clamp<int>(period_.Days, 1, 9999));
  const int mode = period_.Mode >= tmAll && period_.Mode <= tmPrevDays ? int(period_.Mode) : 0;
  cbTimeSlot_->setCurrentIndex(mode);
  ArrangeTimeSlotControls();
  loading_ = was;
}

// Brings period_ up to date with the fields. The time of day is missing here because
// FromDateChanged keeps it, and the mode because TimeSlotChanged does.
void TPortavelWindow::ReadTimePeriod() {
  period_.Dat1 = DaysOfDate(fromDate_->date());
  period_.Dat2 = DaysOfDate(toDate_->date());
  period_.Days = reDays_->value();
}

void TPortavelWindow::ArrangeTimeSlotControls() {
  const TTimeSlotControls c = TimeSlotControls(TTimeMode(cbTimeSlot_->currentIndex()));
  const bool was = loading_;
  // A change of format or range can make the field report a new value, which FromDateChanged must
  // not take for an entry by the user.
  loading_ = true;
  fromDate_->setDisplayFormat(c.FromTime ? QLocale().timeFormat(QLocale::ShortFormat)
                                         : QLocale().dateFormat(QLocale::ShortFormat));
  fromDate_->setCalendarPopup(!c.FromTime);
  // A format without date sections pins the date range to the shown day: undone for dates.
  if (!c.FromTime) {
    fromDate_->clearMinimumDate();
    fromDate_->clearMaximumDate();
  }
  loading_ = was;
  fromDate_->setVisible(c.FromDate);
  toDate_->setVisible(c.ToDate);
  lbFrom_->setVisible(c.FromToLabels);
  lbTo_->setVisible(c.FromToLabels);
  reDays_->setVisible(c.Days);
  lbDays_->setVisible(c.Days);
}

void TPortavelWindow::TimeSlotChanged() {
  const int index = cbTimeSlot_->currentIndex();
  // The indexes 1 to 6 are modes; 0 and a box without a choice both mean no limit.
  const TTimeMode mode = index >= 1 && index <= 6 ? TTimeMode(index) : tmAll;
  if (mode != period_.Mode) {
    period_.Mode = mode;
    ReadTimePeriod();
    ArrangeTimeSlotControls();
  }
  Changed();
}

void TPortavelWindow::FromDateChanged() {
  if (loading_) return;
  if (period_.Mode == tmToday) {
    const QTime t = fromDate_->time();
    // The time is kept as a fraction of a day: 06:30 is 390 minutes, and 390 / 1440 is about 0.27.
    period_.DayTime = double(t.hour() * 60 + t.minute()) / 1440.0;
  } else if (fromDate_->date() > toDate_->date()) {
    // The end moves along to stay behind the start: with an end of 5 March, a start of 10 March
    // sets the end to 11 March. The flag keeps ToDateChanged from answering this change.
    loading_ = true;
    toDate_->setDate(fromDate_->date().addDays(1));
    loading_ = false;
  }
  Changed();
}

void TPortavelWindow::ToDateChanged() {
  if (loading_) return;
  if (fromDate_->date() > toDate_->date()) {
    // The other way round the start is pulled back to the same day as the end, again without a
    // reply from FromDateChanged.
    loading_ = true;
    fromDate_->setDate(toDate_->date());
    loading_ = false;
  }
  Changed();
}

void TPortavelWindow::UpdateCompressionControls() {
  const bool on = cbComp_->isChecked();
  for (QWidget *w : std::initializer_list<QWidget *>{noCompList_, bbNoComp_, lbComp_, cbZipComp_}) w->setVisible(on);
  // Without compression the zip box is hidden and cleared, so a hidden tick cannot come back when
  // compression is switched on again.
  if (!on) cbZipComp_->setChecked(false);
  noCompList_->setText(noComp_.join(QStringLiteral(", ")));
}

void TPortavelWindow::SetEditStatus(TEditStatus status) {
  // Without a task file the status stays as it is, so closing asks about changes only for a task
  // that has a file. While controls are being filled nothing counts as a change.
  if (loading_ || taskName_.isEmpty()) return;
  editStatus_ = status;
  bbSave_->setEnabled(status == esChanged);
}

void TPortavelWindow::EditFilter() {
  if (!EditFileFilter(this, filter_)) return;
  ShowFilterMask();
  Changed();
}

void TPortavelWindow::EditNoCompTypes() {
  // The dialog works on a copy; noComp_ is replaced only when the choice was accepted.
  QStringList list = noComp_;
  QString text;
  const QPoint pos = bbNoComp_->mapToGlobal(QPoint(20, bbNoComp_->height()));
  if (SelectFromList(pos, _("File types not to compress"), _("Type"), QString(),
                     TSelectOptions(soEdit | soOrder | soMulti | soNoConfirm), 2, tcLower,
                     DefaultNoCompTypes().join(u','), list, text)) {
    // An empty entry gets a visible text, as it would otherwise vanish between the commas of the
    // label.
    for (QString &s : list)
      if (s.isEmpty()) s = QStringLiteral("<ohne>");
    noComp_ = list;
    UpdateCompressionControls();
  }
  Changed();
}

void TPortavelWindow::InsertPlaceholder() {
  QLineEdit *edit = edDestDir_->lineEdit();
  // Read before the placeholder dialog opens and takes the focus.
  const int caret = edit->cursorPosition();
  const QString ph = SelectPlaceholder(mapToGlobal(edDestDir_->geometry().topRight()), phDevice);
  if (ph.isEmpty()) return;
  if (edit->hasSelectedText()) {
    // insert replaces the selected text, unlike the plain insertion at the caret below.
    edit->insert(ph);
  } else {
    QString text = edit->text();
    // A caret at the very beginning means none was placed: the placeholder goes to the end.
    text.insert(caret > 0 ? caret : text.size(), ph);
    edit->setText(text);
  }
  edDestDir_->setFocus();
  Changed();
}

void TPortavelWindow::BrowseDestination() {
  // A placeholder names no real folder, so the dialog starts from the part of the path before it.
  QString dir = GetExistingDir(PathBeforePlaceholder(edDestDir_->currentText()), QString());
  if (!BrowseDirectory(_("Select destination directory"), true, true, QString(), dir)) return;
  InsertComboHistory(edDestDir_, dir);
  Changed();
}

// ---- task files ---------------------------------------------------------------------------

bool TPortavelWindow::LoadTask(const QString &fileName, std::function<void(bool)> then) {
  // The return value only says that the file was read and the device read has begun. Whether the
  // task got shown arrives later through then, which is not called when this returns false.
  if (Running() || Reading()) return false;
  taskName_ = fileName;
  // The file is read over the current settings, so the task starts from what the controls show.
  TDeviceTask task = CurrentTask();
  QString error;
  if (!LoadDeviceTask(fileName, task, &error)) {
    AddLog(error, 0);
    return false;
  }
  device_.reset();
  tvObjects_->clear();
  lvFiles_->clear();
  LoadTaskDevice(task, std::move(then));
  return true;
}

// Opens the task's device and, when it can be read, shows the task. If it is absent or locked, the
// user may connect it and answer yes: the list is then reloaded and the method calls itself again,
// as often as needed. then is called once the matter is settled, not after each try.
void TPortavelWindow::LoadTaskDevice(const TDeviceTask &task, std::function<void(bool)> then) {
  OpenAndRead(
      [name = task.DeviceName](TPortableDeviceManager &manager, QString &) { return manager.GetDeviceByName(name); },
      [this, task, then](std::shared_ptr<TPortableDevice> device, bool ok, bool cancelled, const QString &) {
        if (cancelled) {
          if (then) then(false);
          return;
        }
        if (!device || !ok) {
          // Not there, or locked: the user may connect it and go on.
          if (!AskDeviceNotReady(Prompts(), task.DeviceName)) {
            if (then) then(false);
            return;
          }
          LoadDeviceList(QString());
          LoadTaskDevice(task, then);
          return;
        }
        device_ = std::move(device);
        // The row is only marked, without a read. The names are compared in full and without
        // regard to case, not by the shortened text.
        for (int i = 0; i < lbDevices_->count(); ++i)
          if (DeviceNameAt(i).compare(task.DeviceName, Qt::CaseInsensitive) == 0) {
            lbDevices_->setCurrentRow(i);
            break;
          }
        ShowDeviceInfo();
        imgWarning_->setVisible(!device_->Content().ErrorObjects().empty());
        ReadDirectoryStructure(false);
        ShowTask(task);
        std::vector<int> selected;
        // Folders that the device no longer has are passed over. The tree is searched by index,
        // since its entries were sorted after being added.
        for (const int index : TaskFolderIndexes(device_->Content(), task.Dirs)) {
          for (QTreeWidgetItemIterator i(tvObjects_); *i; ++i)
            if ((*i)->data(0, kIndexRole).toInt() == index) {
              (*i)->setSelected(true);
              selected.push_back(index);
              break;
            }
        }
        // The files of the first folder found are shown, as if that one had been clicked.
        if (!selected.empty()) ShowFileList(selected.front());
        bbShortcut_->setEnabled(true);
        // Set after the controls and the selection are filled, so that the freshly loaded task
        // starts as unchanged.
        editStatus_ = esSaved;
        bbSave_->setEnabled(false);
        UpdateCaption();
        if (then) then(true);
      });
}

bool TPortavelWindow::SaveTask(const QString &fileName) {
  taskName_ = fileName;
  // Done first, so that period_ agrees with the fields from which the task is collected.
  ReadTimePeriod();
  QString error;
  if (!SaveDeviceTask(fileName, CurrentTask(), &error)) Prompts().Error(error);
  editStatus_ = esSaved;
  bbSave_->setEnabled(false);
  bbShortcut_->setEnabled(true);
  UpdateCaption();
  return error.isEmpty();
}

bool TPortavelWindow::SaveTaskAs() {
  QString file;
  // ChooseTaskFile, when set, takes the place of the file dialog; its first argument is true for
  // saving and false for opening.
  if (ChooseTaskFile) {
    file = ChooseTaskFile(true, taskName_);
  } else {
    file = QFileDialog::getSaveFileName(this, _("Save backup configuration for portable device"),
                                        taskName_.isEmpty() ? paths_.TaskFolder : taskName_,
                                        SafeFormat(_("Backup tasks (*.%s)"), {QStringLiteral("dbj")}) +
                                            QStringLiteral(";;") + _("all (*)"));
    // "photos" becomes "photos.dbj", while a name that has an extension keeps it.
    if (!file.isEmpty() && ExtractExt(file).isEmpty()) file += QStringLiteral(".dbj");
  }
  if (file.isEmpty()) return false;
  SaveTask(file);
  return true;
}

// Returns 0 when nothing has changed. The callers that open a task or close the window give up
// their action at a result of 2 or more.
int TPortavelWindow::AskSaveChanges() {
  if (editStatus_ != esChanged) return 0;
  TPromptRequest r;
  r.Type = mdtConfirmYesNo;
  r.DefaultButton = mbNo;
  r.Text = SafeFormat(_("Save changed task to \"%s\"?"), {FileNameOfPath(taskName_)});
  // SaveAnswer splits the pressed button into three decisions: whether to save, whether to treat
  // the task as saved, and what to tell the caller.
  const TSaveAnswer a = SaveAnswer(Prompts().Ask(r).Result, !taskName_.isEmpty());
  if (a.Save) {
    if (taskName_.isEmpty())
      SaveTaskAs();
    else
      SaveTask(taskName_);
  }
  // Also for changes that are not saved, so the same question does not come again for them.
  if (a.MarkSaved) {
    editStatus_ = esSaved;
    bbSave_->setEnabled(false);
  }
  return a.Result;
}

void TPortavelWindow::OpenTask() {
  if (AskSaveChanges() >= 2) return;
  QString file;
  if (ChooseTaskFile) {
    file = ChooseTaskFile(false, taskName_);
  } else {
    file = QFileDialog::getOpenFileName(this, _("Load backup configuration for portable device"),
                                        taskName_.isEmpty() ? paths_.TaskFolder : taskName_,
                                        SafeFormat(_("Backup tasks (*.%s)"), {QStringLiteral("dbj")}) +
                                            QStringLiteral(";;") + _("all (*)"));
  }
  if (file.isEmpty()) return;
  // Cleared only after a file was chosen, so a cancelled dialog leaves the log standing.
  meProgress_->clear();
  LoadTask(file);
}

void TPortavelWindow::CreateShortcut() {
  if (taskName_.isEmpty()) return;
  const QString base = BaseNameOfPath(taskName_);
  // DesktopDir, when set, takes the place of the user's desktop folder.
  const QString desktop = DesktopDir.isEmpty() ? GetDesktopDir() : DesktopDir;
  const QString link = TaskShortcutFile(desktop, taskName_);
  const QString question =
      EntryExists(link)
          ? SafeFormat(_("Replace existing desktop shortcut \"%s\"?"), {DeviceShortcutName(taskName_)})
          : SafeFormat(_("Create desktop shortcut for \"%s\"?"), {base});
  if (!Prompts().Confirm(_("Backup files from a portable device") + u'\n' + question)) return;
  const QString program = QCoreApplication::applicationFilePath();
  // A negative result is the failure; zero and above count as success.
  if (const int32_t rc = CreateTaskShortcut(link, program, taskName_, paths_.TaskFolder); rc < 0) {
    Prompts().Error(_("Error creating desktop shortcut!") + u'\n' + SystemErrorMessage(uint32_t(rc)));
    return;
  }
  RefreshDesktop();
}

void TPortavelWindow::ResetConfig() {
  if (!Prompts().Confirm(_("Reset to default configuration") + u'?')) return;
  // Resets overwrite rule, compression, filter mode, time slot and folder selection. The
  // destination, the list of uncompressed types and the mark on the copies stay as they are.
  rgOverwrite_[int(TOverwriteRule::owOlder)]->setChecked(true);
  cbComp_->setChecked(false);
  cbZipComp_->setChecked(false);
  filter_.SetMode(fmOff);
  const QDate today = Clock().NowLocal().date();
  period_.Mode = tmAll;
  period_.Dat2 = DaysOfDate(today);
  // The values wait behind the mode "All" for the day another mode is chosen: the last twelve
  // months, 0.25 of a day, which is 06:00, and 7 days.
  period_.Dat1 = DaysOfDate(today.addMonths(-12));
  period_.DayTime = 0.25;
  period_.Days = 7;
  ShowFilterMask();
  ShowTimePeriod();
  UpdateCompressionControls();
  tvObjects_->clearSelection();
  Changed();
}

void TPortavelWindow::ShowInfo() {
  QString text = PortavelHeader() + u'\n' + _("Backs up folders of portable devices into folders.");
  if (!paths_.ArcavelPath.isEmpty())
    text += u'\n' + _("Part of program package:") + u'\n' + QStringLiteral("Arcavel ") +
            GetProgramVersionText(3, QStringLiteral("0.0.0"));
  InfoDialog(text);
}

void TPortavelWindow::CopyLog() {
  QTextCursor cursor = meProgress_->textCursor();
  // Takes the marked text, or the whole log without a mark. Qt separates the lines of a selection
  // by a paragraph separator, which other programs may not show as a line break.
  const QString text = cursor.hasSelection() ? cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n')
                                             : meProgress_->toPlainText();
  QApplication::clipboard()->setText(text);
  // With the mark removed, the next copy takes the whole log again.
  cursor.clearSelection();
  meProgress_->setTextCursor(cursor);
}

// ---- the run ------------------------------------------------------------------------------

void TPortavelWindow::StartBackup() {
  if (Running() || !device_) {
    if (!device_) AddLog(_("No directory selected"), 0);
    return;
  }
  // Fixes the fields in period_ before the task is collected. Task and folders are copies from
  // here on, so later changes on the controls do not reach the running copy.
  ReadTimePeriod();
  const TDeviceTask task = CurrentTask();
  const std::vector<int> folders = SelectedFolders();
  runLines_ = std::make_shared<TRunLines>();
  // The run holds only a weak reference. Once RunFinished or the window's end has dropped the
  // buffer, late lines go nowhere instead of into freed memory.
  std::weak_ptr<TRunLines> weak = runLines_;
  TDeviceRunHost host;
  // These two functions may be called away from the window's thread and therefore touch only the
  // buffer, no control.
  host.Log = [weak](const QString &text, int indent) {
    if (auto lines = weak.lock()) {
      std::lock_guard lock(lines->Lock);
      lines->Lines << QString(indent, u' ') + text;
    }
  };
  host.Status = [weak](const QString &folder, const QString &count) {
    if (auto lines = weak.lock()) {
      std::lock_guard lock(lines->Lock);
      lines->Folder = folder;
      lines->Count = count;
      lines->StatusChanged = true;
    }
  };
  // Locks the controls before the copy begins, as the device must not be changed or read again
  // while it is in use.
  SetRunning(true);
  launched_ = LaunchDeviceRun(*launcher_, std::make_shared<TDeviceRun>(device_, task, std::move(host)), folders,
                              taskName_);
  runWindow_ = new TProgressWindow(this);
  // Although it is a child of this window, it appears as a window of its own.
  runWindow_->setWindowFlag(Qt::Window);
  runWindow_->Attach(launched_->SharedProgress(launched_), launched_->SharedControl(), false,
                     taskName_.isEmpty() ? device_->DeviceName() : BaseNameOfPath(taskName_));
  drain_->start();
}

void TPortavelWindow::DrainRunLog() {
  if (!runLines_) return;
  QStringList lines;
  QString folder, count;
  bool status = false;
  {
    std::lock_guard lock(runLines_->Lock);
    // Lines are moved out in one step and shown after the lock is released, so the slow text field
    // does not hold up the copy. Of the status only the latest value is shown; those in between
    // are skipped.
    lines.swap(runLines_->Lines);
    status = runLines_->StatusChanged;
    runLines_->StatusChanged = false;
    folder = runLines_->Folder;
    count = runLines_->Count;
  }
  for (const QString &l : lines) meProgress_->appendPlainText(l);
  if (status) {
    edLastDir_->setText(folder);
    edFileCount_->setText(count);
  }
}

void TPortavelWindow::RunFinished(const std::shared_ptr<TLaunchedRun> &run, const TRunEnd &end) {
  // The launcher can serve others too; only the end of this window's own run counts here.
  if (run != launched_) return;
  drain_->stop();
  // Called once more after the timer has stopped, to bring over the last lines. It must come
  // before the buffer is dropped and before the end line is written.
  DrainRunLog();
  launched_.reset();
  runLines_.reset();
  SetRunning(false);
  if (runWindow_) {
    TProgressWindow *w = runWindow_;
    // Cleared first, since the progress window now lives only until its result is closed and
    // deletes itself then.
    runWindow_ = nullptr;
    const TResultStatus mode = end.ExitCode == dxCancelled ? psCancel : end.ExitCode == dxOk ? psOK : psError;
    if (closeAfterRun_ || options_.Close)
      w->deleteLater();
    else
      w->ShowFinal(mode, end.StatusText, 0, [w](int) { w->deleteLater(); });
  }
  // Tick sets startTime_ for a task started from the command line; a run started by the button has
  // no start or end line.
  if (!startTime_.isNull()) {
    AddLog(RunEndLine(startTime_, Clock().NowLocal()), 0);
    startTime_ = QDateTime();
    if (options_.Close) {
      QString error;
      // The log is written after its end line was added. If that fails, the error is shown and
      // this branch does not ask for the window to close.
      if (!SavePortavelLog(PortavelLogFile(paths_.SettingsFolder, taskName_), meProgress_->toPlainText().split(u'\n'),
                           &error))
        Prompts().Error(error);
      else
        closeAfterRun_ = true;
    }
  }
  // Sent before the window closes, so that RunPortavelWindow has the exit code when its event loop
  // ends.
  emit RunEnded(end);
  if (closeAfterRun_) close();
}

void TPortavelWindow::SetRunning(bool running) {
  runningUi_ = running;
  ShowBusy();
}

// ---- start and end ------------------------------------------------------------------------

void TPortavelWindow::Tick() {
  // The header belongs to the log of a run that starts and ends by itself, so both options must be
  // given.
  const QString header = options_.Force && options_.Close ? PortavelHeader() : QString();
  LoadDeviceList(header);
  if (options_.TaskName.isEmpty() || !PathIsFile(options_.TaskName)) return;
  LoadTask(options_.TaskName, [this](bool shown) {
    // Without -force the task is only shown and waits for the start button; it is not started
    // either when its device did not come.
    if (!shown || !options_.Force) return;
    AddLog(QString(25, u'='), 0);
    // Also the sign for RunFinished that this run needs an end line and perhaps a log file.
    startTime_ = Clock().NowLocal();
    AddLog(RunStartLine(startTime_, taskName_), 0);
    StartBackup();
  });
}

void TPortavelWindow::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // A destination left empty by the settings is filled from the first entry of the history.
  if (edDestDir_->count() > 0 && edDestDir_->currentText().isEmpty()) edDestDir_->setCurrentIndex(0);
}

void TPortavelWindow::closeEvent(QCloseEvent *event) {
  if (Running()) {
    // The run ends first; the window closes when its end arrives.
    closeAfterRun_ = true;
    // Closing happens in two steps: this call cancels the copy and refuses to close, and
    // RunFinished calls close again when the copy has ended.
    launched_->Control().Cancel(true);
    event->ignore();
    return;
  }
  // A window that closes by itself after a run does not ask about unsaved changes, as nobody may
  // be there to answer.
  if (!closeAfterRun_ && AskSaveChanges() >= 2) {
    event->ignore();
    return;
  }
  SaveSettings();
  event->accept();
}

void TPortavelWindow::SaveSettings() {
  TDeviceSettings s;
  s.Task = CurrentTask();
  s.Top = y();
  s.Left = x();
  // The current destination enters the history first, so that the loop below saves it too.
  InsertComboHistory(edDestDir_, edDestDir_->currentText());
  for (int i = 0; i < edDestDir_->count(); ++i) s.History << edDestDir_->itemText(i);
  // The folder may not exist yet at the first start, and the file could not be written then.
  ForceDirectories(paths_.SettingsFolder);
  QString error;
  if (!SaveDeviceSettings(paths_.IniName, s, &error)) AddLog(error, 0);
}

int RunPortavelWindow(const QStringList &args) {
  InitProgramLanguage(args);
  const TPortavelPaths paths = PortavelPaths();
  const TPortavelOptions options = ParsePortavelArgs(args, paths.TaskFolder);
  std::unique_ptr<TQtPrompts> prompts = InstallWindowPrompts(iaPrompt);
  std::unique_ptr<TLooks> looks;
  if (options.Dark) {
    ApplyLook(true);
  } else {
    // The object must live until the event loop has ended, hence the variable outside the branch.
    // With -dark the look is set once and the configuration is not consulted.
    looks = std::make_unique<TLooks>(paths.SettingsFolder + QStringLiteral("Arcavel.cfg"), QDBusConnection::sessionBus());
  }
  // Declared before the window's block, so the window goes first: its destructor cancels a copy
  // still under way, and only then does the launcher end.
  TRunLauncher launcher;
  int exitCode = dxOk;
  {
    TPortavelWindow window(paths, std::make_unique<TPortableDeviceManager>(TPortableDeviceManager::DefaultSources()),
                           &launcher);
    window.SetPrompts(prompts.get());
    window.SetOptions(options);
    // Each finished run overwrites the code, so the last one decides; a session without a run
    // returns dxOk.
    QObject::connect(&window, &TPortavelWindow::RunEnded, &window,
                     [&exitCode](const TRunEnd &end) { exitCode = end.ExitCode; });
    window.show();
    // The device list and a task of the command line come once the window is on the screen.
    QTimer::singleShot(1000, &window, [&window] { window.Tick(); });
    QApplication::exec();
  }
  return exitCode;
}

}  // namespace arcavel
