// The program window over a task folder of its own: the folder settings the window reads are
// pointed at a temporary folder and put back afterwards, and the window's questions go to
// scripted prompts of the test's kind.
#pragma once

#include "app/ui/MainWindow.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "model/TaskTexts.h"
#include "tests/support/TestSupport.h"

#include <memory>

namespace arcavel::test {

template <class TPrompts>
struct TProgramWindowFixture {
  TempDir root;
  QString savedFolder = TaskFolder, savedLogDir = LogDirSetting;
  TPreferences prefs;
  std::unique_ptr<TMainWindow> window;
  std::shared_ptr<TPrompts> prompts = std::make_shared<TPrompts>();

  TProgramWindowFixture() {
    TaskFolder = root.path() + u'/';
    prefs.TaskFolder = TaskFolder;
    prefs.IniName = root.file("Arcavel.ini");
  }
  ~TProgramWindowFixture() {
    window.reset();
    TaskFolder = savedFolder;
    LogDirSetting = savedLogDir;
  }
  TProgramWindowFixture(const TProgramWindowFixture &) = delete;
  TProgramWindowFixture &operator=(const TProgramWindowFixture &) = delete;

  void OpenWindow() {
    window = std::make_unique<TMainWindow>(prefs, prefs.IniName);
    window->Prompts = prompts;
  }
  // A backup of the folder src<name>, holding `files` files of `size` bytes, to dest<name>,
  // with its own log; not saved yet.
  TBackupTask BackupOf(const QString &name, int files, int size) {
    const QString src = root.file("src" + name);
    for (int i = 0; i < files; ++i)
      WriteFile(src + QStringLiteral("/f%1.dat").arg(i), QByteArray(size, char('a' + i)));
    TBackupTask task;
    task.Destination = root.file("dest" + name);
    task.DestMode = 2;
    TExtensionList dir;
    dir.SPath = dir.VPath = src;
    task.Dirs.push_back(dir);
    task.TaskLogName = root.file(name + ".log");
    return task;
  }
  QString SaveBackup(const QString &name, TBackupTask task) {
    const QString path = root.file(name + ".buj");
    QString error;
    EXPECT_TRUE(SaveTaskFile(path, task, {}, &error)) << error.toStdString();
    return path;
  }
  template <class TTask>
  QString SaveJob(bool (*save)(const QString &, const TTask &, const QString &, QString *), const char *name,
                  const TTask &task) {
    QString error;
    const QString path = root.file(QLatin1String(name));
    EXPECT_TRUE(save(path, task, QStringLiteral("1.0"), &error)) << error.toStdString();
    return path;
  }
};

}  // namespace arcavel::test
