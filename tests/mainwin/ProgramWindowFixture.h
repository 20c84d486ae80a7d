// The program window over a task folder of its own: the folder settings the window reads are
// pointed at a temporary folder and put back afterwards, and the window's questions go to
// scripted prompts of the test's kind.
#pragma once

#include "app/ui/MainWindow.h"
#include "backup/ui/ProgressWindow.h"
#include "editor/ui/TaskEditor.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "model/TaskTexts.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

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
    task.DestMode = bmOneFolder;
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

// The visible button of the window with this text (other pages have buttons of the same name).
inline QPushButton *ButtonOf(QWidget *window, const QString &text) {
  for (QPushButton *b : window->findChildren<QPushButton *>())
    if (b->text() == text && b->window() == window && b->isVisible()) return b;
  return nullptr;
}

// The checkbox of the editor with this text (any page).
inline QCheckBox *EditorBox(QWidget *editor, const QString &text) {
  for (QCheckBox *b : editor->findChildren<QCheckBox *>())
    if (b->text() == text) return b;
  return nullptr;
}

// The names of the files below a folder, sorted.
inline QStringList FilesBelow(const QString &dir) {
  QStringList names;
  for (QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
    names << QFileInfo(it.next()).fileName();
  names.sort();
  return names;
}

// The program window whose editor takes its file choosers from a script; an error message
// that the test does not expect fails it.
struct TEditorWindowFixture : TProgramWindowFixture<TScriptedPrompts> {
  static constexpr int kRunWaitMs = 20000;
  ScriptedEditorDialogs dialogs;
  bool errorsExpected = false;
  ~TEditorWindowFixture() {
    if (!errorsExpected) {
      EXPECT_TRUE(Errors().isEmpty()) << Errors().join(u'|').toStdString();
    }
    window.reset();
  }
  QStringList Errors() const { return test::AskedTexts(*prompts, mdtError); }
  // offer: a first start with an empty list offers a new task.
  void Open(bool offer = false) {
    OpenWindow();
    window->EditorDialogs = &dialogs;
    window->OfferNewTask = offer;
    window->show();
  }
  // The editor of the first listed task, opened with the program window's "Edit" button.
  TTaskEditor *EditListed() {
    window->SelectMainPage(0);
    window->BackupList()->ListWidget()->setCurrentRow(0);
    QPushButton *edit = ButtonOf(window.get(), QStringLiteral("Edit"));
    if (!edit) return nullptr;
    edit->click();
    return window->findChild<TTaskEditor *>();
  }
  // The program window, then its "Edit" button on the listed task.
  TTaskEditor *OpenEditor() {
    Open();
    return EditListed();
  }
  // Starts the task from the program window and waits for the run's end.
  void RunFromWindow() {
    window->BackupList()->StartButton()->click();
    ASSERT_NE(window->ProgressWindow(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ProgressWindow()->InFinalStatus(); }, kRunWaitMs));
    window->ProgressWindow()->CancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsRunning(); }, kRunWaitMs));
  }
};

// The Exec= value of a launcher as a desktop reads it: the string escapes undone, then "%%"
// made "%" (the launcher uses no field codes).
inline QString ExecLine(const QString &launcher) {
  for (const QString &line : QString::fromUtf8(ReadFile(launcher)).split(u'\n')) {
    if (!line.startsWith("Exec=")) continue;
    QString out;
    const QString v = line.mid(5);
    for (qsizetype i = 0; i < v.size(); ++i) {
      if (v[i] != u'\\' || i + 1 == v.size()) {
        out += v[i];
        continue;
      }
      const QChar c = v[++i];
      out += c == u's' ? QChar(u' ') : c == u'n' ? QChar(u'\n') : c == u't' ? QChar(u'\t') : c == u'r' ? QChar(u'\r') : c;
    }
    return out.replace("%%", "%");
  }
  return QString();
}

// Runs a launcher's command as a desktop would, with a shell, in a home of its own below Root
// and without a display; -1 when it does not end within two minutes.
inline int StartLauncher(const TempDir &root, const QString &exec, QString *output) {
  QProcess sh;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *key : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
    env.insert(key, root.file(QStringLiteral("child/") + QString::fromLatin1(key)));
  env.insert("XDG_RUNTIME_DIR", root.file("child/run"));
  QDir().mkpath(root.file("child/run"));
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  sh.setProcessEnvironment(env);
  sh.setProcessChannelMode(QProcess::MergedChannels);
  sh.start("sh", {"-c", exec});
  if (!sh.waitForFinished(120000)) return -1;
  *output = QString::fromUtf8(sh.readAll());
  return sh.exitCode();
}

}  // namespace arcavel::test
