// Gallery entries of the cleanup dialog: files of a local backup with a comparison folder, and
// security copies of an FTP backup.
#include "jobs/ui/CleanupDialog.h"
#include "tests/gallery/Gallery.h"

namespace arcavel {
namespace {

ARCAVEL_GALLERY_ENTRY("cleanup-dialog", [] {
  auto dlg = std::make_unique<TCleanupDialog>();
  TCleanupTask t;
  t.Directory = QStringLiteral("/media/backup/Daily");
  t.TypesMode = 2;
  t.TypeList = QStringLiteral("ini,cfg");
  t.SyncMode = csySelect;
  t.SyncDir = QStringLiteral("/home/user/Documents");
  t.BakSec.Selection.Include(ssFiles);
  t.UseRecycler = true;
  t.FilterMode = fmInclude;
  t.Filter = QStringLiteral("report*|draft*");
  t.ProtMode = 0x81;
  t.MailMode = mmAlways;
  dlg->SetTask(t);
  return std::unique_ptr<QWidget>(std::move(dlg));
});

ARCAVEL_GALLERY_ENTRY("cleanup-dialog-security-copies", [] {
  auto dlg = std::make_unique<TCleanupDialog>();
  TCleanupTask t;
  t.FtpBackup = true;
  t.FtpPar.Host = QStringLiteral("backup.example.org");
  t.FtpPar.Directory = QStringLiteral("/daily");
  t.Subject = csSecCopies;
  t.SecOptions = MakeSecOptions(true, 1, 6);
  t.BakSec.Selection.Include(ssDirs);
  t.BakSec.Selection.Include(ssFiles);
  t.SyncSec.Selection.Include(ssFiles);
  dlg->SetTask(t);
  return std::unique_ptr<QWidget>(std::move(dlg));
});

}  // namespace
}  // namespace arcavel
