// The backup wizard on the offscreen platform: the five steps filled as a user does give the
// task file that SaveTaskFile writes for the expected task, and the schedule in the preferences;
// each step's "Next" refuses what the editor's checks refuse.

#include "editor/ui/BackupWizard.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/TestSupport.h"

#include "base/CommaText.h"
#include "base/UserPrompts.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <deque>

namespace arcavel {
namespace {

// Works TBackupWizard through its own buttons and fields, with scripted answers in place of the
// dialogs and questions a user would see. WizardFixture ties together the prompts, the dialogs,
// the schedule table and the wizard that uses them. A test sets its answers first and clicks
// afterwards, because the click itself asks for them; then it looks at the step reached, the
// questions recorded and the TWizardResult. The first test goes further: it stores the result and
// compares the file with that of a task built by hand.
class ScriptedWizardDialogs : public IWizardDialogs {
 public:
  // One list for each opening of the folder dialog, taken from the front; an empty queue answers
  // like a cancelled dialog.
  std::deque<QStringList> Sources;
  QString Destination, SaveName, Password;
  bool FtpOk = false;
  int PasswordCalls = 0;
  bool SelectDestination(const QString &, QString &folder) override {
    folder = Destination;
    return !folder.isEmpty();
  }
  QStringList SelectSources(const QString &, const QString &) override {
    if (Sources.empty()) return {};
    QStringList s = Sources.front();
    Sources.pop_front();
    return s;
  }
  // The host is filled in only when FtpOk is set, so a cancelled dialog leaves the wizard's
  // parameters as they were.
  bool EditFtp(TFtpParams &params) override {
    if (FtpOk) params.Host = QStringLiteral("ftp.example.org");
    return FtpOk;
  }
  // The call is counted before the answer is decided, so a test can tell a cancelled question from
  // one that was not asked. An empty Password means cancel and leaves pwd untouched.
  bool NewPassword(const QString &, int, QString &pwd) override {
    ++PasswordCalls;
    if (Password.isEmpty()) return false;
    pwd = Password;
    return true;
  }
  bool SelectSaveName(QString &name) override {
    name = SaveName;
    return !name.isEmpty();
  }
  QString SelectPlaceholder(QWidget *, int) override { return QStringLiteral("%date%"); }
};

// The table is handed on as a pointer, so it must outlive the wizard and later changes to it are
// seen there. Without an argument the wizard gets a null table.
TWizardSettings Settings(const std::array<TAutoTask, kAutoTaskCount> *schedules = nullptr) {
  TWizardSettings s;
  s.CompMode = 1;
  s.MinPwdLength = 8;
  s.AutoTasks = schedules;
  s.Env.DriveOf = test::FakeDrive;
  return s;
}

// The order of the members matters: the wizard is built from the three before it, so it must be
// declared last, which also makes it the first to be destroyed.
struct WizardFixture {
  TScriptedPrompts prompts;
  ScriptedWizardDialogs dialogs;
  std::array<TAutoTask, kAutoTaskCount> schedules;
  TBackupWizard wizard{prompts, dialogs, Settings(&schedules)};
  WizardFixture() {
    // Unticks the boxes of the user's own folders, so that what the wizard presets there does not
    // mix with the folders a test adds.
    for (QCheckBox *b : wizard.UserFolderBoxes()) b->setChecked(false);
  }
  // The answer is queued before the click because the click opens the dialog and takes it. An
  // empty list works as a cancelled choice.
  void AddSources(const QStringList &folders) {
    dialogs.Sources.push_back(folders);
    wizard.AddFolderButton()->click();
  }
};

TEST(BackupWizard, FiveStepsGiveTheTaskFileAndTheSchedule) {
  test::TempDir dir;
  for (const char *f : {"docs", "my music"}) QDir().mkpath(dir.file(QString::fromLatin1(f)));
  WizardFixture f;
  // Occupies slot 0, so the first free slot is 1; that is the one read back at the end of the
  // test.
  f.schedules[0].TaskPath = QStringLiteral("/elsewhere/other.buj");
  TBackupWizard &w = f.wizard;
  w.Load(TWizardResult());
  EXPECT_EQ(w.Step(), TBackupWizard::wsStart);
  w.NextButton()->click();
  // Destination.
  ASSERT_EQ(w.Step(), TBackupWizard::wsDestination);
  w.DestinationEdit()->setText(dir.file("Backup"));
  w.NextButton()->click();
  // Sources: picked twice, added once.
  ASSERT_EQ(w.Step(), TBackupWizard::wsSources);
  f.AddSources({dir.file("docs"), dir.file("my music")});
  // The trailing slash makes this a different text for a folder already listed, so the count of 2
  // shows that paths are not compared as plain text.
  f.AddSources({dir.file("docs/")});
  EXPECT_EQ(w.SourceList()->count(), 2);
  w.NextButton()->click();
  // Method: one zip archive, verified and encrypted with a password.
  ASSERT_EQ(w.Step(), TBackupWizard::wsMethod);
  w.ZipButton()->click();
  EXPECT_TRUE(w.MethodButton(4)->isChecked());
  w.ZipNameEdit()->setText(QStringLiteral("Docs"));
  w.VerifyBox()->setChecked(true);
  w.EncryptBox()->setChecked(true);
  // Must be set before the click below, which leaves the method step and asks for the password
  // while doing so.
  f.dialogs.Password = QStringLiteral("secret pass");
  w.NextButton()->click();
  EXPECT_EQ(f.dialogs.PasswordCalls, 1);
  // Schedule: daily at 21:30 on weekdays, in the first free slot.
  ASSERT_EQ(w.Step(), TBackupWizard::wsSchedule);
  EXPECT_FALSE(w.ScheduleGroup()->isEnabled());
  w.ScheduleButton()->click();
  EXPECT_TRUE(w.ScheduleGroup()->isEnabled());
  EXPECT_EQ(w.StartKindBox()->currentIndex(), int(asDailyAt));
  w.TimeEdit()->setTime(QTime(21, 30));
  // Takes the ticks from items 5 and 6; items 0 to 4 stay ticked and give the bits 0x1F expected
  // at the end.
  for (int d = 5; d < 7; ++d) w.WeekdayList()->item(d)->setCheckState(Qt::Unchecked);
  // "Done" waits for a file name.
  w.NextButton()->click();
  // SaveName is still empty, so the name dialog answers as cancelled and the wizard stays open
  // with result 0.
  EXPECT_EQ(w.result(), 0);
  f.dialogs.SaveName = dir.file("Docs.buj");
  w.NextButton()->click();
  ASSERT_EQ(w.result(), mrYes);
  EXPECT_TRUE(f.prompts.Asked().empty());

  const TWizardResult r = w.Result();
  TTaskDefaults defaults;
  defaults.BufferSize = 2 << 20;
  QString error;
  // 46000 is the day passed in as today. Besides writing the task file, the call enters the
  // schedule in f.schedules, which is why the table is passed by address.
  ASSERT_TRUE(StoreWizardTask(r, defaults, &f.schedules, 46000, &error, QStringLiteral("6.0.0"))) << error.toStdString();

  // Built field by field without the wizard, from the same defaults, so a field the wizard forgets
  // or sets needlessly shows up as a differing line.
  TBackupTask expected = NewBackupTask(defaults);
  expected.Destination = dir.file("Backup");
  expected.TaskBufferSize = 2 << 20;
  expected.DestMode = bmOneZip;
  expected.UserZipName = QStringLiteral("Docs");
  expected.Compress = expected.CompressAsZip = false;
  expected.Verify = true;
  expected.Encrypt = 1;
  expected.FixPassword = true;
  expected.CryptPwd = QStringLiteral("secret pass");
  for (const char *name : {"docs", "my music"}) {
    TExtensionList e(defaults.NewPeriod);
    e.VPath = e.SPath = dir.file(QString::fromLatin1(name));
    e.IsAvailable = true;
    expected.Dirs.push_back(e);
  }
  TTaskSaveOptions options;
  options.ProgramVersion = QStringLiteral("6.0.0");
  ASSERT_TRUE(SaveTaskFile(dir.file("expected.buj"), expected, options));
  // The enciphered password has a salt of its own each time: compared after reading.
  const auto text = [](const QString &file) {
    // Skips the first two bytes of the file and reads the rest as UTF-16; splitting into lines
    // lets the password line be dropped and a mismatch be read line by line.
    QStringList lines = QString::fromUtf16(reinterpret_cast<const char16_t *>(test::ReadFile(file).constData() + 2))
                            .split(QStringLiteral("\r\n"));
    lines.removeIf([](const QString &l) { return l.startsWith(QStringLiteral("Password=")); });
    return lines.join(u'\n').toStdString();
  };
  EXPECT_EQ(text(dir.file("Docs.buj")), text(dir.file("expected.buj")));
  TBackupTask written;
  ASSERT_EQ(LoadTaskFile(dir.file("Docs.buj"), written, {}), tlOK);
  EXPECT_EQ(written.CryptPwd, QStringLiteral("secret pass"));

  // The schedule goes through the preferences file.
  TArcavelSettings settings;
  TPreferences prefs(settings);
  prefs.LoadSettings(dir.file("Arcavel.ini"));
  prefs.AutoTasks = f.schedules;
  prefs.SaveToIni();
  // A second, fresh settings object is used for reading, so the values checked below can come only
  // from the file and not from memory.
  TArcavelSettings settings2;
  TPreferences back(settings2);
  back.LoadSettings(dir.file("Arcavel.ini"));
  const TAutoTask &a = back.AutoTasks[1];
  EXPECT_EQ(a.TaskPath, dir.file("Docs.buj"));
  EXPECT_EQ(a.BuProcess, asDailyAt);
  EXPECT_EQ(a.WeekDay, 0x1Fu);
  EXPECT_TRUE(a.RunIfMissed);
  // 21:30 is minute 1290 of 1440, so the next start is about 46000.8958. The tolerance of 1e-6 day
  // is under a tenth of a second.
  EXPECT_NEAR(a.NextTime, 46000 + (21 * 60 + 30) / 1440.0, 1e-6);
}

TEST(BackupWizard, NextRefusesWhatTheChecksRefuse) {
  // Each row starts directly at its step, so earlier steps are not checked on the way. The two
  // root rows differ only in the answer: mrNo stays on step 1, mrYes goes on to step 2. The
  // sibling row guards against a bare prefix comparison: "/home/u/data2" starts with
  // "/home/u/data" but does not lie inside it.
  struct Case {
    const char *name;
    int step;
    const char *dest;
    QStringList folders;
    int method;
    int answer;  // to a question
    int expectedStep;
    const char *message;  // the start of what was shown; empty: nothing
  } cases[] = {
      {"no destination", 1, "", {}, 0, mrYes, 1, "Please select a destination"},
      {"root refused", 1, "/media/usb", {}, 0, mrNo, 1, "Root folder selected"},
      {"root accepted", 1, "/media/usb", {}, 0, mrYes, 2, "Root folder selected"},
      {"no folder", 2, "/media/usb/B", {}, 0, mrYes, 2, "You must select"},
      {"destination inside a source", 2, "/home/u/data/B", {"/home/u/data"}, 0, mrYes, 2, "Overlapping"},
      {"sibling with a common prefix", 2, "/home/u/data2", {"/home/u/data"}, 0, mrYes, 3, ""},
      {"two drives, full structure", 3, "/media/usb/B", {"/home/a", "/media/x/b"}, 1, mrYes, 3, "If a task"},
      {"destination is the source root", 3, "/media/x", {"/media/x/a"}, 1, mrYes, 3, "Your destination"},
      {"zip without name", 3, "/media/usb/B", {"/home/a"}, 4, mrYes, 3, "No name specified"},
      {"by drive", 3, "/media/usb/B", {"/home/a", "/media/x/b"}, 0, mrYes, 4, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WizardFixture f;
    TBackupWizard &w = f.wizard;
    w.DestinationEdit()->setText(QString::fromUtf8(c.dest));
    f.AddSources(c.folders);
    w.MethodButton(c.method)->click();
    // Methods from 4 upwards belong to the zip group. setChecked is used because, unlike click, it
    // emits no clicked signal.
    if (c.method >= 4) w.ZipButton()->setChecked(true);
    w.ShowStep(c.step);
    // Queued for every row, also for those that show a plain message or nothing; it has to be
    // there before the click that may ask.
    f.prompts.PushResult(c.answer);
    w.NextButton()->click();
    EXPECT_EQ(w.Step(), c.expectedStep);
    const QString message = QString::fromUtf8(c.message);
    if (message.isEmpty()) {
      EXPECT_TRUE(f.prompts.Asked().empty());
    } else {
      // An assertion rather than an expectation, because the next line reads element 0.
      ASSERT_EQ(f.prompts.Asked().size(), 1u);
      EXPECT_TRUE(f.prompts.Asked()[0].Text.startsWith(message)) << f.prompts.Asked()[0].Text.toStdString();
    }
  }
}

TEST(BackupWizard, TwoDrivesFallBackToTheDriveMethod) {
  WizardFixture f;
  f.AddSources({"/home/a", "/media/x/b"});
  f.wizard.ZipButton()->click();
  // Method 7 does not go with sources on two drives: "Next" stays on the step and moves the choice
  // to method 6, so the user sees the change before going on.
  f.wizard.MethodButton(7)->click();
  f.wizard.ShowStep(TBackupWizard::wsMethod);
  f.wizard.NextButton()->click();
  EXPECT_EQ(f.wizard.Step(), TBackupWizard::wsMethod);
  EXPECT_TRUE(f.wizard.MethodButton(6)->isChecked());
}

TEST(BackupWizard, ScheduleLimitAndStartKinds) {
  WizardFixture f;
  // Fills every slot, so asking for a schedule must fail: one message, the choice back on "no
  // schedule", and slot number -1.
  for (auto &s : f.schedules) s.TaskPath = QStringLiteral("/t.buj");
  TBackupWizard &w = f.wizard;
  w.ShowStep(TBackupWizard::wsSchedule);
  w.ScheduleButton()->click();
  EXPECT_TRUE(w.NoScheduleButton()->isChecked());
  EXPECT_FALSE(w.ScheduleGroup()->isEnabled());
  ASSERT_EQ(f.prompts.Asked().size(), 1u);
  EXPECT_EQ(w.Result().AutoNr, -1);
  // With a free slot, "Never" chosen afterwards still keeps the slot.
  f.schedules[3].TaskPath.clear();
  w.ScheduleButton()->click();
  EXPECT_EQ(w.Result().AutoNr, 3);
  w.StartKindBox()->setCurrentIndex(asLogoff);
  // Setting the index from code does not emit activated, which Qt sends for a user's choice, so
  // the test emits it itself.
  emit w.StartKindBox()->activated(asLogoff);
  EXPECT_EQ(w.TimeEdit()->time(), QTime(8, 0));
  // The window is not shown in this test, so isVisible would be false in any case; isHidden tells
  // whether the list itself was hidden.
  EXPECT_TRUE(w.WeekdayList()->isHidden());
  emit w.StartKindBox()->activated(asNone);
  EXPECT_EQ(w.Result().AutoNr, 3);
  EXPECT_EQ(w.Result().AutoMode, asNone);
}

// Digits typed where a click left the cursor (nothing selected) set the schedule's time.
TEST(BackupWizard, TheScheduleTimeTakesTypedDigits) {
  WizardFixture f;
  TBackupWizard &w = f.wizard;
  w.ShowStep(TBackupWizard::wsSchedule);
  w.ScheduleButton()->click();
  w.StartKindBox()->setCurrentIndex(asDailyAt);
  emit w.StartKindBox()->activated(asDailyAt);
  // The field must be on screen to take the focus and the key presses.
  w.show();
  QTimeEdit *time = w.TimeEdit();
  ASSERT_TRUE(time->isVisible());
  time->setFocus();
  // Position 1 lies between the two hour digits, with nothing selected. The typed "1430" must
  // still fill the hour and run on into the minutes without a separator.
  time->findChild<QLineEdit *>()->setCursorPosition(1);
  QTest::keyClicks(time, QStringLiteral("1430"));
  EXPECT_EQ(time->time(), QTime(14, 30));
  // The result holds the time as a fraction of a day: 14:30 is 14.5 / 24, about 0.6042.
  EXPECT_NEAR(w.Result().AutoTime, 14.5 / 24, 1e-6);
}

TEST(BackupWizard, CancelledFtpSettingsSwitchBackAndCancelledPasswordKeepsEncryption) {
  WizardFixture f;
  TBackupWizard &w = f.wizard;
  w.ShowStep(TBackupWizard::wsDestination);
  // FtpOk is still false, so the settings dialog counts as cancelled and the choice falls back to
  // the local destination.
  w.FtpButton()->click();
  EXPECT_TRUE(w.LocalButton()->isChecked());
  f.dialogs.FtpOk = true;
  w.FtpButton()->click();
  EXPECT_TRUE(w.FtpButton()->isChecked());
  EXPECT_FALSE(w.FtpEdit()->text().isEmpty());

  // A second fixture, so its count of password questions starts at 0 and no FTP choice carries
  // over.
  WizardFixture g;
  g.AddSources({"/home/a"});
  g.wizard.EncryptBox()->setChecked(true);
  g.wizard.ShowStep(TBackupWizard::wsMethod);
  g.wizard.NextButton()->click();
  EXPECT_EQ(g.dialogs.PasswordCalls, 1);
  const TWizardResult r = g.wizard.Result();
  // Cancelling the password does not take back the wish to encrypt: the option bit stays set and
  // the password stays empty.
  EXPECT_TRUE(r.Options & BoBit(boEncrypt));
  EXPECT_TRUE(r.EncPwd.isEmpty());
}

}  // namespace
}  // namespace arcavel
