// The verify, restore and cleanup dialogs edit their FTP and mail settings through the network
// dialogs, and what was edited there is in the task file they save.
#include "controls/HistoryList.h"
#include "jobs/ui/CleanupDialog.h"
#include "jobs/ui/RestoreDialog.h"
#include "jobs/ui/VerifyDialog.h"
#include "net/ui/FtpDialog.h"
#include "net/ui/MailDialog.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Fills the FTP and mail dialogs as they show and confirms them.
class TNetworkAnswers : public QObject {
 public:
  // A filter on the application object sees the events of the dialogs without having a pointer to
  // them, so it catches windows that the tested dialog creates itself. It has to exist before the
  // button that opens them is clicked.
  TNetworkAnswers() { qApp->installEventFilter(this); }
  ~TNetworkAnswers() override { qApp->removeEventFilter(this); }
  // Counted per dialog, so a test can tell a dialog that opened twice or not at all from one with
  // wrong values.
  int ftpShown = 0, mailShown = 0;

 protected:
  // Runs before the shown widget handles the event itself, so the filling is left to a zero timer,
  // which fires once the event loop runs again. The timer is bound to the dialog and is dropped if
  // that is destroyed first.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::Show) return false;
    if (auto *f = qobject_cast<TFtpDialog *>(watched)) {
      ++ftpShown;
      QTimer::singleShot(0, f, [f] {
        f->ServerCombo()->setEditText(QStringLiteral("ftp.example.org"));
        f->UserCombo()->setEditText(QStringLiteral("anna"));
        // Typed with backslashes on purpose; ExpectEdited wants "/backups/pc" in the saved task.
        f->DirCombo()->setEditText(QStringLiteral("\\backups\\pc"));
        QTest::mouseClick(f->OkButton(), Qt::LeftButton);
      });
    } else if (auto *m = qobject_cast<TMailDialog *>(watched)) {
      ++mailShown;
      QTimer::singleShot(0, m, [m] {
        m->ServerCombo()->setEditText(QStringLiteral("smtp.example.org"));
        m->UserCombo()->setEditText(QStringLiteral("mailer"));
        m->ReplyCombo()->setEditText(QStringLiteral("ops@example.org"));
        m->Recipients()->addItem(QStringLiteral("admin@example.org"));
        // Item 0 is the address just added, as long as the list starts empty.
        m->Recipients()->item(0)->setCheckState(Qt::Checked);
        // The group's button ids are the mail modes, so mmError picks its radio button directly.
        m->SendGroup()->button(mmError)->setChecked(true);
        QTest::mouseClick(m->OkButton(), Qt::LeftButton);
      });
    }
    // Returning true would swallow the Show event.
    return false;
  }
};

// A click on the indicator: a radio button's wide cell is not all of it clickable.
void Click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2)); }

// Looks the button up by object name, so one helper serves all three dialog classes. A failed
// ASSERT leaves only this helper; the test goes on and then fails on the mail count.
void ClickMailButton(QWidget &dlg) {
  auto *button = dlg.findChild<QPushButton *>(QStringLiteral("mailSettings"));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
}

// A template because the three task types are only required to have the same field names.
template <class TTask>
void ExpectEdited(const TTask &t, int answersFtp, int answersMail) {
  EXPECT_EQ(answersFtp, 1);
  EXPECT_EQ(answersMail, 1);
  EXPECT_TRUE(t.FtpBackup);
  EXPECT_EQ(t.FtpPar.Host, QStringLiteral("ftp.example.org"));
  EXPECT_EQ(t.FtpPar.Username, QStringLiteral("anna"));
  EXPECT_EQ(t.FtpPar.Directory, QStringLiteral("/backups/pc"));
  EXPECT_EQ(t.MailData.SMTP, QStringLiteral("smtp.example.org"));
  EXPECT_EQ(t.MailData.Recipients, QStringLiteral("admin@example.org"));
  EXPECT_EQ(t.MailMode, mmError);
}

TEST(NetworkSettings, VerifyDialogSavesWhatItsDialogsEdited) {
  test::TempDir dir;
  TVerifyDialog d;
  d.Prompts = std::make_shared<TScriptedPrompts>();
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  d.SetVerifyMode(vmSeparate);
  // Created after the tested dialog is visible and destroyed before it, so it is active just for
  // the clicks and the saving.
  TNetworkAnswers answers;
  Click(d.FtpButton());
  ClickMailButton(d);
  const QString file = dir.file(QStringLiteral("task.vfj"));
  ASSERT_TRUE(d.SaveTask(file));
  TVerifyTask t;
  QString error;
  // Read into a fresh task with plain defaults, so the edited values can only come from the file.
  ASSERT_TRUE(LoadVerifyTask(file, t, TVerifyDefaults{}, &error)) << error.toStdString();
  ExpectEdited(t, answers.ftpShown, answers.mailShown);
}

TEST(NetworkSettings, RestoreDialogSavesWhatItsDialogsEdited) {
  test::TempDir dir;
  TRestoreDialog d;
  d.Prompts = std::make_shared<TScriptedPrompts>();
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  // Set before the FTP click because a ZIP mode such as rmZipPerFolder disables that button.
  d.SetRestoreMode(rmSeparate, false);
  TNetworkAnswers answers;
  Click(d.FtpButton());
  ClickMailButton(d);
  const QString file = dir.file(QStringLiteral("task.rsj"));
  ASSERT_TRUE(d.SaveTask(file));
  TRestoreTask t;
  QString error;
  ASSERT_TRUE(LoadRestoreTask(file, t, TRestoreDefaults{}, &error)) << error.toStdString();
  ExpectEdited(t, answers.ftpShown, answers.mailShown);
}

TEST(NetworkSettings, CleanupDialogSavesWhatItsDialogsEdited) {
  test::TempDir dir;
  TCleanupDialog d;
  d.Prompts = std::make_shared<TScriptedPrompts>();
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  // No mode is chosen first here, unlike in the two tests above; the FTP button is clicked in the
  // dialog's initial state.
  TNetworkAnswers answers;
  Click(d.FtpButton());
  ClickMailButton(d);
  const QString file = dir.file(QStringLiteral("task.cuj"));
  ASSERT_TRUE(d.SaveTask(file));
  TCleanupTask t;
  QString error;
  ASSERT_TRUE(LoadCleanupTask(file, t, TCleanupDefaults{}, &error)) << error.toStdString();
  ExpectEdited(t, answers.ftpShown, answers.mailShown);
}

}  // namespace
}  // namespace arcavel
