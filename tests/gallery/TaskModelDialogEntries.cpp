// Gallery entries of the task model's dialogs: new and encryption passwords, external programs,
// the placeholder picker and the help window.
#include "controls/PasswordDialog.h"
#include "controls/WindowPlacement.h"
#include "model/ExternalProg.h"
#include "model/ui/ExternalProgramsDialog.h"
#include "model/ui/HelpWindow.h"
#include "model/ui/PlaceholderDialog.h"
#include "tests/gallery/Gallery.h"
#include "tests/support/TestSupport.h"

#include <QRadioButton>

namespace arcavel {
namespace {

ARCAVEL_GALLERY_ENTRY("new-password", [] {
  auto dlg = std::make_unique<TNewPwdDialog>();
  dlg->Setup(kCentreOnScreen, QStringLiteral("Encryption password"), QStringLiteral("Summer 2026 !backup"), true,
             true, 8);
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("crypt-password", [] {
  auto dlg = std::make_unique<TNewPwdDialog>();
  // The line break inside the last text splits the message into two lines.
  dlg->Setup(kCentreOnScreen, QStringLiteral("File encryption"), QString(), true, false, 8,
             QStringLiteral("Documents\nuses file encryption!"));
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("external-programs", [] {
  auto dlg = std::make_unique<TAddProgramsDialog>();
  // The script path contains a blank and is therefore quoted within the string. The OR puts a flag
  // and the number 30 into one field, which keeps them apart only while the flag uses none of the
  // bits 2, 4, 8 and 16.
  const TExternalProg pre{QStringLiteral("\"/opt/backup tools/mount-disk.sh\" %dest%"), 2, epEnabled | 30};
  const TExternalProg post{QStringLiteral("/usr/bin/notify-send \"Backup %status%\""),
                           epSkipIfCancelled | epSkipIfNothingCopied, epEnabled | epShowConsole};
  dlg->Load(QStringLiteral("/opt"), pre, post, 1);
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("placeholder-picker", [] {
  auto dlg = std::make_unique<TPlaceHolderDialog>();
  dlg->Setup(kCentreOnScreen, phDate, QString());
  // The choices are clicked so that the dialog's own handlers switch its pages and fields; the
  // order counts, since the second click acts on what the first has left.
  dlg->Choice(12)->click();  // "Other": the time page
  dlg->Choice(3)->click();   // "Alternating days:" with its cycle field
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("help-window", [] {
  // The folder is set outside the window and would stay in force for later entries. The topic must
  // be shown between this call and the one below, which takes the manual's folder out again.
  SetHelpFolder(test::SourceDir() + QStringLiteral("/docs/manual"));
  auto w = std::make_unique<THelpWindow>();
  w->ShowTopic(HelpTargetOf(QStringLiteral("arcavel-options#ext")));
  SetHelpFolder(QString());
  return w;
});

}  // namespace
}  // namespace arcavel
