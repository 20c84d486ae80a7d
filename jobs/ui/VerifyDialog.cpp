/*
 * Builds the window for a verify task and moves values between task_ and the controls. ShowTask
 * fills the controls from a task, and Task() reads them back into a copy, which StartVerify hands
 * to the runner. Verify mode and FTP choice together decide what is visible, so SetVerifyMode and
 * SetFtpSource both work out whether secGroup_ shows. While loading_ is set, the radio buttons for
 * mode, location and comparison do not mark the task as changed.
 */
#include "jobs/ui/VerifyDialog.h"

#include "base/ProgramPaths.h"
#include "base/UnicodeIniFile.h"
#include "controls/CheckBoxes.h"
#include "controls/FolderDialog.h"
#include "controls/HistoryList.h"
#include "controls/LogonDialog.h"
#include "controls/MessageBox.h"
#include "controls/QtPrompts.h"
#include "controls/PasswordDialog.h"
#include "controls/TextInputDialogs.h"
#include "model/Destinations.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "model/Volumes.h"
#include "platform/Translate.h"
#include "base/PathUtils.h"
#include "platform/PathQueries.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>

namespace arcavel {

// With both kinds selected the result has two lines: prefix "~" and suffix "bak" give the
// directory text with "~", a line break, then the file text with "bak". The placeholder is filled
// after translation, so a translated text must keep its %s. DirSuffix does not appear in the text.
QString SecSettingsText(const TSecSettings &sec) {
  if (sec.Selection.Empty()) return _("none");
  QString text;
  if (sec.Selection.Contains(ssDirs)) text = _("Directories with prefix \"%s\"").replace(QStringLiteral("%s"), sec.DirPrefix);
  if (sec.Selection.Contains(ssFiles)) {
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += _("Files with suffix \"%s\"").replace(QStringLiteral("%s"), sec.FileSuffix);
  }
  return text;
}

namespace {

const TLocationDialogKind<TVerifyTask, TVerifyDefaults> kVerifyKind{
    N_("Verify backed-up files"),
    N_("Select directory for verification"),
    N_("Select zip archive in root folder for verification"),
    N_("Select zip archive for verification"),
    "VSource",
    "VDestination",
    ReadVerifyDialogKeys,
    WriteVerifyDialogKeys};

}  // namespace

TVerifyDialog::TVerifyDialog(QWidget *parent)
    : TVerifyDialogBase(parent, N_("Save verify task"), esChanged, kVerifyKind) {
  // The name patterns come from the preferences, so defaults_ must be filled before this point.
  // One suffix preference serves both files and directories.
  task_.BakSec.DirPrefix = defaults_.BakPrefix;
  task_.BakSec.FileSuffix = task_.BakSec.DirSuffix = defaults_.BakSuffix;
  task_.SyncSec.DirPrefix = defaults_.SyncPrefix;
  task_.SyncSec.FileSuffix = task_.SyncSec.DirSuffix = defaults_.SyncSuffix;
  task_.BakSec.Selection = task_.SyncSec.Selection = TSecSelections{ssDirs, ssFiles};
  AskOpenName = [this](const QString &current) {
    // The translated text is cut at the bar, which leaves its caption, and the patterns are then
    // added in Qt's form: "Verify tasks|*.%s" ends up as "Verify tasks (*.vfj);;all (*)".
    return QFileDialog::getOpenFileName(this, _("Load verify task"), current.isEmpty() ? TaskFolder : current,
                                        _("Verify tasks|*.%s").replace(QStringLiteral("%s"), QStringLiteral("vfj"))
                                                .section(QLatin1Char('|'), 0, 0) + QStringLiteral(" (*.vfj);;") + _("all") + QStringLiteral(" (*)"));
  };
  AskSaveName = [this](const QString &current) {
    QString name = QFileDialog::getSaveFileName(this, _("Save verify task"), current.isEmpty() ? TaskFolder : current,
                                                QStringLiteral("*.vfj"));
    // "daily" becomes "daily.vfj", while "daily.txt" keeps its own extension. A cancelled dialog
    // returns an empty name, which must stay empty and not turn into ".vfj".
    if (!name.isEmpty() && ExtractExt(name).isEmpty()) name += QStringLiteral(".vfj");
    return name;
  };
  // ShowTask uses the controls without a null test, so the window has to exist before a task is
  // shown.
  BuildWindow();
  ShowFirstTask();
}


// The start values of the location, comparison and unpack controls are set before their signals
// are connected at the end, so building the window does not run those handlers.
void TVerifyDialog::BuildWindow() {
  auto *top = new QVBoxLayout(this);

  auto *where = new QGroupBox(_("Backup"));
  auto *whereLayout = new QGridLayout(where);
  rbLocal_ = new QRadioButton(_("Local or network directory"));
  rbFtp_ = new QRadioButton(_("FTP server directory"));
  rbLocal_->setChecked(true);
  whereLayout->addWidget(rbLocal_, 0, 0);
  whereLayout->addWidget(rbFtp_, 0, 1);
  cbSource_ = BuildLocationPages();
  btSource_ = new QPushButton(_("Select..."));
  btSource_->setToolTip(_("Select backup directory"));
  auto *btnTools = new QPushButton(_("More"));
  btnTools->setToolTip(_("Replace mount point by volume label"));
  auto *pmDest = new QMenu(btnTools);
  QAction *pmiUser = pmDest->addAction(_("Connect to network resource using different credentials"));
  QAction *pmiVolName = pmDest->addAction(_("Use volume label instead of mount point"));
  pmDest->addSeparator();
  pmDest->addAction(_("Cancel"));
  btnTools->setMenu(pmDest);
  whereLayout->addWidget(sourcePages_, 1, 0, 1, 2);
  whereLayout->addWidget(btSource_, 1, 2);
  whereLayout->addWidget(btnTools, 1, 3);
  ConnectLocationMenu(pmiUser, pmiVolName, cbSource_, _("Verify files"));
  top->addWidget(where);

  auto *modeBox = new QGroupBox(_("Verification of"));
  auto *modeLayout = new QHBoxLayout(modeBox);
  // The array index is passed to SetVerifyMode as the mode, so the order of the texts must match
  // the vm constants. N_ only marks a text; the translation happens in the loop.
  const char *modeTexts[3] = {N_("Separated files"), N_("Zip archives per directory"), N_("Single zip archive")};
  for (int m = 0; m < 3; ++m) {
    modeButtons_[m] = new QRadioButton(_(modeTexts[m]));
    modeLayout->addWidget(modeButtons_[m]);
    // The choice, by a click or a screen reader's toggle; a click on the ticked one acts again.
    OnRadioChosen(modeButtons_[m], this, [this, m] {
      if (loading_) return;
      if (isVisible()) SetVerifyMode(m);
      MarkChanged();
    });
  }

  auto *refBox = new QGroupBox(_("Compare to"));
  auto *refLayout = new QGridLayout(refBox);
  rbtOrigin_ = new QRadioButton(_("Source directory"));
  rbtSelect_ = new QRadioButton(_("Selected directory"));
  rbtOrigin_->setChecked(true);
  refLayout->addWidget(rbtOrigin_, 0, 0);
  refLayout->addWidget(rbtSelect_, 0, 1);
  const TOriginPages origin = BuildOriginPages();
  originPages_ = origin.Pages;
  bbtDriveId_ = origin.DriveId;
  cbDest_ = origin.Folder;
  btDest_ = origin.Browse;
  refLayout->addWidget(originPages_, 1, 0, 1, 2);

  auto *modeRow = new QHBoxLayout;
  modeRow->addWidget(modeBox);
  top->addLayout(modeRow);
  top->addWidget(refBox);

  auto *options = new QHBoxLayout;
  auto *left = new QVBoxLayout;
  unpackCB_ = new QCheckBox(_("Examine compressed single files"));
  unpackCB_->setChecked(true);
  cbDecrypt_ = new QCheckBox(_("No decryption of *.enc files"));
  left->addWidget(unpackCB_);
  left->addWidget(cbDecrypt_);
  auto *filterRow = new QHBoxLayout;
  filterText_ = new QLabel;
  filterText_->setToolTip(_("Filename and extension filter"));
  filterRow->addWidget(filterText_, 1);
  filterBtn_ = new QPushButton(_("Edit"));
  filterBtn_->setToolTip(_("Filter for filenames"));
  filterRow->addWidget(filterBtn_);
  left->addLayout(filterRow);
  secGroup_ = new QGroupBox(_("Exclude security copies from verification"));
  auto *secLayout = new QFormLayout(secGroup_);
  BuildSecCopyRows(
      secLayout, taVerify, [this] { return secGroup_->title(); }, [this] { UpdateSecTexts(); }, laBakSec_, laSyncSec_,
      btnBakCopies_);
  left->addWidget(secGroup_);
  options->addLayout(left, 1);

  QGroupBox *ageBox = age_.Build(
      this, false,
      [this](int mode) {
        if (isVisible()) SetAgeMode(mode, false);
      },
      [this] { MarkChanged(); });
  options->addWidget(ageBox);
  top->addLayout(options);

  auto *runRow = new QHBoxLayout;
  QGroupBox *logBox = BuildLogBox(this, lkVerify);
  runRow->addWidget(logBox, 1);
  cbMail_ = new QCheckBox(_("Send mail"));
  runRow->addWidget(cbMail_);
  runRow->addWidget(
      BuildMailButton(cbMail_, N_("Verify task"), _("Settings for automatic E-Mail delivery after verification")));
  bbPassword_ = new QPushButton(_("Password"));
  bbPassword_->setToolTip(_("Fixed password for verifying encrypted files"));
  runRow->addWidget(bbPassword_);
  top->addLayout(runRow);

  bbtStart_ = new QPushButton(_("Verify files"));
  bbtStart_->setToolTip(_("Compare all selected files to source"));
  QHBoxLayout *buttons = BuildTaskButtons(this, bbtStart_, _("Load verify task"), _("Save verify task"),
                                           _("Save verify task as new file"));
  top->addLayout(buttons);
  btnSchedTask_->setToolTip(_("Start verify as scheduled task"));

  // The state change, not the click: a screen reader switches a choice without clicking it.
  connect(rbLocal_, &QRadioButton::toggled, this, [this](bool on) {
    // The comma operator keeps both calls under the one condition.
    if (on && isVisible() && !loading_) SetFtpSource(false), MarkChanged();
  });
  connect(rbFtp_, &QRadioButton::toggled, this, [this](bool on) {
    if (!on || !isVisible() || loading_) return;
    // The FTP settings were cancelled, so the choice goes back to local. If that flips the
    // buttons, this handler is entered again with on = false and leaves at once, while the handler
    // above runs SetFtpSource(false). MarkChanged follows even after a cancel.
    if (!SetFtpSource(true)) rbLocal_->setChecked(true);
    MarkChanged();
  });
  // The two buttons share a parent and exclude each other, so one signal covers both: ticking
  // rbtSelect_ arrives here as on = false and shows page 1. The page also follows while a task is
  // loading; only the change mark is held back.
  connect(rbtOrigin_, &QRadioButton::toggled, this, [this](bool on) {
    originPages_->setCurrentIndex(on ? 0 : 1);
    if (!loading_) MarkChanged();
  });
  connect(btSource_, &QPushButton::clicked, this, [this] { ChooseSource(); });
  connect(btDest_, &QPushButton::clicked, this, [this] {
    QString dir = cbDest_->currentText();
    // An empty entry or one that is not a folder cannot serve as the starting point, so browsing
    // then begins in the documents folder.
    if (dir.isEmpty() || !PathIsFolder(dir)) dir = GetDocumentsPath();
    if (BrowseDirectory(_("Select directory to which to restore files"), true, true, QString(), dir)) {
      cbDest_->AddItem(dir);
      cbDest_->setEditText(dir);
      MarkChanged();
    }
  });
  connect(bbtDriveId_, &QPushButton::clicked, this, [this] { EditDriveId(); });
  connect(cbSource_, &QComboBox::editTextChanged, this, [this] { MarkChanged(); });
  connect(cbDest_, &QComboBox::editTextChanged, this, [this] { MarkChanged(); });
  connect(unpackCB_, &QCheckBox::toggled, this, [this] { MarkChanged(); });
  connect(cbDecrypt_, &QCheckBox::toggled, this, [this] { MarkChanged(); });
  connect(bbPassword_, &QPushButton::clicked, this, [this] { EditPassword(); });
  connect(filterBtn_, &QPushButton::clicked, this, [this] {
    if (EditNameFilter(filterBtn_, _("Filter for filenames"), _("Verify files"))) ShowFilterText();
  });
  connect(bbtStart_, &QPushButton::clicked, this, [this] { StartVerify(); });
  // F1: the help window shows docs/manual/<helpTopic>.md.
  setProperty("helpTopic", QStringLiteral("verify"));
}

// A fresh start verifies everything of the location, compared with the backed-up folders.
void TVerifyDialog::OwnSettingsShown() {
  rbtOrigin_->setChecked(true);
  // ArchiveChosen fills ZipBase only while it is empty; a value left over here would keep the next
  // chosen archive from setting it.
  task_.ZipBase.clear();
}

// Starts from task_ so that settings without a control of their own are carried along, then
// overlays what the controls show. ZipBase goes out only in the mode that uses it, but task_ keeps
// it, so switching the mode away and back does not lose it.
TVerifyTask TVerifyDialog::Task() const {
  TVerifyTask t = task_;
  t.VerifyMode = mode_;
  ReadSharedFields(t);
  t.ZipBase = mode_ == vmZipPerFolder ? task_.ZipBase : QString();
  t.UnCompress = unpackCB_->isChecked();
  return t;
}

void TVerifyDialog::ShowTask(const TVerifyTask &t) {
  // The old value is put back at the end instead of false, so a call made during an outer load
  // does not end that load's protection.
  const bool wasLoading = loading_;
  loading_ = true;
  ShowSharedFields(t);
  unpackCB_->setChecked(t.UnCompress);
  SetAgeMode(t.AgeMode, true);
  ftp_ = t.FtpBackup;
  SetFtpSource(ftp_);
  mode_ = t.VerifyMode;
  // Has to follow SetFtpSource, because the visibility of secGroup_ depends on ftp_ as well. The
  // call above may still have used the previous task's mode; this one settles it for the new task.
  SetVerifyMode(t.VerifyMode);
  // Reads task_, not t, so task_ must already hold the security-copy settings to be shown.
  UpdateSecTexts();
  ShowDriveIdHint();
  loading_ = wasLoading;
}

void TVerifyDialog::SetVerifyMode(int mode) {
  // The mode that ShowModeButtons returns, not the one asked for, decides everything below.
  mode = ShowModeButtons(mode);
  unpackCB_->setVisible(mode == vmSeparate);
  cbDecrypt_->setVisible(mode == vmSeparate);
  // A hidden tick must not stay in force for archives. unpackCB_ is only hidden: it keeps its
  // state, and Task() still stores it.
  if (mode != vmSeparate) cbDecrypt_->setChecked(false);
  secGroup_->setVisible(mode == vmSeparate && !ftp_);
  rbFtp_->setEnabled(mode == vmSeparate);
  ShowModeLocation(PathIsFile(cbSource_->currentText()));
}

bool TVerifyDialog::SetFtpSource(bool useFtp) {
  const bool ok = ShowSourceKind(useFtp);
  // Tests ftp_ instead of useFtp, since after a cancelled request useFtp is still true although
  // the local kind is shown. Keep this condition in step with the one in SetVerifyMode.
  secGroup_->setVisible(!ftp_ && mode_ == vmSeparate);
  return ok;
}

// Only the first archive chosen sets the base folder; later choices leave it alone until
// OwnSettingsShown clears it or another task replaces it.
void TVerifyDialog::ArchiveChosen(const QString &file) {
  if (mode_ == vmZipPerFolder && task_.ZipBase.isEmpty()) task_.ZipBase = FolderOfPath(file);
}

// AskDriveIdent is given the input box as a callback and reports whether the identifier was
// accepted; a refusal leaves the change mark untouched.
void TVerifyDialog::EditDriveId() {
  if (!AskDriveIdent([this](QString &text) {
        return EnterString(DriveIdEditPos(), _("Volume identifier"), _("Use ? as placeholder for the volume name"),
                           text);
      }))
    return;
  MarkChanged();
}

void TVerifyDialog::EditPassword() {
  // Starts empty, so the present password is not offered for editing. A cancel returns before
  // SetFixedPassword and leaves the old one in place.
  QString pwd;
  if (!InputPasswordPos(PasswordEditPos(), _("Use fixed password"), _("Password"), pwd)) return;
  SetFixedPassword(pwd);
}

// Needed after each change to task_.BakSec or task_.SyncSec, as the labels do not follow the task
// by themselves.
void TVerifyDialog::UpdateSecTexts() {
  laBakSec_->setText(SecSettingsText(task_.BakSec));
  laSyncSec_->setText(SecSettingsText(task_.SyncSec));
}

void TVerifyDialog::StartVerify() {
  // This method is public, so it tests for a missing runner and a run in progress itself and does
  // not rely on the button being disabled.
  if (!Runner || Running()) return;
  StartRun(&TJobRunner::StartVerify, Task());
}

}  // namespace arcavel
