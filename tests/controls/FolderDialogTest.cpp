// The folder selection dialog on a temporary tree: OK gives the folder with a trailing "/",
// Enter on a missing folder does nothing, the history keeps 15 folders, "Definitely" never
// follows a link out of the tree, "To Trash" moves into the trash, the default folder is
// tested instead of entered, and the file list widens the window.
#include "base/Language.h"
#include "base/ProgramPaths.h"
#include "base/ShellServices.h"
#include "base/UnicodeIniFile.h"
#include "controls/FolderDialog.h"
#include "tests/controls/BoxAnswerer.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <unistd.h>

namespace arcavel {
namespace {

using test::TBoxAnswerer;

// Runs Execute; Act runs once the dialog's loop runs, and a dialog left open is ended.
bool RunExecute(TShellDirDialog &dlg, QString &dir, const std::function<void()> &act, const QString &home = QString(),
                bool fileView = false) {
  // Must be queued before Execute(), which does not return until the dialog ends.
  QTimer::singleShot(0, &dlg, act);
  // A check that fails inside Act can leave the dialog open and the test hanging; after 20 s it is
  // closed with a code of its own. The timer is local, so it stops with this call and cannot hit
  // the next run of the same dialog.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &dlg, [&dlg] {
    if (dlg.isVisible()) dlg.done(test::kLeftOpen);
  });
  guard.start(20000);
  // Dir goes in as the start folder and comes back as the chosen one; on Cancel it keeps its
  // value.
  return dlg.Execute(QStringLiteral("Select directory"), false, fileView, true, home, dir);
}

// Makes the parents too. EXPECT instead of ASSERT, since ASSERT works only in functions that
// return void.
QString MakeDir(const test::TempDir &root, const QString &rel) {
  const QString path = root.file(rel);
  EXPECT_TRUE(QDir().mkpath(path));
  return path;
}

// The slash is only in the result; the path field and the tree's selection show the folder without
// it.
TEST(FolderDialog, OkGivesTheFolderWithATrailingSlash) {
  test::TempDir root;
  const QString a = MakeDir(root, QStringLiteral("a"));
  TShellDirDialog dlg;
  QString dir = a;
  ASSERT_TRUE(RunExecute(dlg, dir, [&] {
    EXPECT_EQ(dlg.PathText(), a);
    EXPECT_EQ(dlg.SelectedPath(), a);
    EXPECT_TRUE(dlg.OkButton()->isEnabled());
    EXPECT_FALSE(dlg.FreeSpaceLabel()->text().isEmpty());
    EXPECT_TRUE(dlg.FreeSpaceLabel()->text().contains(QStringLiteral(" free of ")));
    dlg.OkButton()->click();
  }));
  EXPECT_EQ(dir, a + u'/');
}

TEST(FolderDialog, EnterOnAMissingFolderDoesNothing) {
  test::TempDir root;
  const QString a = MakeDir(root, QStringLiteral("a"));
  TShellDirDialog dlg;
  QString dir = a;
  // Noted inside the dialog and checked after it, when the second Enter has closed it.
  bool stayed = false;
  ASSERT_TRUE(RunExecute(dlg, dir, [&] {
    QLineEdit *edit = dlg.findChild<QComboBox *>()->lineEdit();
    edit->setFocus();
    edit->clear();
    // Typed key by key, so the field reacts as it does to a user; OK goes grey while the text
    // names no folder.
    QTest::keyClicks(edit, root.file(QStringLiteral("missing")));
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
    // Enter is sent both to the field and to the dialog, as either could accept it. Events are
    // then processed, so that a close still queued would be seen.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(&dlg, Qt::Key_Enter);
    QCoreApplication::processEvents();
    stayed = dlg.isVisible();
    // Typed into the path field, Enter there.
    edit->clear();
    QTest::keyClicks(edit, root.path());
    EXPECT_TRUE(dlg.OkButton()->isEnabled());
    // The same key as before now closes the dialog, as the folder exists.
    QTest::keyClick(edit, Qt::Key_Return);
  }));
  EXPECT_TRUE(stayed);
  EXPECT_EQ(dir, root.path() + u'/');
  // Only the accepted folder is kept: neither the start folder nor the missing one typed before is
  // in the list.
  EXPECT_EQ(dlg.DirList(), QStringList{root.path()}) << "Enter keeps the history as OK does";
}

TEST(FolderDialog, HistoryKeepsFifteenFoldersAndComesBackFromTheSettings) {
  test::TempDir root;
  const QString ini = root.file(QStringLiteral("Arcavel.ini"));
  {
    TUnicodeIniFile file = TUnicodeIniFile::CreateForWrite(ini, false);
    // A folder that does not exist: loading the history keeps it all the same.
    file.WriteString(QStringLiteral("Directories"), QStringLiteral("History0"), QStringLiteral("/gone/away"));
    file.UpdateFile();
  }
  TShellDirDialog dlg;
  dlg.LoadFromIni(ini, QStringLiteral("Directories"));
  EXPECT_EQ(dlg.DirList(), QStringList{QStringLiteral("/gone/away")});
  QStringList chosen;
  // With the loaded entry, 17 folders go into 15 places. "/gone/away" drops out first and d1 next,
  // which leaves d16 at the top and d2 at the end.
  for (int i = 1; i <= 16; ++i) {
    const QString d = MakeDir(root, QStringLiteral("d%1").arg(i));
    chosen << d;
    QString dir = d;
    ASSERT_TRUE(RunExecute(dlg, dir, [&] {
      // The tree may reach the folder only after some turns of the event loop; OK before that
      // could accept another one.
      EXPECT_TRUE(test::WaitFor([&] { return dlg.SelectedPath() == d; })) << dlg.SelectedPath().toStdString();
      dlg.OkButton()->click();
    }));
    EXPECT_EQ(dir, d + u'/');
  }
  ASSERT_EQ(dlg.DirList().size(), 15);
  EXPECT_EQ(dlg.DirList().first(), chosen.last());
  EXPECT_FALSE(dlg.DirList().contains(chosen.first())) << "the 16th folder pushed the oldest out";
  EXPECT_FALSE(dlg.DirList().contains(QStringLiteral("/gone/away")));
  // A folder chosen again moves to the top.
  QString dir = chosen[5];
  ASSERT_TRUE(RunExecute(dlg, dir, [&] { dlg.OkButton()->click(); }));
  // chosen[5] is d6, which was already in the list, so the size stays at 15.
  EXPECT_EQ(dlg.DirList().first(), chosen[5]);
  EXPECT_EQ(dlg.DirList().size(), 15);
  // Saved on close, section erased first: what left the list does not come back.
  TShellDirDialog again;
  // The first dialog object still exists here, so the list was written when its window closed, not
  // on destruction.
  again.LoadFromIni(ini, QStringLiteral("Directories"));
  EXPECT_EQ(again.DirList(), dlg.DirList());
  const TUnicodeIniFile file = TUnicodeIniFile::CreateForRead(ini);
  // Fifteen entries use the keys History0 to History14.
  EXPECT_FALSE(file.ValueExists(QStringLiteral("Directories"), QStringLiteral("History15")));
}

TEST(FolderDialog, NewFolderAndOneFolderUp) {
  test::TempDir root;
  const QString a = MakeDir(root, QStringLiteral("a"));
  test::WriteFile(root.file(QStringLiteral("plain.txt")), "x");
  TShellDirDialog dlg;
  QString dir = a;
  QString caption;
  ASSERT_TRUE(RunExecute(dlg, dir, [&] {
    // Replaces the question for the name. The answer contains a "/", so two folders are made in
    // one go.
    dlg.AskText = [&](QWidget *, const QString &c, const QString &) {
      caption = c;
      return QStringLiteral("new/sub");
    };
    QTest::keyClick(&dlg, Qt::Key_N, Qt::ControlModifier);
    // The caption tells in which folder the new one will be made.
    EXPECT_EQ(caption, a);
    EXPECT_TRUE(QFileInfo(a + QStringLiteral("/new/sub")).isDir());
    EXPECT_EQ(dlg.PathText(), a + QStringLiteral("/new/sub"));
    // The path field changes at once, the tree's selection may follow later.
    EXPECT_TRUE(test::WaitFor([&] { return dlg.SelectedPath() == a + QStringLiteral("/new/sub"); }));
    QTest::keyClick(&dlg, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(dlg.PathText(), a + QStringLiteral("/new"));
    // A folder that cannot be made: an error, nothing selected anew.
    dlg.SetPathText(root.path());
    EXPECT_TRUE(test::WaitFor([&] { return dlg.SelectedPath() == root.path(); }));
    // "plain.txt" is a file, so no folder can be made below it, whatever rights the user has.
    dlg.AskText = [&](QWidget *, const QString &, const QString &) { return QStringLiteral("plain.txt/x"); };
    // Set up before the call, because an error box without an answer would hold up the test; Texts
    // collects what the boxes said.
    TBoxAnswerer boxes;
    dlg.CreateFolder();
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Could not create directory:\r\n%1!")
                                           .arg(root.file(QStringLiteral("plain.txt/x")))});
    dlg.OkButton()->click();
  }));
  EXPECT_EQ(dir, root.path() + u'/');
}

// The count in the message: tree, a and b are 3 directories; the files 1 to 5 and the link itself
// make 6. The link counts as a file and only the link is removed, not what it points to.
TEST(FolderDialog, DefinitelyDeletesTheTreeButNeverFollowsALink) {
  test::TempDir root;
  const QString tree = MakeDir(root, QStringLiteral("tree"));
  MakeDir(root, QStringLiteral("tree/a"));
  MakeDir(root, QStringLiteral("tree/b"));
  const QString outside = MakeDir(root, QStringLiteral("outside"));
  for (const char *f : {"a/1", "a/2", "b/3", "4", "5"}) test::WriteFile(tree + u'/' + QLatin1String(f), "x");
  QFile::setPermissions(tree + QStringLiteral("/4"), QFile::ReadOwner);  // read-only goes too
  test::WriteFile(outside + QStringLiteral("/keep.txt"), "keep");
  // Points to a folder outside the tree. A deletion that treated it as a directory would take
  // keep.txt along.
  ASSERT_EQ(::symlink(outside.toUtf8().constData(), (tree + QStringLiteral("/link")).toUtf8().constData()), 0);

  TShellDirDialog dlg;
  QString asked;
  // Answers with the index of the button: 0 is the first one, "Definitely". Title, text and
  // buttons are joined so that one comparison covers the whole question.
  dlg.AskChoice = [&](QWidget *, const QString &title, const QString &text, const QStringList &buttons) {
    asked = title + u'|' + text + u'|' + buttons.join(u',');
    return 0;
  };
  dlg.SelectPath(tree);
  // Fatal on purpose: DeleteFolder() works on the selected folder, and with a wrong selection it
  // would delete something else.
  ASSERT_EQ(dlg.SelectedPath(), tree);
  TBoxAnswerer boxes;
  dlg.DeleteFolder();
  EXPECT_EQ(asked, QStringLiteral("Delete directory|Delete \"%1\"|Definitely,To Trash").arg(tree));
  EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("3 directories with 6 files deleted!")});
  EXPECT_FALSE(QFileInfo::exists(tree));
  EXPECT_EQ(test::ReadFile(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
}

TEST(FolderDialog, ToRecycleBinMovesIntoTheTrash) {
  test::TempDir root;
  const QString data = MakeDir(root, QStringLiteral("data"));
  // A null value means the variable was not set. It is then removed again at the end rather than
  // set to an empty text.
  const QByteArray oldData = qgetenv("XDG_DATA_HOME");
  ::setenv("XDG_DATA_HOME", data.toUtf8().constData(), 1);
  // Under the same temporary root as the data folder, so the move into the trash stays on one file
  // system.
  const QString victim = MakeDir(root, QStringLiteral("victim"));
  test::WriteFile(victim + QStringLiteral("/file.txt"), "x");
  TShellDirDialog dlg;
  // Index 1 is the second button, "To Trash".
  dlg.AskChoice = [](QWidget *, const QString &, const QString &, const QStringList &) { return 1; };
  dlg.SelectPath(victim);
  TBoxAnswerer boxes;
  dlg.DeleteFolder();
  EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("%1 moved to Trash!").arg(victim)});
  EXPECT_FALSE(QFileInfo::exists(victim));
  // The home trash lies in XDG_DATA_HOME under Trash/files and keeps the folder's name.
  EXPECT_EQ(test::ReadFile(data + QStringLiteral("/Trash/files/victim/file.txt")), QByteArray("x"));
  if (oldData.isNull()) ::unsetenv("XDG_DATA_HOME");
  else ::setenv("XDG_DATA_HOME", oldData.constData(), 1);
}

TEST(FolderDialog, DefaultFolderIsTestedNotEnteredAndAMissingOneLeavesTheHistory) {
  test::TempDir root;
  const QString home = MakeDir(root, QStringLiteral("home"));
  const QString other = MakeDir(root, QStringLiteral("other"));
  // Compared after both runs: checking the default folder must not change the process's working
  // directory.
  const QString cwd = QDir::currentPath();
  TShellDirDialog dlg;
  QString dir = other;
  bool homeShown = false;
  ASSERT_TRUE(RunExecute(
      dlg, dir,
      [&] {
        homeShown = dlg.HomeButton()->isVisible();
        EXPECT_EQ(dlg.HomeButton()->toolTip(), QStringLiteral("Default: ") + home);
        // The key does what the home button does. The selection is checked right after it, without
        // a wait.
        QTest::keyClick(&dlg, Qt::Key_H, Qt::ControlModifier);
        EXPECT_EQ(dlg.SelectedPath(), home);
        EXPECT_EQ(dlg.PathText(), home);
        dlg.OkButton()->click();
      },
      home));
  EXPECT_TRUE(homeShown);
  EXPECT_EQ(dir, home + u'/');
  EXPECT_EQ(QDir::currentPath(), cwd);
  // The default folder disappears: an error, and it leaves the history.
  ASSERT_TRUE(QDir(home).removeRecursively());
  dir = other;
  TBoxAnswerer boxes;
  EXPECT_FALSE(RunExecute(
      dlg, dir,
      [&] {
        // Shows the error box, which the answerer above has to close, and leaves the dialog open;
        // it is then cancelled by hand.
        dlg.GoHome();
        dlg.done(mrCancel);
      },
      home));
  EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Directory not found:\r\n%1!").arg(home)});
  EXPECT_FALSE(dlg.DirList().contains(home));
  EXPECT_EQ(dir, other) << "Cancel leaves Dir as it was";
  EXPECT_EQ(QDir::currentPath(), cwd);
}

TEST(FolderDialog, StartFoldersAndTheFileList) {
  test::TempDir root;
  const QString a = MakeDir(root, QStringLiteral("a"));
  test::WriteFile(a + QStringLiteral("/file.txt"), "x");
  TShellDirDialog dlg;
  // Empty: the dialog starts at the desktop with nothing selected.
  QString dir;
  // Starts as true, so the false checked below proves that the code inside the dialog ran.
  bool homeShown = true;
  EXPECT_FALSE(RunExecute(dlg, dir, [&] {
    EXPECT_EQ(dlg.Root(), frDesktop);
    EXPECT_TRUE(dlg.SelectedPath().isEmpty());
    homeShown = dlg.HomeButton()->isVisible();
    dlg.done(mrCancel);
  }));
  EXPECT_FALSE(homeShown);
  // A folder that does not exist starts at the documents folder, or where the program runs
  // when the account has none (a new machine); the test's own home has none at first.
  const QString docs = GetDocumentsDir();
  ASSERT_FALSE(docs.isEmpty());
  // The order matters: the second turn makes the documents folder, and it stays.
  for (const bool haveDocs : {false, true}) {
    SCOPED_TRACE(haveDocs ? "with a documents folder" : "without a documents folder");
    if (haveDocs) {
      ASSERT_TRUE(QDir().mkpath(docs));
    }
    // Checks the starting point of the turn, so that a folder left over from elsewhere is not
    // mistaken for a fault of the dialog.
    ASSERT_EQ(QFileInfo(docs).isDir(), haveDocs);
    dir = root.file(QStringLiteral("missing"));
    EXPECT_FALSE(RunExecute(dlg, dir, [&] {
      EXPECT_EQ(dlg.Root(), frComputer);
      EXPECT_EQ(dlg.SelectedPath(), haveDocs ? docs : QDir::currentPath());
      dlg.done(mrCancel);
    }));
  }
  // With the files shown the window holds both parts; without, only the folder part.
  dir = a;
  // Widths of the same window without and with the file list, taken inside the dialog and compared
  // after it.
  int narrow = 0, wide = 0;
  EXPECT_FALSE(RunExecute(
      dlg, dir,
      [&] {
        EXPECT_TRUE(dlg.FilesBox()->isVisible());
        narrow = dlg.width();
        dlg.FilesBox()->setChecked(true);
        EXPECT_TRUE(dlg.FilePart()->isVisible());
        wide = dlg.width();
        dlg.FilesBox()->setChecked(false);
        EXPECT_FALSE(dlg.FilePart()->isVisible());
        // Back to the folder part alone (which the free-space text may have widened meanwhile).
        EXPECT_EQ(dlg.width(), std::max(narrow, dlg.minimumSizeHint().width()));
        dlg.done(mrCancel);
      },
      QString(), true));
  // The file list must add more than 200 pixels, so a small layout change does not pass for it.
  EXPECT_GT(wide, narrow + 200);
}

TEST(FolderDialog, OpenDialogSwitchesLanguageAndBack) {
  test::TempDir home;
  ::setenv("XDG_CONFIG_HOME", home.path().toUtf8().constData(), 1);
  SetProgramFolders(QString(), test::BuildDir() + QStringLiteral("/bin/"));
  // Asks for English from the start, which the first text check below relies on.
  InitLanguage(home.file(QStringLiteral("cfg")), QStringLiteral("Arcavel.cfg"), {}, {QStringLiteral("-lang:en")});
  // sendEvent() works at once and widgets pass a language change on to their children, so the
  // texts can be read right after ChangeLanguage() without waiting.
  SetLanguageChangedHandler([] {
    for (QWidget *w : QApplication::topLevelWidgets()) {
      QEvent e(QEvent::LanguageChange);
      QCoreApplication::sendEvent(w, &e);
    }
  });
  // Made after the language was set up, so its first texts are already the English ones.
  TShellDirDialog dlg;
  QString dir = home.path();
  EXPECT_FALSE(RunExecute(
      dlg, dir,
      [&] {
        EXPECT_EQ(dlg.FilesBox()->text(), QStringLiteral("Show files"));
        ChangeLanguage(QStringLiteral("de"));
        EXPECT_EQ(dlg.FilesBox()->text(), QStringLiteral("Dateien zeigen"));
        // Also leaves the program in English for later tests.
        ChangeLanguage(QStringLiteral("en"));
        EXPECT_EQ(dlg.FilesBox()->text(), QStringLiteral("Show files"));
        dlg.done(mrCancel);
      },
      QString(), true));
  // The handler is global and would go on serving tests that do not expect it.
  SetLanguageChangedHandler({});
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace arcavel
