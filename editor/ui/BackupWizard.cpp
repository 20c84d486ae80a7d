/*
 * Shows the wizard as a stack of five pages and returns the choices as a TWizardResult; it saves
 * no task itself. Next takes a snapshot with State, has a check from WizardModel judge it, and
 * moves on only if Passed agrees. The last page asks for a file name and closes with mrYes, upon
 * which Execute fills the caller's record from Result. The widgets hold most of the state; FTP
 * settings, password, slot and start kind live in members beside them. Dialogs and messages go
 * through the two interfaces given to the constructor.
 */
#include "editor/ui/BackupWizard.h"

#include "platform/PathQueries.h"
#include "base/CommaText.h"
#include "base/Drives.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "controls/CheckBoxes.h"
#include "controls/FolderDialog.h"
#include "controls/PasswordDialog.h"
#include "controls/TypedTime.h"
#include "editor/ui/EditorFileDialogs.h"
#include "model/BackupTask.h"
#include "model/Placeholders.h"
#include "model/Volumes.h"
#include "model/ui/PlaceholderDialog.h"
#include "net/ui/FtpDialog.h"
#include "platform/Clock.h"
#include "platform/Translate.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimeEdit>

namespace arcavel {

namespace {

// Seconds are dropped because the time field shows HH:mm and Result counts whole minutes.
QTime NowToMinute() {
  const QTime t = Clock().NowLocal().time();
  return QTime(t.hour(), t.minute());
}

// Radio buttons with the same parent exclude each other, so the parent passed here decides which
// buttons form one choice. The text comes later from Retranslate.
QRadioButton *Radio(QWidget *parent, QLayout *layout) {
  auto *r = new QRadioButton(parent);
  layout->addWidget(r);
  return r;
}

}  // namespace

// ---- the real dialogs ---------------------------------------------------------------------

bool TQtWizardDialogs::SelectDestination(const QString &start, QString &folder) {
  // The dialog works on a copy, so a cancel leaves the caller's folder untouched.
  QString dir = start;
  if (!BrowseDirectory(_("Select destination directory"), true, true, QString(), dir)) return false;
  folder = dir;
  return true;
}

// An empty list means cancelled; otherwise it holds the one folder picked.
QStringList TQtWizardDialogs::SelectSources(const QString &title, const QString &start) {
  QString dir = start;
  if (!BrowseDirectory(title, true, false, QString(), dir)) return {};
  return {dir};
}

bool TQtWizardDialogs::EditFtp(TFtpParams &params) { return EditFtpParams(params, true, QString(), owner_); }

bool TQtWizardDialogs::NewPassword(const QString &title, int minLen, QString &pwd) {
  return InputNewPassword(title, pwd, true, false, minLen);
}

bool TQtWizardDialogs::SelectSaveName(QString &name) {
  TQtEditorDialogs files(owner_);
  return files.SelectSaveName(_("Save new backup task"), name);
}

QString TQtWizardDialogs::SelectPlaceholder(QWidget *near, int page) {
  // The qualifier is needed because this method hides the free function of the same name. The
  // point passed is the top right corner of the button.
  return arcavel::SelectPlaceholder(near->mapToGlobal(QPoint(near->width(), 0)), page);
}

// ---- the wizard ---------------------------------------------------------------------------

TBackupWizard::TBackupWizard(IUserPrompts &prompts, IWizardDialogs &dialogs, TWizardSettings settings,
                             QWidget *parent)
    : TDialogBase(parent), prompts_(prompts), dialogs_(dialogs), settings_(std::move(settings)) {
  setObjectName(QStringLiteral("BackupWizard"));
  setProperty("helpTopic", QStringLiteral("arcavel-intro"));
  pages_ = new QStackedWidget(this);
  // The order of the pages must match the ws... step numbers, since ShowStep uses the step as page
  // index.
  pages_->addWidget(BuildStart());
  pages_->addWidget(BuildDestination());
  pages_->addWidget(BuildSources());
  pages_->addWidget(BuildMethod());
  pages_->addWidget(BuildSchedule());
  back_ = new QPushButton(this);
  next_ = new QPushButton(this);
  next_->setDefault(true);
  manual_ = new QPushButton(this);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *main = new QVBoxLayout(this);
  main->addWidget(pages_, 1);
  main->addLayout(ButtonRow({manual_, back_, next_, cancel_}));
  connect(back_, &QPushButton::clicked, this, &TBackupWizard::Back);
  connect(next_, &QPushButton::clicked, this, &TBackupWizard::Next);
  // mrNo tells the caller that the user wants to configure the task by hand; no result is handed
  // over then.
  connect(manual_, &QPushButton::clicked, this, [this] { done(mrNo); });
  // Retranslate has to run before Load: it fills the list of start kinds, in which Load selects an
  // entry.
  Retranslate();
  Load(TWizardResult());
}

TBackupWizard::~TBackupWizard() = default;

QWidget *TBackupWizard::BuildStart() {
  auto *w = new QWidget(this);
  auto *v = new QVBoxLayout(w);
  laTitle_ = new QLabel(w);
  QFont f = laTitle_->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  laTitle_->setFont(f);
  laIntro_ = new QLabel(w);
  laIntro_->setWordWrap(true);
  // The pointer size is in bytes, so 8 gives "64 bit".
  laVersion_ = new QLabel(QStringLiteral("Arcavel %1 (%2 bit)").arg(QStringLiteral(ARCAVEL_VERSION)).arg(QT_POINTER_SIZE * 8), w);
  v->addWidget(laTitle_);
  v->addWidget(laIntro_);
  v->addStretch(1);
  v->addWidget(laVersion_);
  return w;
}

QWidget *TBackupWizard::BuildDestination() {
  auto *w = new QWidget(this);
  auto *v = new QVBoxLayout(w);
  // Titles are indexed by step. Index 0 stays unused, as the start page has its own larger title.
  stepTitles_[1] = new QLabel(w);
  v->addWidget(stepTitles_[1]);
  gbDest_ = new QGroupBox(w);
  auto *kinds = new QHBoxLayout(gbDest_);
  rbLocal_ = Radio(gbDest_, kinds);
  rbFtp_ = Radio(gbDest_, kinds);
  v->addWidget(gbDest_);
  // The local and the FTP panel both sit in the layout; Load, DestinationKindClicked and
  // EditFtpSettings see to it that one of them is visible.
  paLocal_ = new QWidget(w);
  auto *lv = new QVBoxLayout(paLocal_);
  lv->setContentsMargins(0, 0, 0, 0);
  laDest_ = new QLabel(paLocal_);
  dest_ = new QLineEdit(paLocal_);
  laDest_->setBuddy(dest_);
  btnDest_ = new QPushButton(QStringLiteral("..."), paLocal_);
  btnVolume_ = new QPushButton(paLocal_);
  btnPlaceholder_ = new QPushButton(QStringLiteral("%"), paLocal_);
  auto *row = new QHBoxLayout;
  row->addWidget(dest_, 1);
  row->addWidget(btnDest_);
  row->addWidget(btnPlaceholder_);
  lv->addWidget(laDest_);
  lv->addLayout(row);
  lv->addWidget(btnVolume_, 0, Qt::AlignLeft);
  paFtp_ = new QWidget(w);
  auto *fv = new QVBoxLayout(paFtp_);
  fv->setContentsMargins(0, 0, 0, 0);
  laFtp_ = new QLabel(paFtp_);
  ftpField_ = new QLineEdit(paFtp_);
  // The text is derived from ftpPar_ and changes only through the FTP dialog; typing here would
  // let the two drift apart.
  ftpField_->setReadOnly(true);
  btnFtp_ = new QPushButton(paFtp_);
  fv->addWidget(laFtp_);
  fv->addWidget(ftpField_);
  fv->addWidget(btnFtp_, 0, Qt::AlignLeft);
  v->addWidget(paLocal_);
  v->addWidget(paFtp_);
  v->addStretch(1);
  // The choice, by a click or a screen reader's toggle; a click on the ticked one acts again.
  OnRadioChosen(rbLocal_, this, [this] { DestinationKindClicked(); });
  OnRadioChosen(rbFtp_, this, [this] { DestinationKindClicked(); });
  connect(btnDest_, &QPushButton::clicked, this, &TBackupWizard::BrowseDestination);
  connect(btnVolume_, &QPushButton::clicked, this, [this] {
    // HaveDestination may open the folder dialog and fill the field, so the text is read only
    // after it. An empty volume path leaves the field as it was.
    if (!HaveDestination()) return;
    const QString v = MakeVolumePath(dest_->text(), &prompts_);
    if (!v.isEmpty()) dest_->setText(v);
  });
  connect(btnPlaceholder_, &QPushButton::clicked, this, [this] {
    if (!HaveDestination()) return;
    const QString ph = dialogs_.SelectPlaceholder(btnPlaceholder_, 0);
    if (ph.isEmpty()) return;
    // With the cursor at the very start the placeholder is appended, so it does not end up in
    // front of the path.
    if (dest_->cursorPosition() > 0) dest_->insert(ph);
    else dest_->setText(dest_->text() + ph);
  });
  // False: a cancel of this later edit keeps FTP chosen as long as a server is already entered.
  connect(btnFtp_, &QPushButton::clicked, this, [this] { EditFtpSettings(false); });
  return w;
}

QWidget *TBackupWizard::BuildSources() {
  auto *w = new QWidget(this);
  auto *v = new QVBoxLayout(w);
  stepTitles_[2] = new QLabel(w);
  v->addWidget(stepTitles_[2]);
  laSources_ = new QLabel(w);
  sources_ = new QListWidget(w);
  sources_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  laSources_->setBuddy(sources_);
  v->addWidget(laSources_);
  v->addWidget(sources_, 1);
  auto *grid = new QGridLayout;
  // Read once per wizard. folderBoxes_ runs parallel to this list, and the same index is used for
  // both in Retranslate, Load and AddUserFolders.
  userFolders_ = WizardUserFolders();
  // Rows per column, rounded up: 5 folders give 3 rows, so the boxes with index 3 and 4 start the
  // second column. Without folders it is 0, but then the loop with the division does not run.
  const int half = int(userFolders_.size() + 1) / 2;
  for (size_t i = 0; i < userFolders_.size(); ++i) {
    auto *box = new QCheckBox(w);
    grid->addWidget(box, int(i) % half, int(i) / half);
    folderBoxes_.push_back(box);
  }
  v->addLayout(grid);
  auto *buttons = new QGridLayout;
  btnAddUser_ = new QPushButton(w);
  btnAddOther_ = new QPushButton(w);
  btnAddShared_ = new QPushButton(w);
  btnRemove_ = new QPushButton(w);
  buttons->addWidget(btnAddUser_, 0, 0);
  buttons->addWidget(btnAddOther_, 0, 1);
  buttons->addWidget(btnAddShared_, 1, 0);
  buttons->addWidget(btnRemove_, 1, 1);
  v->addLayout(buttons);
  connect(btnAddUser_, &QPushButton::clicked, this, &TBackupWizard::AddUserFolders);
  connect(btnAddOther_, &QPushButton::clicked, this, [this] {
    // Starts at the folder picked last, or at the documents folder when there is none or it cannot
    // be used any more.
    AddOtherFolders(lastPath_.isEmpty() ? GetDocumentsDir() : GetExistingDir(lastPath_, GetDocumentsDir()), true);
  });
  // False keeps this start folder out of lastPath_, so the other button goes on where the user
  // left it.
  connect(btnAddShared_, &QPushButton::clicked, this, [this] { AddOtherFolders(GetCommonAppDataDir(), false); });
  connect(btnRemove_, &QPushButton::clicked, this, &TBackupWizard::RemoveSources);
  return w;
}

QWidget *TBackupWizard::BuildMethod() {
  auto *w = new QWidget(this);
  auto *v = new QVBoxLayout(w);
  stepTitles_[3] = new QLabel(w);
  v->addWidget(stepTitles_[3]);
  gbKind_ = new QGroupBox(w);
  auto *kinds = new QHBoxLayout(gbKind_);
  rbFiles_ = Radio(gbKind_, kinds);
  rbZip_ = Radio(gbKind_, kinds);
  v->addWidget(gbKind_);
  methodPages_ = new QStackedWidget(w);
  auto *filesPage = new QWidget(methodPages_);
  auto *fp = new QHBoxLayout(filesPage);
  fp->setContentsMargins(0, 0, 0, 0);
  gbFileMethod_ = new QGroupBox(filesPage);
  auto *fm = new QVBoxLayout(gbFileMethod_);
  // methods_ is indexed by the method number itself: the methods before bmOneZip go to this page,
  // the rest to the zip page.
  for (int m = bmDriveFolders; m < bmOneZip; ++m) methods_[size_t(m)] = Radio(gbFileMethod_, fm);
  gbCompression_ = new QGroupBox(filesPage);
  auto *cm = new QVBoxLayout(gbCompression_);
  // The order is none, zip, gz; Retranslate, Load and Result rely on these indexes.
  for (auto &c : compression_) c = Radio(gbCompression_, cm);
  fp->addWidget(gbFileMethod_, 1);
  fp->addWidget(gbCompression_);
  auto *zipPage = new QWidget(methodPages_);
  auto *zp = new QVBoxLayout(zipPage);
  zp->setContentsMargins(0, 0, 0, 0);
  gbZipMethod_ = new QGroupBox(zipPage);
  auto *zm = new QVBoxLayout(gbZipMethod_);
  for (int m = bmOneZip; m < kBackupMethodCount; ++m) methods_[size_t(m)] = Radio(gbZipMethod_, zm);
  laZipName_ = new QLabel(zipPage);
  zipName_ = new QLineEdit(zipPage);
  laZipName_->setBuddy(zipName_);
  btnZipPlaceholder_ = new QPushButton(QStringLiteral("%"), zipPage);
  auto *zr = new QHBoxLayout;
  zr->addWidget(zipName_, 1);
  zr->addWidget(btnZipPlaceholder_);
  zp->addWidget(gbZipMethod_);
  zp->addWidget(laZipName_);
  zp->addLayout(zr);
  methodPages_->addWidget(filesPage);
  methodPages_->addWidget(zipPage);
  v->addWidget(methodPages_);
  cbVerify_ = new QCheckBox(w);
  cbEncrypt_ = new QCheckBox(w);
  v->addWidget(cbVerify_);
  v->addWidget(cbEncrypt_);
  v->addStretch(1);
  // The two method groups are one choice: exclusive only within a group, so both are kept.
  for (QRadioButton *r : methods_)
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      if (on) MethodClicked();
    });
  // Choosing a kind starts at the first method of its page, whatever was ticked there before.
  OnRadioChosen(rbFiles_, this, [this] { SetMethod(0); });
  OnRadioChosen(rbZip_, this, [this] { SetMethod(4); });
  connect(btnZipPlaceholder_, &QPushButton::clicked, this, [this] {
    const QString ph = dialogs_.SelectPlaceholder(btnZipPlaceholder_, 0);
    if (!ph.isEmpty()) zipName_->insert(ph);
  });
  return w;
}

QWidget *TBackupWizard::BuildSchedule() {
  auto *w = new QWidget(this);
  auto *v = new QVBoxLayout(w);
  stepTitles_[4] = new QLabel(w);
  v->addWidget(stepTitles_[4]);
  gbAuto_ = new QGroupBox(w);
  auto *a = new QHBoxLayout(gbAuto_);
  rbNoSched_ = Radio(gbAuto_, a);
  rbSched_ = Radio(gbAuto_, a);
  v->addWidget(gbAuto_);
  gbSched_ = new QGroupBox(w);
  auto *s = new QVBoxLayout(gbSched_);
  laKind_ = new QLabel(gbSched_);
  cbKind_ = new QComboBox(gbSched_);
  laKind_->setBuddy(cbKind_);
  laTime_ = new QLabel(gbSched_);
  time_ = new QTimeEdit(gbSched_);
  time_->setDisplayFormat(QStringLiteral("HH:mm"));
  TypeOverFullSections(time_);
  laTime_->setBuddy(time_);
  laDays_ = new QLabel(gbSched_);
  weekdays_ = new QListWidget(gbSched_);
  // Qt counts days from 1 for Monday to 7 for Sunday, so row 0 is Monday and the row number equals
  // the bit in the weekday mask. The items can be ticked but not selected, as only the ticks are
  // read.
  for (int d = 1; d <= 7; ++d) {
    auto *item = new QListWidgetItem(QLocale().dayName(d), weekdays_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
  // Room for seven rows and the frame, so the list needs no scrolling. The height is measured from
  // the first row and therefore set after the items exist.
  weekdays_->setMaximumHeight(weekdays_->sizeHintForRow(0) * 7 + 2 * weekdays_->frameWidth() + 2);
  laDays_->setBuddy(weekdays_);
  cbResume_ = new QCheckBox(gbSched_);
  s->addWidget(laKind_);
  s->addWidget(cbKind_);
  s->addWidget(laTime_);
  s->addWidget(time_, 0, Qt::AlignLeft);
  // Without a time field the weekdays take its place.
  s->addWidget(laDays_);
  s->addWidget(weekdays_);
  s->addWidget(cbResume_);
  v->addWidget(gbSched_);
  v->addStretch(1);
  OnRadioChosen(rbNoSched_, this, [this] { ScheduleClicked(); });
  OnRadioChosen(rbSched_, this, [this] { ScheduleClicked(); });
  // activated reports only a choice by the user, so the setCurrentIndex calls in ApplyStartKind
  // and Retranslate do not lead back here.
  connect(cbKind_, &QComboBox::activated, this, &TBackupWizard::ApplyStartKind);
  return w;
}

// Sets texts without resetting the user's choices, so it can run again while the wizard is open.
void TBackupWizard::Retranslate() {
  setWindowTitle(_("Backup wizard"));
  laTitle_->setText(_("Backup wizard"));
  laIntro_->setText(_("The wizard makes a complete backup task in a few steps: where to, what, how and when."));
  stepTitles_[1]->setText(_("Backup destination"));
  stepTitles_[2]->setText(_("Directories to be backed up"));
  stepTitles_[3]->setText(_("Backup method"));
  stepTitles_[4]->setText(_("Schedule"));
  for (int i = 1; i < 5; ++i) {
    QFont f = stepTitles_[size_t(i)]->font();
    f.setBold(true);
    stepTitles_[size_t(i)]->setFont(f);
  }
  gbDest_->setTitle(_("Backup destination on"));
  rbLocal_->setText(_("Local drive or network folder"));
  rbFtp_->setText(_("FTP server"));
  laDest_->setText(_("Destination directory:"));
  btnDest_->setToolTip(_("Select destination directory"));
  btnVolume_->setText(_("Use volume name instead of mount path"));
  btnPlaceholder_->setToolTip(_("Insert placeholder for date and/or time into name of the destination directory"));
  laFtp_->setText(_("Destination on FTP server:"));
  btnFtp_->setText(_("FTP settings"));
  laSources_->setText(_("Directories to be backed up:"));
  for (size_t i = 0; i < folderBoxes_.size(); ++i) {
    folderBoxes_[i]->setText(userFolders_[i].Caption);
    folderBoxes_[i]->setToolTip(userFolders_[i].Path);
    folderBoxes_[i]->setToolTip(userFolders_[i].Path);
  }
  btnAddUser_->setText(_("Add selected user directories"));
  btnAddOther_->setText(_("Select and add another directory"));
  btnAddShared_->setText(_("Select and add a system-wide settings directory"));
  btnRemove_->setText(_("Remove"));
  gbKind_->setTitle(_("Back up data"));
  rbFiles_->setText(_("As separate files"));
  rbZip_->setText(_("Into zip archive(s)"));
  gbFileMethod_->setTitle(_("Backup method"));
  gbZipMethod_->setTitle(_("Backup method"));
  for (int m = 0; m < kBackupMethodCount; ++m) methods_[size_t(m)]->setText(DestModeCaption(m));
  // Has to follow the loop, which would otherwise overwrite the addition.
  methods_[bmDriveFolders]->setText(DestModeCaption(bmDriveFolders) + QStringLiteral(" ") + _("(recommended)"));
  gbCompression_->setTitle(_("File processing"));
  compression_[0]->setText(_("Copy without compression"));
  compression_[1]->setText(_("Compress as zip"));
  compression_[2]->setText(_("Compress as gz"));
  laZipName_->setText(_("Name of zip archive:"));
  btnZipPlaceholder_->setToolTip(_("Insert placeholder"));
  cbVerify_->setText(_("Verify files after backup"));
  cbEncrypt_->setText(_("Encrypt files"));
  gbAuto_->setTitle(_("Start this task automatically"));
  rbNoSched_->setText(_("No"));
  rbSched_->setText(_("Using following time schedule"));
  gbSched_->setTitle(_("Time schedule"));
  laKind_->setText(_("Start:"));
  // clear() loses the selection, so the index is saved first. On the first run the list is empty
  // and gives -1, which becomes 0.
  const int kind = cbKind_->currentIndex();
  cbKind_->clear();
  cbKind_->addItems(StartKindCaptions());
  cbKind_->setCurrentIndex(kind < 0 ? 0 : kind);
  laDays_->setText(_("on these days of the week"));
  cbResume_->setText(_("Run on next logon if scheduled start was missed"));
  back_->setText(_("Back"));
  manual_->setText(_("Configure task"));
  cancel_->setText(DialogText("Cancel"));
  // The label depends on the start kind, so it is taken from the layout of the current one; it is
  // empty for kinds without a time.
  laTime_->setText(StartKindLayout(autoMode_).TimeLabel);
  UpdateButtons();
}

// Takes only the FTP settings, the target folder and the kind of target from the input. Everything
// else goes back to the wizard's defaults, whatever the record holds.
void TBackupWizard::Load(const TWizardResult &input) {
  ftpPar_ = input.FtpSettings;
  // Replaces the directory of the input, so a new FTP target does not start in the root of the
  // server.
  ftpPar_.Directory = QStringLiteral("Backup");
  // An empty field stands for "no server yet": DestinationKindClicked opens the settings on it,
  // and CheckDestinationStep refuses it.
  ftpField_->setText(ftpPar_.Host.isEmpty() ? QString() : FtpServerUrl(ftpPar_));
  dest_->setText(input.TargetDir);
  {
    // The wizard's own choice asks for nothing.
    const QSignalBlocker quietFtp(rbFtp_), quietLocal(rbLocal_);
    rbFtp_->setChecked(input.FtpTarget);
    rbLocal_->setChecked(!input.FtpTarget);
  }
  // The radio buttons were set with their signals blocked, so the panels have to be switched by
  // hand.
  paLocal_->setVisible(!input.FtpTarget);
  paFtp_->setVisible(input.FtpTarget);
  sources_->clear();
  for (size_t i = 0; i < folderBoxes_.size(); ++i) folderBoxes_[i]->setChecked(userFolders_[i].Checked);
  SetMethod(0);
  // 0 means no compression and 2 means gz; any other value, for example 1 or 5, selects zip.
  const int c = settings_.CompMode == 0 ? 0 : settings_.CompMode == 2 ? 2 : 1;
  compression_[size_t(c)]->setChecked(true);
  zipName_->clear();
  cbVerify_->setChecked(false);
  cbEncrypt_->setChecked(false);
  rbNoSched_->setChecked(true);
  atNr_ = -1;
  ApplyStartKind(asNone);
  time_->setTime(NowToMinute());
  // Has to come after ApplyStartKind, whose preset for asNone leaves Monday alone ticked. With all
  // seven ticked, a wizard without a schedule returns the mask 0x7F.
  for (int d = 0; d < 7; ++d) weekdays_->item(d)->setCheckState(Qt::Checked);
  gbSched_->setEnabled(false);
  lastPath_.clear();
  pwd_.clear();
  fName_.clear();
  ShowStep(wsStart);
}

int TBackupWizard::Execute(TWizardResult &result) {
  Load(result);
  // Cleared before the dialog opens, so after a cancel the caller finds no task name left from an
  // earlier run. The other fields keep their values unless the wizard ends with mrYes.
  result.NewTaskName.clear();
  const int r = TDialogBase::Execute();
  if (r == mrYes) result = Result();
  return r;
}

TWizardResult TBackupWizard::Result() const {
  TWizardResult r;
  r.NewTaskName = fName_;
  r.TargetDir = dest_->text();
  r.FtpTarget = rbFtp_->isChecked();
  if (r.FtpTarget) r.FtpSettings = ftpPar_;
  r.DirList = ListToCommaText(Folders());
  r.TargetMode = Method();
  // Compression applies to separate files only. The buttons keep their ticks while a zip method is
  // chosen, so they must not be read then.
  if (!IsZipMethod(r.TargetMode)) {
    if (compression_[1]->isChecked()) r.Options |= BoBit(boZipComp);
    if (compression_[2]->isChecked()) r.Options |= BoBit(boGzComp);
  }
  if (cbVerify_->isChecked()) r.Options |= BoBit(boVerify);
  if (cbEncrypt_->isChecked()) r.Options |= BoBit(boEncrypt);
  r.EncPwd = pwd_;
  // With bmZipPerSource the field shows a filler text instead of a name, which must not reach the
  // task.
  if (IsZipMethod(r.TargetMode) && r.TargetMode != bmZipPerSource) r.ZipName = zipName_->text();
  r.AutoNr = atNr_;
  r.AutoMode = autoMode_;
  const QTime t = time_->time();
  // Fraction of a day from whole minutes: 13:30 is 810 / 1440 = 0.5625.
  r.AutoTime = (t.hour() * 60 + t.minute()) / 1440.0;
  r.AutoDays = WeekdayMask();
  r.Resume = cbResume_->isChecked();
  return r;
}

int TBackupWizard::Step() const { return pages_->currentIndex(); }

void TBackupWizard::ShowStep(int step) {
  pages_->setCurrentIndex(step);
  UpdateButtons();
}

// Back is hidden on the destination page too, so the start page cannot be reached again once it is
// left.
void TBackupWizard::UpdateButtons() {
  const int s = Step();
  back_->setVisible(s > wsDestination);
  manual_->setVisible(s == wsStart);
  next_->setText(s == wsStart ? _("Start wizard") : s == wsSchedule ? _("Done") : _("Next"));
}

TBackupWizardState TBackupWizard::State() const {
  TBackupWizardState s;
  s.Ftp = rbFtp_->isChecked();
  // For FTP the shown server address stands in as destination, so the one test for an empty
  // destination serves both kinds.
  s.Destination = s.Ftp ? ftpField_->text() : dest_->text();
  s.FtpDirectory = ftpPar_.Directory;
  s.Folders = Folders();
  s.Method = Method();
  s.ZipName = zipName_->text();
  return s;
}

// An error wins over a question and is final. No is the default answer, and anything but Yes keeps
// the user on the page.
bool TBackupWizard::Passed(const TStepCheck &check) {
  if (!check.Error.isEmpty()) {
    prompts_.Error(check.Error);
    return false;
  }
  if (!check.Question.isEmpty()) return prompts_.ShowMessage(mdtConfirmYesNo, check.Question, mbNo) == mrYes;
  return true;
}

void TBackupWizard::Next() {
  switch (Step()) {
    case wsStart: ShowStep(wsDestination); break;
    case wsDestination:
      if (Passed(CheckDestinationStep(State(), settings_.Env))) ShowStep(wsSources);
      break;
    case wsSources:
      if (Passed(CheckSourcesStep(State()))) ShowStep(wsMethod);
      break;
    case wsMethod: {
      // Kept in a variable because FallbackMode is needed after Passed has shown the error.
      const TStepCheck c = CheckMethodStep(State(), settings_.Env);
      if (!Passed(c)) {
        // The fallback is ticked but not accepted: the page stays, and the user has to press Next
        // again, which runs the checks anew.
        if (c.FallbackMode >= 0) SetMethod(c.FallbackMode);
        return;
      }
      ShowStep(wsSchedule);
      if (cbEncrypt_->isChecked()) {
        // A copy is edited, so a cancel keeps the password entered before. The schedule page is
        // already showing and stays, with or without a password.
        QString pwd = pwd_;
        if (dialogs_.NewPassword(_("File encryption"), settings_.MinPwdLength, pwd)) pwd_ = pwd;
      }
      break;
    }
    case wsSchedule: {
      QString name;
      // A cancelled dialog or an empty name leaves the wizard open on this page with all its
      // values.
      if (!dialogs_.SelectSaveName(name) || name.isEmpty()) return;
      // Must be set before the dialog closes, because Execute calls Result afterwards and takes
      // the name from here.
      fName_ = name;
      done(mrYes);
      break;
    }
  }
}

void TBackupWizard::Back() {
  if (Step() > wsDestination) ShowStep(Step() - 1);
}

void TBackupWizard::DestinationKindClicked() {
  const bool ftp = rbFtp_->isChecked();
  paLocal_->setVisible(!ftp);
  paFtp_->setVisible(ftp);
  // Without a server the FTP choice would be empty, so the settings open at once; a cancel there
  // goes back to the local target.
  if (ftp && ftpField_->text().isEmpty()) EditFtpSettings(true);
}

// Edits a copy, so a cancel leaves ftpPar_ and the shown address in step. After a cancel FTP stays
// chosen only if switchBackOnCancel is false and a server is already shown.
void TBackupWizard::EditFtpSettings(bool switchBackOnCancel) {
  TFtpParams p = ftpPar_;
  if (dialogs_.EditFtp(p)) {
    ftpPar_ = p;
    ftpField_->setText(FtpServerUrl(ftpPar_));
    return;
  }
  if (switchBackOnCancel || ftpField_->text().isEmpty()) {
    rbLocal_->setChecked(true);
    paLocal_->setVisible(true);
    paFtp_->setVisible(false);
  }
}

void TBackupWizard::BrowseDestination() {
  const QString text = dest_->text();
  // A folder with placeholders does not exist under that name, so the dialog starts at the part
  // before the first one.
  QString start = PathBeforePlaceholder(text);
  // A leading colon marks the volume form.
  const bool volumeForm = start.startsWith(u':');
  QString volume;
  // A volume that cannot be resolved clears the start folder, and the empty start also rules out
  // the return to the volume form further down.
  if (volumeForm && ResolveVolumePath(start, volume, true, &prompts_) != vrResolved) start.clear();
  else start = start.isEmpty() ? QString() : GetExistingDir(start, QString());
  QString folder;
  if (!dialogs_.SelectDestination(start, folder)) return;
  // A picked drive root gets its subfolder before the drives are compared, so the volume form
  // covers the full path.
  QString result = DestinationFromPick(folder, settings_.Env);
  // A folder on the same medium keeps the volume form.
  if (volumeForm && !volume.isEmpty() && !start.isEmpty() && ExtractDrive(result) == ExtractDrive(start))
    result = ReplaceDriveByVolume(result, volume);
  dest_->setText(result);
}

// True when the field holds a text, if need be after the user has picked a folder. Cancelling the
// message or the folder dialog gives false, and the caller then does nothing.
bool TBackupWizard::HaveDestination() {
  if (!dest_->text().isEmpty()) return true;
  if (prompts_.ShowMessage(mdtConfirmError, _("Please select a destination directory for your backup!"), mbOK) != mrOk)
    return false;
  BrowseDestination();
  return !dest_->text().isEmpty();
}

// The list widget is the only store of the chosen sources; State, Result and AddSources read them
// from here.
QStringList TBackupWizard::Folders() const {
  QStringList list;
  for (int i = 0; i < sources_->count(); ++i) list << sources_->item(i)->text();
  return list;
}

void TBackupWizard::AddSources(const QStringList &folders) {
  // A working copy that grows along with the widget, so duplicates within the added folders are
  // caught as well. The widget gets the trimmed form from its end.
  QStringList list = Folders();
  for (const QString &f : folders)
    if (AddFolderOnce(list, f)) sources_->addItem(list.last());
}

void TBackupWizard::AddUserFolders() {
  for (size_t i = 0; i < folderBoxes_.size(); ++i) {
    if (!folderBoxes_[i]->isChecked()) continue;
    // Offered because it existed when the wizard opened; it may have gone since.
    if (userFolders_[i].Path.isEmpty() || !PathIsFolder(userFolders_[i].Path)) {
      prompts_.Error(SafeFormat(_("Directory \"%s\" for \"%s\" not found!"),
                                {userFolders_[i].Path, userFolders_[i].Caption}));
      // A missing folder is reported and skipped; the other ticked folders are still added.
      continue;
    }
    AddSources({userFolders_[i].Path});
  }
}

void TBackupWizard::AddOtherFolders(const QString &start, bool remember) {
  const QStringList picked = dialogs_.SelectSources(_("Select directory to be backed up"), start);
  if (picked.isEmpty()) return;
  if (remember) lastPath_ = picked.first();
  AddSources(picked);
}

void TBackupWizard::RemoveSources() {
  const QList<QListWidgetItem *> sel = sources_->selectedItems();
  if (sel.isEmpty() || !prompts_.Confirm(_("Remove selected directories from list?"))) return;
  // Deleting an item also takes it out of the widget. The loop runs over a separate list of
  // pointers, so the removal does not disturb it.
  for (QListWidgetItem *item : sel) delete item;
}

// Each page keeps a ticked method of its own, so two of them can be on at once. The kind decides
// which half counts: 0 to 3 for separate files, 4 to 7 for zip. With none ticked the first of that
// half is returned.
int TBackupWizard::Method() const {
  const int first = rbZip_->isChecked() ? 4 : 0;
  for (int m = first; m < first + 4; ++m)
    if (methods_[size_t(m)]->isChecked()) return m;
  return first;
}

void TBackupWizard::SetMethod(int mode) {
  const bool zip = IsZipMethod(mode);
  {
    // Their handlers call SetMethod with the first method of the page; unblocked, a call with 6
    // could end up at 4.
    const QSignalBlocker quietZip(rbZip_), quietFiles(rbFiles_);
    rbZip_->setChecked(zip);
    rbFiles_->setChecked(!zip);
  }
  methodPages_->setCurrentIndex(zip ? 1 : 0);
  methods_[size_t(mode)]->setChecked(true);
  // Called directly because setChecked sends no signal when the button is already ticked, and the
  // name field must fit the method in that case too.
  MethodClicked();
}

void TBackupWizard::MethodClicked() {
  // "Separated by root directory" names each archive after its root folder.
  const bool byRoot = Method() == 5;
  zipName_->setEnabled(!byRoot);
  btnZipPlaceholder_->setEnabled(!byRoot);
  // The filler is recognised by its "<" when another method is chosen, and is then cleared. A
  // translation of it must therefore begin with "<" as well, or it would stay as the archive name;
  // a name typed with a leading "<" is cleared too.
  if (byRoot) zipName_->setText(_("<root directory>"));
  else if (zipName_->text().startsWith(u'<')) zipName_->clear();
}

void TBackupWizard::ScheduleClicked() {
  if (rbSched_->isChecked()) {
    // Without a list of schedules slot 0 is used. The slot is only noted in atNr_, and the list
    // itself stays unchanged.
    atNr_ = settings_.AutoTasks ? FreeAutoTask(*settings_.AutoTasks) : 0;
    if (atNr_ < 0) {
      prompts_.Error(_("The maximum number of 16 backup schedules is exceeded!"));
      // With all slots in use the choice falls back to "No", and atNr_ stays at -1, the value for
      // no schedule.
      rbNoSched_->setChecked(true);
      ApplyStartKind(asNone);
    } else {
      ApplyStartKind(asDailyAt);
    }
  } else {
    atNr_ = -1;
    ApplyStartKind(asNone);
  }
  // Asks the button again instead of using the first answer, since the branch for a full list may
  // have switched it back.
  gbSched_->setEnabled(rbSched_->isChecked());
}

// Resets time, weekdays and the resume box to the presets of the kind, so changes made for another
// kind are lost. An index outside the start kinds, such as -1 from an empty list, changes nothing.
void TBackupWizard::ApplyStartKind(int kind) {
  if (kind < 0 || kind > asByRequest) return;
  autoMode_ = TAutoStart(kind);
  cbKind_->setCurrentIndex(kind);
  const TStartKindLayout l = StartKindLayout(autoMode_);
  laTime_->setVisible(l.TimeShown);
  time_->setVisible(l.TimeShown);
  laTime_->setText(l.TimeLabel);
  if (l.TimeShown) {
    // Kinds whose time is not preset to the current minute start at 08:00.
    time_->setTime(l.TimeIsNow ? NowToMinute() : QTime(8, 0));
    time_->setFocus();
  }
  laDays_->setVisible(l.WeekdaysShown);
  weekdays_->setVisible(l.WeekdaysShown);
  for (int d = 0; d < 7; ++d)
    weekdays_->item(d)->setCheckState((l.WeekdaysPreset >> d) & 1 ? Qt::Checked : Qt::Unchecked);
  cbResume_->setVisible(l.ResumeShown);
  // Also set when the box is hidden, so a tick from an earlier kind does not slip into the result.
  cbResume_->setChecked(l.ResumeChecked);
}

// Row number equals bit number: Monday and Friday ticked give 1 + 16 = 17, all seven give 127.
// Hidden weekdays are read as well.
uint32_t TBackupWizard::WeekdayMask() const {
  uint32_t mask = 0;
  for (int d = 0; d < 7; ++d)
    if (weekdays_->item(d)->checkState() == Qt::Checked) mask |= 1u << d;
  return mask;
}

}  // namespace arcavel
