// Gallery entry of the program window: the backup list with a comment line and the
// description of a task.
#include "app/ui/MainWindow.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "model/TaskTexts.h"
#include "tests/gallery/Gallery.h"

#include <QDir>
#include <QTemporaryDir>

namespace arcavel {
namespace {

// Fills a temporary folder with sample backup tasks and opens the program window on them. The
// constructor writes one task file for each name, then sets up preferences that refer to those
// files by name: a list, an automatic task and a current task. The gallery entry builds the sample
// once, in a function-local static, so a later call opens a new window on the same folder and
// preferences.
struct TSample {
  QTemporaryDir dir;
  TPreferences prefs;
  TSample() {
    const QString root = dir.path() + u'/';
    // This TaskFolder is not a member of TSample, so the assignment changes state outside the
    // struct; prefs carries the same path in its own field.
    TaskFolder = root;
    prefs.TaskFolder = root;
    prefs.IniName = root + QStringLiteral("Arcavel.ini");
    QDir().mkpath(root + QStringLiteral("dest"));
    const char *names[] = {"Photos", "Documents", "Music"};
    for (const char *name : names) {
      TBackupTask task;
      task.Destination = root + QStringLiteral("dest");
      task.DestMode = bmOneZip;
      task.UserZipName = QString::fromLatin1(name);
      task.Compress = true;
      task.TaskNote = QStringLiteral("Weekly copy of the \"%1\" folder\nto the backup drive").arg(QString::fromLatin1(name));
      TExtensionList src;
      src.SPath = src.VPath = QStringLiteral("/home/user/") + QString::fromLatin1(name);
      task.Dirs.push_back(src);
      SaveTaskFile(root + QString::fromLatin1(name) + QStringLiteral(".buj"), task);
    }
    // The entries marked false name files written by the loop above, without their folder; the two
    // marked true have no file behind them.
    prefs.TaskLists[tlBackup] = {TTaskListEntry{QStringLiteral("==> Daily"), true},
                                 TTaskListEntry{QStringLiteral("Documents.buj"), false},
                                 TTaskListEntry{QStringLiteral("Photos.buj"), false},
                                 TTaskListEntry{QStringLiteral("==> Weekly"), true},
                                 TTaskListEntry{QStringLiteral("Music.buj"), false}};
    // Unlike the list entries, the automatic task takes the full path.
    prefs.AutoTasks[2] = TAutoTask(root + QStringLiteral("Photos.buj"));
    prefs.AutoTasks[2].BuProcess = asLogon;
    prefs.CurrentTasks[tlBackup] = QStringLiteral("Photos.buj");
    prefs.ErrorCount = 1;  // the error sign shows
  }
};

ARCAVEL_GALLERY_ENTRY("main-window", [] {
  static TSample *sample = new TSample;  // lives as long as the windows made from it
  auto w = std::make_unique<TMainWindow>(sample->prefs, sample->prefs.IniName);
  w->resize(w->sizeHint());
  return std::unique_ptr<QWidget>(std::move(w));
});

}  // namespace
}  // namespace arcavel
