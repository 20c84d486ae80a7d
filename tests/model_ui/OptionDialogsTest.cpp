// The filter, log settings and comparison dialogs: what they show of their values, what OK
// stores, and a filter that a refused OK and a Cancel leave as it was.
#include "controls/WindowPlacement.h"
#include "model/LogSettings.h"
#include "model/ui/FilterDialog.h"
#include "model/ui/LogDialog.h"
#include "model/ui/TimeCompareDialog.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace arcavel {
namespace {

// Switching to a regular expression and back translates the text that matches everything, "*" to
// "." and "." to "*". The And button puts a "+" in front of the masks and the Or button takes it
// off again, so the choice is held in the text itself.
TEST(FilterDialogTest, RegularAndAndSwitchTheText) {
  TFilterDialog dlg;
  TTextFilter f(true, true);
  f.SetMode(fmInclude);
  f.SetFilter(QStringLiteral("*"));
  dlg.Load(QStringLiteral("Filter"), QStringLiteral("Files"), true, true, f);
  EXPECT_TRUE(dlg.FilterCombo()->isEnabled());
  dlg.FilterCombo()->setEditText(QStringLiteral("*"));
  dlg.RegularBox()->click();
  EXPECT_EQ(dlg.FilterCombo()->currentText(), QStringLiteral("."));
  EXPECT_FALSE(dlg.EditButton()->isEnabled());
  dlg.RegularBox()->click();
  EXPECT_EQ(dlg.FilterCombo()->currentText(), QStringLiteral("*"));
  dlg.FilterCombo()->setEditText(QStringLiteral("*.doc|*.xls"));
  dlg.AndButton()->click();
  EXPECT_EQ(dlg.FilterCombo()->currentText(), QStringLiteral("+*.doc|*.xls"));
  dlg.OrButton()->click();
  EXPECT_EQ(dlg.FilterCombo()->currentText(), QStringLiteral("*.doc|*.xls"));
  // "All" disables the text and shows "*".
  dlg.AllButton()->click();
  EXPECT_FALSE(dlg.FilterCombo()->isEnabled());
  EXPECT_FALSE(dlg.RegularBox()->isEnabled());
  EXPECT_EQ(dlg.FilterCombo()->currentText(), QStringLiteral("*"));
}

// The filter may be written only by an accepted OK. The first dialog changes mode, syntax and text
// before it is refused and cancelled, so a value stored too early would show up in f afterwards.
TEST(FilterDialogTest, RefusedOkThenCancelLeavesTheFilter) {
  test::TempDir tmp;
  const QString ini = tmp.file(QStringLiteral("prefs.ini"));
  TTextFilter f(true, true);
  f.SetMode(fmExclude);
  f.SetFilter(QStringLiteral("*.tmp"));
  // Shared with the dialog, so the recorded questions can still be read after the dialog is gone.
  auto prompts = std::make_shared<TScriptedPrompts>();
  {
    TFilterDialog dlg;
    dlg.LoadFromIni(ini, QStringLiteral("FileFilter"));
    dlg.Prompts = prompts;
    QTimer::singleShot(0, &dlg, [&] {
      dlg.IncludeButton()->click();
      dlg.RegularBox()->click();
      // An unclosed group, which is not a valid regular expression.
      dlg.FilterCombo()->setEditText(QStringLiteral("a("));
      dlg.OkButton()->click();  // refused: the dialog stays open
      EXPECT_TRUE(dlg.isVisible());
      dlg.reject();
    });
    EXPECT_FALSE(dlg.Execute(kCentreOnMainWindow, QStringLiteral("Filter"), QStringLiteral("Files"), true, true, f));
  }
  EXPECT_EQ(test::AskedTexts(*prompts, mdtError), QStringList{QStringLiteral("Invalid filter mask!\r\nShould resemble \\D or A+[bc].")});
  EXPECT_EQ(f.Mode(), fmExclude);
  EXPECT_EQ(f.Filter(), QStringLiteral("*.tmp"));

  // OK stores and the history keeps the text for the next dialog.
  {
    TFilterDialog dlg;
    dlg.LoadFromIni(ini, QStringLiteral("FileFilter"));
    bool ok = false;
    QTimer::singleShot(0, &dlg, [&] {
      dlg.FilterCombo()->setEditText(QStringLiteral("*.bak|*.old"));
      dlg.OkButton()->click();
    });
    ok = dlg.Execute(kCentreOnMainWindow, QStringLiteral("Filter"), QStringLiteral("Files"), true, true, f);
    EXPECT_TRUE(ok);
  }
  // Still fmExclude: the Include click belonged to the cancelled dialog, and the second one
  // started from the untouched filter.
  EXPECT_EQ(f.Mode(), fmExclude);
  EXPECT_EQ(f.Filter(), QStringLiteral("*.bak|*.old"));
  TFilterDialog again;
  again.LoadFromIni(ini, QStringLiteral("FileFilter"));
  // The history comes from the ini file, since this dialog is a new object. findText gives -1 for
  // a missing entry; the position in the list is not fixed.
  EXPECT_GE(again.FilterCombo()->findText(QStringLiteral("*.bak|*.old")), 0);
}

// The dialog is never shown here, so isVisible() would be false for every control; isHidden()
// tells whether the dialog itself has hidden one. The empty name passed to Load selects the
// default log, which has no previous file to delete and so keeps that box disabled.
TEST(LogDialogTest, ModeWordAndNameStored) {
  TLogDialog dlg;
  dlg.LogDir = QStringLiteral("/srv/logs/");
  dlg.Load(lkVerify, true, 0x86, QString());
  EXPECT_TRUE(dlg.LevelButton(2)->isChecked());
  EXPECT_TRUE(dlg.WarningBox()->isHidden());  // skipped files: backups only
  EXPECT_TRUE(dlg.SummaryBox()->isChecked());
  EXPECT_TRUE(dlg.DefaultLogButton()->isChecked());
  EXPECT_FALSE(dlg.DeleteBox()->isEnabled());
  dlg.LevelButton(1)->click();
  EXPECT_FALSE(dlg.WarningBox()->isHidden());
  EXPECT_TRUE(dlg.SummaryBox()->isHidden());
  dlg.TaskLogButton()->click();
  // Choosing a task log while the name is empty fills in a suggestion, here with the "V-" of a
  // verify log.
  EXPECT_EQ(dlg.NameEdit()->text(), QStringLiteral("V-%taskname%.log"));
  EXPECT_TRUE(dlg.DeleteBox()->isEnabled());
  dlg.NameEdit()->setText(QStringLiteral("V-%taskname%"));
  dlg.DeleteBox()->click();
  // The word is put together from the controls in effect: the summary box was checked on loading,
  // but is hidden at level 1 and adds nothing.
  EXPECT_EQ(dlg.Mode(), 1 | kLogDeletePrevious);
  // The extension missing from the typed name is added when the name is read.
  EXPECT_EQ(dlg.Name(), QStringLiteral("V-%taskname%.log"));
  // The preferences' word with a task log.
  dlg.PrefsLogMode = 0x200 | 0x82;
  // Takes over both level and name from the preferences, replacing the name typed above.
  dlg.PrefsButton()->click();
  EXPECT_TRUE(dlg.LevelButton(2)->isChecked());
  EXPECT_EQ(dlg.NameEdit()->text(), QStringLiteral("%taskname%.log"));
  // Without the log file group the name is not touched.
  TLogDialog mode;
  mode.Load(lkCleanup, false, 0x45, QString());
  EXPECT_TRUE(mode.FileGroup()->isHidden());
  EXPECT_TRUE(mode.WarningBox()->isHidden());
  // 0x45 comes back as 0x41: the 0x04 bit is dropped along with the hidden warning box, and the
  // other bits are kept.
  EXPECT_EQ(mode.Mode(), 0x41);
}

// The three values go in and come out through the same variables. Mode 3 compares sizes, which
// this call does not offer, so the dialog falls back to mode 0 instead of opening with nothing
// checked.
TEST(TimeCompareDialogTest, SizesHiddenAndValuesReturned) {
  TTimeCompareDialog dlg;
  int mode = 3, diff = 2;
  bool hour = false;
  QTimer::singleShot(0, &dlg, [&] {
    EXPECT_TRUE(dlg.ModeButton(3)->isHidden());
    EXPECT_TRUE(dlg.ModeButton(0)->isChecked());  // a size mode is not offered
    dlg.ModeButton(1)->click();
    dlg.DiffEdit()->setValue(10);
    dlg.HourBox()->click();
    dlg.OkButton()->click();
  });
  EXPECT_TRUE(dlg.Execute(kCentreOnMainWindow, false, true, true, mode, diff, hour));
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(diff, 10);
  EXPECT_TRUE(hour);
  // For a restore: no modes, and the mode comes back 0.
  TTimeCompareDialog restore;
  QTimer::singleShot(0, &restore, [&] { restore.reject(); });
  // Set to 2 so that the 0 below must come from the call. The mode is reset even though the dialog
  // is rejected, so a caller cannot count on Cancel keeping it; the difference stays at the 10
  // from the first dialog.
  mode = 2;
  EXPECT_FALSE(restore.Execute(kCentreOnMainWindow, false, false, false, mode, diff, hour));
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(diff, 10);
}

}  // namespace
}  // namespace arcavel
