// The restore dialog's mail settings while the "Mail delivery status" of a test mail is open:
// an assistive tool reaches every window, modal or not, so the mail dialog can be cancelled and
// the restore dialog closed beneath the status window. The program goes on, and each window
// goes when it is closed.
#include "jobs/ui/RestoreDialog.h"
#include "net/ui/MailDialog.h"
#include "net/ui/MailTestDialog.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace arcavel {
namespace {

template <class T>
T *ShownTopLevel() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *t = qobject_cast<T *>(w); t && t->isVisible()) return t;
  return nullptr;
}

// A port nobody listens on: the test mail fails at once.
int ClosedPortForSchedClose() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

}  // namespace

TEST(ScheduledCloseMailStatus, CancellingTheMailDialogAndClosingTheRestoreDialogUnderTheStatusEndsCleanly) {
  test::TempDir dir;
  qputenv("XDG_STATE_HOME", dir.file("state").toUtf8());
  // The accessibility layer is what reached the windows when the program crashed: it holds an
  // interface for every widget it has seen.
  QAccessible::setActive(true);
  const int port = ClosedPortForSchedClose();
  struct Case {
    const char *name;
    bool cancelMail;    // the mail dialog is cancelled beneath the status window
    bool closeRestore;  // then the restore dialog is closed
  } cases[] = {{"cancel mail, close restore", true, true},
               {"close restore only", false, true},
               {"cancel mail only", true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto *restore = new TRestoreDialog;
    restore->setAttribute(Qt::WA_DeleteOnClose);
    restore->Prompts = std::make_shared<TScriptedPrompts>();
    restore->Init(dir.file("Arcavel.ini"), TRestoreDefaults{});
    restore->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(restore));
    QPointer<TRestoreDialog> restoreAlive(restore);
    QPointer<TMailDialog> mail;
    QPointer<TMailTestDialog> status;
    int step = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (step == 0) {
        mail = ShownTopLevel<TMailDialog>();
        if (!mail) return;
        TMailData data;
        data.SMTP = QStringLiteral("127.0.0.1");
        data.Port = port;
        data.Username = QStringLiteral("me");
        data.Sender = QStringLiteral("ops@example.org");
        data.Recipients = QStringLiteral("a@example.org");
        mail->Load(QStringLiteral("Restore task"), data, mmAlways);
        mail->SendTestMail();
        step = 1;
      } else if (step == 1) {
        status = ShownTopLevel<TMailTestDialog>();
        if (!status) return;
        // What the assistive tool did with the status window open.
        if (c.cancelMail && mail) mail->reject();
        if (c.closeRestore && restoreAlive) restoreAlive->close();
        step = 2;
      } else if (step == 2) {
        QApplication::processEvents();
        if (status) status->accept();
        step = 3;
      } else if (step == 3) {
        // The windows left open close as the user would.
        if (QWidget *m = ShownTopLevel<TMailDialog>()) m->close();
        else if (restoreAlive) restoreAlive->close();
        else step = 4;
      }
    });
    poll.start(20);
    // The mail button of the restore dialog opens the mail dialog (modal, waiting here).
    QPushButton *edit = restore->findChild<QPushButton *>(QStringLiteral("mailSettings"));
    ASSERT_NE(edit, nullptr);
    edit->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return step == 4; }, 30000));
    poll.stop();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(restoreAlive.isNull());
    EXPECT_TRUE(mail.isNull());
    EXPECT_TRUE(status.isNull() || !status->isVisible());
  }
  QAccessible::setActive(false);
}

}  // namespace arcavel
