// The verify, restore and cleanup dialogs edit their name filter, log, mail, time-comparison and
// account settings through the shared dialogs: what OK gave is in the task file they save, and a
// cancelled dialog leaves the task and its edit status as they were.
#include "jobs/ui/CleanupDialog.h"
#include "jobs/ui/RestoreDialog.h"
#include "jobs/ui/VerifyDialog.h"
#include "model/ui/AccountDialog.h"
#include "model/ui/FilterDialog.h"
#include "model/ui/LogDialog.h"
#include "model/ui/TimeCompareDialog.h"
#include "net/ui/MailDialog.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Answers the shared dialogs as they show: fills and confirms them, or cancels every one.
class TSettingsAnswers : public QObject {
 public:
  explicit TSettingsAnswers(bool confirm) : confirm_(confirm) { qApp->installEventFilter(this); }
  ~TSettingsAnswers() override { qApp->removeEventFilter(this); }

  int filterShown = 0, logShown = 0, mailShown = 0, timeShown = 0, accountShown = 0;
  bool logFileOffered = false;
  // What the confirmed dialogs gave.
  int logMode = 0;
  QString logName;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::Show) return false;
    if (auto *f = qobject_cast<TFilterDialog *>(watched)) {
      ++filterShown;
      QTimer::singleShot(0, f, [this, f] {
        f->IncludeButton()->click();
        f->FilterCombo()->setEditText(QStringLiteral("*.odt|*.pdf"));
        Finish(f, f->OkButton());
      });
    } else if (auto *l = qobject_cast<TLogDialog *>(watched)) {
      ++logShown;
      QTimer::singleShot(0, l, [this, l] {
        logFileOffered = !l->FileGroup()->isHidden();
        l->LevelButton(2)->click();
        if (logFileOffered) {
          l->TaskLogButton()->click();
          l->NameEdit()->setText(QStringLiteral("checks-%taskname%.log"));
        }
        logMode = l->Mode();
        logName = l->Name();
        Finish(l, l->OkButton());
      });
    } else if (auto *m = qobject_cast<TMailDialog *>(watched)) {
      ++mailShown;
      QTimer::singleShot(0, m, [this, m] { Finish(m, m->OkButton()); });
    } else if (auto *t = qobject_cast<TTimeCompareDialog *>(watched)) {
      ++timeShown;
      QTimer::singleShot(0, t, [this, t] {
        t->DiffEdit()->setValue(10);
        t->HourBox()->setChecked(true);
        Finish(t, t->OkButton());
      });
    } else if (auto *a = qobject_cast<TAccountDialog *>(watched)) {
      ++accountShown;
      QTimer::singleShot(0, a, [this, a] {
        a->NameEdit()->setText(QStringLiteral("backup-reader"));
        a->PasswordEdit()->setText(QStringLiteral("s3cret"));
        Finish(a, a->OkButton());
      });
    }
    return false;
  }

 private:
  void Finish(QDialog *dlg, QPushButton *ok) {
    if (confirm_) QTest::mouseClick(ok, Qt::LeftButton);
    else dlg->reject();
  }
  bool confirm_;
};

template <class TDialog>
void ShowDialog(TDialog &d) {
  d.Prompts = std::make_shared<TScriptedPrompts>();
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
}

// The filter and log settings a dialog's buttons gave, read back from the task file it saved.
template <class TTask>
void ExpectSaved(const TTask &t, const TSettingsAnswers &answers) {
  EXPECT_EQ(answers.filterShown, 1);
  EXPECT_EQ(answers.logShown, 1);
  EXPECT_TRUE(answers.logFileOffered);  // a task with a file may name its own log
  EXPECT_EQ(t.FilterMode, fmInclude);
  EXPECT_FALSE(t.FilterRegular);
  EXPECT_EQ(t.Filter, QStringLiteral("*.odt|*.pdf"));
  EXPECT_EQ(t.ProtMode, answers.logMode);
  EXPECT_EQ(t.ProtMode & 3, 2);
  EXPECT_EQ(t.LogName, QStringLiteral("checks-%taskname%.log"));
  EXPECT_EQ(t.LogName, answers.logName);
}

// Saves the dialog's task, changes filter and log through their buttons, saves with "Save" and
// returns what the file holds.
template <class TDialog, class TTask, class TDefaults>
void EditFilterAndLog(TDialog &d, const QString &file, bool (*load)(const QString &, TTask &, const TDefaults &, QString *),
                      TTask &saved, TSettingsAnswers &answers) {
  ASSERT_TRUE(d.SaveTask(file));
  ASSERT_EQ(d.EditStatus(), esSaved);
  const QString before = d.FilterLabel()->text();
  QTest::mouseClick(d.FilterButton(), Qt::LeftButton);
  EXPECT_NE(d.FilterLabel()->text(), before);
  EXPECT_EQ(d.EditStatus(), esChanged);
  QTest::mouseClick(d.LogButton(), Qt::LeftButton);
  EXPECT_EQ(d.LogLabel()->text(), LogModeText(answers.logMode));
  ASSERT_TRUE(d.SaveButton()->isEnabled());
  QTest::mouseClick(d.SaveButton(), Qt::LeftButton);
  EXPECT_EQ(d.EditStatus(), esSaved);
  QString error;
  ASSERT_TRUE(load(file, saved, TDefaults{}, &error)) << error.toStdString();
}

// A dialog on a temporary folder whose filter and log are changed and saved.
template <class TDialog, class TTask, class TDefaults>
void ExpectFilterAndLogSaved(QComboBox *(TDialog::*location)() const, const QString &name,
                             bool (*load)(const QString &, TTask &, const TDefaults &, QString *)) {
  test::TempDir dir;
  TDialog d;
  ShowDialog(d);
  (d.*location)()->setEditText(dir.path());
  TSettingsAnswers answers(true);
  TTask t;
  EditFilterAndLog(d, dir.file(name), load, t, answers);
  ExpectSaved(t, answers);
}

TEST(TaskSettingsDialogs, VerifyAndCleanupFilterAndLogAreInTheSavedTask) {
  ExpectFilterAndLogSaved<TVerifyDialog>(&TVerifyDialog::SourceCombo, QStringLiteral("check.vfj"), LoadVerifyTask);
  ExpectFilterAndLogSaved(&TCleanupDialog::DirectoryCombo, QStringLiteral("old.cuj"), LoadCleanupTask);
}

TEST(TaskSettingsDialogs, RestoreFilterAndTimeComparisonAreInTheSavedTask) {
  test::TempDir dir;
  TRestoreDialog d;
  ShowDialog(d);
  d.SourceCombo()->setEditText(dir.path());
  // The time comparison belongs to "existing files when older" only.
  QTest::mouseClick(d.OverwriteButton(owAll), Qt::LeftButton, {}, QPoint(6, d.OverwriteButton(owAll)->height() / 2));
  EXPECT_FALSE(d.TimeSettingsButton()->isEnabled());
  QTest::mouseClick(d.OverwriteButton(owOlder), Qt::LeftButton, {}, QPoint(6, d.OverwriteButton(owOlder)->height() / 2));
  ASSERT_TRUE(d.TimeSettingsButton()->isEnabled());
  TSettingsAnswers answers(true);
  QTest::mouseClick(d.TimeSettingsButton(), Qt::LeftButton);
  EXPECT_EQ(answers.timeShown, 1);
  TRestoreTask t;
  EditFilterAndLog(d, dir.file(QStringLiteral("back.rsj")), LoadRestoreTask, t, answers);
  ExpectSaved(t, answers);
  EXPECT_EQ(t.Overwrite, owOlder);
  EXPECT_EQ(t.DeltaTime, 10);
  EXPECT_TRUE(t.DstIgnore);
}

// Every sub-dialog cancelled: the task and its edit status stay, "Send mail" stays unticked.
template <class TDialog>
void ExpectCancelsChangeNothing(TDialog &d, const QString &file) {
  ASSERT_TRUE(d.SaveTask(file));
  const auto before = d.Task();
  const QString filterText = d.FilterLabel()->text(), logText = d.LogLabel()->text();
  TSettingsAnswers answers(false);
  QTest::mouseClick(d.FilterButton(), Qt::LeftButton);
  QTest::mouseClick(d.LogButton(), Qt::LeftButton);
  QTest::mouseClick(d.MailBox(), Qt::LeftButton, {}, QPoint(6, d.MailBox()->height() / 2));
  EXPECT_EQ(answers.filterShown, 1);
  EXPECT_EQ(answers.logShown, 1);
  EXPECT_EQ(answers.mailShown, 1);  // ticking "Send mail" without settings asks for them
  EXPECT_FALSE(d.MailBox()->isChecked());
  const auto after = d.Task();
  EXPECT_EQ(after.FilterMode, before.FilterMode);
  EXPECT_EQ(after.Filter, before.Filter);
  EXPECT_EQ(after.ProtMode, before.ProtMode);
  EXPECT_EQ(after.LogName, before.LogName);
  EXPECT_EQ(after.MailMode, mmNone);
  EXPECT_EQ(d.FilterLabel()->text(), filterText);
  EXPECT_EQ(d.LogLabel()->text(), logText);
  EXPECT_EQ(d.EditStatus(), esSaved);
  EXPECT_FALSE(d.SaveButton()->isEnabled());
}

TEST(TaskSettingsDialogs, CancelledDialogsLeaveTheTask) {
  test::TempDir dir;
  {
    TVerifyDialog d;
    ShowDialog(d);
    ExpectCancelsChangeNothing(d, dir.file(QStringLiteral("a.vfj")));
  }
  {
    TRestoreDialog d;
    ShowDialog(d);
    ExpectCancelsChangeNothing(d, dir.file(QStringLiteral("a.rsj")));
    const TRestoreTask before = d.Task();
    d.OverwriteButton(owOlder)->click();
    TSettingsAnswers answers(false);
    d.TimeSettingsButton()->click();
    EXPECT_EQ(answers.timeShown, 1);
    EXPECT_EQ(d.Task().DeltaTime, before.DeltaTime);
    EXPECT_EQ(d.Task().DstIgnore, before.DstIgnore);
  }
  {
    TCleanupDialog d;
    ShowDialog(d);
    ExpectCancelsChangeNothing(d, dir.file(QStringLiteral("a.cuj")));
  }
}

// "Connect to network resource using different credentials" opens the account dialog; what it
// gave goes into the task.
TEST(TaskSettingsDialogs, AccountFromTheLocationMenu) {
  TVerifyDialog d;
  ShowDialog(d);
  d.SourceCombo()->setEditText(QStringLiteral("/mnt/share/backup"));
  QAction *user = nullptr;
  for (QMenu *menu : d.findChildren<QMenu *>())
    for (QAction *a : menu->actions())
      if (a->text() == QStringLiteral("Connect to network resource using different credentials")) user = a;
  ASSERT_NE(user, nullptr);
  TSettingsAnswers answers(true);
  user->trigger();
  EXPECT_EQ(answers.accountShown, 1);
  EXPECT_EQ(d.Task().UserAccount, QStringLiteral("backup-reader"));
  EXPECT_EQ(d.Task().UserPwd, QStringLiteral("s3cret"));
  EXPECT_EQ(d.EditStatus(), esChanged);
}

}  // namespace
}  // namespace arcavel
