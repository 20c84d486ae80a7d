// The task editor opened from the program window: a new task is made, saved through scripted
// choosers and started; the run shows its progress, ends, writes its statistics into the task
// file, and the window's description shows the new backup time. A first start with an empty
// list offers a new task.
#include "app/ui/MainWindow.h"
#include "backup/ui/ProgressWindow.h"
#include "editor/ui/DesktopIconDialog.h"
#include "editor/ui/FileConditionsPanel.h"
#include "editor/ui/FilesPage.h"
#include "editor/ui/MethodPage.h"
#include "editor/ui/SwitchesPanel.h"
#include "editor/ui/SourcesPage.h"
#include "editor/ui/TaskEditor.h"
#include "app/ui/ToolsControl.h"
#include "app/ui/ToolsPage.h"
#include "jobs/ui/VerifyDialog.h"
#include "editor/ui/BackupWizard.h"
#include "editor/ui/BackgroundScan.h"
#include "editor/ui/PhDirDialog.h"
#include "model/Destinations.h"
#include "net/FtpParams.h"
#include "net/ui/FtpDialog.h"
#include "controls/FolderDialog.h"
#include "controls/PasswordDialog.h"
#include "tests/net/NetTestSupport.h"
#include "tests/controls/ModalDriver.h"
#include "base/PathUtils.h"
#include "base/UnicodeIniFile.h"
#include "controls/ListDialogs.h"
#include "editor/ui/OptionsListPanel.h"
#include "model/TaskTexts.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "model/ui/TextViewer.h"
#include "editor/ui/DestinationPanel.h"
#include "model/TaskTexts.h"
#include "platform/Exception.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/PromptTexts.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include "base/UserPrompts.h"

#include <QScreen>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QToolButton>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QUrl>
#include <QTreeView>
#include <QApplication>
#include <QFileSystemModel>
#include <QDirIterator>
#include <QPointer>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr int kWaitMs = 20000;

struct Fixture : TEditorWindowFixture {
  // A saved task backing up "src" (one file) to "dest", listed in the window's task list.
  QString ListedTask(const QString &name) {
    const QString src = root.file("src");
    WriteFile(src + "/a.txt", "a");
    TBackupTask task;
    task.Destination = root.file("dest");
    TExtensionList dir;
    dir.SPath = dir.VPath = src;
    task.Dirs.push_back(dir);
    const QString file = root.file(name);
    EXPECT_TRUE(SaveTaskFile(file, task));
    prefs.TaskLists[tlBackup] = {TTaskListEntry{name, false}};
    return file;
  }
};

TEST(EditorStart, NewTaskSavedStartedAndRecorded) {
  Fixture fx;
  const QString src = fx.root.file("src");
  for (int i = 0; i < 3; ++i) WriteFile(src + QStringLiteral("/f%1.dat").arg(i), QByteArray(512, char('a' + i)));
  fx.Open();
  TTaskEditor *ed = fx.window->NewBackupTask();
  ASSERT_NE(ed, nullptr);
  bool added = false;
  ed->Sources()->AddDirectory(src, sdmNormal, [&](bool ok) { added = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return added; }, kWaitMs));
  QTest::keyClicks(ed->Destination(), fx.root.file("dest"));
  ed->Method()->MethodButton(2)->click();

  // "Save new backup task?" Yes, saved under the scripted name, then the run.
  const QString file = fx.root.file("made.buj");
  fx.dialogs.SaveNames.push_back(file);
  fx.prompts->PushResult(mrYes);
  ed->StartButton()->click();
  EXPECT_EQ(fx.window->BackupList()->CurrentTask(), file);
  ASSERT_NE(fx.window->ProgressWindow(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fx.window->ProgressWindow()->InFinalStatus(); }, kWaitMs));
  fx.window->ProgressWindow()->CancelButton()->click();
  // The window takes the end on its own thread: then the editor shows the new statistics.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.window->IsRunning() && ed->Session().Task.BackupCount == 2; }, kWaitMs));
  int copied = 0;
  for (QDirIterator it(fx.root.file("dest"), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next()) ++copied;
  EXPECT_EQ(copied, 3);
  TBackupTask back;
  ASSERT_EQ(LoadTaskFile(file, back, {}), tlOK);
  EXPECT_EQ(back.BackupCount, 2);
  EXPECT_GT(back.LastBackupTime, 0);
  EXPECT_TRUE(fx.window->BackupList()->LastBackupLabel()->text().startsWith("Last backed up: "))
      << fx.window->BackupList()->LastBackupLabel()->text().toStdString();
  // The editor shows the statistics the run wrote and still counts as saved.
  EXPECT_EQ(ed->Session().Task.BackupCount, 2);
  EXPECT_EQ(ed->Session().Status(), esSaved);
  ASSERT_GE(fx.prompts->Asked().size(), 1u);
  EXPECT_EQ(fx.prompts->Asked()[0].Text, QStringLiteral("Save new backup task?"));
}

TEST(EditorStart, FirstStartOffersANewTask) {
  Fixture fx;
  fx.prompts->PushResult(mrYes);
  fx.Open(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.prompts->Asked().empty(); }, kWaitMs));
  TTaskEditor *ed = fx.window->findChild<TTaskEditor *>();
  ASSERT_NE(ed, nullptr);
  EXPECT_TRUE(ed->isVisible());
  EXPECT_TRUE(ed->Session().TaskName().isEmpty());
}

TEST(EditorStart, EditorLayoutKeptWithThePreferencesAndWriteErrorsShown) {
  Fixture fx;
  fx.Open();
  fx.errorsExpected = true;
  fx.window->EndProgram = [] {};
  TTaskEditor *ed = fx.window->NewBackupTask();
  ASSERT_NE(ed, nullptr);
  ed->resize(ed->minimumSizeHint().expandedTo(QSize(720, 540)) + QSize(20, 10));
  // Kept as it was, never larger than the screen (the test screen is smaller than the editor).
  const QSize kept = ed->size().boundedTo(ed->screen()->availableGeometry().size());
  ed->reject();  // nothing changed: it closes without a question
  EXPECT_TRUE(fx.prompts->Asked().empty());
  fx.window->QuitProgram();
  EXPECT_TRUE(fx.Errors().isEmpty()) << fx.Errors().join(u'|').toStdString();
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fx.prefs.IniName);
  EXPECT_EQ(ini.ReadInteger("MainWindow", "Width", 0), kept.width());
  EXPECT_EQ(ini.ReadInteger("MainWindow", "Height", 0), kept.height());

  // A preferences file that cannot be written: the error is shown, not swallowed.
  WriteFile(fx.root.file("plain"), "x");
  fx.prefs.IniName = fx.root.file("plain/Arcavel.ini");
  fx.window->QuitProgram();
  EXPECT_EQ(fx.Errors().size(), 1);
}

TEST(EditorStart, EditOpensTheCurrentTask) {
  Fixture fx;
  const QString file = fx.ListedTask("t.buj");
  fx.Open();
  fx.window->EditTask(file);
  TTaskEditor *ed = fx.window->findChild<TTaskEditor *>();
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(ed->Session().TaskName(), file);
  EXPECT_EQ(ed->Destination()->text(), fx.root.file("dest"));
  EXPECT_TRUE(fx.prompts->Asked().empty());
}

// The editor's destination chooser is the program's own folder dialog: the folder picked there
// becomes the destination, and the dialog's history goes to the preferences file (section
// "Directories"), where the next start of the program finds it.
TEST(EditorStart, TheDestinationIsChosenInTheProgramsFolderDialogWhichKeepsItsHistory) {
  Fixture fx;
  const QString file = fx.ListedTask("t.buj");
  const QString chosen = fx.root.file("elsewhere");
  QDir().mkpath(chosen);
  fx.Open();
  fx.window->EditorDialogs = nullptr;  // the program's own choosers
  fx.window->EditTask(file);
  TTaskEditor *ed = fx.window->findChild<TTaskEditor *>();
  ASSERT_NE(ed, nullptr);
  QToolButton *browse = nullptr;
  for (QToolButton *b : ed->DestinationPanel()->findChildren<QToolButton *>())
    if (b->toolTip() == "Select backup destination directory") browse = b;
  ASSERT_NE(browse, nullptr);
  bool shown = false;
  QTimer poll;
  ActOnModal<TShellDirDialog>(poll, [&](TShellDirDialog *dlg) {
    shown = true;
    dlg->SetPathText(chosen);
    dlg->OkButton()->click();
  });
  browse->click();
  EXPECT_TRUE(shown);
  EXPECT_EQ(ed->Destination()->text(), chosen);
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fx.prefs.IniName);
  EXPECT_EQ(ini.ReadString("Directories", "History0", QString()), chosen);

  // The next start: a dialog made anew takes the history from the file.
  ed->close();
  fx.window.reset();
  delete ShellDirDialog;
  fx.Open();
  ASSERT_NE(ShellDirDialog, nullptr);
  EXPECT_EQ(ShellDirDialog->DirList(), QStringList{chosen});
}

TEST(EditorStart, AlternatingScheduleTasksAreNotStartedByHand) {
  Fixture fx;
  fx.errorsExpected = true;  // the refusal is an error message
  const QString file = fx.ListedTask("alt.buj");
  fx.prefs.AutoTasks[1] = TAutoTask(file);
  fx.prefs.AutoTasks[1].BuProcess = asLogon;
  fx.prefs.AutoTasks[1].SchedProps.StepMode = 1;
  fx.Open();
  const QString refusal =
      "This backup task is in use as automatic task for alternating schedules!\r\nStarting manually is not allowed!";
  fx.window->StartSelected();
  EXPECT_FALSE(fx.window->IsRunning());
  ASSERT_EQ(fx.prompts->Asked().size(), 1u);
  EXPECT_EQ(fx.prompts->Asked()[0].Text, refusal);
  fx.window->EditTask(file);
  TTaskEditor *ed = fx.window->findChild<TTaskEditor *>();
  ASSERT_NE(ed, nullptr);
  ed->StartButton()->click();
  EXPECT_FALSE(fx.window->IsRunning());
  ASSERT_EQ(fx.prompts->Asked().size(), 2u);
  EXPECT_EQ(fx.prompts->Asked()[1].Text, refusal);
}

// The wizard's folder and file choices, scripted.
class WizardChoices : public IWizardDialogs {
 public:
  QStringList Sources;
  QString SaveName;
  bool SelectDestination(const QString &, QString &) override { return false; }
  QStringList SelectSources(const QString &, const QString &) override { return Sources; }
  bool EditFtp(TFtpParams &) override { return false; }
  bool NewPassword(const QString &, int, QString &) override { return false; }
  bool SelectSaveName(QString &name) override {
    name = SaveName;
    return !name.isEmpty();
  }
  QString SelectPlaceholder(QWidget *, int) override { return QString(); }
};

// Walks the wizard's steps: destination, one source folder, the default method, no schedule,
// "Done".
void FillWizard(TBackupWizard *w, const QString &dest) {
  w->NextButton()->click();
  w->DestinationEdit()->setText(dest);
  w->NextButton()->click();
  for (QCheckBox *b : w->UserFolderBoxes()) b->setChecked(false);
  w->AddFolderButton()->click();
  w->NextButton()->click();
  w->NextButton()->click();
  w->NextButton()->click();
}

// "New" with the wizard preferred, from each place a user starts it: the program window's
// button, the first start's question, and the editor's own button. Done writes the task, the
// program's list shows it, and it runs from the program window.
TEST(EditorStart, NewRunsTheWizardWhoseTaskIsListedAndRuns) {
  enum Entry { WindowButton, FirstStart, EditorButton };
  for (Entry entry : {WindowButton, FirstStart, EditorButton}) {
    SCOPED_TRACE(int(entry));
    Fixture fx;
    fx.prefs.Settings.OtherSettings.UseWizard = true;
    const QString src = fx.root.file("src");
    WriteFile(src + "/a.txt", "alpha");
    WriteFile(src + "/sub/b.txt", "beta");
    WizardChoices choices;
    choices.Sources = {src};
    const QString file = fx.root.file("wizard.buj");
    choices.SaveName = file;
    QTimer poll;
    int wizards = 0;
    ActOnModal<TBackupWizard>(poll, [&](TBackupWizard *w) {
      if (entry == EditorButton && wizards++ == 0) {
        w->ManualButton()->click();  // "Configure task": the plain editor first
        return;
      }
      FillWizard(w, fx.root.file("dest"));
    });
    if (entry == FirstStart) fx.prompts->PushResult(mrYes);
    fx.Open(entry == FirstStart);
    fx.window->WizardDialogs = &choices;
    if (entry == FirstStart) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return fx.window->BackupList()->List().IndexOfTask(file) >= 0; }, kWaitMs));
    } else {
      QPushButton *newButton = ButtonOf(fx.window.get(), QStringLiteral("New"));
      ASSERT_NE(newButton, nullptr);
      newButton->click();
    }
    TTaskEditor *ed = fx.window->findChild<TTaskEditor *>();
    ASSERT_NE(ed, nullptr);
    if (entry == EditorButton) {
      EXPECT_TRUE(ed->Session().TaskName().isEmpty());
      poll.start(5);
      ed->NewButton()->click();
    }
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(ed->Session().TaskName(), file);
    EXPECT_EQ(ed->Session().Status(), esSaved);
    EXPECT_GE(fx.window->BackupList()->List().IndexOfTask(file), 0);
    EXPECT_EQ(fx.window->BackupList()->CurrentTask(), file);
    ed->reject();
    fx.RunFromWindow();
    QStringList copied;
    for (QDirIterator it(fx.root.file("dest"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      copied << QFileInfo(it.next()).fileName();
    copied.sort();
    EXPECT_EQ(copied, QStringList({"a.txt", "b.txt"}));
  }
}

// The user folders the wizard offers are the desktop's that exist (user-dirs.dirs, here with
// names of a German desktop): a home without Music offers no Music, and never the settings
// folder; "Add selected user directories" with the boxes as they come adds what exists.
TEST(EditorStart, WizardOffersTheUserFoldersThatExist) {
  Fixture fx;
  fx.prefs.Settings.OtherSettings.UseWizard = true;
  const QString home = fx.root.file("home");
  WriteFile(home + "/Dokumente/d.txt", "d");
  WriteFile(home + "/Bilder/p.jpg", "p");
  WriteFile(home + "/.config/user-dirs.dirs",
            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
            "XDG_MUSIC_DIR=\"$HOME/Musik\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
  struct Env {
    QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    ~Env() {
      qputenv("HOME", home);
      qputenv("XDG_CONFIG_HOME", config);
    }
  } restore;
  qputenv("HOME", home.toUtf8());
  qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
  QStringList captions, paths, added;
  QTimer poll;
  ActOnModal<TBackupWizard>(poll, [&](TBackupWizard *w) {
    for (QCheckBox *b : w->UserFolderBoxes()) {
      captions << b->text();
      paths << b->toolTip();
    }
    w->AddUserFoldersButton()->click();
    for (int i = 0; i < w->SourceList()->count(); ++i) added << w->SourceList()->item(i)->text();
    w->reject();
  });
  fx.Open();
  ButtonOf(fx.window.get(), QStringLiteral("New"))->click();
  EXPECT_EQ(captions, QStringList({"Documents", "Pictures"}));
  EXPECT_EQ(paths, QStringList({home + "/Dokumente", home + "/Bilder"}));
  EXPECT_EQ(added, paths);
  for (const auto &asked : fx.prompts->Asked()) EXPECT_FALSE(asked.Text.contains(QStringLiteral("not found")));
}

// A cancelled wizard opens no editor and writes nothing.
TEST(EditorStart, CancelledWizardOpensNoEditor) {
  Fixture fx;
  fx.prefs.Settings.OtherSettings.UseWizard = true;
  fx.Open();
  QTimer poll;
  ActOnModal<TBackupWizard>(poll, [](TBackupWizard *w) { w->reject(); });
  ButtonOf(fx.window.get(), QStringLiteral("New"))->click();
  EXPECT_EQ(fx.window->findChild<TTaskEditor *>(), nullptr);
  EXPECT_EQ(fx.window->BackupList()->List().Count(), 0);
}

// "Encrypt filenames" on a zip task: saved, read back, and the archive that the run writes
// lists numbers instead of the file names (listed by python's zipfile).
TEST(EditorOptionsRun, EncryptFilenamesIsSavedAndHidesTheNamesInTheArchive) {
  REQUIRE_TOOL("python3");
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide);
    Fixture fx;
    const QString file = fx.ListedTask("zip.buj");
    fx.Open();
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    ed->Method()->MethodButton(4)->click();
    TSwitchesPanel *sw = ed->Switches();
    EXPECT_FALSE(sw->EncryptNamesBox()->isEnabled());  // encryption is off
    sw->EncryptBox()->click();
    fx.prompts->PushPassword(QStringLiteral("pass word 1"));
    sw->FixPasswordBox()->click();
    ASSERT_TRUE(sw->EncryptNamesBox()->isEnabled());
    if (hide) sw->EncryptNamesBox()->click();
    ed->Method()->ZipName()->setText(QStringLiteral("arch"));
    ed->SaveButton()->click();
    TBackupTask back;
    ASSERT_EQ(LoadTaskFile(file, back, {}), tlOK);
    EXPECT_EQ(back.EncryptFilenames, hide);
    EXPECT_EQ(back.DestMode, 4);
    ed->reject();
    fx.RunFromWindow();
    std::string out;
    ASSERT_EQ(test::RunShell("/usr/bin/python3 -c 'import zipfile,sys; print(*zipfile.ZipFile(sys.argv[1]).namelist())' '" +
                                 fx.root.file("dest/arch.zip").toStdString() + "'",
                             &out),
              0)
        << out;
    if (hide) {
      EXPECT_EQ(out.find("a.txt"), std::string::npos) << out;
      EXPECT_NE(out.find("00000001"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find("a.txt"), std::string::npos) << out;
    }
  }
}

// The attribute and size groups of the "Files" page: each choice is saved, read back, and the
// run takes only the files it lets through.
TEST(EditorOptionsRun, AttributeAndSizeGroupsAreSavedAndHonoured) {
  struct Row {
    const char *Name;
    std::function<void(TFileConditionsPanel *)> Set;
    TAttributes Attributes;
    TSizeMode Size;
    QStringList Copied;
  };
  TAttributes notHidden, onlyReadOnly;
  notHidden.Hidden = amExclude;
  onlyReadOnly.ReadOnly = amInclude;
  const Row rows[] = {
      {"not hidden", [](TFileConditionsPanel *c) { c->NotBox(2)->click(); }, notHidden, szAll,
       {"a.txt", "big.bin", "ro.txt"}},
      {"only read-only", [](TFileConditionsPanel *c) { c->OnlyBox(1)->click(); }, onlyReadOnly, szAll, {"ro.txt"}},
      {"smaller than 1 KiB",
       [](TFileConditionsPanel *c) {
         c->MaxEdit()->setText(QStringLiteral("1 KiB"));
         c->SizeButton(szSmaller)->click();
       },
       TAttributes(), szSmaller, {".hidden", "a.txt", "ro.txt"}},
      {"larger than 1 KiB",
       [](TFileConditionsPanel *c) {
         c->MinEdit()->setText(QStringLiteral("1 KiB"));
         c->SizeButton(szLarger)->click();
       },
       TAttributes(), szLarger, {"big.bin"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Name);
    Fixture fx;
    const QString file = fx.ListedTask("sel.buj");
    const QString src = fx.root.file("src");
    WriteFile(src + "/.hidden", "h");
    WriteFile(src + "/big.bin", QByteArray(4096, 'b'));
    WriteFile(src + "/ro.txt", "r");
    QFile(src + "/ro.txt").setPermissions(QFile::ReadOwner);
    fx.Open();
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    TFileConditionsPanel *c = ed->Sources()->Files()->Conditions();
    ASSERT_TRUE(c->AttributeGroup()->isEnabled());
    row.Set(c);
    ed->SaveButton()->click();
    TBackupTask back;
    ASSERT_EQ(LoadTaskFile(file, back, {}), tlOK);
    ASSERT_EQ(back.Dirs.size(), 1u);
    EXPECT_EQ(back.Dirs[0].Attributes, row.Attributes);
    EXPECT_EQ(back.Dirs[0].SizeLimits.Mode, row.Size);
    if (row.Size != szAll) {
      EXPECT_EQ(row.Size == szSmaller ? back.Dirs[0].SizeLimits.MaxSize : back.Dirs[0].SizeLimits.MinSize, 1024);
    }
    ed->reject();
    fx.RunFromWindow();
    EXPECT_EQ(FilesBelow(fx.root.file("dest")), row.Copied);
  }
}

// A size that cannot be read is refused and changes nothing.
TEST(EditorOptionsRun, UnreadableSizeIsRefused) {
  Fixture fx;
  fx.errorsExpected = true;
  fx.ListedTask("sel.buj");
  fx.Open();
  TTaskEditor *ed = fx.EditListed();
  ASSERT_NE(ed, nullptr);
  TFileConditionsPanel *c = ed->Sources()->Files()->Conditions();
  c->MaxEdit()->setText(QStringLiteral("ten"));
  c->SizeButton(szSmaller)->click();
  EXPECT_EQ(fx.Errors(), QStringList({"Invalid size value!"}));
  EXPECT_TRUE(c->SizeButton(szAll)->isChecked());
  EXPECT_EQ(ed->Session().Status(), esSaved);
}

QAction *ActionOf(QMenu *menu, const QString &text) {
  for (QAction *a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

// The folder sections of a task file, key by key.
std::map<QString, QStringList> FolderSections(const QString &file) {
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
  std::map<QString, QStringList> sections;
  for (const QString &s : ini.ReadSections())
    if (s.startsWith("Dir") && s != "DirFilter") {
      // The counts of the last scan are no part of the folder's definition.
      QStringList values = ini.ReadSectionValues(s);
      values.removeIf([](const QString &v) {
        return v.startsWith("FileCount=") || v.startsWith("ByteCount") || v.startsWith("SyncCount=") ||
               v.startsWith("MountPoint=");
      });
      sections[s] = values;
    }
  return sections;
}

// "Export ..." writes the ticked folders to a new task; "Import ..." of that file into a new
// task and a second export give the same folder sections, each value kept.
TEST(EditorTaskMenu, ExportThenImportGivesTheSameFolders) {
  Fixture fx;
  const QString file = fx.ListedTask("t.buj");
  {
    TBackupTask t;
    ASSERT_EQ(LoadTaskFile(file, t, {}), tlOK);
    TExtensionList second = test::Folder(fx.root.file("other dir"));
    QDir().mkpath(second.SPath);
    second.Attributes.Hidden = amExclude;
    second.SizeLimits.Mode = szLarger;
    second.SizeLimits.MinSize = 2048;
    t.Dirs.push_back(second);
    ASSERT_TRUE(SaveTaskFile(file, t));
  }
  fx.Open();
  TTaskEditor *ed = fx.EditListed();
  ASSERT_NE(ed, nullptr);
  QTimer poll;
  const auto tickAll = [&] {
    ActOnModal<TSelectListItemsDialog>(poll, [](TSelectListItemsDialog *d) {
      d->SelectAll(true);
      d->OkButton()->click();
    });
  };
  const QString first = fx.root.file("first.buj"), again = fx.root.file("again.buj");
  fx.dialogs.SaveNames = {first};
  tickAll();
  ActionOf(ed->TaskMenu(), "Export ...")->trigger();
  ASSERT_TRUE(QFileInfo(first).isFile());
  EXPECT_EQ(ed->Session().TaskName(), file);  // the edited task stays
  EXPECT_EQ(ed->Session().Status(), esSaved);
  ActionOf(ed->TaskMenu(), "New")->trigger();
  ASSERT_TRUE(ed->Session().Task.Dirs.empty());
  fx.dialogs.OpenNames = {first};
  ActionOf(ed->TaskMenu(), "Import ...")->trigger();
  EXPECT_EQ(ed->Session().Task.Dirs.size(), 2u);
  EXPECT_EQ(ed->Session().Status(), esChanged);
  fx.dialogs.SaveNames = {again};
  tickAll();
  ActionOf(ed->TaskMenu(), "Export ...")->trigger();
  const auto before = FolderSections(first);
  EXPECT_EQ(before.size(), 2u);
  EXPECT_EQ(FolderSections(again), before);
  fx.prompts->PushResult(mrNo);  // "Save new backup task?"
  ed->reject();
}

// An imported file with a value that cannot be read is refused with its line; nothing changes.
TEST(EditorTaskMenu, ImportRefusesBadValuesWithTheLine) {
  struct Row {
    const char *Line;
    int Number;
  };
  const Row rows[] = {{"SizeMode=9", 4}, {"Attributes=x", 4}, {"MinSize=-5", 4}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Line);
    Fixture fx;
    fx.errorsExpected = true;
    const QString file = fx.ListedTask("t.buj");
    const QString bad = fx.root.file("bad.buj");
    WriteFile(bad, QByteArray("[Global]\r\nDirCount=1\r\n[Dir000]\r\n") + row.Line + "\r\nSource=/tmp\r\n");
    fx.Open();
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    fx.dialogs.OpenNames = {bad};
    ActionOf(ed->TaskMenu(), "Import ...")->trigger();
    ASSERT_EQ(fx.Errors().size(), 1);
    EXPECT_TRUE(fx.Errors()[0].contains(QStringLiteral("line %1").arg(row.Number))) << fx.Errors()[0].toStdString();
    EXPECT_TRUE(fx.Errors()[0].contains(row.Line)) << fx.Errors()[0].toStdString();
    EXPECT_EQ(ed->Session().Task.Dirs.size(), 1u);
    EXPECT_EQ(ed->Session().Status(), esSaved);
  }
}

// "Open from task directory ..." starts in the task folder; the task joins the recently opened
// tasks, which the menu offers and the preferences file keeps with the recent destinations;
// "Reset count ..." sets the version count back without changing the edit status.
TEST(EditorTaskMenu, OpenFromTaskFolderRecentTasksDestinationsAndResetCount) {
  Fixture fx;
  const QString file = fx.ListedTask("t.buj");
  {
    TBackupTask t;
    ASSERT_EQ(LoadTaskFile(file, t, {}), tlOK);
    t.BackupCount = 7;
    ASSERT_TRUE(SaveTaskFile(file, t));
  }
  fx.Open();
  fx.window->EndProgram = [] {};
  ButtonOf(fx.window.get(), QStringLiteral("New"))->click();
  TTaskEditor *ed = fx.window->findChild<TTaskEditor *>();
  ASSERT_NE(ed, nullptr);
  fx.dialogs.OpenNames = {file};
  ActionOf(ed->TaskMenu(), "Open from task directory ...")->trigger();
  EXPECT_EQ(fx.dialogs.OpenStarts.value(0), TaskFolder);
  EXPECT_EQ(ed->Session().TaskName(), file);
  EXPECT_EQ(ed->Layout.RecentTasks, QStringList({"t.buj"}));
  QMenu *recent = ed->TaskMenu()->findChild<QMenu *>("RecentTasksMenu");
  ASSERT_NE(recent, nullptr);
  emit recent->aboutToShow();
  ASSERT_EQ(recent->actions().size(), 1);
  EXPECT_EQ(recent->actions()[0]->text(), QStringLiteral("t.buj"));
  fx.prompts->PushResult(mrYes);
  ActionOf(ed->TaskMenu(), "Reset count ...")->trigger();
  EXPECT_EQ(ed->Session().Task.BackupCount, 1);
  EXPECT_EQ(ed->Session().Status(), esSaved);
  EXPECT_FALSE(ed->SaveButton()->isEnabled());
  ed->reject();
  fx.window->QuitProgram();
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fx.prefs.IniName);
  EXPECT_EQ(ini.ReadString("RecentBuTasks", "History0", QString()), QStringLiteral("t.buj"));
  EXPECT_EQ(ini.ReadString("BDestination", "History0", QString()), fx.root.file("dest"));
}

// The log page names the folder the logs are written to: the one of the preferences file.
TEST(EditorTaskMenu, LogPageNamesTheLogFolder) {
  const QString savedSettings = SettingsDir, savedLog = DefaultLogFile, savedLogDir = LogDirSetting;
  Fixture fx;
  EXPECT_FALSE(fx.prefs.LoadSettings(fx.prefs.IniName));  // a first start
  TaskFolder = fx.prefs.TaskFolder = fx.root.path() + u'/';
  fx.ListedTask("t.buj");
  fx.Open();
  TTaskEditor *ed = fx.EditListed();
  ASSERT_NE(ed, nullptr);
  ed->OptionsList()->ShowTopic(otLogFile);
  ed->OptionsList()->TaskLogButton()->click();
  EXPECT_EQ(ed->OptionsList()->LogFolderLabel()->text(), "Directory: " + fx.root.path() + "/");
  EXPECT_EQ(QFileInfo(DefaultLogFile).absolutePath() + "/", GetLogDir());
  SettingsDir = savedSettings;
  DefaultLogFile = savedLog;
  LogDirSetting = savedLogDir;
}

// "Shortcut" writes a launcher whose Exec= line, run by a shell as a desktop runs it, starts
// the task: names with blanks, quotes, "%", "$" and backslashes come back intact.
TEST(EditorShortcut, ExecLineStartsTheTaskWhateverItsName) {
  REQUIRE_TOOL("sh");
  const char *names[] = {"My Data", "quote\"d 'it'", "100% sure", "$HOME and `ls`", "back\\slash"};
  for (const char *n : names) {
    const QString name = QString::fromUtf8(n);
    SCOPED_TRACE(n);
    Fixture fx;
    const QString file = fx.ListedTask(name + ".buj");
    fx.Open();
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    ed->ShortcutFolder = fx.root.file("Desktop");
    ed->ShortcutProgram = QString::fromUtf8(ARCAVEL_BIN);
    QTimer poll;
    QString shownTasks;
    ActOnModal<TDesktopIconDialog>(poll, [&](TDesktopIconDialog *d) {
      shownTasks = d->TasksEdit()->text();
      d->StatusButton(0)->click();  // "Not visible"
      d->OkButton()->click();
    });
    ed->ShortcutButton()->click();
    EXPECT_TRUE(shownTasks.contains(name)) << shownTasks.toStdString();
    const QString launcher = fx.root.file("Desktop/Arcavel-Bu-" + name + ".desktop");
    ASSERT_TRUE(QFileInfo(launcher).isFile());
    const QString exec = ExecLine(launcher);
    ASSERT_FALSE(exec.isEmpty());
    QString output;
    EXPECT_EQ(StartLauncher(fx.root, exec, &output), 0) << exec.toStdString() << "\n" << output.toStdString();
    EXPECT_EQ(FilesBelow(fx.root.file("dest")), QStringList({"a.txt"})) << exec.toStdString();
  }
}

// The shortcut's start options come from the dialog's choices and go back into it unchanged.
TEST(EditorShortcut, DialogOptionsRoundTrip) {
  struct Row {
    QString Options;
    int Status;
    int Action;
  };
  const Row rows[] = {{" -prompt:delay -hide", 1, 0},
                      {" -prompt:wait -hide -end:shutdown -erractions:3", 2, 5},
                      {" -prompt:quiet -hide -noaction -suspend:hibernate -x:1", 0, 2}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Options.toStdString());
    TDesktopIconDialog d;
    d.Setup("Create Desktop shortcut to start backups", "\"/t/a.buj\"", QString(), "Arcavel-Bu-a", "Backup: a",
            row.Options, 0);
    EXPECT_TRUE(d.StatusButton(row.Status)->isChecked());
    EXPECT_TRUE(d.ActionButton(row.Action)->isChecked());
    EXPECT_EQ(d.ErrorActionButton()->isEnabled(), row.Action != 0);
    EXPECT_EQ(d.Options(), row.Options);
  }
}

// "Time schedule" adds a schedule of the program for the saved task and closes the editor; a
// task that has one is asked about ("Edit" shows it); "Task Scheduler" hands the task to the
// scheduled-task wizard; a new task never saved gets neither.
TEST(EditorSchedules, TimeScheduleAndTaskSchedulerButtons) {
  Fixture fx;
  const QString file = fx.ListedTask("t.buj");
  fx.Open();
  QPointer<TTaskEditor> ed = fx.EditListed();
  ASSERT_TRUE(ed);
  fx.prompts->PushResult(mrYes);  // "Add new schedule for this backup?"
  ed->TimeScheduleButton()->click();
  EXPECT_EQ(fx.prefs.AutoTasks[0].TaskPath, file);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ed; }, kWaitMs));  // closed with OK
  EXPECT_NE(fx.window->CurrentPage(), 0);

  ed = fx.EditListed();
  ASSERT_TRUE(ed);
  const size_t asked = fx.prompts->Asked().size();
  fx.prompts->PushResult(1);  // "Edit"
  ed->TimeScheduleButton()->click();
  ASSERT_EQ(fx.prompts->Asked().size(), asked + 1);
  EXPECT_EQ(fx.prompts->Asked().back().Text,
            QStringLiteral("This task has already a time schedule!\r\nAdd new or edit existing time schedule?"));
  EXPECT_TRUE(fx.prefs.AutoTasks[1].TaskPath.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ed; }, kWaitMs));

  ed = fx.EditListed();
  ASSERT_TRUE(ed);
  // The window's scheduled-task wizard needs the user's service manager, which a test lacks:
  // the button's call is taken here.
  QString scheduledTasks;
  ed->NewScheduledTask = [&](const QString &files) { scheduledTasks = files; };
  ed->SchedulerButton()->click();
  EXPECT_EQ(scheduledTasks, file);

  // A new task: nothing happens.
  fx.window->SelectMainPage(0);
  ButtonOf(fx.window.get(), QStringLiteral("New"))->click();
  TTaskEditor *fresh = nullptr;
  for (TTaskEditor *e : fx.window->findChildren<TTaskEditor *>())
    if (e->Session().TaskName().isEmpty()) fresh = e;
  ASSERT_NE(fresh, nullptr);
  const size_t before = fx.prompts->Asked().size();
  fresh->TimeScheduleButton()->click();
  fresh->SchedulerButton()->click();
  EXPECT_EQ(fx.prompts->Asked().size(), before);
  EXPECT_TRUE(fresh->isVisible());
}

// "Verify backup ..." opens the verify dialog with a task made from this one: the backup at the
// destination, compared with the source folder (method "One directory without full path").
TEST(EditorTaskMenu, VerifyBackupOpensThePresetVerifyDialog) {
  Fixture fx;
  const QString file = fx.ListedTask("t.buj");
  fx.Open();
  TTaskEditor *ed = fx.EditListed();
  ASSERT_NE(ed, nullptr);
  ed->Method()->MethodButton(2)->click();
  fx.prompts->PushResult(mrYes);  // "Save changed task to ...?"
  ActionOf(ed->TaskMenu(), "Verify backup ...")->trigger();
  auto *verify = qobject_cast<TVerifyDialog *>(fx.window->Tools()->Page()->OpenDialog());
  ASSERT_NE(verify, nullptr);
  const TVerifyTask t = verify->Task();
  EXPECT_EQ(t.Source, fx.root.file("dest"));
  EXPECT_EQ(t.DestDir, fx.root.file("src"));
  EXPECT_EQ(t.VerifyMode, vmSeparate);
}

// "Sort" puts the folders in alphabetical order (the shown one stays shown) and the saved task
// keeps it; "Up" switches sorting off.
TEST(EditorSources, SortOrdersTheFoldersAndUpEndsIt) {
  Fixture fx;
  const QString file = fx.ListedTask("t.buj");
  {
    TBackupTask t;
    ASSERT_EQ(LoadTaskFile(file, t, {}), tlOK);
    for (const char *n : {"zeta", "Alpha"}) {
      TExtensionList e = test::Folder(fx.root.file(QString::fromLatin1(n)));
      QDir().mkpath(e.SPath);
      t.Dirs.push_back(e);
    }
    ASSERT_TRUE(SaveTaskFile(file, t));
  }
  fx.Open();
  TTaskEditor *ed = fx.EditListed();
  ASSERT_NE(ed, nullptr);
  ed->Sources()->Select(1);  // zeta
  ed->Sources()->SortButton()->click();
  ASSERT_EQ(ed->Sources()->Dirs().size(), 3u);
  EXPECT_EQ(ed->Sources()->Dirs()[0].VPath, fx.root.file("Alpha"));
  EXPECT_EQ(ed->Sources()->Dirs()[2].VPath, fx.root.file("zeta"));
  EXPECT_EQ(ed->Sources()->List()->currentRow(), 2);
  ed->SaveButton()->click();
  TBackupTask back;
  ASSERT_EQ(LoadTaskFile(file, back, {}), tlOK);
  ASSERT_EQ(back.Dirs.size(), 3u);
  EXPECT_EQ(back.Dirs[1].VPath, fx.root.file("src"));
  ed->Sources()->MoveSelected(true);
  EXPECT_FALSE(ed->Sources()->SortButton()->isChecked());
}

// Waits for the editor's background work (counting a folder, deleting a backup).
bool ScansDone() { return QTest::qWaitFor([] { return BackgroundScansRunning() == 0; }, kWaitMs); }

// The source list's menu. "Replace selected directory ..." puts another folder in the entry's
// place: saved, and the run backs up the new folder; a cancelled dialog or a folder that is not
// there leaves the entry. "Replace directories no longer available ..." offers a folder that is
// gone with its own line; "Remove all directories no longer available" drops it.
TEST(EditorSources, ReplaceAndRemoveFromTheListMenu) {
  struct Row {
    const char *Name;
    const char *Item;
    bool Gone;           // the task's folder is missing (F5 finds out)
    QString NewDir;      // what the dialog gets; empty: Cancel
    bool Replaced;
    QStringList Errors;  // relative to the test folder
  };
  const QString removeGone = QStringLiteral("Remove all directories no longer available");
  const Row rows[] = {
      {"replaced", "Replace selected directory ...", false, "new", true, {}},
      {"cancelled", "Replace selected directory ...", false, "", false, {}},
      {"not there", "Replace selected directory ...", false, "nowhere", false, {"Directory \"%1/nowhere\" not found!"}},
      {"gone, replaced", "Replace directories no longer available ...", true, "new", true, {}},
      {"gone, removed", "Remove all directories no longer available", true, "", false, {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Name);
    Fixture fx;
    fx.errorsExpected = !row.Errors.isEmpty();
    const QString file = fx.ListedTask("t.buj");
    const QString gone = fx.root.file("gone");
    if (row.Gone) {
      TBackupTask t;
      ASSERT_EQ(LoadTaskFile(file, t, {}), tlOK);
      t.Dirs[0].VPath = t.Dirs[0].SPath = gone;
      ASSERT_TRUE(SaveTaskFile(file, t));
    }
    WriteFile(fx.root.file("new/n.txt"), "n");
    fx.Open();
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(ScansDone());
    QTest::keyClick(ed, Qt::Key_F5);  // "Update view" tests every folder
    ASSERT_TRUE(ScansDone());
    const QString before = ed->Sources()->Dirs()[0].VPath;
    QTimer poll;
    QString line;
    ActOnModal<TPhDirDialog>(poll, [&](TPhDirDialog *d) {
      line = d->HintLabel()->text();
      if (row.NewDir.isEmpty()) {
        d->CancelButton()->click();
        return;
      }
      EXPECT_EQ(d->FolderEdit()->text(), before);
      d->FolderEdit()->setText(fx.root.file(row.NewDir));
      d->OkButton()->click();
    });
    QAction *item = ActionOf(ed->Sources()->ListMenu(), QString::fromLatin1(row.Item));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_TRUE(ScansDone());
    poll.stop();
    QStringList errors;
    for (const QString &e : row.Errors) errors << e.arg(fx.root.path());
    EXPECT_EQ(fx.Errors(), errors);
    const bool removeAll = QString::fromLatin1(row.Item) == removeGone;
    if (!removeAll) {
      EXPECT_EQ(line, "Replacement for " + before);
    }
    if (removeAll) {
      EXPECT_TRUE(ed->Sources()->Dirs().empty());
      EXPECT_EQ(ed->Session().Status(), esChanged);
      fx.prompts->PushResult(mrNo);  // "Save changed task ...?"
      ed->reject();
      continue;
    }
    ASSERT_EQ(ed->Sources()->Dirs().size(), 1u);
    const TExtensionList &shown = ed->Sources()->Dirs()[0];
    EXPECT_EQ(shown.VPath, row.Replaced ? fx.root.file(row.NewDir) : before);
    EXPECT_EQ(shown.IsAvailable, row.Replaced || !row.Gone);
    EXPECT_EQ(ed->Session().Status() == esChanged || ed->SaveButton()->isEnabled(), row.Replaced);
    if (!row.Replaced) {
      ed->reject();
      continue;
    }
    EXPECT_TRUE(shown.Selected);
    EXPECT_EQ(shown.ICount, 1);
    ed->SaveButton()->click();
    TBackupTask back;
    ASSERT_EQ(LoadTaskFile(file, back, {}), tlOK);
    ASSERT_EQ(back.Dirs.size(), 1u);
    EXPECT_EQ(back.Dirs[0].VPath, fx.root.file("new"));
    ed->reject();
    fx.RunFromWindow();
    EXPECT_EQ(FilesBelow(fx.root.file("dest")), QStringList({"n.txt"}));
  }
}

// Removing a folder of a task that backs up to an FTP server offers to delete its backup there
// too (pyftpdlib on 127.0.0.1): ticked, the folder goes from the server (the password asked
// for when none is stored); unticked, or the password cancelled, it stays. The entry goes in
// every case.
TEST(EditorSources, RemovingAFolderDeletesItsBackupOnTheFtpServer) {
  REQUIRE_TOOL("python3");
  struct Row {
    const char *Name;
    bool StoredPassword;
    bool Ticked;
    bool TypedPassword;
    bool Deleted;
  };
  const Row rows[] = {
      {"stored password", true, true, false, true},
      {"password asked", false, true, true, true},
      {"password cancelled", false, true, false, false},
      {"box not ticked", true, false, false, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Name);
    Fixture fx;
    const QString serverRoot = fx.root.file("server");
    QDir().mkpath(serverRoot);
    TPyFtpd server(serverRoot);
    if (server.Port == 0) GTEST_SKIP() << "the test FTP server did not start: " << server.Process->Output().toStdString();
    const QString file = fx.ListedTask("ftp.buj");
    TBackupTask t;
    ASSERT_EQ(LoadTaskFile(file, t, {}), tlOK);
    const QString other = fx.root.file("other");
    WriteFile(other + "/o.txt", "o");
    t.Dirs.push_back(test::Folder(other));
    t.BuFtp = true;
    t.DestMode = bmFullPath;
    TFtpParams par;
    par.Host = QStringLiteral("127.0.0.1");
    par.Port = server.Port;
    par.Username = QStringLiteral("anna");
    par.Password = row.StoredPassword ? QStringLiteral("s3cret") : QString();
    par.Directory = QStringLiteral("/backup");
    WriteFtpParams(par, t.Ftp, t.Proxy);
    ASSERT_TRUE(SaveTaskFile(file, t));
    const QString src = t.Dirs[0].SPath;
    const QString remote = RemovePathDelimiters(DestinationDir(1, t.DriveId, QStringLiteral("/backup"), src));
    const QString onServer = serverRoot + remote;
    WriteFile(onServer + "/a.txt", "a");
    WriteFile(onServer + "/sub/b.txt", "b");
    const QString kept = serverRoot + RemovePathDelimiters(DestinationDir(1, t.DriveId, QStringLiteral("/backup"), other));
    WriteFile(kept + "/o.txt", "o");
    fx.errorsExpected = !row.Deleted && row.Ticked;
    fx.Open();
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(ScansDone());
    ed->Sources()->Select(0);
    ASSERT_TRUE(ScansDone());
    fx.prompts->Push(TPromptAnswer{0, {}, {}, row.Ticked, {}});  // "Yes", the box as the row says
    if (row.TypedPassword) fx.prompts->PushPassword(QStringLiteral("s3cret"));
    ed->Sources()->RemoveButton()->click();
    ASSERT_TRUE(ScansDone());
    ASSERT_EQ(ed->Sources()->Dirs().size(), 1u);
    EXPECT_EQ(ed->Sources()->Dirs()[0].SPath, other);
    const std::vector<TPromptRequest> asked = fx.prompts->Asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_TRUE(asked[0].Text.contains("Assigned backup directory:\r\n" + remote)) << asked[0].Text.toStdString();
    EXPECT_EQ(QFileInfo::exists(onServer), !row.Deleted);
    EXPECT_TRUE(QFileInfo::exists(kept + "/o.txt"));
    if (row.Deleted) {
      EXPECT_EQ(asked.back().Text, "Directory was deleted: \"" + remote + "\"\r\n2 files deleted");
    } else if (row.Ticked) {
      EXPECT_EQ(fx.Errors(), QStringList({"Connection to FTP server failed"}));
    }
    fx.prompts->PushResult(mrNo);  // "Save changed task ...?"
    ed->reject();
  }
}

// "Scheduled tasks" of the task menu hands the saved task to the program's scheduled-task
// wizard: "Add current backup task" for a new scheduled task, "Edit scheduled task" for its
// selection; a name with a blank or a comma goes in double quotes.
TEST(EditorSchedules, ScheduledTasksMenuHandsTheTaskToTheWizard) {
  struct Row {
    const char *Item;
    const char *Task;
    bool Quoted;
  };
  const Row rows[] = {{"Add current backup task", "t.buj", false},
                      {"Edit scheduled task", "t.buj", false},
                      {"Edit scheduled task", "my, task.buj", true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.Item) + " " + row.Task);
    Fixture fx;
    const QString file = fx.ListedTask(QString::fromUtf8(row.Task));
    fx.Open();
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    // The window's wizard needs the user's service manager, which a test lacks: its calls are
    // taken here.
    QString added, edited;
    ed->NewScheduledTask = [&](const QString &f) { added = f; };
    ed->EditScheduledTask = [&](const QString &f) { edited = f; };
    QMenu *scheduled = nullptr;
    for (QAction *a : ed->TaskMenu()->actions())
      if (a->menu() && a->text() == "Scheduled tasks") scheduled = a->menu();
    ASSERT_NE(scheduled, nullptr);
    QAction *item = ActionOf(scheduled, QString::fromLatin1(row.Item));
    ASSERT_NE(item, nullptr);
    item->trigger();
    const QString expected = row.Quoted ? u'"' + file + u'"' : file;
    EXPECT_EQ(QString::fromLatin1(row.Item) == "Edit scheduled task" ? edited : added, expected);
  }
}

// "Create Desktop shortcut" > "for several tasks ...": the chosen task files in one launcher,
// named after the first and described with both; started as a desktop starts it, it runs both.
TEST(EditorShortcut, SeveralTasksInOneLauncherRunOneAfterTheOther) {
  REQUIRE_TOOL("sh");
  Fixture fx;
  const QString first = fx.ListedTask("first task.buj");
  const QString second = fx.root.file("second.buj");
  {
    TBackupTask t;
    ASSERT_EQ(LoadTaskFile(first, t, {}), tlOK);
    WriteFile(fx.root.file("src2/z.txt"), "z");
    t.Dirs[0].VPath = t.Dirs[0].SPath = fx.root.file("src2");
    t.Destination = fx.root.file("dest2");
    ASSERT_TRUE(SaveTaskFile(second, t));
  }
  fx.Open();
  TTaskEditor *ed = fx.EditListed();
  ASSERT_NE(ed, nullptr);
  ed->ShortcutFolder = fx.root.file("Desktop");
  ed->ShortcutProgram = QString::fromUtf8(ARCAVEL_BIN);
  QString title;
  ed->SelectTaskFiles = [&](const QString &t, const QString &) {
    title = t;
    return QStringList({first, second});
  };
  QTimer poll;
  QString shownTasks, description;
  ActOnModal<TDesktopIconDialog>(poll, [&](TDesktopIconDialog *d) {
    shownTasks = d->TasksEdit()->text();
    description = d->DescriptionEdit()->text();
    d->StatusButton(0)->click();  // "Not visible"
    d->OkButton()->click();
  });
  QMenu *desktop = nullptr;
  for (QAction *a : ed->TaskMenu()->actions())
    if (a->menu() && a->text() == "Create Desktop shortcut") desktop = a->menu();
  ASSERT_NE(desktop, nullptr);
  ActionOf(desktop, "for several tasks ...")->trigger();
  EXPECT_EQ(title, "Select one or more backup tasks for desktop shortcut");
  EXPECT_EQ(shownTasks, "2 selected tasks");
  EXPECT_EQ(description, "Backup: first task, second");
  const QString launcher = fx.root.file("Desktop/Arcavel-Bu-first task.desktop");
  ASSERT_TRUE(QFileInfo(launcher).isFile());
  const QString exec = ExecLine(launcher);
  QString output;
  EXPECT_EQ(StartLauncher(fx.root, exec, &output), 0) << exec.toStdString() << "\n" << output.toStdString();
  EXPECT_EQ(FilesBelow(fx.root.file("dest")), QStringList({"a.txt"})) << exec.toStdString();
  EXPECT_EQ(FilesBelow(fx.root.file("dest2")), QStringList({"z.txt"})) << exec.toStdString();
}

// Buttons of the editor and its source list, each from its control: the effect is in the saved
// task file (and, for the check mark, in what the run copies).
TEST(EditorButtons, EachButtonChangesTheSavedTask) {
  struct Row {
    const char *Name;
    std::function<void(TTaskEditor *, Fixture &)> Act;
    QStringList Order;   // the folders' last names in the task file afterwards
    QString SavedAs;     // the file the editor shows afterwards (relative); empty: the same
    QStringList Copied;  // empty: no run
  };
  const Row rows[] = {
      {"Down",
       [](TTaskEditor *ed, Fixture &) {
         ed->Sources()->Select(0);
         ed->Sources()->DownButton()->click();
         ed->SaveButton()->click();
       },
       {"b", "src", "c"}, "", {}},
      {"Up",
       [](TTaskEditor *ed, Fixture &) {
         ed->Sources()->Select(2);
         ed->Sources()->UpButton()->click();
         ed->SaveButton()->click();
       },
       {"src", "c", "b"}, "", {}},
      {"check mark off",
       [](TTaskEditor *ed, Fixture &) {
         ed->Sources()->List()->item(1)->setCheckState(Qt::Unchecked);
         ed->SaveButton()->click();
       },
       {"src", "b", "c"}, "", {"a.txt", "c.txt"}},
      {"Save as ...",
       [](TTaskEditor *ed, Fixture &fx) {
         fx.dialogs.SaveNames = {fx.root.file("copy.buj")};
         ed->Sources()->Select(0);
         ed->Sources()->RemoveButton()->click();
         ButtonOf(ed, "Save as ...")->click();
       },
       {"b", "c"}, "copy.buj", {}},
      {"Open ...",
       [](TTaskEditor *ed, Fixture &fx) {
         TBackupTask other;
         other.Dirs.push_back(test::Folder(fx.root.file("c")));
         ASSERT_TRUE(SaveTaskFile(fx.root.file("other.buj"), other));
         fx.dialogs.OpenNames = {fx.root.file("other.buj")};
         ButtonOf(ed, "Open ...")->click();
         EXPECT_EQ(ed->Layout.RecentTasks.value(0), "other.buj");
       },
       {"c"}, "other.buj", {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Name);
    Fixture fx;
    const QString file = fx.ListedTask("t.buj");
    {
      TBackupTask t;
      ASSERT_EQ(LoadTaskFile(file, t, {}), tlOK);
      for (const char *n : {"b", "c"}) {
        const QString dir = fx.root.file(QString::fromLatin1(n));
        WriteFile(dir + "/" + QString::fromLatin1(n) + ".txt", n);
        t.Dirs.push_back(test::Folder(dir));
      }
      ASSERT_TRUE(SaveTaskFile(file, t));
    }
    fx.Open();
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(ScansDone());
    if (QString::fromLatin1(row.Name) == "Save as ...") fx.prompts->Push(TPromptAnswer{0, {}, {}, false, {}});  // remove
    row.Act(ed, fx);
    ASSERT_TRUE(ScansDone());
    const QString shown = row.SavedAs.isEmpty() ? file : fx.root.file(row.SavedAs);
    EXPECT_EQ(ed->Session().TaskName(), shown);
    TBackupTask back;
    ASSERT_EQ(LoadTaskFile(shown, back, {}), tlOK);
    QStringList order;
    for (const TExtensionList &d : back.Dirs) order << QFileInfo(d.VPath).fileName();
    EXPECT_EQ(order, row.Order);
    ed->reject();
    if (row.Copied.isEmpty()) continue;
    fx.RunFromWindow();
    EXPECT_EQ(FilesBelow(fx.root.file("dest")), row.Copied);
  }
}

// The folder tree's "Add directory to task", the destination field's "Clear whole list" and
// "Close", each from its control.
TEST(EditorButtons, FolderTreeAddDestinationHistoryAndClose) {
  Fixture fx;
  const QString file = fx.ListedTask("t.buj");
  WriteFile(fx.root.file("more/m.txt"), "m");
  fx.Open();
  QPointer<TTaskEditor> ed = fx.EditListed();
  ASSERT_TRUE(ed);
  ASSERT_TRUE(ScansDone());
  // The tree's folder, then its button.
  auto *model = qobject_cast<QFileSystemModel *>(ed->FolderTree()->model());
  ASSERT_NE(model, nullptr);
  ed->FolderTree()->setCurrentIndex(model->index(fx.root.file("more")));
  QPushButton *add = ButtonOf(ed, "Add directory to task");
  ASSERT_NE(add, nullptr);
  add->click();
  ASSERT_TRUE(ScansDone());
  ASSERT_EQ(ed->Sources()->Dirs().size(), 2u);
  EXPECT_EQ(ed->Sources()->Dirs()[1].VPath, fx.root.file("more"));
  ed->SaveButton()->click();
  TBackupTask back;
  ASSERT_EQ(LoadTaskFile(file, back, {}), tlOK);
  EXPECT_EQ(back.Dirs.size(), 2u);

  // "Clear whole list" keeps the shown destination as the only entry.
  ed->DestinationPanel()->SetHistory({fx.root.file("dest"), "/elsewhere", "/third"});
  emit ed->Destination()->customContextMenuRequested(QPoint(2, 2));
  QMenu *menu = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, kWaitMs));
  QAction *clear = ActionOf(menu, "Clear whole list");
  ASSERT_NE(clear, nullptr);
  ASSERT_TRUE(clear->isEnabled());
  fx.prompts->PushResult(mrYes);  // "Remove all items from list?"
  clear->trigger();
  menu->close();
  EXPECT_EQ(ed->DestinationPanel()->History(), QStringList({fx.root.file("dest")}));

  QPushButton *close = ButtonOf(ed, "Close");
  ASSERT_NE(close, nullptr);
  close->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ed; }, kWaitMs));
}

}  // namespace

namespace {

// The editor's own button of this name (buttons of its pages included).
QPushButton *EditorButton(TTaskEditor *ed, const QString &text) {
  for (QPushButton *b : ed->findChildren<QPushButton *>())
    if (b->text() == text) return b;
  return nullptr;
}

// The folders of a saved task with their mode: "name" for a whole folder, "name: masks" for
// individual files.
QStringList SavedSources(const QString &file) {
  TBackupTask back;
  if (LoadTaskFile(file, back, {}) != tlOK) return {"unreadable"};
  QStringList out;
  for (const TExtensionList &d : back.Dirs)
    out << QFileInfo(d.VPath).fileName() + (d.SubDirMode == sdmFiles ? ": " + d.FFilter.Filter() : QString());
  return out;
}

// "Add directory ..." and "Add files ..." of the source list: their choosers start at the
// folder tree's folder; the chosen folder and files are saved and the backup copies them (and
// only the chosen files). A cancelled chooser adds nothing.
TEST(EditorSources, AddDirectoryAndAddFilesAreSavedAndBackedUp) {
  Fixture fx;
  const QString file = fx.ListedTask("t.buj");
  WriteFile(fx.root.file("more dir/m.txt"), "m");
  for (const char *n : {"x.txt", "y.txt", "z 1.txt"}) WriteFile(fx.root.file("loose/") + n, n);
  fx.Open();
  TTaskEditor *ed = fx.EditListed();
  ASSERT_NE(ed, nullptr);
  ASSERT_TRUE(ScansDone());
  auto *model = qobject_cast<QFileSystemModel *>(ed->FolderTree()->model());
  ASSERT_NE(model, nullptr);
  ed->FolderTree()->setCurrentIndex(model->index(fx.root.path()));
  QPushButton *addDir = EditorButton(ed, "Add directory ...");
  QPushButton *addFiles = EditorButton(ed, "Add files ...");
  ASSERT_NE(addDir, nullptr);
  ASSERT_NE(addFiles, nullptr);

  fx.dialogs.SourceDirs = {fx.root.file("more dir/")};
  addDir->click();
  ASSERT_TRUE(ScansDone());
  fx.dialogs.SourceFiles = {{fx.root.file("loose/x.txt"), fx.root.file("loose/z 1.txt")}};
  addFiles->click();
  ASSERT_TRUE(ScansDone());
  EXPECT_EQ(fx.dialogs.ChooserStarts, QStringList({fx.root.path(), fx.root.path()}));
  // Cancelled choosers.
  addDir->click();
  addFiles->click();
  ASSERT_TRUE(ScansDone());
  ASSERT_EQ(ed->Sources()->Dirs().size(), 3u);
  EXPECT_EQ(ed->Session().Status(), esChanged);

  ed->SaveButton()->click();
  EXPECT_EQ(SavedSources(file), QStringList({"src", "more dir", "loose: x.txt|z 1.txt"}));
  ed->reject();
  fx.RunFromWindow();
  EXPECT_EQ(FilesBelow(fx.root.file("dest")), QStringList({"a.txt", "m.txt", "x.txt", "z 1.txt"}));
}

// Folders and files dropped onto the source list (as a file manager drops them): folders are
// added in their order, then the files as one entry per folder; a link to a folder, a name that
// is not there and an address that is not a local file are left out. A dropped folder inside
// one of the task's folders is asked about. Saved, and the backup copies what was dropped.
TEST(EditorSources, DroppedFoldersAndFilesAreAddedAndBackedUp) {
  Fixture fx;
  const QString file = fx.ListedTask("t.buj");
  WriteFile(fx.root.file("drop dir/d.txt"), "d");
  WriteFile(fx.root.file("second/e.txt"), "e");
  WriteFile(fx.root.file("src/inner/i.txt"), "i");
  WriteFile(fx.root.file("loose files/f 1.txt"), "f");
  WriteFile(fx.root.file("loose files/g.txt"), "g");
  WriteFile(fx.root.file("loose files/not.txt"), "n");
  WriteFile(fx.root.file("other/h.txt"), "h");
  ASSERT_TRUE(QFile::link(fx.root.file("second"), fx.root.file("link dir")));
  fx.Open();
  TTaskEditor *ed = fx.EditListed();
  ASSERT_NE(ed, nullptr);
  ASSERT_TRUE(ScansDone());
  QList<QUrl> urls = {QUrl::fromLocalFile(fx.root.file("drop dir")),
                      QUrl(QStringLiteral("https://example.com/remote.txt")),
                      QUrl::fromLocalFile(fx.root.file("loose files/f 1.txt")),
                      QUrl::fromLocalFile(fx.root.file("second/")),
                      QUrl::fromLocalFile(fx.root.file("link dir")),
                      QUrl::fromLocalFile(fx.root.file("src/inner")),
                      QUrl::fromLocalFile(fx.root.file("other/h.txt")),
                      QUrl::fromLocalFile(fx.root.file("loose files/g.txt")),
                      QUrl::fromLocalFile(fx.root.file("nowhere.txt"))};
  QMimeData mime;
  mime.setUrls(urls);
  fx.prompts->PushResult(mrNo);  // "Overlapping directories: ... inner ... Add directory anyway?"
  QWidget *target = ed->Sources()->List()->viewport();
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  ASSERT_TRUE(ScansDone());
  const QStringList asked = AskedTexts(*fx.prompts);
  ASSERT_EQ(asked.size(), 1) << asked.join(u'|').toStdString();
  EXPECT_TRUE(asked[0].startsWith("Overlapping directories:\r\n" + fx.root.file("src/inner"))) << asked[0].toStdString();

  ed->SaveButton()->click();
  EXPECT_EQ(SavedSources(file),
            QStringList({"src", "drop dir", "second", "loose files: f 1.txt|g.txt", "other: h.txt"}));
  ed->reject();
  fx.RunFromWindow();
  EXPECT_EQ(FilesBelow(fx.root.file("dest")),
            QStringList({"a.txt", "d.txt", "e.txt", "f 1.txt", "g.txt", "h.txt", "i.txt"}));
}

// "Show log" and "Delete log": the viewer shows the log the task's run wrote; a log that is
// not there offers another (chosen in the log folder); "Delete log" asks and then removes the
// log from disk, and with none left says so.
TEST(EditorLog, ShowLogShowsTheTaskLogAndDeleteLogRemovesIt) {
  const QString savedDefault = DefaultLogFile;
  {
    Fixture fx;
    fx.errorsExpected = true;
    DefaultLogFile = fx.root.file("logs/Default.log");
    const QString file = fx.ListedTask("t.buj");
    const QString log = fx.root.file("t.log");
    {
      TBackupTask t;
      ASSERT_EQ(LoadTaskFile(file, t, {}), tlOK);
      t.TaskLogName = log;
      t.TaskProtMode = 2;  // "Long"
      ASSERT_TRUE(SaveTaskFile(file, t));
    }
    fx.Open();
    fx.RunFromWindow();
    ASSERT_TRUE(QFileInfo(log).isFile());
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    auto *show = ed->findChild<QPushButton *>("ShowLogButton");
    auto *remove = ed->findChild<QPushButton *>("DeleteLogButton");
    ASSERT_NE(show, nullptr);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(show->text(), "Show log");
    EXPECT_EQ(remove->text(), "Delete log");

    show->click();
    ASSERT_NE(ShowTextDialog, nullptr);
    EXPECT_TRUE(ShowTextDialog->isVisible());
    EXPECT_EQ(ShowTextDialog->TextName(), log);
    EXPECT_TRUE(ShowTextDialog->Memo()->toPlainText().contains(fx.root.file("src")))
        << ShowTextDialog->Memo()->toPlainText().toStdString();
    FreeTextViewer();

    fx.prompts->PushResult(mrNo);  // "Delete log file ...?"
    const qsizetype before = AskedTexts(*fx.prompts).size();
    remove->click();
    EXPECT_TRUE(QFileInfo(log).isFile());
    fx.prompts->PushResult(mrYes);
    remove->click();
    EXPECT_FALSE(QFileInfo(log).exists());
    QStringList asked = AskedTexts(*fx.prompts).mid(before);
    EXPECT_EQ(asked, QStringList({"Delete log file \"t.log\"?", "Delete log file \"t.log\"?"}));
    remove->click();  // nothing left
    EXPECT_EQ(fx.Errors(), QStringList({"No log available!"}));

    // The log is gone: "Select" takes another one from the log folder.
    const QString other = fx.root.file("logs/other.log");
    WriteFile(other, "Arcavel - other run\r\n");
    fx.dialogs.LogFiles = {other};
    fx.prompts->Push(TPromptAnswer{0, {}, {}, false, {}});  // "Select"
    show->click();
    ASSERT_FALSE(fx.prompts->Asked().empty());
    const TPromptRequest choice = fx.prompts->Asked().back();
    EXPECT_EQ(choice.Kind, TPromptKind::Choice);
    EXPECT_EQ(choice.Text, "Log file not found: \r\n" + DefaultLogFile + "\r\nShow other log file?");
    EXPECT_EQ(choice.Buttons, QStringList({"Select", "Default"}));
    EXPECT_EQ(fx.dialogs.ChooserStarts, QStringList({GetLogDir()}));
    ASSERT_NE(ShowTextDialog, nullptr);
    EXPECT_EQ(ShowTextDialog->TextName(), other);
    FreeTextViewer();
  }
  DefaultLogFile = savedDefault;
}

// The destination field's menu: Cut, Copy, Paste and Delete act on the field and the
// clipboard, and the saved task has the result; "Edit list ..." removes a recent destination
// (the recent destinations come from the preferences file and go back there).
TEST(EditorDestination, ClipboardActionsAndEditListFromTheFieldMenu) {
  Fixture fx;
  const QString file = fx.ListedTask("t.buj");
  WriteFile(fx.prefs.IniName, "[BDestination]\r\nHistory0=/h/one\r\nHistory1=/h/two\r\nHistory2=/h/three\r\n");
  fx.Open();
  fx.window->EndProgram = [] {};
  TTaskEditor *ed = fx.EditListed();
  ASSERT_NE(ed, nullptr);
  QLineEdit *field = ed->Destination();
  EXPECT_EQ(ed->DestinationPanel()->History(), QStringList({"/h/one", "/h/two", "/h/three"}));
  const QString dest = fx.root.file("dest");
  ASSERT_EQ(field->text(), dest);
  // Opens the field's menu and runs the item of this text (false when it is disabled).
  const auto menuItem = [&](const QString &text) {
    emit field->customContextMenuRequested(QPoint(2, 2));
    QMenu *menu = nullptr;
    if (!QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, kWaitMs))
      return false;
    EXPECT_EQ(menu->objectName(), "DestinationMenu");
    QStringList texts;
    for (QAction *a : menu->actions())
      if (!a->isSeparator()) texts << a->text();
    EXPECT_EQ(texts, QStringList({"Cut selected text", "Copy selected text", "Paste from clipboard",
                                  "Delete selected text", "Edit list ...", "Clear whole list", "Cancel"}));
    QAction *item = ActionOf(menu, text);
    menu->close();
    if (!item || !item->isEnabled()) return false;
    item->trigger();
    return true;
  };
  QClipboard *clip = QApplication::clipboard();
  clip->clear();
  field->deselect();
  for (const char *off : {"Cut selected text", "Copy selected text", "Delete selected text", "Paste from clipboard"})
    EXPECT_FALSE(menuItem(QString::fromLatin1(off))) << off;

  field->selectAll();
  ASSERT_TRUE(menuItem("Copy selected text"));
  EXPECT_EQ(clip->text(), dest);
  EXPECT_EQ(field->text(), dest);
  EXPECT_EQ(ed->Session().Status(), esSaved);
  field->selectAll();
  ASSERT_TRUE(menuItem("Cut selected text"));
  EXPECT_EQ(clip->text(), dest);
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_EQ(ed->Session().Status(), esChanged);
  clip->setText(dest + "22");
  ASSERT_TRUE(menuItem("Paste from clipboard"));
  EXPECT_EQ(field->text(), dest + "22");
  field->setSelection(int(field->text().size()) - 1, 1);
  ASSERT_TRUE(menuItem("Delete selected text"));
  EXPECT_EQ(field->text(), dest + "2");

  QTimer poll;
  ActOnModal<TEditHistListDialog>(poll, [](TEditHistListDialog *d) {
    d->List()->setCurrentRow(1);  // "/h/two"
    d->Remove();
    d->OkButton()->click();
  });
  ASSERT_TRUE(menuItem("Edit list ..."));
  EXPECT_EQ(ed->DestinationPanel()->History(), QStringList({"/h/one", "/h/three"}));
  EXPECT_EQ(field->text(), dest + "2");

  ed->SaveButton()->click();
  TBackupTask back;
  ASSERT_EQ(LoadTaskFile(file, back, {}), tlOK);
  EXPECT_EQ(back.Destination, dest + "2");
  ed->reject();
  fx.RunFromWindow();
  EXPECT_EQ(FilesBelow(dest + "2"), QStringList({"a.txt"}));
  fx.window->QuitProgram();
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fx.prefs.IniName);
  EXPECT_EQ(ini.ReadSectionValues("BDestination"),
            QStringList({"History0=" + dest + "2", "History1=/h/one", "History2=/h/three"}));
}


// Switches of the task settings and other options, each from its control: saved, and the run
// does what it says (method "One directory without full path" unless the row picks another, so
// the backup lies in dest).
TEST(EditorOptionsRun, SwitchesFromTheirControlsAreSavedAndHonoured) {
  struct Row {
    const char *Name;
    std::function<void(TTaskEditor *)> Act;
    std::function<bool(const TBackupTask &)> Saved;
    QStringList Dest;    // files at the destination after the run (it held "stale.txt" before)
    QStringList Source;  // files left in the source folder
  };
  const Row rows[] = {
      {"Verify copied files",
       [](TTaskEditor *ed) { EditorBox(ed, "Verify copied files")->click(); },
       [](const TBackupTask &t) { return t.Verify; }, {"a.txt", "stale.txt"}, {"a.txt"}},
      // The archive methods move the backed-up files to the trash once the archive is in place
      // (separate files, with the box's questions: EditorBoxes).
      {"Delete source files after backup",
       [](TTaskEditor *ed) {
         ed->Method()->MethodButton(4)->click();
         ed->Method()->ZipName()->setText(QStringLiteral("arch"));
         EditorBox(ed, "Delete source files after backup")->click();
       },
       [](const TBackupTask &t) { return t.DeleteFile && t.DestMode == 4; }, {"arch.zip", "stale.txt"}, {}},
      {"Synchronize: All files",
       [](TTaskEditor *ed) {
         QComboBox *sync = ed->Switches()->SyncBox();
         sync->setCurrentIndex(1);
         emit sync->activated(1);
       },
       [](const TBackupTask &t) { return t.SyncMode == 1; }, {"a.txt"}, {"a.txt"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Name);
    Fixture fx;
    const QString file = fx.ListedTask("t.buj");
    WriteFile(fx.root.file("dest/stale.txt"), "s");
    fx.Open();
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    ed->Method()->MethodButton(2)->click();
    row.Act(ed);
    for (int i = 0; i < 4; ++i) fx.prompts->PushResult(mrYes);  // the switches' and the save's questions
    ed->SaveButton()->click();
    TBackupTask back;
    ASSERT_EQ(LoadTaskFile(file, back, {}), tlOK);
    EXPECT_TRUE(row.Saved(back));
    ed->reject();
    fx.RunFromWindow();
    EXPECT_EQ(FilesBelow(fx.root.file("dest")), row.Dest) << AskedTexts(*fx.prompts).join(u'|').toStdString();
    EXPECT_EQ(FilesBelow(fx.root.file("src")), row.Source);
  }
}

// The destination's folder button and its options menu, each from its control: the chosen
// folder (kept at the top of the recent destinations), the network account and an inserted
// placeholder are saved; the backup goes to the chosen folder. A path on a mount without a
// volume name has no volume form: the error, and the text stays.
TEST(EditorDestination, FolderButtonAndOptionsMenu) {
  Fixture fx;
  fx.errorsExpected = true;
  const QString file = fx.ListedTask("t.buj");
  fx.Open();
  TTaskEditor *ed = fx.EditListed();
  ASSERT_NE(ed, nullptr);
  TDestinationPanel *panel = ed->DestinationPanel();
  const QString chosen = fx.root.file("chosen dest");
  QDir().mkpath(chosen);
  fx.dialogs.Destinations = {chosen + "/"};
  panel->BrowseButton()->click();
  EXPECT_EQ(ed->Destination()->text(), chosen);
  EXPECT_EQ(panel->History().value(0), chosen);

  // Runs the options menu's item of this text.
  const auto optionsItem = [&](const QString &text) {
    panel->ToolsButton()->click();
    QMenu *menu = nullptr;
    if (!QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, kWaitMs))
      return false;
    QAction *item = ActionOf(menu, text);
    menu->close();
    if (!item) return false;
    item->trigger();
    return true;
  };
  fx.prompts->Push(TPromptAnswer{mrOk, QStringLiteral("anna"), QStringLiteral("pw 1"), false, {}});
  ASSERT_TRUE(optionsItem("Connect to network resource using different credentials"));
  ASSERT_TRUE(optionsItem("Use volume name instead of mount path"));
  ASSERT_EQ(fx.Errors().size(), 1);
  EXPECT_TRUE(fx.Errors()[0].startsWith("No volume name available for ")) << fx.Errors()[0].toStdString();
  EXPECT_EQ(ed->Destination()->text(), chosen);
  ed->SaveButton()->click();
  TBackupTask back;
  ASSERT_EQ(LoadTaskFile(file, back, {}), tlOK);
  EXPECT_EQ(back.Destination, chosen);
  EXPECT_EQ(back.UserAccount, "anna");
  EXPECT_EQ(back.UserPwd, "pw 1");
  ed->reject();
  fx.RunFromWindow();
  EXPECT_EQ(FilesBelow(chosen), QStringList({"a.txt"}));

  ed = fx.EditListed();
  ASSERT_NE(ed, nullptr);
  ed->DestinationPanel()->PickPlaceholder = [](QPoint, int page) {
    EXPECT_EQ(page, 0);  // "Date and time"
    return QStringLiteral("%date%");
  };
  ASSERT_TRUE([&] {
    panel = ed->DestinationPanel();
    return optionsItem("Insert placeholder");
  }());
  ed->SaveButton()->click();
  ASSERT_EQ(LoadTaskFile(file, back, {}), tlOK);
  EXPECT_EQ(back.Destination, chosen + "%date%");
}

// "FTP server" opens the FTP settings: the server chosen there is saved and the backup goes to
// it (pyftpdlib on 127.0.0.1); cancelled, the task stays on its folder.
TEST(EditorDestination, FtpServerButtonSavesTheServerAndTheBackupGoesThere) {
  REQUIRE_TOOL("python3");
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel);
    Fixture fx;
    const QString serverRoot = fx.root.file("server");
    QDir().mkpath(serverRoot + "/backup");
    TPyFtpd server(serverRoot);
    if (server.Port == 0) GTEST_SKIP() << "the test FTP server did not start: " << server.Process->Output().toStdString();
    const QString file = fx.ListedTask("t.buj");
    fx.Open();
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    QTimer poll, pwdPoll;
    ActOnModal<TFtpDialog>(poll, [&](TFtpDialog *d) {
      if (cancel) {
        d->reject();
        return;
      }
      d->ServerCombo()->setEditText("127.0.0.1");
      d->PortEdit()->setValue(server.Port);
      d->UserCombo()->setEditText("anna");
      ActOnModal<TNewPwdDialog>(pwdPoll, [](TNewPwdDialog *p) {
        p->PasswordEdit()->setText("s3cret");
        p->OkButton()->click();
      });
      d->PasswordButton()->click();
      d->DirCombo()->setEditText("/backup");
      d->OkButton()->click();
    });
    ed->DestinationPanel()->FtpButton()->click();
    poll.stop();
    EXPECT_EQ(ed->DestinationPanel()->FtpButton()->isChecked(), !cancel);
    EXPECT_EQ(ed->DestinationPanel()->FolderButton()->isChecked(), cancel);
    if (cancel) {
      EXPECT_EQ(ed->Session().Status(), esSaved);
      continue;
    }
    ed->SaveButton()->click();
    TBackupTask back;
    ASSERT_EQ(LoadTaskFile(file, back, {}), tlOK);
    EXPECT_TRUE(back.BuFtp);
    TFtpParams par;
    ReadFtpParams(back.Ftp, back.Proxy, par);
    EXPECT_EQ(par.Host, "127.0.0.1");
    EXPECT_EQ(par.Port, server.Port);
    EXPECT_EQ(par.Username, "anna");
    ASSERT_EQ(par.Password, "s3cret");  // else the run would ask for it
    ed->reject();
    fx.RunFromWindow();
    EXPECT_EQ(FilesBelow(serverRoot + "/backup"), QStringList({"a.txt"}));
  }
}

}  // namespace

namespace {

// The keys a run writes into its task file after it ends.
struct TRunKeys {
  int32_t Count = 0;
  double Last = 0;
  int32_t Files = 0;
};
TRunKeys RunKeysOf(const QString &file) {
  TBackupTask t;
  EXPECT_EQ(LoadTaskFile(file, t, {}), tlOK);
  return {t.BackupCount, t.LastBackupTime, t.Dirs.empty() ? -2 : t.Dirs[0].ICount};
}

}  // namespace

// A run from the command line while the editor holds its task writes the run's record into the
// file; the editor's next save keeps it, unless the editor changed a value itself.
TEST(EditorSave, KeepsTheRecordOfARunMadeWhileTheTaskWasOpen) {
  REQUIRE_TOOL("sh");
  struct Row {
    const char *Name;
    bool ResetCount;  // "Reset count" in the editor before the save
  };
  for (const Row &row : {Row{"editor left the record", false}, Row{"editor reset the count", true}}) {
    SCOPED_TRACE(row.Name);
    Fixture fx;
    const QString file = fx.ListedTask("t.buj");
    {
      // Some runs before: a reset count differs from the one the editor read.
      TBackupTask t;
      ASSERT_EQ(LoadTaskFile(file, t, {}), tlOK);
      t.BackupCount = 5;
      ASSERT_TRUE(SaveTaskFile(file, t));
    }
    fx.Open();
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    const TRunKeys before = RunKeysOf(file);
    QString output;
    const QString exec = QString::fromStdString(ShellQuoted(QString::fromUtf8(ARCAVEL_BIN))) + u' ' +
                         QString::fromStdString(ShellQuoted(file)) + QStringLiteral(" -force -prompt:quiet");
    ASSERT_EQ(StartLauncher(fx.root, exec, &output), 0) << output.toStdString();
    EXPECT_EQ(FilesBelow(fx.root.file("dest")), QStringList({"a.txt"}));
    const TRunKeys ran = RunKeysOf(file);
    ASSERT_EQ(ran.Count, before.Count + 1);
    ASSERT_GT(ran.Last, before.Last);
    ASSERT_EQ(ran.Files, 1);

    if (row.ResetCount) {
      fx.prompts->PushResult(mrYes);
      ed->ResetCountCommand();
    }
    ed->Session().SetChanged();
    ed->Save();
    EXPECT_EQ(ed->Session().Status(), esSaved);
    const TRunKeys saved = RunKeysOf(file);
    EXPECT_EQ(saved.Count, row.ResetCount ? 1 : ran.Count);
    EXPECT_EQ(saved.Last, ran.Last);
    EXPECT_EQ(saved.Files, ran.Files);
    // A second save without a run in between changes nothing of it.
    ed->Session().SetChanged();
    ed->Save();
    const TRunKeys again = RunKeysOf(file);
    EXPECT_EQ(again.Count, saved.Count);
    EXPECT_EQ(again.Last, saved.Last);
    ed->reject();
  }
}
