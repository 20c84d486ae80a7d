// Where the task dialogs and what they open stand, reached as a user reaches them from the
// program window's tools page: the cleanup window keeps one size whatever is chosen (English and
// German), the scheduled-task wizard opened from the restore dialog shows over it with the focus
// on its first field and gives the focus back, and the questions asked on the way (the wizard's
// name question, "Save verify task?") open centred over the window that asked.
#include "app/ui/MainWindow.h"
#include "app/ui/ToolsControl.h"
#include "app/ui/ToolsPage.h"
#include "base/Language.h"
#include "base/ProgramPaths.h"
#include "controls/MessageBox.h"
#include "controls/TextInputDialogs.h"
#include "jobs/RestoreTask.h"
#include "jobs/ui/CleanupDialog.h"
#include "jobs/ui/RestoreDialog.h"
#include "jobs/ui/VerifyDialog.h"
#include "net/FtpParams.h"
#include "schedule/TaskScheduler.h"
#include "schedule/ui/TaskWizard.h"
#include "tests/controls/ModalDriver.h"
#include "tests/mainwin/ProgramWindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Everything the service manager is asked succeeds.
class TQuietSystemctl : public ISystemctl {
 public:
  int Run(const QStringList &, QString *) override { return 0; }
};

using Fixture = TProgramWindowFixture<TConfirmingPrompts>;

// The program window shown, on the tools page of Kind.
TToolsPage &ShowTools(Fixture &f, TToolKind kind) {
  f.OpenWindow();
  f.window->Systemctl = std::make_shared<TQuietSystemctl>();
  f.window->ProgramFile = QStringLiteral(ARCAVEL_BIN);
  TToolsPage &page = *f.window->Tools()->Page();
  page.Prompts = f.prompts;
  f.window->show();
  f.window->Tools()->ShowPage(kind);
  return page;
}

// The distance between the centres of a window's frame and of the frame of the one it opened over.
int OffCentre(const QWidget *w, const QWidget *over) {
  return (w->frameGeometry().center() - over->frameGeometry().center()).manhattanLength();
}

// The texts of a window that do not fit their room: labels on one line and buttons.
QStringList CutTexts(QWidget *window) {
  QStringList cut;
  for (QLabel *l : window->findChildren<QLabel *>()) {
    if (!l->isVisibleTo(window) || l->text().isEmpty()) continue;
    const QString text = QString(l->text()).remove(QRegularExpression(QStringLiteral("&(?!&)")));
    const QRect room = l->contentsRect();
    const QRect needed =
        l->fontMetrics().boundingRect(room, int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0), text);
    if (needed.width() > room.width() || needed.height() > room.height()) cut << l->text();
  }
  for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
    if (b->isVisibleTo(window) && !b->text().isEmpty() &&
        (b->sizeHint().width() > b->width() || b->sizeHint().height() > b->height()))
      cut << b->text();
  return cut;
}

// Every choice of the cleanup window, clicked as a user clicks it, in English and in German: the
// window keeps the size it opened with, fits a 1024x768 screen and cuts no text.
TEST(TaskWindowPlaces, TheCleanupWindowKeepsOneSizeWhateverIsChosen) {
  for (const char *lang : {"en", "de"}) {
    SCOPED_TRACE(lang);
    Fixture f;
    ::setenv("XDG_CONFIG_HOME", f.root.path().toUtf8().constData(), 1);
    SetProgramFolders(QString(), BuildDir() + QStringLiteral("/bin/"));
    InitLanguage(f.root.path(), QStringLiteral("Arcavel.cfg"), {}, {});
    ChangeLanguage(QString::fromLatin1(lang));
    TToolsPage &page = ShowTools(f, tkCleanup);
    QTest::mouseClick(page.NewButton(tkCleanup), Qt::LeftButton);
    auto *dlg = qobject_cast<TCleanupDialog *>(page.OpenDialog());
    ASSERT_NE(dlg, nullptr);
    dlg->Prompts = f.prompts;
    dlg->EditFtp = [](TFtpParams &p) {
      p.Host = QStringLiteral("backup.example.org");
      p.Directory = QStringLiteral("/daily");
      return true;
    };
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    QCoreApplication::processEvents();
    const QSize first = dlg->size();
    EXPECT_LE(dlg->frameGeometry().width(), 1024);
    EXPECT_LE(dlg->frameGeometry().height(), 768);
    EXPECT_EQ(CutTexts(dlg), QStringList());
    const struct {
      const char *step;
      QAbstractButton *button;
    } steps[] = {
        {"root directories", dlg->SubjectButton(csRootDirs)},
        {"security copies", dlg->SubjectButton(csSecCopies)},
        {"age by names on", dlg->SecAgeBox()},
        {"age by names off", dlg->SecAgeBox()},
        {"files", dlg->SubjectButton(csFiles)},
        {"with the source", dlg->SyncButton(csyOrigin)},
        {"with a folder", dlg->SyncButton(csySelect)},
        {"no comparison", dlg->SyncButton(csyNone)},
        {"FTP", dlg->FtpButton()},
        {"FTP root directories", dlg->SubjectButton(csRootDirs)},
        {"FTP security copies", dlg->SubjectButton(csSecCopies)},
        {"FTP age by names", dlg->SecAgeBox()},
        {"local", dlg->LocalButton()},
        {"local files", dlg->SubjectButton(csFiles)},
    };
    for (const auto &s : steps) {
      SCOPED_TRACE(s.step);
      QTest::mouseClick(s.button, Qt::LeftButton, {}, QPoint(8, s.button->height() / 2));
      QCoreApplication::processEvents();
      EXPECT_EQ(dlg->size(), first);
      EXPECT_EQ(CutTexts(dlg), QStringList());
    }
    EXPECT_TRUE(dlg->Task().FtpBackup == false && dlg->Task().Subject == csFiles);
    dlg->reject();
    f.window.reset();
    ChangeLanguage(QStringLiteral("en"));
    SetLanguageChangedHandler({});
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

// "Scheduled tasks" of the restore dialog: the name question and the wizard open centred over
// the dialog; the wizard stands above it (its child while it shows, modal to it), active, with
// the focus on its first field; closed, the dialog has the focus again. The dialog closed while
// the wizard shows takes it down, and the program keeps its wizard.
TEST(TaskWindowPlaces, TheWizardOfTheRestoreDialogOpensOverItWithTheFocus) {
  Fixture f;
  TRestoreTask task;
  task.Source = f.root.file("backup");
  task.DestDir = f.root.file("restored");
  const QString rsj = f.SaveJob(SaveRestoreTask, "nightly.rsj", task);
  f.prefs.TaskLists[tlRestore] = {{QStringLiteral("nightly.rsj"), false}};
  TToolsPage &page = ShowTools(f, tkRestore);
  QTest::mouseClick(page.EditButton(tkRestore), Qt::LeftButton);
  QPointer<QDialog> restore = page.OpenDialog();
  ASSERT_NE(restore, nullptr);
  static_cast<TRestoreDialog *>(restore.data())->Prompts = f.prompts;
  ASSERT_TRUE(QTest::qWaitForWindowActive(restore));
  // Moved by the user away from where the program window would put it.
  restore->move(restore->pos() + QPoint(60, 40));
  auto *schedule = restore->findChild<QPushButton *>(QStringLiteral("btnSchedTask"));
  ASSERT_NE(schedule, nullptr);

  const auto openWizard = [&]() -> TTaskWizard * {
    QTimer poll;
    QWidget *nameOwner = nullptr;
    int nameOffCentre = -1;
    ActOnModal<TInputTextDialog>(poll, [&](TInputTextDialog *dlg) {
      nameOwner = dlg->parentWidget();
      nameOffCentre = OffCentre(dlg, restore);
      dlg->EndWith(mrOk);
    });
    QTest::mouseClick(schedule, Qt::LeftButton);
    TTaskWizard *wizard = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (wizard = restore->findChild<TTaskWizard *>()) && wizard->isVisible(); },
                                10000));
    EXPECT_EQ(nameOwner, restore.data());
    EXPECT_LE(nameOffCentre, 2) << "name question off the dialog's centre";
    return wizard;
  };

  TTaskWizard *wizard = openWizard();
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(wizard->parentWidget(), restore.data());
  EXPECT_TRUE(wizard->isModal());
  ASSERT_TRUE(QTest::qWaitForWindowActive(wizard));
  EXPECT_EQ(QApplication::focusWidget(), wizard->Tasks());
  EXPECT_LE(OffCentre(wizard, restore), 2);
  // Esc, as a keyboard user leaves it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitForWindowActive(restore));
  EXPECT_FALSE(wizard->isVisible());
  EXPECT_EQ(wizard->parentWidget(), f.window.get());
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->window(), restore.data());

  // Again, and the dialog goes while the wizard shows.
  QPointer<TTaskWizard> kept = openWizard();
  ASSERT_EQ(kept.data(), wizard);
  restore->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return restore.isNull(); }, 5000));
  ASSERT_FALSE(kept.isNull());
  EXPECT_FALSE(kept->isVisible());
  EXPECT_EQ(kept->parentWidget(), f.window.get());
}

// "Save verify task?" of a verify dialog that closes with changes opens centred over the dialog,
// as its child.
TEST(TaskWindowPlaces, TheSaveQuestionOfTheVerifyDialogOpensOverIt) {
  Fixture f;
  TBackupTask backup;
  backup.Destination = f.root.file("dest");
  TExtensionList dir;
  dir.SPath = dir.VPath = f.root.file("src");
  backup.Dirs.push_back(dir);
  const QString buj = f.SaveBackup(QStringLiteral("docs"), backup);
  TToolsPage &page = ShowTools(f, tkVerify);
  f.window->BackupList()->SetCurrentTask(buj);
  QTest::mouseClick(page.NewButton(tkVerify), Qt::LeftButton);
  QPointer<QDialog> verify = page.OpenDialog();
  ASSERT_NE(verify, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(verify));
  verify->move(verify->pos() + QPoint(60, 40));
  QTimer poll;
  QString asked;
  bool overVerify = false;
  int offCentre = -1;
  ActOnModal<TMessageBox>(poll, [&](TMessageBox *box) {
    asked = box->MessageLabel()->text();
    overVerify = box->parentWidget() == verify.data();
    offCentre = OffCentre(box, verify);
    box->EndWith(mrNo);
  });
  ButtonOf(verify, QStringLiteral("Close"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return verify.isNull(); }, 5000));
  EXPECT_EQ(asked, QStringLiteral("Save verify task?"));
  EXPECT_TRUE(overVerify);
  EXPECT_LE(offCentre, 2);
}

}  // namespace
