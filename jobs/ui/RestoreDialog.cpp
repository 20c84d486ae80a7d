/*
 * Lets the user put together a restore task, load or save it, and start it. ShowTask carries a
 * task into the controls and Task reads them back on top of task_, which keeps the values no
 * control holds, such as the security copy selections and the time tolerance. Restore mode, source
 * kind and the source's file system decide together, in UpdateOptionControls, which options are
 * open. While loading_ is set, handlers that check it take a change as the dialog's own and not as
 * the user's. StartRestore checks the task, then hands it to the runner.
 */
#include "jobs/ui/RestoreDialog.h"

#include "base/ProgramPaths.h"
#include "base/UnicodeIniFile.h"
#include "controls/FolderDialog.h"
#include "controls/HistoryList.h"
#include "controls/LogonDialog.h"
#include "controls/MessageBox.h"
#include "controls/QtPrompts.h"
#include "controls/TextInputDialogs.h"
#include "jobs/ui/VerifyDialog.h"
#include "model/Destinations.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "model/Volumes.h"
#include "model/ui/TimeCompareDialog.h"
#include "controls/PasswordDialog.h"
#include "platform/Translate.h"
#include "base/PathUtils.h"
#include "platform/PathQueries.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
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

namespace {

// Ignores case and looks at the end of the name: "Data.ZIP" counts, "data.zip.bak" does not.
bool IsZipName(const QString &s) { return s.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive); }

// What the shared location dialog needs to know of a restore: its texts, its history names and the
// functions that read and write its keys. The texts are merely marked with N_ here, so the
// translation has to be looked up where they are shown.
const TLocationDialogKind<TRestoreTask, TRestoreDefaults> kRestoreKind{
    N_("Restore files from backup"),
    N_("Select directory from which to restore files"),
    N_("Select zip archive in root folder for restore"),
    N_("Select zip archive for restore"),
    "RSource",
    "RDestination",
    ReadRestoreDialogKeys,
    WriteRestoreDialogKeys};

// A failure text of the run without the side mark the log keeps (" (S)", " (D)").
QString WithoutSideMark(QString text) {
  // Each mark is four characters long with its leading space: "Access denied (S)" becomes "Access
  // denied". A mark elsewhere in the text stays.
  if (text.endsWith(QStringLiteral(" (S)")) || text.endsWith(QStringLiteral(" (D)"))) text.chop(4);
  return text;
}

}  // namespace

// Tells whether files of this file system can carry permissions worth restoring. Every value but
// the two FAT kinds gives true, fsNotAvail included, so the caller has to rule out a source
// without a file system itself.
bool SourceKeepsPermissions(TFileSystem fs) { return fs != fsFat && fs != fsExtFat; }

// Stricter than for permissions: a remote file system is ruled out as well. fsNotAvail gives true
// here too.
bool SourceKeepsXattrs(TFileSystem fs) { return fs != fsFat && fs != fsExtFat && fs != fsRemote; }

// Sets the starting values of task_ and the calls that ask the user, then builds the window and
// shows the first task. That order matters, since ShowTask writes into controls that BuildWindow
// creates.
TRestoreDialog::TRestoreDialog(QWidget *parent)
    : TRestoreDialogBase(parent, N_("Save restore task"), esNew, kRestoreKind) {
  task_.BakSec.Selection = task_.SyncSec.Selection = TSecSelections{ssDirs, ssFiles};
  task_.Overwrite = owNone;
  // Bit 1 stands for gz/gze, bit 2 for zip files; a new task unpacks just the former.
  task_.UnCompress = 1;
  const QString filter =
      _("Restore tasks") + QStringLiteral(" (*.rsj);;") + _("all") + QStringLiteral(" (*)");
  AskOpenName = [this, filter](const QString &current) {
    return QFileDialog::getOpenFileName(this, _("Load restore task"), current.isEmpty() ? TaskFolder : current, filter);
  };
  AskSaveName = [this, filter](const QString &current) {
    QString name =
        QFileDialog::getSaveFileName(this, _("Save restore task"), current.isEmpty() ? TaskFolder : current, filter);
    // A name typed without an extension gets one: "daily" becomes "daily.rsj", while "daily.txt"
    // stays as typed. The empty name of a cancelled dialog must stay empty, or it would look like
    // a choice.
    if (!name.isEmpty() && ExtractExt(name).isEmpty()) name += QStringLiteral(".rsj");
    return name;
  };
  EditDriveIdent = [this](QString &text) {
    return EnterString(DriveIdEditPos(), _("Volume identifier"), _("Use ? as placeholder for the volume name"), text);
  };
  EditPassword = [this](QString &pwd) {
    return InputNewPassword(PasswordEditPos(), _("Use fixed password"), pwd, true, false, 0);
  };
  BuildWindow();
  ShowFirstTask();
}


QComboBox *TRestoreDialog::DestCombo() const { return cbDest_; }

// Creates the controls from top to bottom and connects most of them at the end, once the initial
// choices are made, so that these do not run the handlers. Handlers connected earlier guard
// themselves against calls during the building.
void TRestoreDialog::BuildWindow() {
  auto *top = new QVBoxLayout(this);
  auto *upper = new QHBoxLayout;
  auto *leftCol = new QVBoxLayout;
  auto *rightCol = new QVBoxLayout;
  upper->addLayout(leftCol, 3);
  upper->addLayout(rightCol, 2);
  top->addLayout(upper);

  // Restore from.
  auto *gbxSource = new QGroupBox(_("Restore from"));
  auto *srcLayout = new QGridLayout(gbxSource);
  rbLocal_ = new QRadioButton(_("Local or network directory"));
  rbFtp_ = new QRadioButton(_("FTP server directory"));
  auto *kindGroup = new QButtonGroup(this);
  kindGroup->addButton(rbLocal_);
  kindGroup->addButton(rbFtp_);
  rbLocal_->setChecked(true);
  srcLayout->addWidget(rbLocal_, 0, 0);
  srcLayout->addWidget(rbFtp_, 0, 1, 1, 2);
  auto *modeGroup = new QButtonGroup(this);
  const char *modeTexts[3] = {N_("Separated files"), N_("Zip archives per directory"), N_("Single zip archive")};
  for (int m = 0; m < 3; ++m) {
    modeButtons_[m] = new QRadioButton(_(modeTexts[m]));
    modeGroup->addButton(modeButtons_[m]);
    srcLayout->addWidget(modeButtons_[m], 1, m);
    connect(modeButtons_[m], &QRadioButton::toggled, this, [this, m](bool on) {
      // Acts on a choice by the user and on nothing else: not while the window is hidden or a task
      // is loading, and not when mode_ already has this value, as when SetSourceKind has switched
      // the mode itself.
      if (on && isVisible() && !loading_ && mode_ != m) SetRestoreMode(m, false);
    });
  }
  modeButtons_[rmSeparate]->setChecked(true);
  srcLayout->addWidget(new QLabel(_("Location:")), 2, 0, 1, 3);
  cbSource_ = BuildLocationPages();
  btnTools_ = new QPushButton(_("More"));
  btnTools_->setToolTip(_("Replace mount point by volume label"));
  auto *pmDest = new QMenu(btnTools_);
  QAction *pmiUser = pmDest->addAction(_("Connect to network resource using different credentials"));
  QAction *pmiVolName = pmDest->addAction(_("Use volume label instead of mount point"));
  pmDest->addSeparator();
  // Has no handler; choosing it just closes the menu.
  pmDest->addAction(_("Cancel"));
  btnTools_->setMenu(pmDest);
  btSource_ = new QPushButton(_("Select..."));
  btSource_->setToolTip(_("Select backup directory"));
  auto *srcRow = new QHBoxLayout;
  srcRow->addWidget(sourcePages_, 1);
  srcRow->addWidget(btnTools_);
  srcRow->addWidget(btSource_);
  srcLayout->addLayout(srcRow, 3, 0, 1, 3);
  leftCol->addWidget(gbxSource);
  ConnectLocationMenu(pmiUser, pmiVolName, cbSource_, _("Restore files"));

  // Restore to.
  auto *gbxDest = new QGroupBox(_("Restore to"));
  auto *destLayout = new QGridLayout(gbxDest);
  rbtOrigin_ = new QRadioButton(_("Source directory"));
  rbtSelect_ = new QRadioButton(_("Selected directory"));
  auto *destGroup = new QButtonGroup(this);
  destGroup->addButton(rbtOrigin_);
  destGroup->addButton(rbtSelect_);
  rbtSelect_->setChecked(true);
  destLayout->addWidget(rbtOrigin_, 0, 0);
  destLayout->addWidget(rbtSelect_, 0, 1);
  const TOriginPages origin = BuildOriginPages();
  originPages_ = origin.Pages;
  bbtDriveId_ = origin.DriveId;
  cbDest_ = origin.Folder;
  btDest_ = origin.Browse;
  // Page 1 belongs to "Selected directory", checked above. It is set by hand because the handler
  // that turns the pages is connected further down.
  originPages_->setCurrentIndex(1);
  destLayout->addWidget(originPages_, 1, 0, 1, 2);
  // Where the files go: the chosen folder receives the folders below the backup folder as
  // they are, drive folders too.
  destHint_ = new QLabel;
  destHint_->setWordWrap(true);
  destHint_->setObjectName(QStringLiteral("destHint"));
  destLayout->addWidget(destHint_, 2, 0, 1, 2);
  auto *unpackRow = new QHBoxLayout;
  unpackLabel_ = new QLabel(_("Uncompress:"));
  gzUnpackCB_ = new QCheckBox(_("gz/gze"));
  gzUnpackCB_->setChecked(true);
  zipUnpackCB_ = new QCheckBox(_("zip files"));
  unpackRow->addWidget(unpackLabel_);
  unpackRow->addWidget(gzUnpackCB_);
  unpackRow->addWidget(zipUnpackCB_);
  unpackRow->addStretch(1);
  destLayout->addLayout(unpackRow, 3, 0, 1, 2);
  cbDecrypt_ = new QCheckBox(_("No decryption of *.enc files"));
  cbEmptyDirs_ = new QCheckBox(_("Restore empty directories"));
  cbResArchive_ = new QCheckBox(_("Reset archive state"));
  cbSync_ = new QCheckBox(_("Synchronize"));
  destLayout->addWidget(cbDecrypt_, 4, 0);
  destLayout->addWidget(cbEmptyDirs_, 4, 1);
  destLayout->addWidget(cbResArchive_, 5, 0);
  destLayout->addWidget(cbSync_, 5, 1);
  leftCol->addWidget(gbxDest);

  // Security copies.
  // A check box of its own rather than a checkable group: the texts stay readable while off.
  secGroup_ = new QGroupBox;
  auto *secLayout = new QFormLayout(secGroup_);
  cbSecCopies_ = new QCheckBox(_("Take security copies into account"));
  secLayout->addRow(cbSecCopies_);
  BuildSecCopyRows(
      secLayout, taRestore, [] { return _("Take security copies into account on restore"); }, [this] { UpdateSecTexts(); },
      laBakSec_, laSyncSec_, btnBakCopies_);
  connect(cbSecCopies_, &QCheckBox::toggled, this, [this] {
    UpdateSecTexts();
    MarkChanged();
  });
  leftCol->addWidget(secGroup_);
  leftCol->addStretch(1);

  // Age of files.
  QGroupBox *gbTimeSlot = age_.Build(
      this, true,
      [this](int mode) {
        // While the dialog is hidden the age mode comes from ShowTask, which calls SetAgeMode
        // itself.
        if (isVisible()) SetAgeMode(mode, false);
      },
      [this] { MarkChanged(); });
  rightCol->addWidget(gbTimeSlot);

  // Restore of (file properties). Creation times cannot be set on Linux: the box stays hidden.
  auto *gbOptions = new QGroupBox(_("Restore of"));
  auto *optLayout = new QGridLayout(gbOptions);
  cbCreationTime_ = new QCheckBox(_("Creation time"), gbOptions);  // owned though never laid out
  cbCreationTime_->setToolTip(_("Restore last write and creation time of files"));
  cbCreationTime_->hide();
  cbPerms_ = new QCheckBox(_("File permissions"));
  cbSummary_ = new QCheckBox(_("File tags and comments"));
  cbJunctions_ = new QCheckBox(_("Folder links"));
  cbAltStreams_ = new QCheckBox(_("Extended attributes"));
  optLayout->addWidget(cbPerms_, 0, 0);
  optLayout->addWidget(cbSummary_, 0, 1);
  optLayout->addWidget(cbJunctions_, 1, 0);
  optLayout->addWidget(cbAltStreams_, 1, 1);
  rightCol->addWidget(gbOptions);

  // File filter.
  auto *gbxFilter = new QGroupBox(_("File filter"));
  auto *filterLayout = new QHBoxLayout(gbxFilter);
  filterText_ = new QLabel;
  filterText_->setToolTip(_("Filename and extension filter"));
  filterText_->setWordWrap(true);
  filterBtn_ = new QPushButton(_("Edit"));
  filterBtn_->setToolTip(_("Filter for filenames"));
  filterLayout->addWidget(filterText_, 1);
  filterLayout->addWidget(filterBtn_);
  rightCol->addWidget(gbxFilter);

  // Overwrite.
  auto *overwriteRG = new QGroupBox(_("Overwrite"));
  auto *owLayout = new QVBoxLayout(overwriteRG);
  auto *owGroup = new QButtonGroup(this);
  // The order matters: a button's index is the value stored in Overwrite, and owOlder and owNone
  // are used as indexes into overwrite_.
  const char *owTexts[3] = {N_("all existing files"), N_("existing files when older"), N_("no existing files")};
  for (int i = 0; i < 3; ++i) {
    overwrite_[i] = new QRadioButton(_(owTexts[i]));
    owGroup->addButton(overwrite_[i], i);
    owLayout->addWidget(overwrite_[i]);
    connect(overwrite_[i], &QRadioButton::toggled, this, [this](bool on) {
      // The first choice is set while the dialog is built, before its button exists.
      if (!on || !btnTimeSettings_) return;
      UpdateTimeSettings();
      MarkChanged();
    });
  }
  overwrite_[owNone]->setChecked(true);
  btnTimeSettings_ = new QPushButton(_("Time-comparison settings"));
  btnTimeSettings_->setObjectName(QStringLiteral("timeSettings"));
  owLayout->addWidget(btnTimeSettings_);
  rightCol->addWidget(overwriteRG);
  rightCol->addStretch(1);

  // Log, mail, password.
  auto *runRow = new QHBoxLayout;
  QGroupBox *gbLog = BuildLogBox(this, lkRestore);
  runRow->addWidget(gbLog, 1);
  auto *gbMail = new QGroupBox(_("Mail settings"));
  gbMail->setToolTip(_("Send mail after action"));
  auto *mailLayout = new QHBoxLayout(gbMail);
  cbMail_ = new QCheckBox(_("Send mail"));
  mailLayout->addWidget(cbMail_);
  mailLayout->addWidget(
      BuildMailButton(cbMail_, N_("Restore task"), _("Settings for automatic E-Mail delivery after restore")));
  runRow->addWidget(gbMail);
  bbPassword_ = new QPushButton(_("Password"));
  bbPassword_->setToolTip(_("Fixed password for restoring encrypted files"));
  runRow->addWidget(bbPassword_);
  top->addLayout(runRow);

  bbtStart_ = new QPushButton(_("Show selected files\nand start restore"));
  bbtStart_->setToolTip(_("Show all selected files and confirm restore"));
  QHBoxLayout *buttons = BuildTaskButtons(this, bbtStart_, _("Load restore task"), _("Save restore task"),
                                           _("Save restore task as new file"));
  top->addLayout(buttons);
  btnSchedTask_->setToolTip(_("Start restore as scheduled task"));

  // The state change, not the click: a screen reader switches a choice without clicking it.
  // The dialog's own showing of a task (loading_) chooses nothing.
  connect(rbLocal_, &QRadioButton::toggled, this, [this](bool on) {
    // A switch between the two buttons sends toggled twice, once for each; reacting to the one
    // going on handles it once.
    if (!on || !isVisible() || loading_) return;
    SetSourceKind(false);
    cbResArchive_->setChecked(false);
    MarkChanged();
  });
  connect(rbFtp_, &QRadioButton::toggled, this, [this](bool on) {
    if (!on || !isVisible() || loading_) return;
    // The archive state is preset only if the switch to the server succeeded; going back to a
    // local source clears it again.
    if (SetSourceKind(true)) cbResArchive_->setChecked(true);
    MarkChanged();
  });
  // One connection is enough for both choices: the buttons exclude each other, so rbtOrigin_ also
  // toggles when "Selected directory" is taken.
  connect(rbtOrigin_, &QRadioButton::toggled, this, [this](bool on) {
    originPages_->setCurrentIndex(on ? 0 : 1);
    UpdateDestHint();
    if (!loading_) MarkChanged();
  });
  connect(btSource_, &QPushButton::clicked, this, [this] { ChooseSource(); });
  connect(btDest_, &QPushButton::clicked, this, [this] { ChooseDest(); });
  connect(bbtDriveId_, &QPushButton::clicked, this, [this] { EditDriveId(); });
  // The options depend on the file system of the path typed here, so each edit works them out
  // anew.
  connect(cbSource_, &QComboBox::editTextChanged, this, [this] {
    if (loading_) return;
    UpdateOptionControls();
    UpdateDestHint();
    MarkChanged();
  });
  connect(cbDest_, &QComboBox::editTextChanged, this, [this] {
    UpdateDestHint();
    MarkChanged();
  });
  // The box for security copies is missing because its own handler above already marks the change;
  // the hidden one for creation times is not offered to the user.
  for (QCheckBox *b : {gzUnpackCB_, zipUnpackCB_, cbDecrypt_, cbEmptyDirs_, cbResArchive_, cbSync_, cbPerms_, cbSummary_,
                       cbJunctions_, cbAltStreams_})
    connect(b, &QCheckBox::toggled, this, [this] { MarkChanged(); });
  connect(bbPassword_, &QPushButton::clicked, this, [this] { AskPassword(); });
  connect(filterBtn_, &QPushButton::clicked, this, [this] {
    if (EditNameFilter(filterBtn_, _("Filter for filenames"), _("Restore files"))) ShowFilterText();
  });
  connect(btnTimeSettings_, &QPushButton::clicked, this, [this] { EditTimeSettings(); });
  connect(bbtStart_, &QPushButton::clicked, this, [this] { StartRestore(); });
  // F1: the help window shows docs/manual/<helpTopic>.md.
  setProperty("helpTopic", QStringLiteral("restore#the-restore-dialog"));
}

// Touches just the fields named here; the rest of the task comes through as it was passed in.
void TRestoreDialog::FreshStart(TRestoreTask &t) {
  // Only what is older is overwritten, whatever was chosen last.
  t.Overwrite = owOlder;
  // The option boxes start unchecked.
  t.CopyPermissions = t.CopySummary = t.CopyAltStreams = t.AllowJunctions = t.EmptyDirs = t.ArchBit = t.SyncMode = false;
}

// Builds the task from the present state of the controls without changing the dialog. It starts
// from a copy of task_, so fields that have no control here keep their values. Boxes are read
// whether enabled or not, which is why UpdateOptionControls unchecks what it disables.
TRestoreTask TRestoreDialog::Task() const {
  TRestoreTask t = task_;
  t.RestoreMode = mode_;
  ReadSharedFields(t);
  // The two boxes form a bit mask: both checked give 1 | 2 = 3, neither gives 0.
  t.UnCompress = (gzUnpackCB_->isChecked() ? 1 : 0) | (zipUnpackCB_->isChecked() ? 2 : 0);
  t.EmptyDirs = cbEmptyDirs_->isChecked();
  t.ArchBit = cbResArchive_->isChecked();
  t.SyncMode = cbSync_->isChecked();
  t.CopyPermissions = cbPerms_->isChecked();
  t.CopySummary = cbSummary_->isChecked();
  t.AllowJunctions = cbJunctions_->isChecked();
  t.CopyAltStreams = cbAltStreams_->isChecked();
  t.SecurityCopies = cbSecCopies_->isChecked();
  // The button's index is the value. With no button checked, the value from task_ stays.
  for (int i = 0; i < 3; ++i)
    if (overwrite_[i]->isChecked()) t.Overwrite = i;
  return t;
}

void TRestoreDialog::ShowTask(const TRestoreTask &t) {
  // The former value is put back at the end instead of false, so a call made during another
  // loading does not end that loading early.
  const bool wasLoading = loading_;
  loading_ = true;
  ShowSharedFields(t);
  gzUnpackCB_->setChecked(t.UnCompress & 1);
  zipUnpackCB_->setChecked(t.UnCompress & 2);
  cbEmptyDirs_->setChecked(t.EmptyDirs);
  cbResArchive_->setChecked(t.ArchBit);
  cbSync_->setChecked(t.SyncMode);
  cbCreationTime_->setChecked(t.CreationTime);
  cbPerms_->setChecked(t.CopyPermissions);
  cbSummary_->setChecked(t.CopySummary);
  cbJunctions_->setChecked(t.AllowJunctions);
  cbAltStreams_->setChecked(t.CopyAltStreams);
  cbSecCopies_->setChecked(t.SecurityCopies);
  // A value out of range, from a task file for instance, must not index past the three buttons: 5
  // selects the last one.
  overwrite_[std::clamp(t.Overwrite, 0, 2)]->setChecked(true);
  SetAgeMode(t.AgeMode, true);
  ftp_ = t.FtpBackup;
  // The source kind goes before the mode, because SetSourceKind forces separate files on a server
  // source. The other way round, a task for archives on a server would turn silently into one for
  // separate files, and StartRestore could no longer refuse it with the reason.
  SetSourceKind(ftp_);
  SetRestoreMode(t.RestoreMode, true);
  UpdateSecTexts();
  ShowDriveIdHint();
  UpdateTimeSettings();
  loading_ = wasLoading;
  // Repeated at the very end, since the hint is made from Task() and so from all the controls,
  // which have their final state just now.
  UpdateDestHint();
}

// Shows where the files will go, as RestoreTargetText works it out from the present task, and
// hides the label when there is nothing to say. Task() reads controls from all over the window, so
// this may run only after BuildWindow has created them.
void TRestoreDialog::UpdateDestHint() {
  if (!destHint_) return;
  const QString text = RestoreTargetText(Task());
  destHint_->setText(text);
  destHint_->setVisible(!text.isEmpty());
}

void TRestoreDialog::TakeLoadedTask(TRestoreTask &task) {
  task.ClearDest = false;  // read for one unattended run, never kept by the dialog
}

// Switches between separate files and the two kinds of archive, and adapts the location and the
// options. With loading set the change counts as the dialog's own: loading_ is raised for the
// steps below and the task is not marked as changed.
void TRestoreDialog::SetRestoreMode(int mode, bool loading) {
  // From here on the mode that ShowModeButtons returns counts, not the one asked for.
  mode = ShowModeButtons(mode);
  btSource_->setToolTip(ftp_ ? _("Select backup directory on FTP server")
                        : mode == rmSeparate ? _("Select backup directory")
                                             : _("Select zip archive for restore"));
  const bool wasLoading = loading_;
  if (loading) loading_ = true;
  // Tells the base whether the location now entered names an archive, so it can fit the location
  // to the mode.
  ShowModeLocation(IsZipName(cbSource_->currentText()));
  UpdateOptionControls();
  UpdateDestHint();
  loading_ = wasLoading;
  if (!loading) MarkChanged();
}

// Opens and closes the options according to mode_, ftp_ and the source's file system. It has to
// run after a change to any of the three; the mode, the source kind and the source text each have
// a path that calls it.
void TRestoreDialog::UpdateOptionControls() {
  const bool separate = mode_ == rmSeparate;
  for (QWidget *w : std::initializer_list<QWidget *>{unpackLabel_, gzUnpackCB_, zipUnpackCB_}) w->setVisible(separate);
  cbSync_->setVisible(separate && !ftp_);
  // Archives cannot be restored from a server, so the FTP choice is open for separate files only.
  rbFtp_->setEnabled(separate);
  const bool plain = separate && !ftp_;
  // The path is looked up just for a local source with separate files. In the other cases
  // fsNotAvail is a filler: both SourceKeeps functions say true for it, so the boxes below also
  // test plain.
  const TFileSystem fs = plain ? GetFileSystem(cbSource_->currentText()) : fsNotAvail;
  // Unchecks as well as disables, because Task() reads a disabled box like any other and would put
  // the option into the task. The former check does not come back when the box opens again.
  const auto enable = [](QCheckBox *box, bool on) {
    box->setEnabled(on);
    if (!on) box->setChecked(false);
  };
  enable(cbPerms_, plain && SourceKeepsPermissions(fs));
  enable(cbSummary_, plain && SourceKeepsXattrs(fs));
  enable(cbAltStreams_, plain && SourceKeepsXattrs(fs));
  // Folder links need separate files but, unlike the three options above, neither a local source
  // nor a certain file system.
  enable(cbJunctions_, separate);
  cbDecrypt_->setVisible(plain);
  // Hidden boxes are read by their check too, so a box the user no longer sees must not stay
  // checked.
  if (!plain) cbDecrypt_->setChecked(false);
  secGroup_->setVisible(plain);
  if (!separate) cbSync_->setChecked(false);
}

// Switches between a local and a server source. The result is that of ShowSourceKind; the steps
// after it go by ftp_ and not by useFtp, so the controls match the kind actually in force.
bool TRestoreDialog::SetSourceKind(bool useFtp) {
  const bool ok = ShowSourceKind(useFtp);
  if (ftp_ && mode_ != rmSeparate) {
    // mode_ is set before the button is checked: the button's handler then finds the mode already
    // in place and does not start a second switch.
    mode_ = rmSeparate;
    modeButtons_[rmSeparate]->setChecked(true);
  }
  btnTools_->setEnabled(!ftp_);
  UpdateOptionControls();
  UpdateDestHint();
  return ok;
}

void TRestoreDialog::ChooseDest() {
  const QString dir = StartFolderFor(cbDest_->currentText());
  // Without a ChooseFolder call the outcome is the same as a cancel: an empty name, and nothing
  // changes.
  const QString chosen = ChooseFolder ? ChooseFolder(_("Select directory to which to restore files"), dir) : QString();
  if (chosen.isEmpty()) return;
  cbDest_->AddItem(chosen);
  cbDest_->setEditText(chosen);
  // Needed for a folder chosen again as well: editTextChanged is not sent when the text stays the
  // same.
  MarkChanged();
}

void TRestoreDialog::EditDriveId() {
  AskDriveIdent(EditDriveIdent);  // the edit status stays
  UpdateDestHint();
}

void TRestoreDialog::AskPassword() {
  // Starts empty, so the present password is not handed to the input. A cancel leaves it as it
  // was.
  QString pwd;
  if (!EditPassword || !EditPassword(pwd)) return;
  SetFixedPassword(pwd);
}

// Checks the task, remembers the locations and starts the run. Nothing happens without a runner or
// while a run of this dialog is going. t is a copy taken here, so later edits in the window do not
// reach the run.
void TRestoreDialog::StartRestore() {
  if (!Runner || Running()) return;
  TRestoreTask t = Task();
  // Archives on a server (a preset from such a backup): the reason, before any other question.
  if (RestoresArchivesFromServer(t)) {
    if (Prompts) Prompts->Error(FtpArchivesRefusal(t));
    return;
  }
  // Blanks alone count as empty. A server source has no path to check here, as it is described by
  // the FTP parameters.
  if (!ftp_ && t.Source.trimmed().isEmpty()) {
    if (Prompts) Prompts->Error(_("Please select the location from which to restore files!"));
    return;
  }
  if (!t.Origin && t.DestDir.trimmed().isEmpty()) {
    if (Prompts) Prompts->Error(_("Please specify the directory you want to restore"));
    return;
  }
  // A new task can be saved after it ran.
  if (editStatus_ == esNew) SetEditStatus(esChanged);
  // The locations enter the history lists only now, after the checks, so refused entries are not
  // remembered.
  if (!ftp_) cbSource_->AddItem(t.Source);
  if (!t.Origin) cbDest_->AddItem(t.DestDir);
  // Cleared on the start as well as on loading, so that no run from the dialog carries it, however
  // the task came in.
  t.ClearDest = false;
  StartRun(&TJobRunner::StartRestore, t, [this](const TRunEnd &end) {
    // A cancel is the user's own doing and gets no error message, even if the result is brError.
    if (end.Result == brError && end.ExitCode != ecCancelled && Prompts) Prompts->Error(WithoutSideMark(end.StatusText));
  });
}

// Shows the security copy settings in words. They are read from task_, since no control holds
// them; while the box is off both lines say "Disabled", but the settings remain and return when it
// is checked again.
void TRestoreDialog::UpdateSecTexts() {
  btnBakCopies_->setEnabled(cbSecCopies_->isChecked());
  if (!cbSecCopies_->isChecked()) {
    laBakSec_->setText(_("Disabled"));
    laSyncSec_->setText(_("Disabled"));
    return;
  }
  const auto text = [](const TSecSettings &s) {
    // An empty selection means that these copies are left out, whatever else the settings contain.
    return s.Selection.Empty() ? _("Ignore") : SecSettingsText(s);
  };
  laBakSec_->setText(text(task_.BakSec));
  laSyncSec_->setText(text(task_.SyncSec));
}

// The button is open only for "existing files when older", the one choice that compares times. Its
// tooltip carries the present values: a DeltaTime of 2 with DstIgnore set adds the line "2 s, ±1
// h".
void TRestoreDialog::UpdateTimeSettings() {
  btnTimeSettings_->setEnabled(overwrite_[owOlder]->isChecked());
  btnTimeSettings_->setToolTip(_("Settings for file comparison by timestamp") + QLatin1Char('\n') +
                               QString::number(task_.DeltaTime) + QStringLiteral(" s") +
                               (task_.DstIgnore ? QStringLiteral(", ±1 h") : QString()));
}

// The time comparison of "existing files when older", on a copy: a cancel changes nothing.
void TRestoreDialog::EditTimeSettings() {
  int diff = task_.DeltaTime;
  bool hour = task_.DstIgnore;
  if (!EditTimeCompareSettings(BottomLeftPos(btnTimeSettings_), diff, hour)) return;
  // The values go straight into task_, from which Task() copies them; the tooltip then has to be
  // renewed, as it shows them.
  task_.DeltaTime = diff;
  task_.DstIgnore = hour;
  UpdateTimeSettings();
  MarkChanged();
}

// Clears the options for single runs in own. Unlike FreshStart it leaves Overwrite and ArchBit as
// they are.
void TRestoreDialog::ForgetRunSettings(TRestoreTask &own) {
  own.CopyPermissions = own.CopySummary = own.CopyAltStreams = own.AllowJunctions = own.EmptyDirs = own.SyncMode =
      false;
}

void TRestoreDialog::PasswordForgotten() { ShowPasswordState(); }

}  // namespace arcavel
