// The preferences dialog: what it shows of the preferences, what OK stores, and what it changes
// outside them (folder verb, settings folder), with the questions answered by the test.
#include "base/MemIniFile.h"
#include "controls/NumberEdits.h"
#include "model/PreferencesFile.h"
#include "model/ui/PreferencesDialog.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace arcavel {
namespace {

using test::ReadFile;
using test::WriteFile;

class PreferencesDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names are string literals, so keeping their pointers in saved_ until TearDown is fine.
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) saved_.push_back({v, qgetenv(v)});
    qputenv("XDG_CONFIG_HOME", tmp_.file("config").toUtf8());
    qputenv("XDG_DATA_HOME", tmp_.file("data").toUtf8());
    // The system folders are redirected as well. Otherwise a verb installed for all users on the
    // test machine would switch the context menu box off, and the test could not place such a verb
    // itself.
    qputenv("XDG_DATA_DIRS", tmp_.file("system").toUtf8());
    SetDefaultSettings(settings_, tmp_.file("tasks/"), QStringLiteral("Drv?"));
    ctx_.IniName = tmp_.file("settings/Arcavel.ini");
    ctx_.DefaultSettingsDir = tmp_.file("settings/");
    ctx_.DefaultTaskDir = tmp_.file("tasks/");
    ctx_.CurrentTaskDir = tmp_.file("tasks/");
    ctx_.DefaultTempDir = tmp_.file("tmp/");
    ctx_.DocumentsDir = tmp_.file("docs/");
    ctx_.ProgramPath = tmp_.file("bin/arcavel");
    ctx_.Printers = {QStringLiteral("Office"), QStringLiteral("Lab")};
    // Only the folders the context names as existing places are made. A test that needs another
    // one, such as "mine", creates it itself.
    for (const char *d : {"settings", "tasks", "docs", "tmp"}) QDir().mkpath(tmp_.file(d));
  }
  void TearDown() override {
    for (const auto &[name, value] : saved_) qputenv(name, value);
  }
  // A dialog whose questions the test answers.
  std::unique_ptr<TPrefsDialog> Dialog() {
    // The hooks capture the fixture and read typed_, browsed_ and task_ when they are called, so
    // one dialog can get a different answer at each click.
    auto d = std::make_unique<TPrefsDialog>(ctx_);
    d->Prompts = prompts_;
    // The input is confirmed each time, even when typed_ is empty; there is no way to cancel it
    // here.
    d->InputText = [this](const QString &title, const QString &, QString &text) {
      log_ << "input: " + title;
      text = typed_;
      return true;
    };
    // An empty browsed_ plays the user's Cancel. The start folder goes into the log so that a test
    // can check where the browser opened.
    d->Browse = [this](const QString &title, const QString &start, const QString &, QString &dir) {
      log_ << "browse: " + title + " at " + start;
      dir = browsed_;
      return !browsed_.isEmpty();
    };
    // Works like Browse: an empty task_ means that the choice was cancelled.
    d->SelectTask = [this](QString &file) {
      log_ << "select task";
      file = task_;
      return !task_.isEmpty();
    };
    return d;
  }

  test::TempDir tmp_;
  std::vector<std::pair<const char *, QByteArray>> saved_;
  TArcavelSettings settings_;
  TPrefsContext ctx_;
  // Records the calls of the three hooks in order. Questions are not in it; they are recorded by
  // prompts_.
  QStringList log_;
  // Shared with the dialog, so the test can queue answers and read the questions while the dialog
  // holds it.
  std::shared_ptr<TScriptedPrompts> prompts_ = std::make_shared<TScriptedPrompts>();
  QString typed_, browsed_, task_;
};

TEST_F(PreferencesDialogTest, OkStoresDefaultsForEmptiedNamesAndCompletesTheDriveId) {
  auto d = Dialog();
  settings_.ViewSettings.ShowToolTips = true;
  d->Load(ppSecCopies, settings_);
  EXPECT_EQ(d->CurrentPage(), ppSecCopies);
  EXPECT_EQ(d->TitlePanel()->text(), QStringLiteral("Settings for security copies"));
  // An emptied prefix is not stored as empty but replaced by its default "~".
  d->BakPrefix()->clear();
  d->DriveId()->setText(QStringLiteral("Disk"));
  TArcavelSettings s = settings_;
  d->Store(s);
  EXPECT_EQ(s.SecCopySettings.BakPrefix, QStringLiteral("~"));
  EXPECT_EQ(s.OtherSettings.DefDriveId, QStringLiteral("Disk?"));
  // Nothing on the view page was touched, so Store must not ask the main window for an action.
  EXPECT_TRUE(s.ViewSettings.WindowActions.Empty());
  // Everything else comes back as it was loaded.
  TArcavelSettings expected = settings_;
  expected.SecCopySettings.BakPrefix = QStringLiteral("~");
  expected.OtherSettings.DefDriveId = QStringLiteral("Disk?");
  expected.PrinterSettings.PrtName = QStringLiteral("Office");  // the first printer for an unknown name
  expected.LogSettings.LogDelSettings = s.LogSettings.LogDelSettings;
  EXPECT_EQ(s.CopySettings, expected.CopySettings);
  EXPECT_EQ(s.ViewSettings, expected.ViewSettings);
  // Of the log settings only the mode is held against the loaded value.
  EXPECT_EQ(s.LogSettings.LogMode, expected.LogSettings.LogMode);
  EXPECT_EQ(s.OtherSettings, expected.OtherSettings);
  EXPECT_EQ(s.Directories, expected.Directories);

  d->ToolTips()->setChecked(false);
  d->Store(s);
  // A changed view option is reported in two ways: the new value in the record and an entry in
  // WindowActions, which was still empty after the first Store.
  EXPECT_TRUE(s.ViewSettings.WindowActions.Contains(waToolTips));
  EXPECT_FALSE(s.ViewSettings.ShowToolTips);
}

TEST_F(PreferencesDialogTest, CancelChangesNothingAndOkStores) {
  auto d = Dialog();
  TArcavelSettings s = settings_;
  // Queued before Execute, because Execute blocks in the dialog's own loop and the clicks can only
  // run from inside it.
  QTimer::singleShot(0, d.get(), [&] {
    d->DriveId()->setText(QStringLiteral("Disk"));
    d->CancelButton()->click();
  });
  EXPECT_FALSE(d->Execute(ppOther, s));
  // The whole record is compared, so an edit that slipped through on Cancel would show in
  // whichever field it landed.
  EXPECT_EQ(s, settings_);
  // The first timer is used up, so the second run of the same dialog needs its own.
  QTimer::singleShot(0, d.get(), [&] {
    d->DriveId()->setText(QStringLiteral("Disk"));
    d->OkButton()->click();
  });
  EXPECT_TRUE(d->Execute(ppOther, s));
  EXPECT_EQ(s.OtherSettings.DefDriveId, QStringLiteral("Disk?"));
}

TEST_F(PreferencesDialogTest, LogModeBitsFollowTheControls) {
  auto d = Dialog();
  // The low part of LogMode is the row of the level box, here 1, and the lm flags are combined
  // with it. Storing without a change must give back the same bits.
  settings_.LogSettings.LogMode = 1 | lmDetails | lmPrint | lmTaskLog | lmDeletePrevious | lmVerify;
  d->Load(ppLog, settings_);
  EXPECT_FALSE(d->LogDetails()->isHidden());
  EXPECT_EQ(d->LogDetails()->text(), QStringLiteral("Show warnings and detailed error messages"));
  EXPECT_TRUE(d->LogDetails()->isChecked());
  EXPECT_TRUE(d->LogDeletePrevious()->isEnabled());
  TArcavelSettings s = settings_;
  d->Store(s);
  EXPECT_EQ(s.LogSettings.LogMode, settings_.LogSettings.LogMode);

  // Verbose hides the details; the default log file clears "Delete previous".
  d->LogMode()->setCurrentIndex(3);
  // setCurrentIndex from code does not emit activated, which Qt keeps for a choice by the user, so
  // the test emits it to make the dialog react.
  emit d->LogMode()->activated(3);
  EXPECT_TRUE(d->LogDetails()->isHidden());
  // Set while the box is hidden, to show that a hidden choice does not get into the stored mode.
  d->LogDetails()->setChecked(true);
  d->findChild<QRadioButton *>(QString())->setChecked(false);
  // Finds the button by its caption, so a changed caption would leave this loop without a match.
  for (QRadioButton *r : d->findChildren<QRadioButton *>())
    if (r->text() == QStringLiteral("Default log file")) r->setChecked(true);
  EXPECT_FALSE(d->LogDeletePrevious()->isEnabled());
  EXPECT_FALSE(d->LogDeletePrevious()->isChecked());
  d->Store(s);
  // Level 3 drops lmDetails although its box is checked, and the default log file drops lmTaskLog
  // and lmDeletePrevious. Only lmVerify and lmPrint are left from the loaded flags.
  EXPECT_EQ(s.LogSettings.LogMode, 3 | lmVerify | lmPrint);

  // Off: no printing, no task log.
  d->LogMode()->setCurrentIndex(0);
  emit d->LogMode()->activated(0);
  // Even with the task log button checked, level 0 stores neither lmTaskLog nor lmPrint. The
  // verify flag does not depend on the level and stays.
  d->TaskLogFile()->setChecked(true);
  EXPECT_FALSE(d->LogPrint()->isEnabled());
  d->Store(s);
  EXPECT_EQ(s.LogSettings.LogMode, lmVerify);
}

TEST_F(PreferencesDialogTest, FileTypesAreAddedNormalisedAndRemovedAfterAsking) {
  auto d = Dialog();
  settings_.CopySettings.NoCompress = QStringLiteral("gz,zip");
  d->Load(ppCopy, settings_);
  EXPECT_EQ(d->FileTypes()->currentRow(), 0);
  typed_ = QStringLiteral(".iso");
  d->AddType()->click();
  typed_ = QStringLiteral(".");
  d->AddType()->click();
  // The lone dot was normalised, and the entry just added is the current one.
  EXPECT_EQ(d->FileTypes()->currentItem()->text(), QStringLiteral("<ohne>"));
  // The new entry is still current and selected. Clearing the selection first makes "gz" the only
  // selected entry, and the question below shows that Remove goes by the selection.
  d->FileTypes()->clearSelection();
  d->FileTypes()->item(0)->setSelected(true);
  // The answer has to be queued before the click, because the question is asked during it.
  prompts_->PushResult(mrYes);
  d->RemoveType()->click();
  ASSERT_EQ(prompts_->Asked().size(), 1u);
  EXPECT_EQ(prompts_->Asked()[0].Text, QStringLiteral("File types not to be compressed\r\nRemove file type \"gz\" from list?"));
  EXPECT_EQ(prompts_->Asked()[0].Type, mdtConfirm);
  EXPECT_EQ(prompts_->Asked()[0].DefaultButton, mbNo);
  // After the removal the entry that followed "gz" becomes the current one.
  EXPECT_EQ(d->FileTypes()->currentItem()->text(), QStringLiteral("zip"));
  TArcavelSettings s = settings_;
  d->Store(s);
  // The list keeps its order: "gz,zip" grew by "iso" and "<ohne>" at the end and then lost "gz".
  EXPECT_EQ(s.CopySettings.NoCompress, QStringLiteral("zip,iso,<ohne>"));
  // Going back to the default list gets a yes of its own; the first one was used up by the
  // removal.
  prompts_->PushResult(mrYes);
  d->DefaultTypes()->click();
  d->Store(s);
  EXPECT_EQ(s.CopySettings.NoCompress, kDefaultNoCompress);
}

TEST_F(PreferencesDialogTest, PrinterPageWithoutPrintersReturnsToThePageBefore) {
  // Must come before Dialog(), which builds the dialog from this context.
  ctx_.Printers.clear();
  auto d = Dialog();
  settings_.PrinterSettings.PrtName = QStringLiteral("Gone");
  d->Load(ppLog, settings_);
  // The page constants are also the rows of the page list, so ppPrinter can be used as a row.
  d->PageList()->setCurrentRow(ppPrinter);
  EXPECT_TRUE(log_.isEmpty());
  EXPECT_EQ(test::AskedTexts(*prompts_, mdtInformation), QStringList{"No printers available on this system!"});
  // Exactly one message: the step back to the log page must not bring up a second one.
  EXPECT_EQ(prompts_->Asked().size(), 1u);
  EXPECT_EQ(d->CurrentPage(), ppLog);
  EXPECT_EQ(d->PageList()->currentRow(), ppLog);
  TArcavelSettings s = settings_;
  d->Store(s);
  // With no printers the unknown name "Gone" is stored as empty. With printers, the first in the
  // list takes its place.
  EXPECT_EQ(s.PrinterSettings.PrtName, QString());
}

TEST_F(PreferencesDialogTest, FolderVerbFollowsTheBoxAndNeedsADefaultTask) {
  const QString task = tmp_.file("tasks/Daily.buj");
  WriteFile(task, "[Global]\r\n");
  auto d = Dialog();
  d->Load(ppOther, settings_);
  EXPECT_TRUE(d->ContextMenu()->isEnabled());
  EXPECT_FALSE(d->ContextMenu()->isChecked());
  // Checking it without a default task asks for one; cancelled, the box clears again.
  d->ContextMenu()->click();
  EXPECT_EQ(log_.last(), QStringLiteral("select task"));
  EXPECT_FALSE(d->ContextMenu()->isChecked());
  task_ = task;
  d->ContextMenu()->click();
  EXPECT_TRUE(d->ContextMenu()->isChecked());
  EXPECT_EQ(d->DefaultTask()->text(), task);
  TArcavelSettings s = settings_;
  // Store does more than fill the record: it also writes the launcher for the verb, so the file
  // system is checked as well.
  d->Store(s);
  EXPECT_TRUE(UserFolderVerbExists());
  EXPECT_TRUE(s.OtherSettings.ContextMenu);
  EXPECT_EQ(s.OtherSettings.DefaultTask, task);

  // Next time it shows checked; unchecking removes the verb.
  d->Load(ppOther, s);
  EXPECT_TRUE(d->ContextMenu()->isChecked());
  d->ContextMenu()->click();
  // Storing with the box cleared deletes the launcher written by the Store before.
  d->Store(s);
  EXPECT_FALSE(UserFolderVerbExists());

  // A verb for all users: the box is off and nothing is written.
  WriteFile(tmp_.file("system/applications/") + kFolderVerbId + QStringLiteral(".desktop"), "[Desktop Entry]\n");
  d->Load(ppOther, s);
  EXPECT_FALSE(d->ContextMenu()->isEnabled());
  EXPECT_FALSE(d->ContextMenu()->isChecked());
  d->Store(s);
  EXPECT_FALSE(UserFolderVerbExists());
}

TEST_F(PreferencesDialogTest, ChosenSettingsFolderIsStoredAndDefaultRemovesIt) {
  auto d = Dialog();
  d->Load(ppDirectories, settings_);
  // Index 2 is the folder for the ini and log files, as the browser title below shows.
  EXPECT_TRUE(d->FolderDefault(2)->isChecked());
  EXPECT_EQ(d->FolderEdit(2)->text(), tmp_.file("settings/"));
  // "Selected" opens the browser at the documents folder; its Cancel keeps "Default".
  d->FolderSelected(2)->click();
  EXPECT_EQ(log_.last(), QStringLiteral("browse: Select folder for ini and log files at ") + tmp_.file("docs/"));
  EXPECT_TRUE(d->FolderDefault(2)->isChecked());
  browsed_ = tmp_.file("mine");
  // The folder is created before it is chosen, so the dialog gets one that exists.
  QDir().mkpath(browsed_);
  d->FolderSelected(2)->click();
  EXPECT_TRUE(d->FolderSelected(2)->isChecked());
  EXPECT_EQ(d->FolderEdit(2)->text(), browsed_);
  TArcavelSettings s = settings_;
  d->Store(s);
  // A chosen folder is recorded in two places that must agree: IniLoc in the record and the path
  // behind ReadIniPath.
  EXPECT_EQ(s.Directories.IniLoc, ilRegistry);
  EXPECT_EQ(ReadIniPath(), browsed_);
  // browsed_ has no closing slash, so one is put in before the file name.
  EXPECT_EQ(d->NewIniName(), browsed_ + QStringLiteral("/Arcavel.ini"));

  d->Load(ppDirectories, s);
  EXPECT_TRUE(d->FolderSelected(2)->isChecked());
  d->FolderDefault(2)->click();
  d->Store(s);
  EXPECT_EQ(s.Directories.IniLoc, ilNormal);
  // Going back to "Default" removes the stored path, and IniLoc returns to ilNormal with it.
  EXPECT_EQ(ReadIniPath(), QString());
  EXPECT_EQ(d->NewIniName(), tmp_.file("settings/Arcavel.ini"));
}

TEST_F(PreferencesDialogTest, EditSettingsMovesTheFilesAfterAskingAndOffersTheRestart) {
  TArcavelSettings settings;
  SetDefaultSettings(settings, tmp_.file("tasks/"), QStringLiteral("Drv?"));
  TPreferences prefs(settings);
  prefs.Env.DefaultTaskDir = tmp_.file("tasks/");
  prefs.Env.DefaultTempDir = tmp_.file("tmp/");
  prefs.Env.ConfigFileName = tmp_.file("settings/Arcavel.cfg");
  prefs.LoadSettings(tmp_.file("settings/Arcavel.ini"));
  // Writes the ini file to disk, so that there is one for the move to copy.
  prefs.SaveToIni();
  WriteFile(prefs.Env.ConfigFileName, "[Config]\r\nLanguage=de\r\n");
  const QString newDir = tmp_.file("moved");
  // Only a cfg lies in the new folder, so the question may name that file alone.
  WriteFile(newDir + QStringLiteral("/Arcavel.cfg"), "theirs");

  TScriptedPrompts prompts;
  TEditSettingsHooks hooks;
  hooks.Prompts = &prompts;
  // Stands in for the dialog confirmed with OK. It flips the tool tips at each call, so both runs
  // carry a changed preference besides the new folder.
  hooks.ShowDialog = [&](int, TArcavelSettings &s, QString &newIni) {
    s.Directories.IniLoc = ilRegistry;
    newIni = newDir + QStringLiteral("/Arcavel.ini");
    s.ViewSettings.ShowToolTips = !s.ViewSettings.ShowToolTips;
    return true;
  };
  // The question names the files that would be replaced; "No" is its default.
  const QString replaceQuestion = QStringLiteral("These settings files already exist in the new folder:\r\n") + newDir +
                                  QStringLiteral("/Arcavel.cfg\r\n\r\nReplace them?");
  // Refused: their file stays, and so do the settings folder and "IniPath".
  prompts.PushResult(mrNo);
  SetIniPath(newDir, tmp_.file("settings/"));  // as the dialog did on OK
  // The result is true although the move was refused, because the dialog itself was confirmed.
  EXPECT_TRUE(EditSettings(ppDirectories, prefs, hooks));
  ASSERT_EQ(prompts.Asked().size(), 1u);
  EXPECT_EQ(prompts.Asked()[0].Text, replaceQuestion);
  EXPECT_EQ(prompts.Asked()[0].DefaultButton, mbNo);
  EXPECT_EQ(ReadFile(newDir + QStringLiteral("/Arcavel.cfg")), "theirs");
  EXPECT_FALSE(QFileInfo::exists(newDir + QStringLiteral("/Arcavel.ini")));
  EXPECT_EQ(prefs.IniName, tmp_.file("settings/Arcavel.ini"));
  EXPECT_EQ(prefs.Settings.Directories.IniLoc, ilNormal);
  EXPECT_EQ(ReadIniPath(), QString());

  prompts.PushResult(mrYes);
  // Stored again because the refusal has just removed it.
  SetIniPath(newDir, tmp_.file("settings/"));
  EXPECT_TRUE(EditSettings(ppDirectories, prefs, hooks));
  ASSERT_EQ(prompts.Asked().size(), 2u);
  EXPECT_EQ(prompts.Asked()[1].Text, replaceQuestion);
  // Ours replaced theirs (and the preferences writer added its keys to it).
  EXPECT_TRUE(ReadFile(newDir + QStringLiteral("/Arcavel.cfg")).startsWith("[Config]\r\nLanguage=de\r\n"));
  EXPECT_EQ(prefs.IniName, newDir + QStringLiteral("/Arcavel.ini"));
  // The cfg name has to follow the ini, or later writes would still go to the old folder.
  EXPECT_EQ(prefs.Env.ConfigFileName, newDir + QStringLiteral("/Arcavel.cfg"));
  EXPECT_TRUE(QFileInfo::exists(prefs.IniName));
  EXPECT_EQ(prompts.Asked().size(), 2u);  // no restart question without a new icon style

  // A new icon style asks for the restart and records the style.
  hooks.ShowDialog = [](int, TArcavelSettings &s, QString &) { s.ViewSettings.ViewStyle = 1; return true; };
  prompts.PushResult(mrNo);
  EXPECT_TRUE(EditSettings(ppView, prefs, hooks));
  ASSERT_EQ(prompts.Asked().size(), 3u);
  EXPECT_EQ(prompts.Asked()[2].Text, QStringLiteral("The program must be restarted for the change to the view style to "
                                                    "take effect!\r\n\r\nRestart immediately?"));
  // The style is read from the moved cfg. The default of -1 keeps a missing key apart from the
  // expected 1.
  const TMemIniFile cfg(prefs.Env.ConfigFileName);
  EXPECT_EQ(cfg.ReadInteger(QStringLiteral("Config"), QStringLiteral("IconStyle"), -1), 1);
}

}  // namespace
}  // namespace arcavel
