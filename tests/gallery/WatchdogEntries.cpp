// Gallery entries of the folder watchdog: its main window with two monitored folders, the
// countdown clock, the small windows (hint, filter view, list choice, splash) and the pictures of
// the notification icon (off, watching, files pending).
#include "backup/RunLauncher.h"
#include "tests/gallery/Gallery.h"
#include "watchdog/ui/ClockProgress.h"
#include "watchdog/ui/TrayPicture.h"
#include "watchdog/ui/WatchdogDialogs.h"
#include "watchdog/ui/WatchdogWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTemporaryDir>

namespace arcavel {
namespace {

// Each entry makes one window, loads it with sample values and hands it over; no folder is watched
// and no backup is started by the entries themselves. The main window is the only one that needs
// objects around it: it is built on a controller, which is built on a launcher. Both are static,
// because the window goes on living after the function that made it has returned. The remaining
// windows are filled directly and share nothing with each other.
ARCAVEL_GALLERY_ENTRY("watchdog-main", [] {
  static TRunLauncher launcher;
  // Declared after the launcher it is built on; statics are destroyed in reverse order, so the
  // controller goes first.
  static TMonitorController ctl(launcher);
  // The controller keeps its entries between calls, so without this check a second call would add
  // both folders again.
  if (ctl.Count() == 0) {
    TMonTask a("/home/user/Arcavel/Documents.buj", "/home/user/Documents");
    a.DestDir = "/media/backup/";
    a.DestMode = 1;
    a.Compress = 1;
    a.RetainBak = 3;
    a.FileList.Add("letters/2026-12.odt");
    ctl.AddEntry(std::move(a));
    TMonTask b("/home/user/Arcavel/Photos.buj", "/home/user/Pictures");
    // Disabled, so the list shows this state beside the first task, whose status is left at its
    // default.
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
  // Set after the interval it is measured against: 20 of 60 puts the clock at one third.
  c->SetPosition(20);
  return std::unique_ptr<QWidget>(std::move(c));
});

ARCAVEL_GALLERY_ENTRY("watchdog-hint", [] {
  auto w = std::make_unique<TShowHintWindow>();
  // The message is one string of four lines; adjacent literals are joined without a break, so each
  // line end has to be written out.
  w->Prepare(kCentreOnScreen, htError, QStringLiteral("File change monitoring with direct backup"),
             QStringLiteral("Backup destination \"/media/backup/\" not available!\n"
                            "Monitored directory \"01: /home/user/Documents\"\n"
                            "This was the case with the last 4 backups.\n"
                            "Please check that the backup medium is connected correctly!"),
             0);
  return std::unique_ptr<QWidget>(std::move(w));
});

ARCAVEL_GALLERY_ENTRY("watchdog-filter-view", [] {
  auto w = std::make_unique<TShowFilterDialog>();
  TMonFilter f;
  f.IncludeSubDirs = true;
  f.SubDirList.Add(QStringLiteral("letters/"));
  f.SubDirList.Add(QStringLiteral("projects/2026/"));
  // Folders and files have a filter object each, so the mode has to be set on both.
  f.SubDirFilter.SetMode(fmExclude);
  f.SubDirFilter.SetFilter(QStringLiteral("tmp*|.cache"));
  f.FileFilter.SetMode(fmExclude);
  f.FileFilter.SetFilter(QStringLiteral("~*|*.bak"));
  // Extensions are given without dot or wildcard, unlike the patterns of FileFilter above.
  for (const char *e : {"tmp", "log", "part", "swp", "o", "obj"}) f.ExtList.Add(QLatin1String(e));
  w->Prepare(f);
  return std::unique_ptr<QWidget>(std::move(w));
});

ARCAVEL_GALLERY_ENTRY("watchdog-list-choice", [] {
  auto w = std::make_unique<TSelectListItemDialog>();
  // The three directories are passed in directly; the backup task named in the text is not opened
  // here.
  w->Prepare(kCentreOnScreen, QStringLiteral("Select directory to be monitored"),
             QStringLiteral("Source directories found in the backup task \"Documents.buj\""),
             {QStringLiteral("/home/user/Documents"), QStringLiteral("/home/user/Pictures"),
              QStringLiteral("/srv/projects")});
  return std::unique_ptr<QWidget>(std::move(w));
});

ARCAVEL_GALLERY_ENTRY("watchdog-splash", [] {
  auto w = std::make_unique<TWatchdogStartScreen>();
  // A fixed text keeps the picture the same when the program's version changes.
  w->VersionLabel()->setText(QStringLiteral("Version 6.0.1"));
  return std::unique_ptr<QWidget>(std::move(w));
});

// Three states in four sizes give twelve labels in one row, grouped by state and growing from 16
// to 48 within each group.
ARCAVEL_GALLERY_ENTRY("watchdog-tray-pictures", [] {
  auto w = std::make_unique<QWidget>();
  auto *row = new QHBoxLayout(w.get());
  for (TTaskBarStatus s : {tbsOff, tbsWait, tbsRun})
    for (int size : {16, 22, 32, 48}) {
      // Created without a parent; adding it to the layout makes it a child of the widget, which
      // then deletes it.
      auto *l = new QLabel;
      // The picture is requested anew for each size, so the row shows what the icon yields at that
      // size and not one image scaled.
      l->setPixmap(TrayPicture(s).pixmap(size, size));
      row->addWidget(l);
    }
  return w;
});

}  // namespace
}  // namespace arcavel
