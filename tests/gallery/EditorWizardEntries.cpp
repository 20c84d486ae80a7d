// Gallery entries of the backup wizard (each step), the mail-profile choice and the account
// dialog.
#include "base/UserPrompts.h"
#include "controls/WindowPlacement.h"
#include "editor/ui/BackupWizard.h"
#include "editor/ui/ProfileDialog.h"
#include "model/ui/AccountDialog.h"
#include "tests/gallery/Gallery.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

namespace arcavel {
namespace {

// Makes the wizard at a chosen step, and two smaller dialogs, for the gallery. NoDialogs answers
// each request as cancelled, so making a window cannot open a second one and wait for input.
// WizardAt loads a sample input, fills in what the wanted step should show and then jumps to that
// step.
class NoDialogs : public IWizardDialogs {
 public:
  bool SelectDestination(const QString &, QString &) override { return false; }
  QStringList SelectSources(const QString &, const QString &) override { return {}; }
  bool EditFtp(TFtpParams &) override { return false; }
  bool NewPassword(const QString &, int, QString &) override { return false; }
  bool SelectSaveName(QString &) override { return false; }
  QString SelectPlaceholder(QWidget *, int) override { return {}; }
};

// The wizard keeps references to these for its lifetime.
THeadlessPrompts &Prompts() {
  static THeadlessPrompts prompts;
  return prompts;
}
NoDialogs &Dialogs() {
  static NoDialogs dialogs;
  return dialogs;
}

// The step is shown last, after the fields are filled, and is set directly, so the checks behind
// "Next" do not run and no password or file name is asked for.
std::unique_ptr<QWidget> WizardAt(int step) {
  TWizardSettings settings;
  auto w = std::make_unique<TBackupWizard>(Prompts(), Dialogs(), settings);
  TWizardResult input;
  input.TargetDir = QStringLiteral("/media/usb-disk/Backup/%date%");
  w->Load(input);
  // The folders go straight into the list, as the folder dialog here returns nothing. They are
  // plain texts and need not exist.
  w->SourceList()->addItems({QStringLiteral("/home/anna/Documents"), QStringLiteral("/home/anna/Pictures"),
                             QStringLiteral("/home/anna/.config")});
  if (step == TBackupWizard::wsMethod) {
    // Chosen before the name and the verify box are filled in, so the picture shows the zip
    // options in use.
    w->ZipButton()->click();
    w->ZipNameEdit()->setText(QStringLiteral("Documents-%date%"));
    w->VerifyBox()->setChecked(true);
  }
  // Clicked for the schedule step alone, so that its settings appear as after the user has asked
  // for a schedule.
  if (step == TBackupWizard::wsSchedule) w->ScheduleButton()->click();
  w->ShowStep(step);
  return w;
}

// The registration variable is named after the source line, so two entries must not share a line.
ARCAVEL_GALLERY_ENTRY("backup-wizard-start", [] { return WizardAt(TBackupWizard::wsStart); });
ARCAVEL_GALLERY_ENTRY("backup-wizard-destination", [] { return WizardAt(TBackupWizard::wsDestination); });
ARCAVEL_GALLERY_ENTRY("backup-wizard-sources", [] { return WizardAt(TBackupWizard::wsSources); });
ARCAVEL_GALLERY_ENTRY("backup-wizard-method", [] { return WizardAt(TBackupWizard::wsMethod); });
ARCAVEL_GALLERY_ENTRY("backup-wizard-schedule", [] { return WizardAt(TBackupWizard::wsSchedule); });

ARCAVEL_GALLERY_ENTRY("mail-profile-choice", [] {
  auto dlg = std::make_unique<TSelectProfileDialog>();
  // Creates three empty choices at once; only their captions are filled in, which is what the list
  // is to show.
  std::vector<TMailProfileChoice> found(3);
  found[0].Caption = QStringLiteral("Thunderbird: Default user");
  found[1].Caption = QStringLiteral("Thunderbird: work");
  found[2].Caption = QStringLiteral("Evolution");
  dlg->Setup(kCentreOnScreen, found, 0);
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("account-dialog", [] {
  auto dlg = std::make_unique<TAccountDialog>();
  dlg->Setup(QStringLiteral("Network account"), QStringLiteral("Account for //nas/backup"), QStringLiteral("anna"),
             QStringLiteral("secret"), true, true, 8);
  return dlg;
});

}  // namespace
}  // namespace arcavel
