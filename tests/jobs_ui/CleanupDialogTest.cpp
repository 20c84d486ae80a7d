// The cleanup dialog: what each subject shows, the couplings of its options, the types choice,
// and that its own settings stay apart from a loaded task file.
#include "jobs/ui/CleanupDialog.h"
#include "backup/ui/ProgressWindow.h"
#include "model/ui/HelpWindow.h"

#include "base/UnicodeIniFile.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QFileInfo>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Reads the widget's own hidden flag. isVisible() would also be false whenever a parent is hidden,
// so a widget inside a hidden group can still count as shown here.
bool Shown(const QWidget *w) { return !w->isHidden(); }

// A dialog whose own dialogs answer from the test.
struct Fixture {
  TCleanupDialog dlg;
  // Counts how often the dialog asked for a type list. The default typeAnswer of false makes each
  // of those questions a cancel until a test sets it.
  int typeDialogs = 0;
  bool typeAnswer = false;
  QString typeList;
  std::shared_ptr<TScriptedPrompts> prompts = std::make_shared<TScriptedPrompts>();
  // Must be set before the fixture is destroyed in a test that provokes an error. It only switches
  // off the check in the destructor, so such a test compares Errors() itself.
  bool errorsExpected = false;
  Fixture() {
    // The list is replaced only on an accepting answer, so a cancelled question leaves the
    // caller's list untouched.
    dlg.EditTypes = [this](QPoint, QString &list) {
      ++typeDialogs;
      if (typeAnswer) list = typeList;
      return typeAnswer;
    };
    dlg.Prompts = prompts;
  }
  // An error message no test expects fails the test.
  ~Fixture() {
    // Runs at the end of each scope, so in a loop every pass is checked separately. EXPECT is
    // needed because the ASSERT macros of GoogleTest return from the function and cannot be used
    // in a destructor.
    if (!errorsExpected) {
      EXPECT_TRUE(Errors().isEmpty()) << Errors().join(u'\n').toStdString();
    }
  }
  // Picks only the error messages out of all recorded prompts. Prompts given to a TJobRunner of
  // its own are not seen here.
  QStringList Errors() const { return test::AskedTexts(*prompts, mdtError); }
};

TEST(CleanupDialog, SubjectLayouts) {
  struct Case {
    int subject;
    // The two inputs of a row beside the subject; everything below them is the expected result.
    bool ftp, secAge;
    bool timeSlot, types, options, preserve, retainDirs, recycle;
    QString start;
  };
  const QString files = QStringLiteral("Show and delete\nselected files");
  const QString dirs = QStringLiteral("Show and delete\nselected directories");
  // Against the local row of the same subject, FTP removes the preserve group where there was one,
  // and the recycle box. Root folders show neither types, options nor the retain box. The last row
  // differs from the local security-copy row only in the age group, which the name dates replace.
  const Case cases[] = {
      {csFiles, false, false, true, true, true, true, true, true, files},
      {csFiles, true, false, true, true, true, false, true, false, files},
      {csRootDirs, false, false, true, false, false, false, false, true, dirs},
      {csRootDirs, true, false, true, false, false, false, false, false, dirs},
      {csSecCopies, false, false, true, true, true, true, true, true, files},
      {csSecCopies, true, false, true, true, true, true, true, false, files},
      {csSecCopies, false, true, false, true, true, true, true, true, files},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "subject " << c.subject << " ftp " << c.ftp << " age " << c.secAge);
    Fixture f;
    TCleanupTask t;
    // Any mode but 0 serves here, since 0 is the value the last row must produce; a default of 0
    // would let that check pass without the rule.
    t.AgeMode = 2;
    t.FtpBackup = c.ftp;
    t.FtpPar.Host = QStringLiteral("127.0.0.1");
    t.SecOptions = MakeSecOptions(c.secAge, 1, 6);
    f.dlg.SetTask(t);
    f.dlg.show();
    // SetTask leaves the subject at its default, and the click then chooses the row's one. The
    // layout is thus reached as a user reaches it, and the click is also what makes the status
    // esChanged further down.
    f.dlg.SubjectButton(c.subject)->click();
    EXPECT_EQ(Shown(f.dlg.TimeSlotGroup()), c.timeSlot);
    EXPECT_EQ(Shown(f.dlg.TypesGroup()), c.types);
    EXPECT_EQ(Shown(f.dlg.OptionPages()), c.options);
    EXPECT_EQ(Shown(f.dlg.PreserveGroup()), c.preserve);
    EXPECT_EQ(Shown(f.dlg.RetainEmptyDirsBox()), c.retainDirs);
    EXPECT_EQ(Shown(f.dlg.RecycleBox()), c.recycle);
    // Depends on the FTP flag alone, whatever the subject, so the table has no column for it.
    EXPECT_EQ(Shown(f.dlg.FreeSpaceBox()), !c.ftp);
    EXPECT_EQ(f.dlg.StartButton()->text(), c.start);
    // The pages are looked at only when their container is shown. Shown() ignores parents, so a
    // page's own flag says nothing about what the user sees inside a hidden container.
    if (c.options) {
      EXPECT_EQ(Shown(f.dlg.SecOptionPage()), c.subject == csSecCopies);
      // Rows with root folders never get here, so the other page stands for csFiles alone.
      EXPECT_EQ(Shown(f.dlg.SyncOptionPage()), c.subject != csSecCopies);
    }
    const TCleanupTask shown = f.dlg.Task();
    EXPECT_EQ(shown.Subject, c.subject);
    EXPECT_EQ(shown.FtpBackup, c.ftp);
    // Security copies judged by the dates in their names are not limited by file age as well.
    EXPECT_EQ(shown.AgeMode, c.secAge && c.subject == csSecCopies ? 0 : 2);
    EXPECT_EQ(f.dlg.EditStatus(), esChanged);
  }
}

// What a task shows comes back unchanged from the controls.
TEST(CleanupDialog, TaskRoundTrip) {
  // One counter drives all varied fields, so their combinations change together. With age 5, for
  // example, Subject, TypesMode and SyncMode are 2, Compressed, FreeSpace and EmptyRoot are true,
  // and UseRecycler and EmptyDirs are false.
  for (int age = 0; age <= 6; ++age) {
    SCOPED_TRACE(age);
    TCleanupTask t;
    t.Directory = QStringLiteral(":Backup:/daily");
    t.AgeMode = age;
    t.TimeCount = 17;
    t.Date = QDate(2026, 3, 1);
    t.Subject = age % 3;
    t.TypesMode = age % 3;
    t.TypeList = QStringLiteral("tmp,log");
    t.Compressed = age % 2;
    t.IgnoreEnc = !(age % 2);
    t.SyncMode = age % 3;
    t.SyncDir = QStringLiteral("/home/user");
    t.DriveIdent = QStringLiteral("Lw?");
    t.FreeSpace = age % 2;
    t.SpaceSize = 600000;
    t.UseRecycler = !(age % 2);
    t.EmptyDirs = age < 3;
    t.EmptyRoot = age % 2;
    t.SecOptions = MakeSecOptions(age % 2, age % 3, 5);
    t.UserAccount = QStringLiteral("backup");
    t.LogName = QStringLiteral("cleanup.log");
    Fixture f;
    // The dialog is never shown here: loading the controls and reading them back must not depend
    // on a visible window.
    f.dlg.SetTask(t);
    const TCleanupTask r = f.dlg.Task();
    EXPECT_EQ(r.Directory, t.Directory);
    // Security copies judged by their names' dates carry no file age.
    EXPECT_EQ(r.AgeMode, t.Subject == csSecCopies && t.SecOn() ? 0 : age);
    EXPECT_EQ(r.TimeCount, 17);
    EXPECT_EQ(r.Date, t.Date);
    EXPECT_EQ(r.Subject, t.Subject);
    EXPECT_EQ(r.TypesMode, t.TypesMode);
    // The list must survive even with TypesMode 0 (ages 0, 3 and 6), where it is not in use. The
    // same goes for SyncDir in every SyncMode.
    EXPECT_EQ(r.TypeList, t.TypeList);
    EXPECT_EQ(r.Compressed, t.Compressed);
    EXPECT_EQ(r.IgnoreEnc, t.IgnoreEnc);
    EXPECT_EQ(r.SyncMode, t.SyncMode);
    EXPECT_EQ(r.SyncDir, t.SyncDir);
    EXPECT_EQ(r.DriveIdent, t.DriveIdent);
    EXPECT_EQ(r.FreeSpace, t.FreeSpace);
    // Compared exactly, and also for even ages, where FreeSpace is off: the size must neither be
    // rounded by its text form nor dropped with the box.
    EXPECT_EQ(r.SpaceSize, t.SpaceSize);
    EXPECT_EQ(r.UseRecycler, t.UseRecycler);
    EXPECT_EQ(r.EmptyDirs, t.EmptyDirs);
    // Retaining empty folders retains the empty root folders too.
    EXPECT_EQ(r.EmptyRoot, t.EmptyDirs ? t.EmptyRoot : false);
    EXPECT_EQ(r.SecOptions, t.SecOptions);
    EXPECT_EQ(r.UserAccount, t.UserAccount);
    EXPECT_EQ(r.LogName, t.LogName);
    // Filling the controls from a task raises their change signals too, but must not count as an
    // edit by the user.
    EXPECT_EQ(f.dlg.EditStatus(), esSaved);
  }
}

TEST(CleanupDialog, SecurityCopyAgeHidesAndRestoresTheAgeGroup) {
  Fixture f;
  f.dlg.show();
  f.dlg.SubjectButton(csSecCopies)->click();
  f.dlg.SecAgeBox()->click();
  EXPECT_FALSE(Shown(f.dlg.TimeSlotGroup()));
  EXPECT_EQ(f.dlg.Task().AgeMode, 0);
  EXPECT_TRUE(f.dlg.Task().SecOn());
  f.dlg.SecAgeBox()->click();
  EXPECT_TRUE(Shown(f.dlg.TimeSlotGroup()));
  // The age group is hidden only while both conditions hold. With another subject chosen, the
  // ticked box alone must leave the group visible, since files are still judged by their age.
  f.dlg.SubjectButton(csFiles)->click();
  f.dlg.SecAgeBox()->setChecked(true);
  EXPECT_TRUE(Shown(f.dlg.TimeSlotGroup()));
}

TEST(CleanupDialog, RetainCouplings) {
  Fixture f;
  f.dlg.show();
  QCheckBox *dirs = f.dlg.RetainEmptyDirsBox(), *root = f.dlg.RetainEmptyRootBox();
  // The clicks below toggle, so their meaning rests on this starting state.
  ASSERT_FALSE(dirs->isChecked());
  ASSERT_FALSE(root->isChecked());
  ASSERT_TRUE(root->isEnabled());
  dirs->click();
  EXPECT_TRUE(root->isChecked());
  EXPECT_FALSE(root->isEnabled());
  // The task fields are the reverse of the boxes: a ticked "retain" box gives false, an unticked
  // one true.
  EXPECT_FALSE(f.dlg.Task().EmptyDirs);
  EXPECT_FALSE(f.dlg.Task().EmptyRoot);
  dirs->click();  // unticking enables the second box again and leaves it ticked
  EXPECT_TRUE(root->isChecked());
  EXPECT_TRUE(root->isEnabled());
  // Works only because the box is enabled again; click() on a disabled button does nothing. Now
  // both boxes are unticked, so both fields are true.
  root->click();
  EXPECT_TRUE(f.dlg.Task().EmptyDirs);
  EXPECT_TRUE(f.dlg.Task().EmptyRoot);

  // A loaded task that retains empty folders shows the second box ticked and disabled.
  TCleanupTask t;
  // The two fields contradict each other on purpose: retaining all empty folders wins, so the root
  // box is shown ticked although EmptyRoot is true.
  t.EmptyDirs = false;
  t.EmptyRoot = true;
  f.dlg.SetTask(t);
  EXPECT_TRUE(dirs->isChecked());
  EXPECT_TRUE(root->isChecked());
  EXPECT_FALSE(root->isEnabled());
}

TEST(CleanupDialog, TypeDialogCancelledReturnsToAll) {
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    Fixture f;
    f.dlg.show();
    // There is no list yet, so choosing a mode that needs one opens the types question, which the
    // fixture cancels. A mode without types would be meaningless, hence the return to button 0.
    f.dlg.TypesButton(mode)->click();
    EXPECT_EQ(f.typeDialogs, 1);
    EXPECT_TRUE(f.dlg.TypesButton(0)->isChecked());
    EXPECT_FALSE(f.dlg.TypesEdit()->isEnabled());
    EXPECT_EQ(f.dlg.Task().TypesMode, 0);

    f.typeAnswer = true;
    f.typeList = QStringLiteral("tmp,bak");
    f.dlg.TypesButton(mode)->click();
    EXPECT_EQ(f.typeDialogs, 2);
    EXPECT_TRUE(f.dlg.TypesButton(mode)->isChecked());
    EXPECT_TRUE(f.dlg.TypesEdit()->isEnabled());
    EXPECT_EQ(f.dlg.Task().TypesMode, mode);
    EXPECT_EQ(f.dlg.Task().TypeList, QStringLiteral("tmp,bak"));

    // With a list, choosing again asks nothing; cancelling the list button keeps the mode.
    f.typeAnswer = false;
    // Mode 0 keeps the list in the disabled edit. Were the question asked again on the next click,
    // the cancelling answer would raise the count to 3 and throw the mode back to 0.
    f.dlg.TypesButton(0)->click();
    f.dlg.TypesButton(mode)->click();
    EXPECT_EQ(f.typeDialogs, 2);
    EXPECT_EQ(f.dlg.Task().TypesMode, mode);
  }
}

TEST(CleanupDialog, DriveIdentifierGetsItsPlaceholder) {
  Fixture f;
  f.dlg.show();
  QString asked;
  // The text arrives holding the current identifier and is overwritten with the answer. The answer
  // deliberately lacks the "?", which the dialog has to append: "Lw" becomes "Lw?".
  f.dlg.AskText = [&](QPoint, const QString &, const QString &, QString &text) {
    asked = text;
    text = QStringLiteral("Lw");
    return true;
  };
  f.dlg.SyncButton(csyOrigin)->click();
  f.dlg.DriveIdButton()->click();
  EXPECT_TRUE(asked.endsWith(u'?'));
  EXPECT_EQ(f.dlg.Task().DriveIdent, QStringLiteral("Lw?"));
  EXPECT_EQ(f.dlg.Task().SyncMode, csyOrigin);
}

TEST(CleanupDialog, EmptyDirectoryLoadsEmpty) {
  test::TempDir dir;
  const QString prefs = dir.file(QStringLiteral("Arcavel.ini"));
  {
    // Written in a block of its own and flushed with UpdateFile, so the history is on disk before
    // Init reads the same file.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(prefs, false);
    ini.WriteString(QStringLiteral("CSource"), QStringLiteral("History0"), dir.path());
    ini.UpdateFile();
  }
  TCleanupTask t;
  t.Directory.clear();
  const QString task = dir.file(QStringLiteral("empty.cuj"));
  ASSERT_TRUE(SaveCleanupTask(task, t, QStringLiteral("1"), nullptr));
  Fixture f;
  f.dlg.Init(prefs, TCleanupDefaults());
  // Proves that the history entry reached the combo box. Without it the checks below would pass
  // trivially, as there would be no other folder that could stay in the edit line.
  ASSERT_GE(f.dlg.DirectoryCombo()->findText(dir.path()), 0);
  ASSERT_TRUE(f.dlg.LoadTask(task));
  EXPECT_EQ(f.dlg.DirectoryCombo()->currentText(), QString());
  EXPECT_EQ(f.dlg.Task().Directory, QString());
}

TEST(CleanupDialog, OwnSettingsStayApartFromALoadedTask) {
  test::TempDir dir;
  const QString prefs = dir.file(QStringLiteral("Arcavel.ini"));
  Fixture f;
  TCleanupDefaults defaults;
  defaults.DriveId = QStringLiteral("Drv?");
  f.dlg.Init(prefs, defaults);
  f.dlg.show();
  // These two clicks form the dialog's own settings, and the task built below differs from both.
  // Whatever turns up later therefore shows which of the two sets was used.
  f.dlg.SubjectButton(csRootDirs)->click();
  f.dlg.RecycleBox()->click();

  TCleanupTask other;
  other.Directory = dir.path();
  other.Subject = csSecCopies;
  other.TypesMode = 1;
  other.TypeList = QStringLiteral("tmp");
  other.SyncMode = csySelect;
  other.SyncDir = dir.path();
  other.FreeSpace = true;
  const QString task = dir.file(QStringLiteral("other.cuj"));
  ASSERT_TRUE(SaveCleanupTask(task, other, QStringLiteral("1"), nullptr));
  ASSERT_TRUE(f.dlg.LoadTask(task));
  EXPECT_EQ(f.dlg.Task().Subject, csSecCopies);
  EXPECT_EQ(f.dlg.Task().TypeList, QStringLiteral("tmp"));
  EXPECT_TRUE(f.dlg.TypesButton(1)->isChecked());
  EXPECT_FALSE(f.dlg.RecycleBox()->isChecked());
  // Called while the other task is still shown: what must be written is the set put aside at
  // loading, not the contents of the controls.
  ASSERT_TRUE(f.dlg.SaveToIni());

  // The preferences hold the dialog's own settings, and no run settings at all.
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(prefs);
  // The fallbacks here and below (-1, false, "?") all differ from the expected values, so a key
  // that was never written fails the check.
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Cleanup"), QStringLiteral("Subject"), -1), csRootDirs);
  EXPECT_TRUE(ini.ReadBool(QStringLiteral("Cleanup"), QStringLiteral("UseRecycler"), false));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Cleanup"), QStringLiteral("TypeList"), QStringLiteral("?")), QString());
  for (const char *key : {"Directory", "Sync", "SyncDir", "FreeSpace", "SpaceSize", "EmptyRoot", "LogFile"})
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Cleanup"), QString::fromLatin1(key))) << key;

  // Closing puts them back.
  f.dlg.close();
  // Closing ends the loaded task as well as hiding the window, and the controls return to the
  // values from before LoadTask.
  EXPECT_FALSE(f.dlg.LoadedTask());
  EXPECT_EQ(f.dlg.Task().Subject, csRootDirs);
  EXPECT_TRUE(f.dlg.Task().UseRecycler);
  EXPECT_EQ(f.dlg.Task().SyncMode, csyNone);

  // A second dialog starts from them.
  Fixture g;
  // Reads what SaveToIni wrote, so the settings pass from one dialog to the next through the file
  // alone.
  g.dlg.Init(prefs, defaults);
  EXPECT_EQ(g.dlg.Task().Subject, csRootDirs);
  EXPECT_TRUE(g.dlg.Task().UseRecycler);
  EXPECT_FALSE(g.dlg.Task().FreeSpace);
}

// "Save" asks for a name once, writes what the task-file code writes for the shown task, then
// saves to that file without asking; a free-space target that does not read is never saved.
TEST(CleanupDialog, SaveWritesTheShownTaskToItsFile) {
  test::TempDir dir;
  Fixture f;
  f.dlg.show();
  int asked = 0;
  const QString file = dir.file(QStringLiteral("tidy.cuj"));
  // Stands in for the file chooser. The counter shows that the name is asked for on the first save
  // only, and later saves go to TaskFileName().
  f.dlg.AskSaveName = [&](const QString &) {
    ++asked;
    return file;
  };
  f.dlg.DirectoryCombo()->setEditText(dir.path());
  f.dlg.SubjectButton(csRootDirs)->click();
  f.dlg.SaveButton()->click();
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(QFileInfo::exists(file));
  EXPECT_EQ(f.dlg.TaskFileName(), file);
  EXPECT_TRUE(f.dlg.LoadedTask());
  EXPECT_EQ(f.dlg.EditStatus(), esSaved);
  EXPECT_TRUE(f.dlg.windowTitle().endsWith(QStringLiteral("[tidy]"))) << f.dlg.windowTitle().toStdString();
  const QString expected = dir.file(QStringLiteral("expected.cuj"));
  // The file names the program's version, as a backup task does.
  EXPECT_EQ(f.dlg.ProgramVersion, QStringLiteral(ARCAVEL_VERSION));
  // Both files come from the same task and version, so they can be compared byte by byte; any
  // setting the dialog wrote differently would show.
  ASSERT_TRUE(SaveCleanupTask(expected, f.dlg.Task(), QStringLiteral(ARCAVEL_VERSION), nullptr));
  EXPECT_EQ(test::ReadFile(file), test::ReadFile(expected));

  f.dlg.SubjectButton(csFiles)->click();
  f.dlg.SaveButton()->click();
  EXPECT_EQ(asked, 1);
  TCleanupTask back;
  ASSERT_TRUE(LoadCleanupTask(file, back, TCleanupDefaults{}, nullptr));
  EXPECT_EQ(back.Subject, csFiles);

  f.errorsExpected = true;
  f.dlg.FreeSpaceBox()->click();
  f.dlg.FreeSpaceEdit()->setText(QStringLiteral("lots"));
  f.dlg.SaveButton()->click();
  EXPECT_EQ(f.Errors(), QStringList{QStringLiteral("Invalid disk space: lots")});
  // The file must still hold the previous save, made with the free-space box off. The status stays
  // esChanged, so the refused edit still counts as unsaved.
  ASSERT_TRUE(LoadCleanupTask(file, back, TCleanupDefaults{}, nullptr));
  EXPECT_FALSE(back.FreeSpace);
  EXPECT_EQ(f.dlg.EditStatus(), esChanged);
}

TEST(CleanupDialog, SaveQuestionOnClose) {
  Fixture f;
  f.dlg.show();
  f.dlg.SubjectButton(csRootDirs)->click();
  ASSERT_EQ(f.dlg.EditStatus(), esChanged);
  // Answers are queued before the call that asks for them. Cancel must keep the dialog open, and
  // No closes it without saving.
  f.prompts->PushResult(mrCancel);
  f.dlg.close();
  EXPECT_TRUE(f.dlg.isVisible());
  f.prompts->PushResult(mrNo);
  f.dlg.close();
  EXPECT_FALSE(f.dlg.isVisible());
  const std::vector<TPromptRequest> asked = f.prompts->Asked();
  ASSERT_EQ(asked.size(), 2u);
  for (const TPromptRequest &r : asked) {
    EXPECT_EQ(r.Text, QStringLiteral("Save cleanup task?"));
    EXPECT_EQ(r.Type, mdtConfirmYesNo);  // Yes, No, Cancel, "Yes" by default
    EXPECT_EQ(r.DefaultButton, mbYes);
  }
}

TEST(CleanupDialog, StartRefusesAMissingFolderAndHandsOnTheTask) {
  Fixture f;
  test::TempDir dir;
  // The runner gets its own prompts, apart from the fixture's, so f.Errors() holds only what the
  // dialog itself reported.
  TScriptedPrompts prompts;
  TJobRunner runner;
  runner.Settings.Prompts = &prompts;
  runner.Settings.ShowFinalStatus = false;
  f.dlg.Runner = &runner;
  f.errorsExpected = true;
  std::vector<TRunEnd> ends;
  QObject::connect(&f.dlg, &TCleanupDialog::RunEnded, [&](const TRunEnd &end) { ends.push_back(end); });
  f.dlg.show();
  f.dlg.StartButton()->click();
  EXPECT_EQ(f.Errors(), QStringList{QStringLiteral("No directory specified!")});
  const QString folder = dir.file(QStringLiteral("not-there"));
  // The dialog only requires that a folder is named. Whether it exists is found out by the run,
  // which is why this same name passes the checks below and ends in ecSourceFailed.
  f.dlg.DirectoryCombo()->setEditText(folder);
  f.dlg.SyncButton(csySelect)->click();
  f.dlg.StartButton()->click();
  // value(1) gives an empty string if there is no second error, so a missing message fails this
  // check instead of stopping the test program.
  EXPECT_EQ(f.Errors().value(1), QStringLiteral("No directory for the comparison specified!"));
  EXPECT_FALSE(f.dlg.Running());
  // Each refusal has to be cleared before the next is provoked, because Start reports one error at
  // a time.
  f.dlg.SyncButton(csyNone)->click();
  // A free-space target that does not read is refused, never replaced by the default.
  f.dlg.FreeSpaceBox()->click();
  f.dlg.FreeSpaceEdit()->setText(QStringLiteral("lots"));
  f.dlg.StartButton()->click();
  EXPECT_EQ(f.Errors().value(2), QStringLiteral("Invalid disk space: lots"));
  EXPECT_FALSE(f.dlg.Running());
  f.dlg.FreeSpaceEdit()->setText(QStringLiteral("2 GiB"));
  f.dlg.SubjectButton(csRootDirs)->click();
  const TCleanupTask shown = f.dlg.Task();
  EXPECT_EQ(shown.Directory, folder);
  EXPECT_EQ(shown.Subject, csRootDirs);
  EXPECT_EQ(shown.SyncMode, csyNone);
  EXPECT_TRUE(shown.FreeSpace);
  // "2 GiB" is 2 * 2^30 = 2147483648 bytes, one more than a 32-bit int can hold, hence the cast
  // before the shift.
  EXPECT_EQ(shown.SpaceSize, int64_t(2) << 30);
  f.dlg.StartButton()->click();
  EXPECT_TRUE(f.dlg.Running());
  // The dialog stays open while its run goes on.
  f.dlg.close();
  // RunEnded arrives through the event loop, which qWaitFor keeps turning for up to a minute. The
  // lambda writes into the local ends, so the run has to be over before the test returns.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ends.empty(); }, 60000));
  EXPECT_TRUE(f.dlg.isVisible());
  // The folder is missing: the run could not start, and the dialog learns so.
  EXPECT_EQ(ends[0].ExitCode, ecSourceFailed);
  EXPECT_FALSE(f.dlg.Running());
  // Still the three refusals from above: the failed run reaches the dialog through RunEnded and
  // adds no error message of its own.
  EXPECT_EQ(f.Errors().size(), 3);
}

// Start runs the task with the progress window; the dialog learns the end of the run.
TEST(CleanupDialog, StartRunsTheTaskWithTheProgressWindow) {
  Fixture f;
  test::TempDir dir;
  const QString folder = dir.file(QStringLiteral("backup"));
  test::WriteFile(folder + QStringLiteral("/old.txt"), "old");
  TScriptedPrompts prompts;
  TJobRunner runner;
  runner.Settings.Prompts = &prompts;
  runner.Settings.ShowFinalStatus = false;
  TProgressWindow *window = nullptr;
  runner.Settings.OnRunWindow = [&](TProgressWindow *w, const std::shared_ptr<TRunControl> &) { window = w; };
  // What would be deleted is listed first; the list is taken as shown.
  int listed = -1;
  // Returning true accepts the list and lets the deletion go ahead. The start value of -1 tells a
  // question that never came from an empty list.
  runner.Settings.Confirm = [&](TFileTransferList &, int count) {
    listed = count;
    return true;
  };
  f.dlg.Runner = &runner;
  std::vector<TRunEnd> ends;
  QObject::connect(&f.dlg, &TCleanupDialog::RunEnded, [&](const TRunEnd &end) { ends.push_back(end); });
  f.dlg.show();
  TCleanupTask task = f.dlg.Task();
  task.Directory = folder;
  // No age limit: the file was written a moment ago, and a limit by age could spare it.
  task.AgeMode = 0;
  task.Subject = csFiles;
  f.dlg.SetTask(task);
  f.dlg.StartButton()->click();
  // Checked before any waiting, so the progress window must already exist when the click on Start
  // returns.
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ends.empty(); }, 60000));
  EXPECT_FALSE(f.dlg.Running());
  EXPECT_EQ(ends[0].ExitCode, ecSuccess) << ends[0].StatusText.toStdString();
  EXPECT_GT(listed, 0);
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/old.txt")));
}

TEST(CleanupDialog, AccountGoesWithTheTask) {
  Fixture f;
  f.dlg.show();
  f.dlg.DirectoryCombo()->setEditText(QStringLiteral("/mnt/share"));
  QString prompt;
  f.dlg.AskLogon = [&](const QString &, const QString &p, QString &user, QString &password) {
    prompt = p;
    user = QStringLiteral("backup");
    password = QStringLiteral("s3cret");
    return true;
  };
  f.dlg.AccountAction()->trigger();
  EXPECT_TRUE(prompt.endsWith(QStringLiteral("/mnt/share")));
  EXPECT_EQ(f.dlg.Task().UserAccount, QStringLiteral("backup"));
  EXPECT_EQ(f.dlg.Task().UserPwd, QStringLiteral("s3cret"));
  EXPECT_EQ(f.dlg.EditStatus(), esChanged);
  // A cancelled logon must not clear the account entered before.
  f.dlg.AskLogon = [](const QString &, const QString &, QString &, QString &) { return false; };
  f.dlg.AccountAction()->trigger();
  EXPECT_EQ(f.dlg.Task().UserAccount, QStringLiteral("backup"));
}

TEST(CleanupDialog, F1OpensTheManualPage) {
  Fixture f;
  QString topic;
  f.dlg.OpenHelp = [&](const QString &t) { topic = t; };
  f.dlg.show();
  QTest::keyClick(&f.dlg, Qt::Key_F1);
  EXPECT_EQ(topic, QStringLiteral("cleanup"));
  // The folder is a setting shared by the whole program, so it is reset at the end for later
  // tests. The check in between is an EXPECT, so that a failure does not skip the reset.
  SetHelpFolder(test::SourceDir() + QStringLiteral("/docs/manual"));
  EXPECT_TRUE(QFileInfo(HelpTargetOf(topic).File).isFile()) << HelpTargetOf(topic).File.toStdString();
  SetHelpFolder(QString());
}

}  // namespace
}  // namespace arcavel
