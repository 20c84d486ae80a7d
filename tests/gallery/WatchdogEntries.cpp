// Gallery entries of the folder watchdog: its main window with two monitored folders, and the
// countdown clock.
#include "backup/RunLauncher.h"
#include "tests/gallery/Gallery.h"
#include "watchdog/ui/ClockProgress.h"
#include "watchdog/ui/WatchdogWindow.h"

#include <QTemporaryDir>

namespace arcavel {
namespace {

ARCAVEL_GALLERY_ENTRY("watchdog-main", [] {
  static TRunLauncher launcher;
  static TMonitorController ctl(launcher);
  if (ctl.Count() == 0) {
    TMonTask a("/home/user/Arcavel/Documents.buj", "/home/user/Documents");
    a.DestDir = "/media/backup/";
    a.DestMode = 1;
    a.Compress = 1;
    a.RetainBak = 3;
    a.FileList.Add("letters/2026-12.odt");
    ctl.AddEntry(std::move(a));
    TMonTask b("/home/user/Arcavel/Photos.buj", "/home/user/Pictures");
    b.MonStatus = mtDisabled;
    ctl.AddEntry(std::move(b));
    ctl.SetInterval(1800);
  }
  TWatchdogPaths paths;
  auto w = std::make_unique<TWatchdogWindow>(ctl, paths, TWatchdogConfig());
  return std::unique_ptr<QWidget>(std::move(w));
});

ARCAVEL_GALLERY_ENTRY("watchdog-clock", [] {
  auto c = std::make_unique<TClkProgress>();
  c->SetForeColor(QColor(220, 20, 60));
  c->SetInterval(60);
  c->SetPosition(20);
  return std::unique_ptr<QWidget>(std::move(c));
});

}  // namespace
}  // namespace arcavel
