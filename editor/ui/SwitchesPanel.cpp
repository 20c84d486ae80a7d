/*
 * Connects a backup task's switches with their boxes in both directions. Load and ApplyStates
 * bring the task's values and the allowed states into the boxes; the handlers write a user's
 * change straight into *task_ and report it through Edited. Switches that need a password, a
 * confirmation or a dialog ask first, and a refusal puts the box back without running its handler
 * again. busy_ marks the time in which Load sets the boxes, so that loading is not taken for
 * editing. Without a task the handlers do nothing.
 */
#include "editor/ui/SwitchesPanel.h"

#include "base/UserPrompts.h"
#include "editor/TaskSwitches.h"
#include "model/Destinations.h"
#include "model/ui/ExternalProgramsDialog.h"
#include "model/ui/TimeCompareDialog.h"
#include "controls/WindowPlacement.h"
#include "net/ui/MailDialog.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace arcavel {

TSwitchesPanel::TSwitchesPanel(IUserPrompts &prompts, QWidget *parent) : QWidget(parent), prompts_(prompts) {
  setObjectName(QStringLiteral("SwitchesPanel"));
  auto *grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);

  encGroup_ = new QGroupBox(_("Encryption"), this);
  auto *e = new QVBoxLayout(encGroup_);
  encrypt_ = new QCheckBox(_("Encrypt files"), encGroup_);
  auto *top = new QHBoxLayout;
  top->addWidget(encrypt_);
  e->addLayout(top);
  auto *keys = new QHBoxLayout;
  keys->addWidget(new QLabel(_("AES encryption key length"), encGroup_));
  key128_ = new QRadioButton(_("128 bit"), encGroup_);
  key256_ = new QRadioButton(_("256 bit"), encGroup_);
  keyAuto_ = new QRadioButton(_("Automatic"), encGroup_);
  for (QRadioButton *b : {key128_, key256_, keyAuto_}) {
    keys->addWidget(b);
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      // One choice makes two buttons emit toggled, the old one with false and the new one with
      // true; the first is dropped so that the task is edited once. With encryption off the key
      // length is not stored, as 0 in Encrypt means "not encrypted".
      if (!on || busy_ || !task_ || task_->Encrypt == 0) return;
      // Encrypt holds switch and key length in one number: 0 off, 1 automatic, 2 for 128 bit, 3
      // for 256 bit. KeyButton is the reverse mapping and must change together with this line.
      task_->Encrypt = key128_->isChecked() ? 2 : key256_->isChecked() ? 3 : 1;
      Edited();
    });
  }
  keys->addStretch(1);
  e->addLayout(keys);
  // Names inside a zip archive can be hidden as well (archive methods only).
  encNames_ = new QCheckBox(_("Encrypt filenames"), encGroup_);
  connect(encNames_, &QCheckBox::toggled, this, [this](bool on) {
    if (busy_ || !task_) return;
    task_->EncryptFilenames = on;
    Edited();
  });
  // Beside "Encrypt files": the row of the fixed password is too narrow for it in longer languages.
  top->addWidget(encNames_);
  top->addStretch(1);
  auto *fix = new QHBoxLayout;
  fixPwd_ = new QCheckBox(_("Use fixed password"), encGroup_);
  password_ = new QPushButton(_("Password ..."), encGroup_);
  password_->setToolTip(_("Enter fixed password for this task"));
  fix->addWidget(fixPwd_);
  fix->addWidget(password_);
  fix->addStretch(1);
  e->addLayout(fix);
  grid->addWidget(encGroup_, 0, 0);

  syncGroup_ = new QGroupBox(_("Synchronize backup directory"), this);
  auto *s = new QVBoxLayout(syncGroup_);
  sync_ = new QComboBox(syncGroup_);
  // The position in this list is the value stored in SyncMode, 0 to 3, so the order of the texts
  // must not change.
  sync_->addItems({_("Off"), _("All files"), _("Selected files, retain other"), _("Selected files, delete other")});
  s->addWidget(sync_);
  auto *when = new QHBoxLayout;
  before_ = new QRadioButton(_("Before backup"), syncGroup_);
  after_ = new QRadioButton(_("After backup"), syncGroup_);
  after_->setChecked(true);
  when->addWidget(before_);
  when->addWidget(after_);
  when->addStretch(1);
  s->addLayout(when);
  // Deleted files go to the desktop's trash.
  trash_ = new QCheckBox(_("Move to trash"), syncGroup_);
  s->addWidget(trash_);
  grid->addWidget(syncGroup_, 0, 1);

  secGroup_ = new QGroupBox(_("Security backup of old file versions"), this);
  auto *sec = new QGridLayout(secGroup_);
  keepBak_ = new QCheckBox(_("During backup"), secGroup_);
  keepBak_->setToolTip(_("Keep the old version of a changed file as a copy"));
  keepSync_ = new QCheckBox(_("During synchronization"), secGroup_);
  keepSync_->setToolTip(_("Rename files and directories to be deleted instead of deleting them"));
  bakSettings_ = new QPushButton(_("Settings"), secGroup_);
  syncSettings_ = new QPushButton(_("Settings"), secGroup_);
  sec->addWidget(keepBak_, 0, 0);
  sec->addWidget(bakSettings_, 0, 1);
  sec->addWidget(keepSync_, 1, 0);
  sec->addWidget(syncSettings_, 1, 1);
  sec->setColumnStretch(2, 1);
  // Shown once a naming editor is given.
  bakSettings_->setVisible(false);
  syncSettings_->setVisible(false);
  grid->addWidget(secGroup_, 1, 1);

  auto *other = new QGroupBox(_("Comparison, mail and programs"), this);
  auto *o = new QGridLayout(other);
  compare_ = new QPushButton(_("Comparison settings"), other);
  o->addWidget(compare_, 0, 0);
  mail_ = new QCheckBox(_("Send mail after backup"), other);
  mailEdit_ = new QPushButton(_("Edit"), other);
  o->addWidget(mail_, 1, 0);
  o->addWidget(mailEdit_, 1, 1);
  pre_ = new QCheckBox(_("Before backup"), other);
  post_ = new QCheckBox(_("After backup"), other);
  programs_ = new QPushButton(_("Settings"), other);
  o->addWidget(new QLabel(_("External programs:"), other), 2, 0);
  o->addWidget(pre_, 3, 0);
  o->addWidget(programs_, 3, 1);
  o->addWidget(post_, 4, 0);
  grid->addWidget(other, 1, 0);

  // The user's change of a box acts, by a click or through a screen reader (which ticks it
  // without a click); the panel's own setting of a box does not (busy_, or its signals blocked).
  connect(encrypt_, &QCheckBox::toggled, this, &TSwitchesPanel::EncryptClicked);
  connect(fixPwd_, &QCheckBox::toggled, this, &TSwitchesPanel::FixPasswordClicked);
  connect(password_, &QPushButton::clicked, this, &TSwitchesPanel::ChangePassword);
  connect(compare_, &QPushButton::clicked, this, &TSwitchesPanel::CompareClicked);
  // activated comes from the user's choice alone, not from setCurrentIndex. So Load and the resets
  // in SyncChosen do not call the handler, and it needs no busy_ test.
  connect(sync_, &QComboBox::activated, this, &TSwitchesPanel::SyncChosen);
  // Both buttons need a handler because the one switched off is ignored: choosing "After backup"
  // is stored by after_, choosing "Before backup" by before_. Qt unticks the other button before
  // it emits toggled(true), so before_ already has its final state.
  connect(before_, &QRadioButton::toggled, this, [this](bool on) {
    if (!on || !task_ || busy_) return;
    task_->SyncBefore = before_->isChecked();
    Edited();
  });
  connect(after_, &QRadioButton::toggled, this, [this](bool on) {
    if (!on || !task_ || busy_) return;
    task_->SyncBefore = before_->isChecked();
    Edited();
  });
  connect(trash_, &QCheckBox::toggled, this, [this](bool on) {
    if (!task_ || busy_) return;
    task_->UseRecycler = on;
    Edited();
  });
  connect(mail_, &QCheckBox::toggled, this, &TSwitchesPanel::MailClicked);
  connect(mailEdit_, &QPushButton::clicked, this, &TSwitchesPanel::EditMailSettings);
  connect(pre_, &QCheckBox::toggled, this, [this](bool on) { ProgramClicked(false, on); });
  connect(post_, &QCheckBox::toggled, this, [this](bool on) { ProgramClicked(true, on); });
  connect(programs_, &QPushButton::clicked, this, &TSwitchesPanel::EditProgramSettings);
  connect(keepBak_, &QCheckBox::toggled, this, &TSwitchesPanel::KeepBakClicked);
  connect(keepSync_, &QCheckBox::toggled, this, &TSwitchesPanel::KeepSyncClicked);
  // The editor works on the task itself; its true result reports a change.
  connect(bakSettings_, &QPushButton::clicked, this, [this] {
    if (task_ && EditBakSec && EditBakSec(*task_)) Edited();
  });
  connect(syncSettings_, &QPushButton::clicked, this, [this] {
    if (task_ && EditSyncSec && EditSyncSec(*task_)) Edited();
  });
}

void TSwitchesPanel::KeepBakClicked(bool on) {
  if (!task_ || busy_) return;
  task_->BakFiles = on;
  Edited();
}

void TSwitchesPanel::KeepSyncClicked(bool on) {
  if (!task_ || busy_) return;
  // Renamed copies replace the trash: the rules then clear "Move to trash".
  task_->SyncFiles = on;
  // Switching this off again does not bring the trash back; the user has to tick it anew.
  if (on) task_->UseRecycler = false;
  Edited();
}

// Gives the button for a stored Encrypt value. Values other than 2 and 3, including 0, give
// "Automatic", so that is what a task without encryption shows.
QRadioButton *TSwitchesPanel::KeyButton(int encrypt) const {
  return encrypt == 2 ? key128_ : encrypt == 3 ? key256_ : keyAuto_;
}

// Fills the boxes from the task without changing it. ApplyStates has to follow, since it reads
// some of the boxes set here.
void TSwitchesPanel::Load(const TBackupTask &t) {
  busy_ = true;
  encrypt_->setChecked(t.Encrypt != 0);
  KeyButton(t.Encrypt)->setChecked(true);
  const TEncryptionStates es = EncryptionStates(t);
  fixPwd_->setEnabled(es.FixPwdEnabled);
  // With encryption off the box is shown empty even if the task still has FixPassword set; the
  // stored value is kept. The box for encrypted filenames below is treated alike.
  fixPwd_->setChecked(t.Encrypt != 0 && t.FixPassword);
  password_->setEnabled(es.PasswordEnabled);
  for (QRadioButton *b : {key128_, key256_, keyAuto_}) b->setEnabled(t.Encrypt != 0);
  encNames_->setChecked(t.Encrypt != 0 && t.EncryptFilenames);
  // A value outside 0 to 3 is shown as "Off"; 7, for example, selects index 0 while the task keeps
  // 7.
  sync_->setCurrentIndex(t.SyncMode >= 0 && t.SyncMode <= 3 ? t.SyncMode : 0);
  before_->setChecked(t.SyncBefore);
  // Needed besides the line above: Qt does not untick the ticked button of an exclusive pair, so
  // only ticking the other one switches from "Before" to "After".
  after_->setChecked(!t.SyncBefore);
  before_->setEnabled(t.SyncMode != 0);
  after_->setEnabled(t.SyncMode != 0);
  trash_->setChecked(t.UseRecycler);
  keepBak_->setChecked(t.BakFiles);
  keepSync_->setChecked(t.SyncFiles);
  mail_->setChecked(t.MailMode != mmNone);
  pre_->setChecked(ExternalProgEnabled(t.BuPreCmd));
  post_->setChecked(ExternalProgEnabled(t.BuPostCmd));
  pre_->setToolTip(t.BuPreCmd.Command);
  post_->setToolTip(t.BuPostCmd.Command);
  busy_ = false;
}

// Enables and shows controls by the given states but ticks nothing. It combines them with
// encrypt_, keepBak_ and keepSync_ as they are ticked now, so it has to run after Load and again
// when one of these changes.
void TSwitchesPanel::ApplyStates(const TOptionStates &states) {
  encNames_->setEnabled(states.EncryptFilenames.Enabled && encrypt_->isChecked());
  sync_->setEnabled(states.SyncBox.Enabled);
  trash_->setEnabled(states.Recycler.Enabled);
  // This button is never hidden: where the rules would hide the comparison settings, it is
  // disabled.
  compare_->setEnabled(states.CompareSettings.Visible);
  // The group stays enabled: one archive takes old versions while synchronisation cannot.
  keepBak_->setEnabled(states.DuringBackup.Enabled);
  keepSync_->setEnabled(states.DuringSync.Enabled);
  // Tested on each call, as the editor functions may be assigned after the panel is built.
  bakSettings_->setVisible(bool(EditBakSec));
  syncSettings_->setVisible(bool(EditSyncSec));
  // Runs after keepBak_ has been enabled or disabled above, because it reads that result.
  bakSettings_->setEnabled(keepBak_->isEnabled() && keepBak_->isChecked());
  syncSettings_->setEnabled(keepSync_->isEnabled() && keepSync_->isChecked());
}

// Only emits the signal. Boxes that depend on the changed value are not refreshed here; that takes
// another Load and ApplyStates.
void TSwitchesPanel::Edited() { emit TaskEdited(); }

// SwitchEncryption makes the change in the task and may refuse it. The box has already changed by
// then, so it is set back with its signals blocked; otherwise the reset would come in here as a
// second request.
void TSwitchesPanel::EncryptClicked(bool on) {
  if (!task_ || busy_) return;
  if (!SwitchEncryption(*task_, on, prompts_)) {
    const QSignalBlocker quiet(encrypt_);
    encrypt_->setChecked(!on);
    return;
  }
  Edited();
}

void TSwitchesPanel::FixPasswordClicked(bool on) {
  if (!task_ || busy_) return;
  // Read before the call, which may change the task's FixPassword itself.
  const bool was = task_->FixPassword;
  const bool now = ToggleFixedPassword(*task_, on, prompts_, MinPwdLength);
  {
    const QSignalBlocker quiet(fixPwd_);
    // The box shows what ToggleFixedPassword returned, which need not be what the user clicked.
    // The block around it ends the signal blocking before Edited is emitted.
    fixPwd_->setChecked(now);
  }
  // A request that ends where it began is not reported: if the box was off and the call returns
  // false with the task unchanged, no edit is signalled.
  if (now != was || task_->FixPassword != was) Edited();
}

void TSwitchesPanel::ChangePassword() {
  if (task_ && ChangeFixedPassword(*task_, prompts_, MinPwdLength)) Edited();
}

void TSwitchesPanel::CompareClicked() {
  if (!task_) return;
  TBackupTask &t = *task_;
  // The dialog's starting value for the hour switch comes from the stored setting and the two file
  // systems. Just the first source folder counts; without one fsNotAvail is passed, and an FTP
  // destination counts as fsRemote.
  bool hour = InitialDstIgnore(t.DstIgnore, t.Dirs.empty() ? fsNotAvail : GetFileSystem(t.Dirs.front().SPath),
                               t.BuFtp ? fsRemote : GetFileSystem(t.Destination));
  // The dialog works on copies, so a cancelled one leaves the task alone.
  int mode = t.CompareMode, diff = t.DeltaTime;
  // Compressed or encrypted files usually differ in size from their sources, and for FTP
  // destinations the dialog is told so.
  const bool noSizes = t.BuFtp && (t.Compress || t.Encrypt != 0);
  const bool ok = EditCompare ? EditCompare(noSizes, mode, diff, hour)
                              : EditTimeCompareSettings(TopLeftPos(compare_), true, noSizes, mode, diff, hour);
  if (!ok) return;
  t.CompareMode = mode;
  t.DeltaTime = diff;
  // Confirming the dialog always stores a definite 0 or 1, even if the user left this switch
  // alone.
  t.DstIgnore = hour ? 1 : 0;
  Edited();
}

void TSwitchesPanel::SyncChosen(int index) {
  if (!task_) return;
  TBackupTask &t = *task_;
  // Asked just when synchronisation goes from off to on; a change from mode 1 to 3, say, passes
  // this question. On refusal index 0 is right again, since the mode was 0.
  if (index > 0 && t.SyncMode == 0 && !ConfirmSyncOverDelete(t, prompts_)) {
    sync_->setCurrentIndex(0);
    return;
  }
  const int value = index >= 1 && index <= 3 ? index : 0;
  // SetSyncMode can refuse the new mode. An unchanged mode does not call it, but still ends in
  // Edited below.
  if (value != t.SyncMode && !SetSyncMode(t, value, isVisible(), !t.Dirs.empty(), prompts_)) {
    sync_->setCurrentIndex(t.SyncMode);
    Edited();  // deleting source files may have been switched off
    return;
  }
  Edited();
}

void TSwitchesPanel::MailClicked(bool on) {
  if (!task_ || busy_) return;
  if (!on || task_->MailMode != mmNone) {
    // Only the mode is cleared. The settings in Mail stay and are offered again when the box is
    // next ticked.
    task_->MailMode = mmNone;
    Edited();
    return;
  }
  TMailData data = MailDataFromValues(task_->Mail);
  // A first tick proposes mmAlways, as the task has no mode yet; the dialog may change it.
  TMailMode mode = mmAlways;
  const QString caption = TaskCaption ? TaskCaption() : _("Backup task");
  // The qualified name is needed because the member function of the same name hides the free one.
  const bool ok = EditMail ? EditMail(data, mode) : arcavel::EditMailSettings(caption, data, mode, IniName, this);
  if (!ok) {
    const QSignalBlocker quiet(mail_);
    mail_->setChecked(false);
    return;
  }
  task_->Mail = MailDataToValues(data);
  task_->MailMode = mode;
  Edited();
}

void TSwitchesPanel::EditMailSettings() {
  if (!task_) return;
  if (!mail_->isChecked()) {
    // The tick runs MailClicked before setChecked returns, so the dialog has already been answered
    // by then. Going on from here would open it a second time.
    mail_->setChecked(true);  // asks for the settings through its state change
    return;
  }
  TMailData data = MailDataFromValues(task_->Mail);
  TMailMode mode = TMailMode(task_->MailMode);
  const bool ok = EditMail ? EditMail(data, mode)
                           : arcavel::EditMailSettings(TaskCaption ? TaskCaption() : _("Backup task"), data, mode,
                                                       IniName, this);
  if (!ok) return;
  task_->Mail = MailDataToValues(data);
  task_->MailMode = mode;
  Edited();
}

// Shows the dialog for both programs and works on the given task, which a cancelled dialog may
// leave half changed. The callers therefore pass a copy and take over its fields only when this
// returns true.
bool TSwitchesPanel::ShowProgramsDialog(TBackupTask &t) {
  int enc = t.CmdEnc;
  const bool ok = EditPrograms ? EditPrograms(t.BuPreCmd, t.BuPostCmd, enc)
                               : EditExternalPrograms(IniName, QString(), t.BuPreCmd, t.BuPostCmd, enc);
  if (ok) t.CmdEnc = enc;
  return ok;
}

void TSwitchesPanel::ProgramClicked(bool post, bool on) {
  if (!task_ || busy_) return;
  TExternalProg &p = post ? task_->BuPostCmd : task_->BuPreCmd;
  SetExternalProgEnabled(p, on);
  // Asks for a command when a program without one is ticked. While the panel is not visible no
  // dialog opens and the program is simply enabled.
  if (on && p.Command.isEmpty() && isVisible()) {
    // Copied after the program was enabled, so the dialog already sees it switched on.
    TBackupTask t = *task_;
    if (!ShowProgramsDialog(t)) {
      // Cancelled: the task and the box both go back to off, and no edit is reported.
      SetExternalProgEnabled(p, false);
      const QSignalBlocker quiet(post ? post_ : pre_);
      (post ? post_ : pre_)->setChecked(false);
      return;
    }
    // Both commands are taken over, since the dialog edits the two together whichever box was
    // ticked.
    task_->BuPreCmd = t.BuPreCmd;
    task_->BuPostCmd = t.BuPostCmd;
    task_->CmdEnc = t.CmdEnc;
  }
  Edited();
}

void TSwitchesPanel::EditProgramSettings() {
  if (!task_) return;
  TBackupTask t = *task_;
  if (!ShowProgramsDialog(t)) return;
  // Copies back just what the dialog edits; the rest of the task is not rewritten.
  task_->BuPreCmd = t.BuPreCmd;
  task_->BuPostCmd = t.BuPostCmd;
  task_->CmdEnc = t.CmdEnc;
  Edited();
}

}  // namespace arcavel
