// The program window with 200 backup tasks in its list: made, shown and painted once with the
// first task described (in this process; the start of the program adds its own time).

#include "app/ui/MainWindow.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "model/TaskTexts.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace arcavel;

// Points at the folder that main keeps on its stack, so it is valid only while main runs the
// benchmarks; MakeTasks reads it and must not run earlier.
QTemporaryDir *g_dir = nullptr;

void MakeTasks(TPreferences &prefs) {
  const QString root = g_dir->path() + u'/';
  TaskFolder = root;
  prefs.TaskFolder = root;
  prefs.IniName = root + QStringLiteral("Arcavel.ini");
  QDir().mkpath(root + QStringLiteral("dest"));
  for (int i = 0; i < 200; ++i) {
    const QString name = QStringLiteral("Task%1").arg(i, 3, 10, QChar(u'0'));
    // A heading goes in before tasks 0, 20, up to 180, which makes 10 headings. With the 200 tasks
    // the list gets 210 rows, the number BM_OpenWindowWith200Tasks checks; change the two
    // together.
    if (i % 20 == 0) prefs.TaskLists[tlBackup].push_back({QStringLiteral("==> Group %1").arg(i / 20), true});
    TBackupTask task;
    task.Destination = root + QStringLiteral("dest");
    task.TaskNote = QStringLiteral("Copy of folder %1").arg(i);
    TExtensionList src;
    src.SPath = src.VPath = QStringLiteral("/home/user/") + name;
    task.Dirs.push_back(src);
    // The file must exist under the same name as the list entry below; i = 7 gives Task007.buj in
    // both.
    if (!SaveTaskFile(root + name + QStringLiteral(".buj"), task)) std::abort();
    prefs.TaskLists[tlBackup].push_back({name + QStringLiteral(".buj"), false});
  }
}

void BM_OpenWindowWith200Tasks(benchmark::State &state) {
  TPreferences prefs;
  MakeTasks(prefs);
  // The task files are written before this loop, so only the window's making, painting and
  // destruction are timed.
  for (auto _ : state) {
    TMainWindow window(prefs, prefs.IniName);
    window.show();
    window.grab();  // painted once
    QApplication::processEvents();
    if (window.BackupList()->ListWidget()->count() != 210 || window.BackupList()->CurrentTask().isEmpty()) state.SkipWithError("list not shown");
  }
}
BENCHMARK(BM_OpenWindowWith200Tasks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  // Has to come before QApplication is made, which picks its platform plugin then. A value already
  // set is kept, so the window can also be timed on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  g_dir = &dir;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
