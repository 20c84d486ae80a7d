// Gallery entries of the tools: the tools page with its three sub-pages, the utility list, the
// splash screen, the information dialog, the update dialog and the date dialog.
#include "app/ui/AppListDialog.h"
#include "app/ui/DateDialog.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SplashScreen.h"
#include "app/ui/ToolsControl.h"
#include "app/ui/ToolsPage.h"
#include "app/ui/UpdateDialog.h"
#include "controls/ShowInfoDialog.h"
#include "jobs/CleanupTask.h"
#include "jobs/RestoreTask.h"
#include "jobs/VerifyTask.h"
#include "model/PreferencesFile.h"
#include "model/TaskTexts.h"
#include "tests/gallery/Gallery.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QTemporaryDir>

namespace arcavel {
namespace {

// Each entry pairs a name with a function that builds a widget from fixed sample values and hands
// it over as a unique_ptr. The three tools entries go through ToolsWindow, which relies on this
// struct: the constructor writes one restore, one verify and one cleanup task file into a
// temporary folder and lists them in the preferences, and the main window is then made from those
// preferences. The constructor also assigns TaskFolder, which is not a member, so making a sample
// changes state outside it. The other entries each fill a single dialog or screen and do not touch
// the sample.
struct TToolsSample {
  QTemporaryDir dir;
  TPreferences prefs;
  TToolsSample() {
    // The trailing slash lets every file name below be appended by plain concatenation.
    const QString root = dir.path() + u'/';
    TaskFolder = root;
    prefs.TaskFolder = root;
    // Only the path is set here; the constructor itself writes no file under this name.
    prefs.IniName = root + QStringLiteral("Arcavel.ini");
    TRestoreTask restore;
    restore.Source = QStringLiteral("/media/backup/Documents.zip");
    restore.RestoreMode = rmSingleZip;
    restore.DestDir = QStringLiteral("/home/user/Restored");
    restore.AgeMode = 4;
    restore.TimeCount = 7;
    SaveRestoreTask(root + QStringLiteral("Documents.rsj"), restore, QStringLiteral("1.0"), nullptr);
    TVerifyTask verify;
    verify.Source = QStringLiteral("/media/backup/Photos");
    verify.FilterMode = fmInclude;
    verify.Filter = QStringLiteral("*.jpg");
    SaveVerifyTask(root + QStringLiteral("Photos.vfj"), verify, QStringLiteral("1.0"), nullptr);
    TCleanupTask cleanup;
    cleanup.Directory = QStringLiteral("/media/backup/Documents");
    cleanup.Subject = csSecCopies;
    cleanup.FilterMode = fmInclude;
    cleanup.Filter = QStringLiteral("*.doc;*.odt");
    cleanup.AgeMode = 3;
    cleanup.TimeCount = 6;
    cleanup.SyncMode = csyOrigin;
    SaveCleanupTask(root + QStringLiteral("Old copies.cuj"), cleanup, QStringLiteral("1.0"), nullptr);
    // Documents.rsj was written above, but nothing here writes Music.rsj, so the restore list
    // holds one name with a file behind it and one without.
    prefs.TaskLists[tlRestore] = {{QStringLiteral("Documents.rsj"), false}, {QStringLiteral("Music.rsj"), false}};
    prefs.TaskLists[tlVerify] = {{QStringLiteral("Photos.vfj"), false}};
    prefs.TaskLists[tlCleanup] = {{QStringLiteral("Old copies.cuj"), false}};
  }
};

// The static sample is made at the first call and reused, so the task files are written once and
// all three tools entries work on the same preferences. Only the page that is turned to differs.
std::unique_ptr<QWidget> ToolsWindow(TToolKind kind) {
  static TToolsSample *sample = new TToolsSample;  // lives as long as the windows made from it
  auto w = std::make_unique<TMainWindow>(sample->prefs, sample->prefs.IniName);
  w->Tools()->ShowPage(kind);
  // Sized after ShowPage, so the hint is asked for while the wanted page is the current one.
  w->resize(w->sizeHint());
  return w;
}

ARCAVEL_GALLERY_ENTRY("tools-restore", [] { return ToolsWindow(tkRestore); });
ARCAVEL_GALLERY_ENTRY("tools-verify", [] { return ToolsWindow(tkVerify); });
ARCAVEL_GALLERY_ENTRY("tools-cleanup", [] { return ToolsWindow(tkCleanup); });

ARCAVEL_GALLERY_ENTRY("utility-programs", [] {
  auto d = std::make_unique<TAppListDialog>();
  TAppList apps;
  apps.AddApp(QStringLiteral("Text editor"), QStringLiteral("/usr/bin/gedit"));
  apps.AddApp(QStringLiteral("Disk usage"), QStringLiteral("/usr/bin/baobab"));
  d->Load(QStringLiteral("Edit list of utility programs"), QStringLiteral("/usr/bin"), apps);
  // The explicit conversion makes the lambda return a pointer to QWidget, the type ToolsWindow
  // returns, and not a pointer to the dialog's own class.
  return std::unique_ptr<QWidget>(std::move(d));
});

ARCAVEL_GALLERY_ENTRY("splash-screen", [] {
  auto s = std::make_unique<TStartScreen>();
  s->ShowMsg(QStringLiteral("Arcavel - 64-bit (Version 6.0.1)"), QStringLiteral("Test version"),
             QStringLiteral("Starting program ..."));
  // Stopped after ShowMsg, so a timer that is running by then no longer fires on the screen the
  // gallery holds.
  s->Timer()->stop();
  s->hide();
  // With the window hidden, showing a child label displays nothing yet. It marks the label to
  // appear when the window is next shown, whatever its state was before.
  for (QLabel *l : {s->VersionLabel(), s->SecondLabel(), s->HintLabel()}) l->show();
  return std::unique_ptr<QWidget>(std::move(s));
});

// Builds the request that both info entries share; title and button stay the same, so their
// pictures differ only by the text.
std::unique_ptr<QWidget> InfoSample(const QString &text) {
  auto d = std::make_unique<TShowInfoDialog>();
  TShowInfoRequest r;
  r.Title = QStringLiteral("Arcavel - Backup schedules");
  r.Text = text;
  r.ButtonText = QStringLiteral("Open main window");
  r.ShowOpenButton = true;
  d->Prepare(r);
  return d;
}
ARCAVEL_GALLERY_ENTRY("info-dialog-1", [] { return InfoSample(QStringLiteral("No backups are scheduled.")); });
ARCAVEL_GALLERY_ENTRY("info-dialog-3", [] {
  // Two line breaks make three lines, against the single line of the entry above.
  return InfoSample(QStringLiteral("Documents: today at 18:00\r\nPhotos: tomorrow at 07:30\r\nMusic: on logoff"));
});

ARCAVEL_GALLERY_ENTRY("update-dialog", [] {
  auto d = std::make_unique<TUpdateDialog>();
  d->Load(QStringLiteral("6.1.0.2"), true, false, true, 2);
  return std::unique_ptr<QWidget>(std::move(d));
});

ARCAVEL_GALLERY_ENTRY("date-dialog", [] {
  auto d = std::make_unique<TSelectDateDialog>();
  // Set before Load, so that a date Load takes from Now is 9 December 2026 on every run. Set
  // afterwards, Load would have worked with the clock that was there before.
  d->Now = [] { return QDateTime(QDate(2026, 12, 9), QTime(12, 0)); };
  d->Load(QStringLiteral("Delete Log files older than"), TDateSelection{2, 4, 0, 0});
  return std::unique_ptr<QWidget>(std::move(d));
});

}  // namespace
}  // namespace arcavel
