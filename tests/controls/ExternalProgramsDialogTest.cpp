// The dialog of a task's external programs: the stored values it shows and gives back, the
// command histories, the program chooser and placeholders.
#include "controls/HistoryList.h"
#include "controls/ListDialogs.h"
#include "controls/CheckBoxes.h"
#include "controls/NumberEdits.h"
#include "model/ExternalProg.h"
#include "model/ui/ExternalProgramsDialog.h"
#include "model/ui/PlaceholderDialog.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Runs the dialog, lets Act change it, and presses OK (or Cancel).
bool RunDialog(TAddProgramsDialog &dlg, TExternalProg &pre, TExternalProg &post, int &encrypt,
               const std::function<void()> &act, bool ok = true) {
  // Queued before Execute() blocks, so it runs inside the dialog's own loop, with the window
  // already shown. Act must not end the dialog itself, as OK or Cancel follows it.
  QTimer::singleShot(0, &dlg, [&dlg, act, ok] {
    act();
    if (ok)
      dlg.OkButton()->click();
    else
      dlg.reject();
  });
  // True after OK. Pre, Post and Encrypt are both the values shown and the place the result goes.
  return dlg.Execute(QStringLiteral("/tmp"), pre, post, encrypt);
}

TEST(ExternalProgramsDialog, WaitBitsTimeoutsAndErrorLevels) {
  // Wait holds the time-out in seconds together with the ep flags: epEnabled | 10 is an enabled
  // program with a limit of 10 s. For the program before, the second field is a plain error level,
  // here 4.
  TExternalProg pre{QStringLiteral("/bin/true"), 4, epEnabled | 10};
  // For the program after, the same second field holds flags instead of a level: they fill
  // CancelBox and PostErrorLevelBox. Its Wait has no seconds, so the time-out edit starts
  // disabled.
  TExternalProg post{QStringLiteral("/bin/echo done"), epSkipIfCancelled | epIgnoreExitCode, epEnabled | epRunAsAdmin};
  // With -1 the encrypt box is hidden; 0 and 1 show it unchecked or checked.
  int encrypt = -1;
  TAddProgramsDialog dlg;
  ASSERT_TRUE(RunDialog(dlg, pre, post, encrypt, [&] {
    // A stored time-out of 10 s: "Do not wait more than" with 10, its edit enabled.
    EXPECT_TRUE(dlg.Pre().WaitTime->isChecked());
    EXPECT_EQ(dlg.Pre().Timeout->Value(), 10);
    EXPECT_TRUE(dlg.Pre().Timeout->isEnabled());
    EXPECT_EQ(dlg.ErrorLevelEdit()->Value(), 4);
    EXPECT_FALSE(dlg.Post().Timeout->isEnabled());
    EXPECT_TRUE(dlg.Post().Admin->isChecked());
    EXPECT_TRUE(dlg.CancelBox()->isChecked());
    EXPECT_TRUE(dlg.PostErrorLevelBox()->isChecked());
    EXPECT_FALSE(dlg.ErrorBox()->isChecked());
    EXPECT_FALSE(dlg.EncryptBox()->isVisible());
    // Switching to "wait until the end" stores no time-out.
    dlg.Pre().WaitEnd->setChecked(true);
    EXPECT_FALSE(dlg.Pre().Timeout->isEnabled());
    // Off and on again, because enabling a group could enable its children one and all, and the
    // time-out edit has to keep following the chosen wait mode.
    dlg.Pre().Group->SetChecked(false);
    dlg.Pre().Group->SetChecked(true);  // enabling the group does not enable an unused time-out
    EXPECT_FALSE(dlg.Pre().Timeout->isEnabled());
    EXPECT_TRUE(dlg.Pre().WaitTime->isEnabled());
    // The program after: at most an hour, time-out ignored.
    dlg.Post().WaitTime->setChecked(true);
    dlg.Post().Timeout->SetValue(3600);
    dlg.Post().Ignore->setChecked(true);
    dlg.Post().Admin->setChecked(false);
    dlg.ErrorBox()->setChecked(true);
    dlg.PostErrorLevelBox()->setChecked(false);
    dlg.ErrorLevelEdit()->SetValue(7);
  }));
  // The 10 s are gone, since "wait until the end" was chosen. epShowConsole was not in the stored
  // value.
  EXPECT_EQ(pre.Wait, epEnabled | epShowConsole);  // checking the group looked at the program again
  EXPECT_EQ(pre.ErrorLevel, 7);
  // The hour is stored as 3600 in the same number as the flags; epRunAsAdmin has gone with its
  // unchecked box.
  EXPECT_EQ(post.Wait, 3600 | epIgnoreTimeout | epEnabled);
  // epIgnoreExitCode was cleared with PostErrorLevelBox, epSkipIfErrors came from ErrorBox, and
  // epSkipIfCancelled was left alone.
  EXPECT_EQ(post.ErrorLevel, epSkipIfCancelled | epSkipIfErrors);
  EXPECT_EQ(encrypt, -1);  // hidden box: left as it was
}

// The same change is made twice, first ended by Cancel and then by OK, so the second dialog starts
// from values that the first must not have touched.
TEST(ExternalProgramsDialog, EmptyCommandDisablesCancelKeepsAndEncryptShown) {
  TExternalProg pre{QStringLiteral("/bin/true"), 1, epEnabled};
  TExternalProg post;
  ResetExternalProg(post, 1);
  int encrypt = 0;
  {
    TAddProgramsDialog dlg;
    // A copy, since the dialog gets Pre itself by reference.
    const TExternalProg before = pre;
    EXPECT_FALSE(RunDialog(dlg, pre, post, encrypt, [&] { dlg.Pre().Command->clear(); }, false));
    EXPECT_EQ(pre.Command, before.Command);
    EXPECT_EQ(pre.Wait, before.Wait);
  }
  TAddProgramsDialog dlg;
  ASSERT_TRUE(RunDialog(dlg, pre, post, encrypt, [&] {
    EXPECT_TRUE(dlg.EncryptBox()->isVisible());
    EXPECT_FALSE(dlg.EncryptBox()->isChecked());
    EXPECT_FALSE(dlg.Post().Group->Checked());
    dlg.EncryptBox()->setChecked(true);
    dlg.Pre().Command->clear();
  }));
  EXPECT_TRUE(pre.Command.isEmpty());
  // The group was left checked: the empty command alone takes the enabled flag away.
  EXPECT_EQ(pre.Wait & epEnabled, 0);
  EXPECT_EQ(post.Wait, 0);
  EXPECT_EQ(post.ErrorLevel, epSkipIfCancelled);  // preset for a new task
  EXPECT_EQ(encrypt, 1);
}

TEST(ExternalProgramsDialog, CommandTexts) {
  EXPECT_EQ(StripOuterQuotes(QStringLiteral("\"/opt/my tool/run\"")), QStringLiteral("/opt/my tool/run"));
  // Starts with a quote but does not end with one: taking quotes off here would tear the program's
  // path from its option.
  EXPECT_EQ(StripOuterQuotes(QStringLiteral("\"/opt/a b/run\" -x")), QStringLiteral("\"/opt/a b/run\" -x"));
  // The program is the first word, or the quoted part when the command starts with a quote; the
  // arguments are dropped.
  EXPECT_EQ(CommandProgram(QStringLiteral("\"/opt/a b/run.sh\" -x y")), QStringLiteral("/opt/a b/run.sh"));
  EXPECT_EQ(CommandProgram(QStringLiteral("/bin/sh -c true")), QStringLiteral("/bin/sh"));
  // Before: a path with blanks has one "." and no option signs.
  EXPECT_EQ(CommandFromHistory(QStringLiteral("my backup.sh"), true), QStringLiteral("\"my backup.sh\""));
  // Has blanks and one "." like a path, but the "-" marks it as a command with options, so no
  // quotes are put around it.
  EXPECT_EQ(CommandFromHistory(QStringLiteral("tar -c x.tar"), true), QStringLiteral("tar -c x.tar"));
  EXPECT_EQ(CommandFromHistory(QStringLiteral("\"a b.sh\" x"), true), QStringLiteral("\"a b.sh\" x"));
  // After: an extension without blanks.
  EXPECT_EQ(CommandFromHistory(QStringLiteral("/opt/my tools/report.py"), false),
            QStringLiteral("\"/opt/my tools/report.py\""));
  // No extension, so the blank is taken as the start of an argument.
  EXPECT_EQ(CommandFromHistory(QStringLiteral("echo done"), false), QStringLiteral("echo done"));
}

// Runs one dialog from a stored history through to the saved one, with the file chooser and the
// placeholder picker replaced by functions that note what they were asked.
TEST(ExternalProgramsDialog, HistoriesChooserPlaceholderAndConsole) {
  test::TempDir dir;
  const QString ini = dir.file(QStringLiteral("Arcavel.ini"));
  test::WriteFile(ini, "[PreCommands]\nHistory0=\"my backup.sh\"\n");
  QString chooserTitle, chooserFolder, chooserFile;
  // The replacement is static, so it holds for each dialog of the process, and it refers to local
  // variables of this test. It has to be taken out again before they go.
  TAddProgramsDialog::SetChooseFile([&](QWidget *, const QString &title, const QString &folder, const QString &file, int) {
    chooserTitle = title;
    chooserFolder = folder;
    chooserFile = file;
    return QStringLiteral("/opt/my tools/after.sh");
  });
  int pickedPage = -1;
  TAddProgramsDialog::SetPickPlaceholder([&](QPoint, int page) {
    pickedPage = page;
    return QStringLiteral("%dest%");
  });
  TExternalProg pre, post;
  ResetExternalProg(pre, 1);
  ResetExternalProg(post, 1);
  int encrypt = -1;
  {
    TAddProgramsDialog dlg;
    dlg.Init(ini);
    // Had this call counted, the history would be empty and the check for one entry below would
    // fail.
    dlg.Init(dir.file(QStringLiteral("other.ini")));  // only once
    ASSERT_TRUE(RunDialog(dlg, pre, post, encrypt, [&] {
      ASSERT_EQ(dlg.Pre().History->count(), 1);
      dlg.Pre().Group->SetChecked(true);
      // Calling the signal stands for the user's choice from the list; setting the index in code
      // would not emit it.
      dlg.Pre().History->activated(0);
      EXPECT_EQ(dlg.Pre().Command->text(), QStringLiteral("\"my backup.sh\""));
      dlg.Pre().Command->setText(QStringLiteral("/bin/sh -c 'cp x '"));
      EXPECT_TRUE(dlg.Pre().Console->isChecked());  // a console program
      // Position 16 is right behind the "x": 11 characters up to the quote, then the quote and "cp
      // x". The placeholder has 6 characters, so the cursor ends at 22, behind it.
      dlg.Pre().Command->setCursorPosition(16);
      dlg.InsertPlaceholder(true);
      EXPECT_EQ(pickedPage, phExtBefore);
      EXPECT_EQ(dlg.Pre().Command->text(), QStringLiteral("/bin/sh -c 'cp x%dest% '"));
      EXPECT_EQ(dlg.Pre().Command->cursorPosition(), 22);
      // After, with no command of its own: the chooser starts in the folder of the one before.
      dlg.Post().Group->SetChecked(true);
      // False means the program after the backup. Its command is empty, so the folder comes from
      // "/bin/sh", but the file name stays empty, as that program is not its own.
      dlg.SelectProgram(false);
      EXPECT_EQ(chooserTitle, QStringLiteral("Select program to be executed after backup"));
      EXPECT_EQ(chooserFolder, QStringLiteral("/bin"));
      EXPECT_TRUE(chooserFile.isEmpty());
      // The chooser gave a bare path; the quotes were added because of the blank in it.
      EXPECT_EQ(dlg.Post().Command->text(), QStringLiteral("\"/opt/my tools/after.sh\""));
      // The quotes must come off before the path is split into folder and file.
      dlg.SelectProgram(false);  // now from its own command
      EXPECT_EQ(chooserFolder, QStringLiteral("/opt/my tools"));
      EXPECT_EQ(chooserFile, QStringLiteral("after.sh"));
    }));
  }
  // Both replacements hold references to locals of this test and must not outlive it.
  TAddProgramsDialog::SetChooseFile(nullptr);
  TAddProgramsDialog::SetPickPlaceholder(nullptr);
  EXPECT_EQ(pre.Command, QStringLiteral("/bin/sh -c 'cp x%dest% '"));
  EXPECT_EQ(pre.Wait, epEnabled | epShowConsole);
  // The histories went back to the file, the newest first, without enclosing quotes.
  QComboBox preSaved, postSaved;
  // Read into plain combo boxes after the dialog is gone, so the entries can come only from the
  // file.
  LoadComboHistory(ini, QStringLiteral("PreCommands"), &preSaved, 15, true);
  LoadComboHistory(ini, QStringLiteral("PostCommands"), &postSaved, 15, true);
  ASSERT_EQ(preSaved.count(), 2);
  EXPECT_EQ(preSaved.itemText(0), QStringLiteral("/bin/sh -c 'cp x%dest% '"));
  EXPECT_EQ(preSaved.itemText(1), QStringLiteral("\"my backup.sh\""));  // as it was stored
  ASSERT_EQ(postSaved.count(), 1);
  EXPECT_EQ(postSaved.itemText(0), QStringLiteral("/opt/my tools/after.sh"));
}

// Editing the history takes effect at once: the dialog itself is cancelled afterwards, and the
// removed entry still stays away.
TEST(ExternalProgramsDialog, EditListOfTheHistoryMenu) {
  TAddProgramsDialog dlg;
  dlg.Post().History->addItems({QStringLiteral("one.sh"), QStringLiteral("two.sh")});
  test::RunModal(dlg, [&] {
    // Stands for a right click; the position is in the combo box's own coordinates.
    emit dlg.Post().History->customContextMenuRequested(QPoint(2, 2));
    ASSERT_TRUE(dlg.HistoryMenu()->isVisible());
    // Has to be queued before the menu entry is triggered, because trigger() does not return until
    // the editor closes.
    QTimer::singleShot(0, [] {
      // Two modal windows are open by now; the active one is the editor on top, not the programs
      // dialog.
      auto *editor = qobject_cast<TEditHistListDialog *>(QApplication::activeModalWidget());
      ASSERT_NE(editor, nullptr);
      editor->List()->setCurrentRow(0);
      editor->Remove();
      editor->OkButton()->click();
    });
    dlg.HistoryMenu()->actions().first()->trigger();  // "Edit list ..."
    dlg.reject();
  });
  ASSERT_EQ(dlg.Post().History->count(), 1);
  EXPECT_EQ(dlg.Post().History->itemText(0), QStringLiteral("two.sh"));
}

}  // namespace
}  // namespace arcavel
