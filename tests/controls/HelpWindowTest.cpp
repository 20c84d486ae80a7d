// The help window: topics to pages and anchors, F1 in the dialogs, a missing page.
#include "model/ui/ExternalProgramsDialog.h"
#include "model/ui/HelpWindow.h"
#include "model/ui/PlaceholderDialog.h"
#include "tests/controls/BoxAnswerer.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/TestSupport.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// The help window is one for the whole program and can outlive a test, so each test closes it and
// resets the folder afterwards.
class HelpWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHelpFolder(test::SourceDir() + QStringLiteral("/docs/manual"));
    // Makes F1 open the help. It runs before each test, so it has to bear being called again in
    // one process.
    InstallHelp();
  }
  void TearDown() override {
    if (HelpWindow()) HelpWindow()->close();
    SetHelpFolder(QString());
  }
};

TEST_F(HelpWindowTest, TopicsAndAnchors) {
  // Blanks become "-" and the "&" is dropped. The blanks on both sides of it remain, hence the
  // double hyphen.
  EXPECT_EQ(HeadingAnchor(QStringLiteral("Wait bits & time-out")), QStringLiteral("wait-bits--time-out"));
  const QString folder = HelpFolder();
  EXPECT_TRUE(folder.endsWith(QLatin1String("/docs/manual/")));
  // The ".html" gives way to ".md", and what follows "#" becomes the anchor.
  THelpTarget t = HelpTargetOf(QStringLiteral("arcavel-options.html#ext"));
  EXPECT_EQ(t.File, folder + QStringLiteral("arcavel-options.md"));
  EXPECT_EQ(t.Anchor, QStringLiteral("ext"));
  // A topic never leaves the manual's folder.
  EXPECT_EQ(HelpTargetOf(QStringLiteral("../../etc/passwd")).File, folder + QStringLiteral("passwd.md"));
  // No page: the start page.
  EXPECT_TRUE(HelpTargetOf(QString()).File.endsWith(QLatin1String(".md")));

  OpenHelp(QStringLiteral("verify"));
  ASSERT_TRUE(HelpWindow());
  EXPECT_TRUE(HelpWindow()->isVisible());
  // No anchor was asked for, so no heading is current; the title comes from the page.
  EXPECT_TRUE(HelpWindow()->CurrentHeading().isEmpty());
  EXPECT_EQ(HelpWindow()->windowTitle(), QStringLiteral("Verify backed-up files"));
  OpenHelp(QStringLiteral("arcavel-options#placeholders"));
  EXPECT_EQ(HelpWindow()->CurrentHeading(), QStringLiteral("Placeholders"));
  // The page was really scrolled to the heading, not just opened at its top.
  EXPECT_GT(HelpWindow()->verticalScrollBar()->value(), 0);
}

TEST_F(HelpWindowTest, F1OpensTheDialogsPage) {
  TAddProgramsDialog programs;
  test::RunModal(programs, [&] {
    // Sent while the dialog is modal. The help window stays open after the dialog ends, so its
    // page can be checked outside.
    QTest::keyClick(&programs, Qt::Key_F1);
    programs.reject();
  });
  ASSERT_TRUE(HelpWindow());
  EXPECT_TRUE(HelpWindow()->CurrentFile().endsWith(QLatin1String("/arcavel-options.md")));
  EXPECT_EQ(HelpWindow()->CurrentHeading(), QStringLiteral("External programs"));

  TPlaceHolderDialog picker;
  test::RunModal(picker, [&] {
    QTest::keyClick(&picker, Qt::Key_F1);
    EXPECT_EQ(HelpWindow()->windowModality(), Qt::ApplicationModal);  // not blocked by the dialog
    picker.reject();
  });
  // The window from the first dialog has moved on to another heading.
  EXPECT_EQ(HelpWindow()->CurrentHeading(), QStringLiteral("Placeholders"));
}

TEST_F(HelpWindowTest, MissingPageShowsTheError) {
  test::TBoxAnswerer boxes;
  SetHelpFolder(test::SourceDir() + QStringLiteral("/no-such-manual"));
  OpenHelp(QStringLiteral("verify"));
  EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Help is not available on this system!")});
  // Either there is no window yet, or one left from an earlier test stays hidden.
  EXPECT_TRUE(!HelpWindow() || !HelpWindow()->isVisible());
}

}  // namespace
}  // namespace arcavel
