// The restore dialog says where the files will go: the chosen folder receives the folders below
// the backup folder as they are (drive folders too), a restore to the source folders goes to the
// folders the backup's drive folders or its path name, and without them the dialog says that
// nothing tells where.
#include "jobs/ui/RestoreDialog.h"
#include "tests/support/JobDialogFixture.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(RestoreStepsDialog, SaysWhereTheFilesGo) {
  test::TempDir dir;
  // A backup of whole drives: the drive folder of "/" ("Drvroot") with a path below it.
  const QString drives = dir.file(QStringLiteral("drives"));
  test::WriteFile(drives + QStringLiteral("/Drvroot/home/u/a.txt"), "a");
  const QString plain = dir.file(QStringLiteral("plain"));
  test::WriteFile(plain + QStringLiteral("/a.txt"), "a");
  const QString out = dir.file(QStringLiteral("out"));

  test::TJobDialogFixture<TRestoreDialog> f;
  TRestoreDialog &d = f.dlg;
  QLabel *hint = d.DestHint();
  ASSERT_NE(hint, nullptr);
  d.SourceCombo()->setEditText(drives);
  d.SelectButton()->click();
  d.DestCombo()->setEditText(QString());
  EXPECT_FALSE(hint->isVisibleTo(&d));  // no folder chosen yet: nothing to say

  struct Case {
    const char *why;
    QString source;
    bool origin;
    QString says;
  } cases[] = {
      {"drive folders kept below the chosen folder", drives, false, QStringLiteral("Files go to: ") + out + "/Drvroot/\u2026"},
      {"the copy folder's files into the chosen folder", drives + "/Drvroot/home", false,
       QStringLiteral("Files go to: ") + out + "/\u2026"},
      {"drive folders back to their drives", drives, true, QStringLiteral("Files go to: /\u2026")},
      {"a drive folder in the path", drives + "/Drvroot/home", true, QStringLiteral("Files go to: /home/\u2026")},
      {"nothing tells where", plain, true, QStringLiteral("No drive folder says where the files belong")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    d.SourceCombo()->setEditText(c.source);
    (c.origin ? d.OriginButton() : d.SelectButton())->click();
    if (!c.origin) d.DestCombo()->setEditText(out);
    EXPECT_TRUE(hint->isVisibleTo(&d));
    EXPECT_TRUE(hint->text().startsWith(c.says)) << hint->text().toStdString();
  }
  // The chosen folder is never written by the dialog.
  EXPECT_FALSE(QDir(out).exists());
}

}  // namespace
}  // namespace arcavel
