// Every help key of the programs leads to an existing page of the manual, at the heading its
// anchor names: F1 on each page of the program window, and the keys the dialogs, Portavel and
// ArcavelWatchdog open.
#include "app/MainCommands.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ToolsControl.h"
#include "base/UserPrompts.h"
#include "model/PreferencesFile.h"
#include "model/TaskTexts.h"
#include "model/ui/HelpWindow.h"
#include "tests/controls/BoxAnswerer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

class HelpPages : public ::testing::Test {
 protected:
  void SetUp() override { SetHelpFolder(SourceDir() + QStringLiteral("/docs/manual")); }
  void TearDown() override {
    if (HelpWindow()) HelpWindow()->close();
    SetHelpFolder(QString());
  }
};

TEST_F(HelpPages, F1OnEveryPageOfTheProgramWindowOpensItsPage) {
  TempDir root;
  const QString savedFolder = TaskFolder;
  TaskFolder = root.path() + u'/';
  {
    TPreferences prefs;
    prefs.TaskFolder = TaskFolder;
    prefs.IniName = root.file("Arcavel.ini");
    TMainWindow window(prefs, prefs.IniName);
    window.Prompts = std::make_shared<TScriptedPrompts>();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    TBoxAnswerer boxes;
    struct Case {
      int page, toolsPage;
      QString file, heading;
    } cases[] = {
        {0, -1, "arcavel-panel.md", ""},
        {1, -1, "arcavel-auto.md", ""},
        {2, -1, "arcavel-sched.md", ""},
        {window.Tools()->PageIndex(), 0, "arcavel-panel.md", "Restore tasks"},
        {window.Tools()->PageIndex(), 1, "arcavel-panel.md", "Verify tasks"},
        {window.Tools()->PageIndex(), 2, "arcavel-panel.md", "Cleanup tasks"},
    };
    for (const Case &c : cases) {
      if (c.toolsPage >= 0)
        window.Tools()->ShowPage(c.toolsPage);
      else
        window.SelectMainPage(c.page);
      ASSERT_EQ(window.CurrentPage(), c.page);
      // The help window opened by the last case has the focus: F1 goes to the program window.
      window.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
      QTest::keyClick(&window, Qt::Key_F1);
      ASSERT_TRUE(HelpWindow()) << c.file.toStdString();
      EXPECT_EQ(QFileInfo(HelpWindow()->CurrentFile()).fileName(), c.file);
      EXPECT_EQ(HelpWindow()->CurrentHeading(), c.heading) << c.file.toStdString();
    }
    // (Showing the scheduled-tasks page may say that this machine has no timer service.)
    EXPECT_FALSE(boxes.Texts.contains("Help is not available on this system!")) << boxes.Texts.join(u'\n').toStdString();
  }
  TaskFolder = savedFolder;
}

// The keys the dialogs and the companion programs open, each with the heading its anchor finds.
TEST_F(HelpPages, EveryHelpKeyHasItsPageAndHeading) {
  const QString keys[] = {
      "arcavel-prefs.html",
      "arcavel-intro",
      "arcavel-info#license",
      "arcavel-task",
      "arcavel-task.html#ftp",
      "arcavel-task#ftp",
      "arcavel-task#destination",
      "arcavel-settings",
      "arcavel-selections#subdir",
      "arcavel-selections#files",
      "arcavel-selections#types",
      "arcavel-options",
      "arcavel-options.html#ext",
      "arcavel-options.html#mail",
      "arcavel-options.html#placeholders",
      "arcavel-options.html#passwords",
      "arcavel-options#security-copies-during-backups",
      "arcavel-options#security-copies-during-synchronization",
      "arcavel-sched.html#tasks",
      "restore#the-restore-dialog",
      "restore#security-copies",
      "verify",
      "verify#confirming-files-before-a-restore-or-cleanup",
      "cleanup",
      "arcavel-device.html",
      "arcavel-watchdog.html",
  };
  THelpWindow help;
  for (int i = 0; i <= 6; ++i) {
    const QString key = HelpTopicPage(i);
    EXPECT_TRUE(help.ShowTopic(HelpTargetOf(key))) << key.toStdString();
  }
  for (const QString &key : keys) {
    EXPECT_TRUE(help.ShowTopic(HelpTargetOf(key))) << key.toStdString();
    if (key.contains(u'#')) {
      EXPECT_FALSE(help.CurrentHeading().isEmpty()) << key.toStdString();
    }
  }
}

// F2 in the program window opens the manual's overview, which links every page; the help window
// closes with its own Close button, Esc and Ctrl+W (without a window manager nothing else
// closes it).
TEST_F(HelpPages, F2OpensTheOverviewAndTheHelpWindowClosesByItsButtonEscAndCtrlW) {
  TempDir root;
  const QString savedFolder = TaskFolder;
  TaskFolder = root.path() + u'/';
  {
    TPreferences prefs;
    prefs.TaskFolder = TaskFolder;
    prefs.IniName = root.file("Arcavel.ini");
    TMainWindow window(prefs, prefs.IniName);
    window.Prompts = std::make_shared<TScriptedPrompts>();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString folder = HelpFolder();
    const QStringList pages = QDir(folder).entryList({QStringLiteral("*.md")}, QDir::Files);
    enum Way { Button, Esc, CtrlW };
    for (const Way way : {Button, Esc, CtrlW}) {
      SCOPED_TRACE(int(way));
      window.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
      QTest::keyClick(&window, Qt::Key_F2);
      QPointer<THelpWindow> help = HelpWindow();
      ASSERT_TRUE(help);
      ASSERT_TRUE(help->isVisible());
      EXPECT_EQ(QFileInfo(help->CurrentFile()).fileName(), QStringLiteral("index.md"));
      EXPECT_EQ(help->windowTitle(), QStringLiteral("Arcavel manual: overview"));
      // The overview names every other page of the manual.
      const QString markdown = help->document()->toMarkdown();
      for (const QString &page : pages)
        if (page != QStringLiteral("index.md")) {
          EXPECT_TRUE(markdown.contains(page)) << page.toStdString();
        }
      help->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(help));
      if (way == Button) {
        ASSERT_TRUE(help->CloseButton());
        EXPECT_TRUE(help->CloseButton()->isVisible());
        EXPECT_EQ(help->CloseButton()->text(), QStringLiteral("Close"));
        QTest::mouseClick(help->CloseButton(), Qt::LeftButton);
      } else {
        QTest::keyClick(help->focusWidget() ? help->focusWidget() : help.data(), way == Esc ? Qt::Key_Escape : Qt::Key_W,
                        way == Esc ? Qt::NoModifier : Qt::ControlModifier);
      }
      EXPECT_TRUE(!help || !help->isVisible());
      if (help) help->close();
    }
  }
  TaskFolder = savedFolder;
}

}  // namespace
