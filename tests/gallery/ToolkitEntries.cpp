// Gallery entries of the window toolkit: message boxes, password and logon prompts, the output
// window and the progress bars.
#include "controls/ImageButtons.h"
#include "controls/LogonDialog.h"
#include "controls/MessageBox.h"
#include "controls/OutputWindow.h"
#include "controls/PasswordDialog.h"
#include "controls/ProgressBar.h"
#include "tests/gallery/Gallery.h"

#include <QBoxLayout>
#include <QLabel>

namespace arcavel {
namespace {

// Common path of all message entries: they differ in type, text and, in one case, the default
// button. Every box is set up with the same first and third arguments, so a change there affects
// all these pictures.
std::unique_ptr<QWidget> Message(TMsgDialogType type, const QString &text, TMsgDlgBtn def = mbYes) {
  auto box = std::make_unique<TMessageBox>();
  box->Setup(QString(), text, 0, type, def);
  return box;
}

// The adjacent literals are joined into one string, whose two line breaks give three lines. It
// stands above its users because objects in one file are initialised in the order of their
// definition; the lambda needs no capture for it.
const QString kLong = QStringLiteral(
    "The destination folder /media/backup/Arcavel/Documents cannot be reached.\n"
    "Check that the drive is connected and mounted,\nthen start the task again.");

ARCAVEL_GALLERY_ENTRY("message-information", [] { return Message(mdtInformation, QStringLiteral("The backup run finished without errors.")); });
ARCAVEL_GALLERY_ENTRY("message-warning", [] { return Message(mdtWarning, kLong); });
ARCAVEL_GALLERY_ENTRY("message-error", [] { return Message(mdtError, QStringLiteral("Error opening the archive.")); });
// The one message that replaces the mbYes default: for a question about deleting, No is passed as
// the default button.
ARCAVEL_GALLERY_ENTRY("message-confirm", [] { return Message(mdtConfirm, QStringLiteral("Delete the old backups?"), mbNo); });
ARCAVEL_GALLERY_ENTRY("message-confirm-error", [] { return Message(mdtConfirmError, QStringLiteral("Continue despite the error?")); });
ARCAVEL_GALLERY_ENTRY("message-confirm-retry", [] { return Message(mdtConfirmRetry, QStringLiteral("The drive is not ready.")); });
ARCAVEL_GALLERY_ENTRY("message-confirm-cancel", [] { return Message(mdtConfirmCancel, QStringLiteral("Start the backup now?")); });
ARCAVEL_GALLERY_ENTRY("message-yes-no-cancel", [] { return Message(mdtConfirmYesNo, QStringLiteral("Save the changed task?")); });
ARCAVEL_GALLERY_ENTRY("message-note", [] { return Message(mdtCustom, QStringLiteral("Password")); });

ARCAVEL_GALLERY_ENTRY("password", [] {
  auto dlg = std::make_unique<TPasswordDialog>();
  // The prompt is a single string of three lines, which shows how the dialog makes room for a
  // longer text.
  dlg->Setup(QStringLiteral("Encrypted backup"),
             QStringLiteral("Task: Documents\nDestination: /media/backup/Arcavel\nEnter the password of the archive:"),
             true);
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("logon", [] {
  auto dlg = std::make_unique<TLogonDialog>();
  dlg->Setup(QStringLiteral("Connect to"), QStringLiteral("Log on to the FTP server backup.example.org"), true,
             QStringLiteral("backup"));
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("output-window", [] {
  auto w = std::make_unique<TOutputWindow>();
  // The sample output contains an empty line in the middle, so that the window is seen to keep
  // blank lines.
  w->Setup(QStringLiteral("rsync"), QStringLiteral("sending incremental file list\n./\nnotes.txt\n\nsent 1,024 bytes  received 35 bytes"),
           true);
  return w;
});

ARCAVEL_GALLERY_ENTRY("progress-bars", [] {
  auto host = std::make_unique<QWidget>();
  auto *layout = new QVBoxLayout(host.get());
  auto *normal = new TNewProgressBar;
  normal->SetPosition(40);
  auto *moving = new TNewProgressBar;
  moving->SetStyle(TNewProgressBarStyle::Reverse);
  // Stopped after the style is set, so that the picture does not depend on the moment it is taken.
  moving->Stop();
  layout->addWidget(new QLabel(QStringLiteral("Current file")));
  // addWidget makes the host the parent of labels and bars, so they are freed with it.
  layout->addWidget(normal);
  layout->addWidget(new QLabel(QStringLiteral("Whole task")));
  layout->addWidget(moving);
  host->resize(320, 100);
  return host;
});

ARCAVEL_GALLERY_ENTRY("speed-buttons", [] {
  auto host = std::make_unique<QWidget>();
  auto *layout = new QHBoxLayout(host.get());
  // Glyphs and captions belong together by index: the first button gets "ok" and "Backup". A
  // further button needs an entry in both arrays and a higher loop limit.
  const char *glyphs[] = {"ok", "warning", "clip-paste-l"};
  const char *captions[] = {"Backup", "Check", "Paste"};
  for (int i = 0; i < 3; ++i) {
    auto *b = new TSpeedButton(host.get());
    // All three buttons join the same group, of which only one is meant to be down.
    b->SetGroupIndex(1);
    b->SetGlyph(QStringLiteral("dialogs"), QLatin1String(glyphs[i]));
    b->setText(QLatin1String(captions[i]));
    // True only for i = 0, so "Backup" is shown pressed and the other two are not.
    b->SetDown(i == 0);
    // The button already has the host as its parent; this call only places it, from left to right
    // in loop order.
    layout->addWidget(b);
  }
  return host;
});

}  // namespace
}  // namespace arcavel
