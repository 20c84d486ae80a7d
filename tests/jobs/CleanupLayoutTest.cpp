// The rules of the cleanup dialog without a window: what each subject shows on a local and an
// FTP repository, the coupling of the "retain" boxes, the types choice whose list dialog is
// cancelled, and the age controls of every age mode.

#include "jobs/CleanupLayout.h"

#include <gtest/gtest.h>

using namespace arcavel;

TEST(CleanupLayout, SubjectLayouts) {
  struct Case {
    int subject;
    bool ftp, secAge;
    bool timeSlot, types, options, retainEmpty, preserveSec, recycle;
    int page;
    const char *start;
  } cases[] = {
      {csFiles, false, false, true, true, true, true, true, true, copSync, "Show and delete\nselected files"},
      {csFiles, true, false, true, true, true, true, false, false, copSync, "Show and delete\nselected files"},
      {csRootDirs, false, false, true, false, false, false, false, true, copNone,
       "Show and delete\nselected directories"},
      {csSecCopies, true, false, true, true, true, true, true, false, copSecOptions, "Show and delete\nselected files"},
      {csSecCopies, false, true, false, true, true, true, true, true, copSecOptions, "Show and delete\nselected files"},
  };
  for (const Case &c : cases) {
    const TSubjectLayout l = SubjectLayout(c.subject, c.ftp, c.secAge);
    SCOPED_TRACE(testing::Message() << c.subject << " ftp " << c.ftp << " secAge " << c.secAge);
    EXPECT_EQ(l.TimeSlot, c.timeSlot);
    EXPECT_EQ(l.Types, c.types);
    EXPECT_EQ(l.Options, c.options);
    EXPECT_EQ(l.RetainEmptyDirs, c.retainEmpty);
    EXPECT_EQ(l.PreserveSec, c.preserveSec);
    EXPECT_EQ(l.Recycle, c.recycle);
    EXPECT_EQ(l.OptionPage, c.page);
    EXPECT_EQ(l.StartCaption, c.start);
  }
  EXPECT_EQ(SubjectLayout(csRootDirs, false, false).TimeSlotCaption, "Age of root directories");
  EXPECT_EQ(SubjectLayout(csSecCopies, false, false).SecGroupCaption, "Delete security copies");
}

TEST(CleanupLayout, RetainCouplingsAndTypesChoice) {
  TRetainOptions r;
  r.SetRetainEmptyDirs(true);
  EXPECT_TRUE(r.RetainEmptyRoot);
  EXPECT_FALSE(r.RootEnabled);
  r.SetRetainEmptyDirs(false);
  EXPECT_TRUE(r.RetainEmptyRoot);  // left as it was
  EXPECT_TRUE(r.RootEnabled);

  TTypesChoice t;
  EXPECT_TRUE(t.Choose(1, false));  // no list yet: the list dialog opens
  t.ListDialogDone(false, QString());
  EXPECT_EQ(t.Mode, 0);  // cancelled: back to "All"
  EXPECT_FALSE(t.ListEnabled());
  EXPECT_TRUE(t.Choose(2, false));
  t.ListDialogDone(true, "tmp,log");
  EXPECT_EQ(t.Mode, 2);
  EXPECT_EQ(t.List, "tmp,log");
  // With a list, or while a task file is read, nothing opens.
  EXPECT_FALSE(t.Choose(1, false));
  TTypesChoice loading;
  EXPECT_FALSE(loading.Choose(1, true));
  EXPECT_EQ(loading.Mode, 1);
  // The list button's own dialog cancelled keeps the mode.
  t.ListDialogDone(false, QString());
  EXPECT_EQ(t.Mode, 1);
}

TEST(CleanupLayout, AgeControls) {
  for (int mode = -1; mode <= 8; ++mode) {
    const TAgeControls c = AgeControlsOf(mode);
    const int expected = mode >= 1 && mode <= 6 ? mode : 0;
    EXPECT_EQ(AgeModeOf(c.Button, c.Unit), expected) << mode;
  }
  EXPECT_EQ(AgeControlsOf(3).Unit, 2);
  EXPECT_EQ(AgeControlsOf(5).Page, 2);
  EXPECT_EQ(AgeModeOf(1, 1), 2);  // older than ... weeks
}
