// Gallery entries of the security-copy dialogs: a backup's numbered history in a subfolder, its
// copies in dated folders in the root, synchronisation on several drives, and the copies a
// restore takes into account.
#include "model/ui/SecCopyDialogs.h"
#include "tests/gallery/Gallery.h"
#include "tests/support/SecCopySamples.h"

#include <QCheckBox>
#include <QRadioButton>

namespace arcavel {
namespace {

ARCAVEL_GALLERY_ENTRY("sec-copies-backup", [] {
  auto dlg = std::make_unique<TSuffixDialog>();
  dlg->Load(boDefault, true, SampleBackupHistory());
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("sec-copies-backup-dated", [] {
  auto dlg = std::make_unique<TSuffixDialog>();
  TSecSettings s = SampleBackupHistory();
  s.DirMode = sdRootDate;
  s.FileSuffix.clear();
  s.MaxHist = 1;
  s.AgeInWeeks = 12;
  dlg->Load(boDefault, true, s);
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("sec-copies-sync", [] {
  auto dlg = std::make_unique<TSyncSuffixDialog>();
  TSecSettings s;
  s.DirMode = sdRootDrive;
  s.DirPrefix = QStringLiteral("_");
  s.DirSuffix = QStringLiteral("%bdate%");
  s.FileSuffix = QStringLiteral("sync-%fdate%");
  dlg->Load(false, true, s);
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("sec-copies-restore", [] {
  auto dlg = std::make_unique<TRestBakDialog>();
  TSecSettings bak, sync;
  bak.DirPrefix = QStringLiteral("~bak");
  bak.FileSuffix = QStringLiteral("bak-#");
  bak.Selection = {ssFiles};
  sync.DirPrefix = QStringLiteral("_sync");
  sync.FileSuffix = QStringLiteral("sync");
  sync.Selection = {ssDirs, ssFiles};
  dlg->Load(taRestore, QStringLiteral("Take security copies into account on restore"), bak, sync, QString());
  return dlg;
});

}  // namespace
}  // namespace arcavel
