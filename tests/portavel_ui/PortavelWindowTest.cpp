// The device program's window over a desktop mount fixture: selecting a device, the file list's
// sort, the time-slot controls, the save question, the shortcut, and a run through the launcher
// whose lines reach the log while the window stays responsive.

#include "controls/ElidedLabel.h"
#include "portavel/DeviceTaskFile.h"
#include "portavel/FolderBackend.h"
#include "portavel/ui/PortavelWindow.h"
#include "backup/ui/ProgressWindow.h"
#include "base/ProgramPaths.h"
#include "model/ui/HelpWindow.h"
#include "tests/portavel/ScriptedBackend.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDateTimeEdit>
#include <QFile>
#include <QGroupBox>
#include <QRadioButton>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace arcavel {
namespace {

// setFileTime works only on an open file. ReadWrite opens it without truncating, so the bytes
// already written stay. The helper returns void because ASSERT_TRUE needs that, and a failure
// leaves this helper only, not the test that called it.
void SetMTime(const QString &path, const QDateTime &utc) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(utc, QFileDevice::FileModificationTime));
}

// A device that is slow to answer: every listing call after the first 21 waits until the
// test lets it go (twenty seconds at most, so that a window that waited would be stuck, not
// hung).
class TSlowBackend : public test::TScriptedBackend {
 public:
  using TScriptedBackend::TScriptedBackend;
  // Counts the call, holds it at the gate if it is past the free ones, then answers from the
  // scripted children. With free_ at 21, call 21 passes at once and call 22 waits until open_ is
  // set or twenty seconds are over. Either way the listing is then delivered normally, so a
  // timeout is not reported as a listing error.
  uint32_t Children(const QString &id, std::vector<TDeviceEntry> &out) override {
    {
      // The lock covers only the counters and the gate. wait_for gives the mutex up while it
      // sleeps, so the test can read Calls() and Waiting() and call Open() during a held call.
      std::unique_lock lock(mutex_);
      ++calls_;
      if (calls_ > free_) {
        ++waiting_;
        // The predicate guards against spurious wakeups. It also lets a call that comes after
        // Open() pass without sleeping, as open_ is checked before the first wait.
        gate_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
        --waiting_;
      }
    }
    // Runs without the lock. The base class does not guard its tables, so the test has to add all
    // objects before a read begins.
    return TScriptedBackend::Children(id, out);
  }
  // Opens the gate for good: nothing sets open_ back to false, so a later read of the same device
  // runs through without waiting.
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    // Notified after the lock is released, so a woken call can take the mutex right away. A call
    // that has not started to wait yet sees open_ in the predicate and misses nothing.
    gate_.notify_all();
  }
  // Includes a call still held at the gate, since the count goes up before the wait.
  int Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The number of calls held right now. It falls back to zero after Open() or the timeout, so a
  // test must look at it before opening the gate.
  int Waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  // Mutable so that the const counters can lock it. It guards the four plain values below.
  mutable std::mutex mutex_;
  std::condition_variable gate_;
  int free_ = 21;
  int calls_ = 0;
  int waiting_ = 0;
  bool open_ = false;
};

// Gives each test its own temporary folder with one mounted phone of two storages, a settings and
// a task folder beside it, and a window that reads from there. SetUp lists nothing: a test calls
// LoadDeviceList first, then picks a device and waits with WaitRead before it looks at the tree.
class PortavelWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name stands for the mount of one device, and the window shows it as "Test Phone",
    // with the underscore turned into a space.
    const QString phone = dir_.path() + "/gvfs/mtp:host=Test_Phone";
    // The sizes in Camera differ (20000, 100 and 6 bytes), so sorting by size has one clear first
    // entry.
    test::WriteFile(phone + "/Internal storage/DCIM/Camera/IMG_1.jpg", QByteArray(20000, 'p'));
    test::WriteFile(phone + "/Internal storage/DCIM/Camera/IMG_2.jpg", QByteArray(100, 'q'));
    test::WriteFile(phone + "/Internal storage/DCIM/Camera/note.txt", "a note");
    test::WriteFile(phone + "/SD card/Music/song.mp3", QByteArray(3000, 'm'));
    // Newest to oldest this gives IMG_2, IMG_1, note.txt, which is neither the order of the names
    // nor its reverse. A sort by date can therefore not be mistaken for one by name.
    SetMTime(phone + "/Internal storage/DCIM/Camera/IMG_1.jpg", QDateTime(QDate(2023, 8, 14), QTime(9, 0), Qt::UTC));
    SetMTime(phone + "/Internal storage/DCIM/Camera/IMG_2.jpg", QDateTime(QDate(2024, 1, 2), QTime(9, 0), Qt::UTC));
    SetMTime(phone + "/Internal storage/DCIM/Camera/note.txt", QDateTime(QDate(2021, 5, 1), QTime(9, 0), Qt::UTC));
    // Both folders end in a slash because file names are appended to them directly, here and in
    // the tests.
    paths_.SettingsFolder = dir_.path() + "/config/";
    paths_.TaskFolder = dir_.path() + "/tasks/";
    paths_.IniName = paths_.SettingsFolder + "Portavel.ini";
    std::vector<std::unique_ptr<IDeviceSource>> sources;
    // The second argument names a folder that the fixture never creates, so the one device found
    // comes from the gvfs folder.
    sources.push_back(std::make_unique<TFolderDeviceSource>(dir_.path() + "/gvfs", QStringList{dir_.path() + "/none"}));
    window_ = std::make_unique<TPortavelWindow>(paths_, std::make_unique<TPortableDeviceManager>(std::move(sources)));
    // The window gets a plain pointer and the fixture keeps the object. Questions are then
    // answered from the results a test has pushed.
    window_->SetPrompts(&prompts_);
  }

  // The device is read beside the window.
  void WaitRead() { ASSERT_TRUE(QTest::qWaitFor([this] { return !window_->Reading(); }, 60000)); }

  // Searches the whole tree, not just its top level, for an exact name and returns the first
  // match. It gives nullptr if there is none, for example when the read has not finished, so
  // callers check before use.
  QTreeWidgetItem *Node(const QString &name) {
    const auto found = window_->Tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }

  // Members are destroyed from the last to the first: the window goes before the prompts it points
  // to, and the temporary folder goes last.
  test::TempDir dir_;
  TPortavelPaths paths_;
  TScriptedPrompts prompts_;
  std::unique_ptr<TPortavelWindow> window_;
};

TEST_F(PortavelWindowTest, DeviceClickSelectsItsStorages) {
  window_->show();
  // The click below aims at a position inside the list, so the window has to be on screen and laid
  // out first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  ASSERT_EQ(window_->LoadDeviceList(QString()), 1);
  EXPECT_TRUE(window_->Log()->toPlainText().contains("1 portable device found"));
  QListWidget *list = window_->DeviceList();
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), "Test Phone");
  // The list's items are drawn in its viewport and visualItemRect uses viewport coordinates, so
  // the click is sent there and not to the list itself.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  WaitRead();
  ASSERT_NE(window_->Device(), nullptr);
  EXPECT_EQ(window_->DeviceBox()->title(), "Test Phone");
  // A phone mounted by the desktop reports no power: no level is made up for it.
  QStringList deviceTexts;
  // The whole text of each label: how much of it shows depends on the fonts of the machine.
  for (const QLabel *label : window_->DeviceBox()->findChildren<QLabel *>()) {
    const auto *elided = qobject_cast<const TElidedLabel *>(label);
    deviceTexts << (elided ? elided->FullText() : label->text());
  }
  EXPECT_TRUE(deviceTexts.contains("Unknown")) << deviceTexts.join('|').toStdString();
  // A charge level would show a percent sign in one of the labels. Joining the texts checks them
  // all at once.
  EXPECT_FALSE(deviceTexts.join('|').contains('%')) << deviceTexts.join('|').toStdString();
  QStringList selected;
  for (const QTreeWidgetItem *item : window_->Tree()->selectedItems()) selected << item->text(0);
  // selectedItems promises no order, so the names are sorted before they are compared.
  selected.sort();
  EXPECT_EQ(selected, (QStringList{"Internal storage", "SD card"}));
  // Selecting a storage stands for everything below it: two entries, without one for DCIM, Camera
  // or Music.
  EXPECT_EQ(window_->CurrentTask().Dirs.size(), 2);
}

TEST_F(PortavelWindowTest, DateSortsNewestFirstThenOldest) {
  window_->LoadDeviceList(QString());
  window_->SelectDevice(0, false);
  WaitRead();
  QTreeWidgetItem *camera = Node("Camera");
  // A timeout in WaitRead ends only that helper and the test goes on, so the node is checked
  // before it is used.
  ASSERT_NE(camera, nullptr);
  // The item carries the number of its folder under UserRole, and ShowFileList takes that number.
  window_->ShowFileList(camera->data(0, Qt::UserRole).toInt());
  QTreeWidget *files = window_->Files();
  ASSERT_EQ(files->topLevelItemCount(), 3);
  // Reads the rows afresh on each call, so the same lambda shows the order after every sort.
  const auto names = [files] {
    QStringList n;
    for (int i = 0; i < files->topLevelItemCount(); ++i) n << files->topLevelItem(i)->text(0);
    return n;
  };
  // The first sort by a column uses that column's own direction: newest first for dates, largest
  // first for sizes, A to Z for names. Sorting by the same column again turns it round, as the
  // second call shows.
  window_->SortFiles(fcDate);
  EXPECT_EQ(names(), (QStringList{"IMG_2.jpg", "IMG_1.jpg", "note.txt"}));
  window_->SortFiles(fcDate);
  EXPECT_EQ(names(), (QStringList{"note.txt", "IMG_1.jpg", "IMG_2.jpg"}));
  window_->SortFiles(fcSize);
  EXPECT_EQ(names().front(), "IMG_1.jpg");
  window_->SortFiles(fcName);
  EXPECT_EQ(names(), (QStringList{"IMG_1.jpg", "IMG_2.jpg", "note.txt"}));
}

TEST_F(PortavelWindowTest, TimeSlotControlsFollowTheMode) {
  // isVisible is false for every child of a hidden window, so without this the expected true
  // values could not be met.
  window_->show();
  QComboBox *box = window_->TimeSlotBox();
  struct Case {
    int Item;
    bool From, To, Labels, Days;
  };
  // Each row is a box item and what it shows. Items 1 and 4 show the start date, 2 the end date, 3
  // both dates with their label, 5 and 6 the days field, and 0 nothing.
  const Case cases[] = {{0, false, false, false, false}, {1, true, false, false, false}, {2, false, true, false, false},
                        {3, true, true, true, false},   {4, true, false, false, false}, {5, false, false, false, true},
                        {6, false, false, false, true}};
  for (const Case &c : cases) {
    box->setCurrentIndex(c.Item);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user. The
    // test emits it to stand for that choice.
    emit box->activated(c.Item);
    EXPECT_EQ(window_->FromDate()->isVisible(), c.From) << c.Item;
    EXPECT_EQ(window_->ToDate()->isVisible(), c.To) << c.Item;
    EXPECT_EQ(window_->FromLabel()->isVisible(), c.Labels) << c.Item;
    EXPECT_EQ(window_->DaysEdit()->isVisible(), c.Days) << c.Item;
    // The task's mode has the same number as the box item, so the order of the items and the
    // values of the enum must be changed together.
    EXPECT_EQ(int(window_->CurrentTask().Period.Mode), c.Item);
  }
  // A span whose start passes its end moves the end a day behind the start.
  box->setCurrentIndex(3);
  emit box->activated(3);
  window_->ToDate()->setDate(QDate(2024, 3, 1));
  // The start of 5 March passes the end of 1 March, so the end moves to 6 March, one day after the
  // start.
  window_->FromDate()->setDate(QDate(2024, 3, 5));
  EXPECT_EQ(window_->ToDate()->date(), QDate(2024, 3, 6));
  // The other way round there is no day between them: an end of 1 February, before the start of 5
  // March, pulls the start to that same 1 February.
  window_->ToDate()->setDate(QDate(2024, 2, 1));
  EXPECT_EQ(window_->FromDate()->date(), QDate(2024, 2, 1));
}

TEST_F(PortavelWindowTest, ChangedTaskAsksBeforeClosing) {
  window_->LoadDeviceList(QString());
  // With true the storages are selected as after a click, which is why the saved task has two
  // folders further down.
  window_->SelectDevice(0, true);
  WaitRead();
  window_->DestinationBox()->setCurrentText(dir_.path() + "/backup/%device%");
  const QString task = paths_.TaskFolder + "phone.backup.dbj";
  QDir().mkpath(paths_.TaskFolder);
  ASSERT_TRUE(window_->SaveTask(task));
  EXPECT_EQ(window_->EditStatus(), esSaved);
  EXPECT_FALSE(window_->SaveButton()->isEnabled());
  // The caption names the task without its folder and extension (only the last one goes).
  EXPECT_TRUE(window_->windowTitle().endsWith("[phone.backup]")) << window_->windowTitle().toStdString();
  // Clicking the button, not setting a value, takes the path of a user's change: the status
  // becomes changed and Save is enabled again.
  window_->OverwriteButton(TOverwriteRule::owAll)->click();
  EXPECT_EQ(window_->EditStatus(), esChanged);
  EXPECT_TRUE(window_->SaveButton()->isEnabled());

  // Cancel keeps the window open, Yes saves the change and closes it.
  window_->show();
  // The answer is pushed before close() because the question is asked inside that call. A
  // cancelled question makes close() return false.
  prompts_.PushResult(mrCancel);
  EXPECT_FALSE(window_->close());
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].Text, "Save changed task to \"phone.backup.dbj\"?");
  // No is the default button, so pressing Enter by habit does not overwrite the task file.
  EXPECT_EQ(prompts_.Asked()[0].DefaultButton, mbNo);
  prompts_.PushResult(mrYes);
  EXPECT_TRUE(window_->close());
  TDeviceTask saved;
  // Read back from disk, not from the window, so this proves that Yes wrote the change before the
  // window closed.
  ASSERT_TRUE(LoadDeviceTask(task, saved));
  EXPECT_EQ(saved.Overwrite, TOverwriteRule::owAll);
  EXPECT_EQ(saved.DeviceName, "Test Phone");
  EXPECT_EQ(saved.Dirs.size(), 2);
  // The settings file remembers the destination.
  TDeviceSettings settings;
  LoadDeviceSettings(paths_.IniName, settings);
  // The history keeps the text as typed, with %device% still in it, not the folder it becomes for
  // one phone.
  EXPECT_TRUE(settings.History.contains(dir_.path() + "/backup/%device%")) << settings.History.join(',').toStdString();

  // The task loads back with its folders selected and nothing to save.
  window_ = std::make_unique<TPortavelWindow>(
      paths_, std::make_unique<TPortableDeviceManager>([this] {
        // The vector is filled in a lambda because its unique_ptr elements cannot be copied out of
        // an initializer list.
        std::vector<std::unique_ptr<IDeviceSource>> s;
        s.push_back(std::make_unique<TFolderDeviceSource>(dir_.path() + "/gvfs", QStringList{dir_.path() + "/none"}));
        return s;
      }()));
  window_->SetPrompts(&prompts_);
  window_->LoadDeviceList(QString());
  ASSERT_TRUE(window_->LoadTask(task));
  WaitRead();
  EXPECT_EQ(window_->Tree()->selectedItems().size(), 2);
  EXPECT_TRUE(window_->OverwriteButton(TOverwriteRule::owAll)->isChecked());
  EXPECT_EQ(window_->EditStatus(), esSaved);
  // Both pushed answers are used up by now. An unchanged task returns 0 here without needing
  // another one.
  EXPECT_EQ(window_->AskSaveChanges(), 0);
}

TEST_F(PortavelWindowTest, ShortcutOfADottedTaskNamePassesValidation) {
  window_->LoadDeviceList(QString());
  window_->SelectDevice(0, true);
  WaitRead();
  QDir().mkpath(paths_.TaskFolder);
  const QString task = paths_.TaskFolder + "phone.backup.dbj";
  ASSERT_TRUE(window_->SaveTask(task));
  // Sends the shortcut into the temporary folder, so the test does not write to the desktop of
  // whoever runs it.
  window_->DesktopDir = dir_.path() + "/Desktop";
  QDir().mkpath(window_->DesktopDir);
  prompts_.PushResult(mrYes);
  window_->CreateShortcut();
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_TRUE(prompts_.Asked()[0].Text.contains("Create desktop shortcut for \"phone.backup\"?"));
  // Only the last extension is dropped: "phone.backup.dbj" gives "phone.backup", and ".desktop" is
  // added to that. Cutting at the first dot would lose ".backup" and let two tasks share one
  // shortcut.
  const QString link = window_->DesktopDir + "/Arcavel-Portavel-phone.backup.desktop";
  ASSERT_TRUE(QFileInfo::exists(link));
  const QByteArray text = test::ReadFile(link);
  // The file's text keeps the full task name with its extension, unlike the shortcut's own name.
  EXPECT_TRUE(text.contains("phone.backup.dbj")) << text.toStdString();
  // A second time the question is to replace it.
  prompts_.PushResult(mrNo);
  window_->CreateShortcut();
  // Asked() keeps the earlier questions, so the new one is the second entry.
  ASSERT_EQ(prompts_.Asked().size(), 2u);
  EXPECT_TRUE(prompts_.Asked()[1].Text.contains("Replace existing desktop shortcut \"Arcavel-Portavel-phone.backup\"?"));
  // Stands after the other checks, so they have all run before the external tool is needed.
  REQUIRE_TOOL("desktop-file-validate");
  EXPECT_EQ(test::RunShell("desktop-file-validate '" + link.toStdString() + "'"), 0) << text.toStdString();
}

TEST_F(PortavelWindowTest, RunGoesThroughTheLauncherAndLogs) {
  window_->LoadDeviceList(QString());
  // With false the storages are not selected. Only Camera is chosen below, so the run copies three
  // files and leaves out song.mp3.
  window_->SelectDevice(0, false);
  WaitRead();
  QTreeWidgetItem *camera = Node("Camera");
  ASSERT_NE(camera, nullptr);
  camera->setSelected(true);
  const QString dest = dir_.path() + "/backup";
  window_->DestinationBox()->setCurrentText(dest + "/%device%");
  // Stays empty until RunEnded delivers the result, so has_value() tells whether the run is over.
  std::optional<TRunEnd> end;
  QObject::connect(window_.get(), &TPortavelWindow::RunEnded, [&end](const TRunEnd &e) { end = e; });
  window_->StartButton()->click();
  // Checked straight after the click, before any events are processed: the run counts as started
  // and the controls are locked within the click itself.
  EXPECT_TRUE(window_->Running());
  EXPECT_FALSE(window_->StartButton()->isEnabled());
  EXPECT_FALSE(window_->DeviceList()->isEnabled());
  // qWaitFor keeps processing events while it waits, which is what lets the signal and the log
  // lines reach the window.
  ASSERT_TRUE(QTest::qWaitFor([&end] { return end.has_value(); }, 60000));
  EXPECT_EQ(end->ExitCode, dxOk);
  EXPECT_FALSE(window_->Running());
  EXPECT_TRUE(window_->StartButton()->isEnabled());
  // %device% has become the device's name, and the path below it repeats the storage and its
  // folders.
  EXPECT_TRUE(QFileInfo::exists(dest + "/Test Phone/Internal storage/DCIM/Camera/IMG_1.jpg"));
  const QString log = window_->Log()->toPlainText();
  EXPECT_TRUE(log.contains("3 files copied")) << log.toStdString();
  EXPECT_TRUE(log.contains("+ Copied: note.txt")) << log.toStdString();
}

// A folder-backed device holds what the file system allows: a name with a line break is copied
// under that very name. A folder that cannot be written is an error, which the result window
// counts beside the files copied.
TEST_F(PortavelWindowTest, LineBreakNamesAreCopiedAndTheResultCountsErrors) {
  const QString phone = dir_.path() + "/gvfs/mtp:host=Test_Phone";
  const QString odd = QStringLiteral("two\nlines.jpg");
  // Written before the device is listed, so the read already finds it.
  test::WriteFile(phone + "/Internal storage/DCIM/Camera/" + odd, "odd name");
  window_->LoadDeviceList(QString());
  window_->SelectDevice(0, false);
  WaitRead();
  QTreeWidgetItem *camera = Node("Camera");
  QTreeWidgetItem *music = Node("Music");
  ASSERT_NE(camera, nullptr);
  ASSERT_NE(music, nullptr);
  camera->setSelected(true);
  music->setSelected(true);
  const QString dest = dir_.path() + "/backup";
  // A plain file sits where the storage's folder has to be made. This fails for any user, whereas
  // removed write permission would not stop root.
  test::WriteFile(dest + "/Test Phone/SD card", "a file where the folder would go");
  window_->DestinationBox()->setCurrentText(dest + "/%device%");
  std::optional<TRunEnd> end;
  QObject::connect(window_.get(), &TPortavelWindow::RunEnded, [&end](const TRunEnd &e) { end = e; });
  window_->StartButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&end] { return end.has_value(); }, 60000));
  EXPECT_EQ(end->ExitCode, dxErrors);
  // The four copied files are the three from the fixture and the one with the line break. The
  // error comes from Music, whose target folder cannot be made. The run goes on with the rest in
  // spite of it.
  EXPECT_EQ(end->StatusText, QStringLiteral("4 files copied - 1 error"));
  const QString copy = dest + "/Test Phone/Internal storage/DCIM/Camera/" + odd;
  EXPECT_EQ(test::ReadFile(copy), QByteArray("odd name"));
  // Compares the directory entry itself, so a name with the line break replaced or escaped would
  // not pass.
  EXPECT_TRUE(QDir(dest + "/Test Phone/Internal storage/DCIM/Camera").entryList(QDir::Files).contains(odd));
  TProgressWindow *result = nullptr;
  // The result window may reach its final state after RunEnded, so the search is repeated.
  // InFinalStatus leaves out a window that still shows progress.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (TProgressWindow *w : window_->findChildren<TProgressWindow *>())
      if (w->InFinalStatus()) result = w;
    return result != nullptr;
  }, 10000));
  EXPECT_EQ(result->StatusLine(1)->text(), QStringLiteral("4 files copied - 1 error"));
  result->CancelButton()->click();
}

TEST_F(PortavelWindowTest, EmptyDestinationIsRefused) {
  window_->LoadDeviceList(QString());
  window_->SelectDevice(0, true);
  WaitRead();
  window_->DestinationBox()->setCurrentText(QString());
  std::optional<TRunEnd> end;
  QObject::connect(window_.get(), &TPortavelWindow::RunEnded, [&end](const TRunEnd &e) { end = e; });
  // Starts the run directly, without the button. The refusal still arrives through RunEnded with
  // its own exit code, so whoever waits for that signal is not left waiting.
  window_->StartBackup();
  ASSERT_TRUE(QTest::qWaitFor([&end] { return end.has_value(); }, 60000));
  EXPECT_EQ(end->ExitCode, dxInvalidTask);
  EXPECT_TRUE(window_->Log()->toPlainText().contains("No destination directory specified"));
}

TEST_F(PortavelWindowTest, F1OpensTheProgramsManualPage) {
  // The help folder is a setting of the whole program, not of this window, so it is cleared again
  // at the end for the tests that follow.
  SetHelpFolder(test::SourceDir() + "/docs/manual");
  window_->show();
  window_->activateWindow();
  // Key presses and shortcuts go to the active window, so being visible is not enough here.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QTest::keyClick(window_.get(), Qt::Key_F1);
  ASSERT_TRUE(HelpWindow());
  EXPECT_TRUE(HelpWindow()->CurrentFile().endsWith("/arcavel-device.md")) << HelpWindow()->CurrentFile().toStdString();
  HelpWindow()->close();
  SetHelpFolder(QString());
}

// The program's start under LANGUAGE=de: the window it opens has its German title.
TEST(PortavelStart, WindowSpeaksTheUsersLanguage) {
  // The catalogues the build made.
  SetProgramFolders(QString(), test::BuildDir() + "/bin/");
  // Set before the window is made, because its texts are looked up while it is built.
  qputenv("LANGUAGE", "de");
  QString title;
  // RunPortavelWindow creates the window and runs the event loop itself, so the test cannot act
  // between the two. The timer is queued beforehand and fires once that loop runs. It then finds
  // the window among the top-level widgets, notes the title and ends the loop.
  QTimer::singleShot(0, [&title] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *window = qobject_cast<TPortavelWindow *>(w)) {
        title = window->windowTitle();
        window->close();
      }
    QCoreApplication::quit();
  });
  RunPortavelWindow({});
  EXPECT_TRUE(title.endsWith(QString::fromUtf8("Dateien von einem mobilen Gerät sichern"))) << title.toStdString();
}

// Devices that describe themselves at length: the device column keeps its width when they are
// listed and when one is clicked; names and details show shortened in the middle, each whole as
// its hint, and a short name stays as it is.
TEST(PortavelLongNames, TheDeviceColumnKeepsItsWidth) {
  test::TempDir dir;
  TPortavelPaths paths;
  paths.SettingsFolder = dir.path() + "/config/";
  paths.TaskFolder = dir.path() + "/tasks/";
  paths.IniName = paths.SettingsFolder + "Portavel.ini";
  const QString longName = QStringLiteral("Phone of the family with a very long name given in its settings ").repeated(3) + "end";
  auto phone = std::make_shared<test::TScriptedBackend>(longName);
  // Manufacturer, description and firmware are each made too long to fit. They are the three
  // details that the count of shortened labels below relies on.
  phone->Info_().Manufacturer = QStringLiteral("Manufacturer of phones, tablets and many other things ").repeated(2);
  phone->Info_().Description = QStringLiteral("A description that goes on and on ").repeated(4);
  phone->Info_().Firmware = QStringLiteral("firmware-build-").repeated(8);
  phone->Add(kDeviceObjectId, "s0", "Internal storage", otRoot);
  auto source = std::make_unique<test::TScriptedSource>();
  source->Add(QStringLiteral("long"), phone);
  source->Add(QStringLiteral("short"), std::make_shared<test::TScriptedBackend>(QStringLiteral("Cam")));
  std::vector<std::unique_ptr<IDeviceSource>> sources;
  sources.push_back(std::move(source));
  TScriptedPrompts prompts;
  TPortavelWindow window(paths, std::make_unique<TPortableDeviceManager>(std::move(sources)));
  window.SetPrompts(&prompts);
  window.resize(900, 650);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QListWidget *list = window.DeviceList();
  // Measured while the list is still empty, so it is the width of the layout alone, without
  // influence from any device name.
  const int columnWidth = list->width(), windowWidth = window.width();

  ASSERT_EQ(window.LoadDeviceList(QString()), 2);
  QApplication::processEvents();
  EXPECT_EQ(list->width(), columnWidth);
  // Finds a row by its hint or its text, because a shortened item has the full name only in its
  // hint and a short one only in its text.
  const auto row = [list](const QString &name) {
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->toolTip() == name || list->item(i)->text() == name) return list->item(i);
    // The cast gives both returns the same pointer type, which the lambda needs to deduce its
    // result.
    return static_cast<QListWidgetItem *>(nullptr);
  };
  QListWidgetItem *longItem = row(longName), *shortItem = row(QStringLiteral("Cam"));
  ASSERT_NE(longItem, nullptr);
  ASSERT_NE(shortItem, nullptr);
  EXPECT_NE(longItem->text(), longName);
  EXPECT_TRUE(longItem->text().contains(QChar(0x2026))) << longItem->text().toStdString();
  // The item's wanted width fits into the visible area, so the list needs no horizontal scrolling.
  EXPECT_LE(list->sizeHintForIndex(list->indexFromItem(longItem)).width(), list->viewport()->width());
  EXPECT_TRUE(shortItem->toolTip().isEmpty());

  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(longItem).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Reading(); }, 20000));
  ASSERT_NE(window.Device(), nullptr);
  QApplication::processEvents();
  EXPECT_EQ(list->width(), columnWidth);
  EXPECT_EQ(window.width(), windowWidth);
  QGroupBox *box = window.DeviceBox();
  EXPECT_NE(box->title(), longName);
  EXPECT_EQ(box->toolTip(), longName);
  EXPECT_LE(box->width(), list->width() + 1);
  int shortened = 0;
  for (const QLabel *label : box->findChildren<QLabel *>()) {
    // A label without a hint, or whose hint equals its text, is shown whole and does not count.
    // What is left was shortened and must fit into its own space.
    if (label->text() == label->toolTip() || label->toolTip().isEmpty()) continue;
    ++shortened;
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
        << label->toolTip().toStdString();
  }
  EXPECT_GE(shortened, 3);

  // A narrower window narrows the column again: nothing the device said holds it open.
  window.resize(640, 650);
  QApplication::processEvents();
  // The new layout may take more than one round of events, so the test waits for the column to
  // shrink instead of measuring once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->width() < columnWidth; }, 5000)) << list->width();
  EXPECT_LE(list->sizeHintForIndex(list->indexFromItem(longItem)).width(), list->viewport()->width());
  EXPECT_LE(box->fontMetrics().horizontalAdvance(box->title()), box->width());
}

// A device that takes its time per listing call: the window goes on meanwhile (a timer fires, a
// click is handled), shows how many objects were found, and Cancel ends the listing after the
// call under way.
TEST(PortavelSlowDevice, ReadingGoesBesideTheWindowWithItsCountAndCancel) {
  // The device stops at a known call, which gives the test a fixed moment to look at the window.
  // Cancel has to come before the gate opens: the other way round the walk could read on before it
  // learns of the cancel.
  test::TempDir dir;
  TPortavelPaths paths;
  paths.SettingsFolder = dir.path() + "/config/";
  paths.TaskFolder = dir.path() + "/tasks/";
  paths.IniName = paths.SettingsFolder + "Portavel.ini";
  auto phone = std::make_shared<TSlowBackend>(QStringLiteral("Slow phone"));
  // Twenty-five storages of one folder each, read depth first: the 22nd call (the tenth
  // storage's) is the first that waits, with 21 objects found.
  for (int i = 0; i < 25; ++i) {
    // For i = 3 this adds storage "s3" and below it the folder "s3/f". The whole device takes 51
    // listings: one for the device, 25 for the storages and 25 for their folders.
    const QString storage = phone->Add(kDeviceObjectId, QStringLiteral("s%1").arg(i), QStringLiteral("Storage %1").arg(i), otRoot);
    phone->Add(storage, storage + "/f", QStringLiteral("Folder"), otFolder);
  }
  auto source = std::make_unique<test::TScriptedSource>();
  source->Add(QStringLiteral("slow"), phone);
  std::vector<std::unique_ptr<IDeviceSource>> sources;
  sources.push_back(std::move(source));
  TScriptedPrompts prompts;
  TPortavelWindow window(paths, std::make_unique<TPortableDeviceManager>(std::move(sources)));
  window.SetPrompts(&prompts);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_EQ(window.LoadDeviceList(QString()), 1);
  int ticks = 0;
  QTimer beat;
  beat.setInterval(10);
  // The timer belongs to the window's thread, so it ticks only while that thread processes events.
  // A window blocked by the read would stop the count.
  QObject::connect(&beat, &QTimer::timeout, [&] { ++ticks; });
  beat.start();

  QListWidget *list = window.DeviceList();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  EXPECT_TRUE(window.Reading());
  // From here on the read is held inside a listing call, so what follows is checked during the
  // read and not after it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return phone->Waiting() > 0; }, 20000));
  // The count of what the first call found, while the second waits.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.ReadingLabel()->text().contains("20 objects"); }, 20000))
      << window.ReadingLabel()->text().toStdString();
  EXPECT_TRUE(window.ReadingLabel()->isVisible());
  const int before = ticks;
  // Twenty more ticks of 10 ms mean that the window went on for about 200 ms while the device gave
  // no answer.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= before + 20; }, 20000));
  const bool compress = window.CompressBox()->isChecked();
  // The click lands near the left edge, on the box itself, because a check box does not react in
  // the empty space to the right of its text.
  QTest::mouseClick(window.CompressBox(), Qt::LeftButton, {}, QPoint(5, window.CompressBox()->height() / 2));
  EXPECT_NE(window.CompressBox()->isChecked(), compress);
  // What waits for the read waits; Cancel is there.
  EXPECT_FALSE(list->isEnabled());
  EXPECT_FALSE(window.StartButton()->isEnabled());
  ASSERT_TRUE(window.CancelReadButton()->isVisible());
  // The 21 free calls and the one that waits. No second listing is started beside it.
  EXPECT_EQ(phone->Calls(), 22);

  window.CancelReadButton()->click();
  // The button is disabled as soon as it is used, while the read is still going on: the call under
  // way has to return first.
  EXPECT_FALSE(window.CancelReadButton()->isEnabled());
  phone->Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Reading(); }, 20000));
  // The walk ended with the call that was under way: 51 listings would have read it all.
  EXPECT_EQ(phone->Calls(), 22);
  // A cancelled read leaves no half-read device behind: no current device and an empty tree.
  EXPECT_EQ(window.Device(), nullptr);
  EXPECT_EQ(window.Tree()->topLevelItemCount(), 0);
  EXPECT_TRUE(window.Log()->toPlainText().contains("Reading the directory structure was cancelled"))
      << window.Log()->toPlainText().toStdString();
  EXPECT_TRUE(list->isEnabled());
  EXPECT_FALSE(window.CancelReadButton()->isVisible());

  // Read again without a cancel: the whole device, its storages in the tree.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  // The gate has stayed open since the first read, so all the listings of this one pass without
  // waiting.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Reading(); }, 20000));
  ASSERT_NE(window.Device(), nullptr);
  ASSERT_EQ(window.Tree()->topLevelItemCount(), 1);
  EXPECT_EQ(window.Tree()->topLevelItem(0)->childCount(), 25);
  // One entry per storage. The 25 folders below them add none of their own, as their storages
  // already cover them.
  EXPECT_EQ(window.CurrentTask().Dirs.size(), 25);
}

}  // namespace
}  // namespace arcavel
