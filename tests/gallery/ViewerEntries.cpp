// Gallery entries of the text and log viewer (with a task log, all buttons) and of the folder
// selection dialog (with its file list).
#include "controls/FolderDialog.h"
#include "model/ui/TextViewer.h"
#include "tests/gallery/Gallery.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QPlainTextEdit>

namespace arcavel {
namespace {

// Two dialogs are run through Execute and then returned to the gallery. The viewer is given a path
// and not a text, so this log is first written to a file; the folder dialog gets a small tree to
// list. Both live under fixed names in the system's temporary folder, so a later run writes over
// the same files. The viewer is hidden once Execute returns, while the folder dialog is ended from
// within by a timer set beforehand.
const char kLog[] =
    "Arcavel - Backup started on 12/12/2026 at 21:00:04\r\n"
    "Task: Documents (/home/user/Documents/Arcavel/Documents.buj)\r\n"
    "Destination: /media/backup/Arcavel/Documents\r\n"
    "  Copy: /home/user/Documents/letters/2026-11-30 insurance.odt\r\n"
    "  Copy: /home/user/Documents/photos/summer/beach.jpg\r\n"
    "  *** Error 5: Access denied - /home/user/Documents/private/diary.txt\r\n"
    "  Copy: /home/user/Documents/tax/2025 return.pdf\r\n"
    "Backup finished: 3 files copied (12.4 MB), 1 error\r\n";

ARCAVEL_GALLERY_ENTRY("text-viewer", [] {
  const QString file = QDir::temp().filePath(QStringLiteral("arcavel-gallery-task.log"));
  QFile f(file);
  // WriteOnly empties an existing file, so nothing of an earlier run remains. The write stops at
  // the terminating zero of kLog and leaves it out.
  if (f.open(QIODevice::WriteOnly)) f.write(kLog);
  f.close();
  auto dlg = std::make_unique<TShowTextDialog>();
  // The texts "Arcavel -" and "  *** " follow the captions for sections and errors. One line of
  // kLog begins with each, so a change to those lines has to be made here too.
  dlg->Execute(QStringLiteral("Task log"), file, QStringLiteral("Previous section"), QStringLiteral("Next section"),
               QStringLiteral("Arcavel -"), QStringLiteral("Previous error"), QStringLiteral("Next error"),
               QStringLiteral("  *** "), QStringLiteral("Log files|*.log|all|*.*"), kCentreOnScreen, 0, stShow,
               kAllShowDlgButtons, TPrinterSettings(), 0);
  dlg->hide();
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("folder-dialog", [] {
  // A small folder of its own, so the picture does not depend on the machine's files.
  const QString dir0 = QDir::temp().filePath(QStringLiteral("arcavel-gallery-folder/Photos 2026"));
  // Creates the missing parents as well, and succeeds when the folder is already there from an
  // earlier run.
  QDir().mkpath(dir0 + QStringLiteral("/Summer"));
  QDir().mkpath(dir0 + QStringLiteral("/Winter"));
  for (const char *name : {"beach.jpg", "harbour.jpg", "notes.txt"}) {
    QFile f(dir0 + u'/' + QLatin1String(name));
    if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(2048, 'x'));
  }
  auto dlg = std::make_unique<TShellDirDialog>();
  QString dir = dir0;
  // A zero timer fires only once an event loop runs, which here is the one inside Execute. It
  // ticks the box and then ends the dialog, so that Execute returns without a user; it must
  // therefore be set before that call. The dialog as context object drops the call if the dialog
  // is destroyed first.
  QTimer::singleShot(0, dlg.get(), [d = dlg.get()] {
    d->FilesBox()->setChecked(true);
    d->done(mrCancel);
  });
  dlg->Execute(QStringLiteral("Select directory"), false, true, true, QDir::homePath(), dir);
  return dlg;
});

}  // namespace
}  // namespace arcavel
