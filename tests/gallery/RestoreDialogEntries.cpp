// Gallery entries of the restore dialog: a task of separated files into a chosen folder with
// security copies and an age selection, and one restoring to the source folders.
#include "jobs/ui/RestoreDialog.h"
#include "tests/gallery/Gallery.h"

namespace arcavel {
namespace {

TRestoreTask SampleTask() {
  TRestoreTask task;
  task.Source = QStringLiteral("/media/backup/Arcavel/Documents");
  task.Origin = false;
  task.DestDir = QStringLiteral("/home/user/Restored");
  task.AgeMode = 1;
  task.Date = QDate(2026, 11, 30);
  task.Overwrite = owOlder;
  task.UnCompress = 3;
  task.EmptyDirs = true;
  task.AllowJunctions = true;
  task.SecurityCopies = true;
  task.BakSec.Selection = TSecSelections{ssDirs, ssFiles};
  task.SyncSec.Selection = TSecSelections{ssFiles};
  task.Filter = QStringLiteral("*.odt;*.pdf");
  task.FilterMode = fmInclude;
  task.DriveIdent = QStringLiteral("Drv?");
  return task;
}

ARCAVEL_GALLERY_ENTRY("restore-dialog", [] {
  auto dlg = std::make_unique<TRestoreDialog>();
  dlg->Runner = new TJobRunner(nullptr, dlg.get());
  dlg->PresetTask(SampleTask());
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("restore-dialog-origin", [] {
  auto dlg = std::make_unique<TRestoreDialog>();
  TRestoreTask task = SampleTask();
  task.Origin = true;
  task.SecurityCopies = false;
  task.AgeMode = 5;
  task.TimeCount = 2;
  task.SyncMode = true;
  dlg->PresetTask(task);
  return dlg;
});

}  // namespace
}  // namespace arcavel
