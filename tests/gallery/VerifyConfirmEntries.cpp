// Gallery entries of the verify dialog (a loaded-looking task), the confirmation of a restore
// work list (tree, files, counts) and the dialog of the viewer and comparison programs.
#include "jobs/ui/ConfirmDialog.h"
#include "jobs/ui/FileViewer.h"
#include "jobs/ui/VerifyDialog.h"
#include "tests/gallery/Gallery.h"

namespace arcavel {
namespace {

// Builds three dialogs from data written out in the code; no folder is read and no task is run by
// the entries themselves. The verify entry fills a task field by field and presets its dialog with
// it, the confirmation takes its rows from SampleList and its texts from a parameter struct, and
// the program dialog gets three strings. SampleList is the only state that outlasts a call: it is
// a function static handed out by reference, so it is still valid after the entry that asked for
// it has returned.
ARCAVEL_GALLERY_ENTRY("verify-dialog", [] {
  auto dlg = std::make_unique<TVerifyDialog>();
  TVerifyTask task;
  task.Source = QStringLiteral("/media/backup/Arcavel/Documents");
  task.Origin = false;
  task.DestDir = QStringLiteral("/home/user/Documents");
  task.AgeMode = 6;
  task.TimeCount = 2;
  // Both selections start from that of a default TSecSettings, and the Include calls below add to
  // it: folders and files for BakSec, files for SyncSec.
  task.BakSec.Selection = task.SyncSec.Selection = TSecSettings().Selection;
  task.BakSec.Selection.Include(ssDirs);
  task.BakSec.Selection.Include(ssFiles);
  task.BakSec.DirPrefix = QStringLiteral("~");
  task.BakSec.FileSuffix = QStringLiteral("bak");
  task.SyncSec.Selection.Include(ssFiles);
  task.SyncSec.FileSuffix = QStringLiteral("sync");
  // Name filter, log and report mail as their buttons set them.
  task.FilterMode = fmExclude;
  // Under fmExclude the patterns name what is left out, not what is taken.
  task.Filter = QStringLiteral("*.tmp|*.part");
  task.ProtMode = 0x82;
  task.MailMode = mmError;
  dlg->PresetTask(task);
  return dlg;
});

// Rows are added parent first: the root, then letters with its two files and its subfolder old,
// then photos. No parent is passed to AddItem, so keep this order when adding rows. The count
// check stops a later call from adding the eight rows again.
TFileTransferList &SampleList() {
  static TFileTransferList list;
  if (list.Count() == 0) {
    // Given in UTC, so the rows hold the same moment whatever the zone of the machine.
    const QDateTime t(QDate(2026, 11, 30), QTime(18, 5), Qt::UTC);
    list.AddItem("/media/backup/Documents", ftRoot, "/media/backup/Documents", QString(), t, 0);
    list.AddItem("letters", ftDir, "/media/backup/Documents/letters", "/home/user/Documents/letters", t, 0);
    // Of the four file rows this is the only one whose two large numbers differ, 48213 and 20110,
    // and the only one with the first flag set.
    list.AddItem("2026-11-30 insurance.odt", ftFile, "/media/backup/Documents/letters/2026-11-30 insurance.odt",
                 "/home/user/Documents/letters/2026-11-30 insurance.odt", t, 0, 0, 48213, 20110, true, false, false, true);
    list.AddItem("application.pdf", ftFile, "/media/backup/Documents/letters/application.pdf",
                 "/home/user/Documents/letters/application.pdf", t, 0, 0, 1203331, 1203331, false, false, true, false);
    list.AddItem("old", ftDir, "/media/backup/Documents/letters/old", "/home/user/Documents/letters/old", t, 0);
    list.AddItem("2019 tenancy.odt", ftFile, "/media/backup/Documents/letters/old/2019 tenancy.odt",
                 "/home/user/Documents/letters/old/2019 tenancy.odt", t, 0, 0, 30720, 30720, false, false, false, true);
    list.AddItem("photos", ftDir, "/media/backup/Documents/photos", "/home/user/Documents/photos", t, 0);
    list.AddItem("beach.jpg", ftFile, "/media/backup/Documents/photos/beach.jpg", "/home/user/Documents/photos/beach.jpg",
                 t, 0, 0, 3355443, 3355443, false, false, false, true);
  }
  return list;
}

ARCAVEL_GALLERY_ENTRY("confirm-restore", [] {
  TConfirmParams p;
  p.Mode = cmRestore;
  p.Context = cmAll;
  p.TaskName = QStringLiteral("Documents");
  p.Source = QStringLiteral("/media/backup/Documents/");
  // Dest, Age and Filter are passed as finished texts with their own wording in front, while
  // Source is a bare path.
  p.Dest = QStringLiteral("Restore to: /home/user/Documents");
  p.Age = QStringLiteral("Only files not older than 2 weeks");
  p.Filter = QStringLiteral("Filter: *.odt;*.pdf;*.jpg");
  auto dlg = std::make_unique<TConfirmDialog>(SampleList(), p);
  // Selected after construction, because the nodes stand for the rows given to the constructor.
  dlg->SelectNode(dlg->NodeOf(1));
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("viewer-programs", [] {
  auto dlg = std::make_unique<TExternalViewerDialog>();
  // The option is a string of its own and is not appended to the program path before it.
  dlg->SetPrograms({QString(), QStringLiteral("/opt/tools/filecompare"), QStringLiteral("--two-panes")});
  return dlg;
});

}  // namespace
}  // namespace arcavel
