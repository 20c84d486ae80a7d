// A screen reader ticks a check box or picks a radio button through the accessibility interface:
// the state changes without a click. What the box enables or switches must follow it as it
// follows a click.
#include "backup/ui/ProgressWindow.h"
#include "controls/StatusDialogs.h"
#include "controls/ListPopup.h"
#include "controls/TimeSlotDialog.h"
#include "editor/ui/BackupWizard.h"
#include "editor/ui/DesktopIconDialog.h"
#include "editor/ui/DestinationPanel.h"
#include "editor/ui/FileConditionsPanel.h"
#include "editor/ui/MethodPage.h"
#include "editor/ui/OptionPages.h"
#include "editor/ui/SwitchesPanel.h"
#include "editor/ui/TaskEditor.h"
#include "jobs/ui/CleanupDialog.h"
#include "jobs/ui/RestoreDialog.h"
#include "jobs/ui/VerifyDialog.h"
#include "model/PreferencesFile.h"
#include "model/ui/FilterDialog.h"
#include "model/ui/LogDialog.h"
#include "model/ui/PlaceholderDialog.h"
#include "model/ui/PreferencesDialog.h"
#include "model/ui/SecCopyDialogs.h"
#include "model/ui/ScheduleDialog.h"
#include "model/ui/TextViewer.h"
#include "net/ui/FtpDialog.h"
#include "net/ui/MailDialog.h"
#include "schedule/ui/SchedulePage.h"
#include "schedule/ui/StarterOptionsDialog.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/support/JobDialogFixture.h"
#include "tests/support/TestSupport.h"

#include "base/UserPrompts.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QApplication>
#include <QGroupBox>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// What a screen reader does with a check box or a radio button: its toggle action.
void ToggleAccessibly(QAbstractButton *b) {
  // The ASSERT macros need a function returning void and leave only this helper, not the test that
  // called it. After a failure here the caller still reads its reaction, from a button that was
  // not toggled.
  QAccessibleInterface *i = QAccessible::queryAccessibleInterface(b);
  ASSERT_NE(i, nullptr);
  QAccessibleActionInterface *a = i->actionInterface();
  ASSERT_NE(a, nullptr);
  // The action is looked up in the offered names first, because a button that is not checkable
  // does not offer it. The names it does offer go into the failure message.
  ASSERT_TRUE(a->actionNames().contains(QAccessibleActionInterface::toggleAction()))
      << a->actionNames().join(u',').toStdString();
  // Toggling flips the checked state and emits toggled, but not clicked. A reaction connected to
  // clicked alone is missed on this path, and that is the difference the test looks for.
  a->doAction(QAccessibleActionInterface::toggleAction());
}

// One control under test: Make builds its window and returns the button and what its reaction
// looks like afterwards (a text, compared between a click and the accessible toggle).
struct TCase {
  // Shown through SCOPED_TRACE, so a failure tells which row it belongs to.
  const char *Name;
  // Called twice per row, so it must build a fresh window in the same starting state each time.
  // The button and the pointers inside reaction belong to what keep owns: they are valid only
  // while keep lives.
  std::function<void(QAbstractButton *&button, std::function<QString()> &reaction, std::shared_ptr<void> &keep)> Make;
};

// The file conditions of one entry, with the changes they report.
struct TPromptsFirst {
  // A base class of its own, because bases are constructed before members: as a member of
  // TConditionsPanel the prompts would not exist yet when the panel's constructor receives them.
  TScriptedPrompts prompts;
};
// The order of the bases matters: TPromptsFirst has to stay in front of the panel that is given
// its prompts.
struct TConditionsPanel : TPromptsFirst, TFileConditionsPanel {
  TConditionsPanel() : TFileConditionsPanel(prompts) {
    // The entry and the counter are members, so they are ready in the constructor's body but not
    // yet in the initializer list. The signal is connected after ShowEntry, so a change reported
    // while the entry is being shown is not counted.
    ShowEntry(&entry);
    QObject::connect(this, &TFileConditionsPanel::Changed, this, [this] { ++changes; });
  }
  // The panel gets the address of this entry, and the row reads the Archive attribute from it
  // after the tick. That shows whether the choice reached the data and not just the box.
  TExtensionList entry;
  int changes = 0;
};

// The wizard with its questions answered by nothing (no row here asks any).
struct TQuietWizardDialogs : IWizardDialogs {
  // These answers read as a cancelled question: false or an empty value, with the reference
  // parameters left untouched.
  bool SelectDestination(const QString &, QString &) override { return false; }
  QStringList SelectSources(const QString &, const QString &) override { return {}; }
  bool EditFtp(TFtpParams &) override { return false; }
  bool NewPassword(const QString &, int, QString &) override { return false; }
  bool SelectSaveName(QString &) override { return false; }
  QString SelectPlaceholder(QWidget *, int) override { return QString(); }
};
// Held in a base for the same reason as TPromptsFirst: the prompts and the dialogs must exist
// before the wizard's constructor is handed them.
struct TWizardParts {
  TScriptedPrompts prompts;
  TQuietWizardDialogs dialogs;
};
// TWizardParts stays first in the list of bases. Bases are destroyed in reverse order, so the
// wizard also goes before the parts it was given.
struct TQuietWizard : TWizardParts, TBackupWizard {
  TQuietWizard() : TBackupWizard(prompts, dialogs, TWizardSettings{}) {
    // The wizard starts from an empty result and then turns to the method step, so the visibility
    // that StateOf records is that of the step with the zip choice.
    Load(TWizardResult{});
    ShowStep(wsMethod);
  }
};

// The program's preferences over folders of the test's own, with the default task asked for and
// refused.
struct TPrefsParts {
  // Declared before ctx and filled in this struct's constructor, so the paths are complete when
  // TPrefsDialog is constructed with the context.
  TempDir dir;
  TPrefsContext ctx;
  // Counts the calls of SelectTask. The preferences row compares this number, so a question put
  // twice by one path and once by the other shows up.
  int asked = 0;
  TPrefsParts() {
    ctx.IniName = dir.file("settings/Arcavel.ini");
    ctx.DefaultSettingsDir = dir.file("settings/");
    // Both task folders are the same one, so the dialog starts with its current task folder equal
    // to the default.
    ctx.DefaultTaskDir = ctx.CurrentTaskDir = dir.file("tasks/");
    ctx.DefaultTempDir = dir.file("tmp/");
    ctx.DocumentsDir = dir.file("docs/");
    // The folders are made before the dialog exists. The settings file itself is not written: only
    // the folder that would hold it is there.
    for (const char *d : {"settings", "tasks", "docs", "tmp"}) QDir().mkpath(dir.file(d));
  }
};
// TPrefsParts comes first because its ctx is an argument of the dialog's constructor.
struct TTestPrefsDialog : TPrefsParts, TPrefsDialog {
  TTestPrefsDialog() : TPrefsDialog(ctx) {
    // The prompts and both handlers are set before Load, so a question asked from then on meets a
    // scripted answer and opens no real dialog.
    Prompts = std::make_shared<TScriptedPrompts>();
    // The comma expression counts the question first and then returns false. The task name is left
    // as it was, which stands for a user who cancels.
    SelectTask = [this](QString &) { return ++asked, false; };
    Browse = [](const QString &, const QString &, const QString &, QString &) { return false; };
    TArcavelSettings settings;
    SetDefaultSettings(settings, dir.file("tasks/"), QStringLiteral("Drv?"));
    // Load comes last, once the settings hold their defaults for the test's task folder.
    Load(0, settings);
  }
};

// The button of a window with this text (without its mnemonic), or null.
QAbstractButton *ButtonNamed(QWidget *window, const QString &text) {
  // The search goes through nested children too and takes the first button whose whole text
  // matches, case included. A text of "&Long" is compared as "Long".
  for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
    if (b->text().remove(u'&') == text) return b;
  // The loops over the rows assert that the button is not null, so a changed caption fails there
  // with the row's name.
  return nullptr;
}

// What a window shows of its controls: which are shown and enabled, ticked, their texts and
// pages. Two windows built alike list their controls in the same order.
QString StateOf(QWidget *window) {
  QStringList out;
  for (QWidget *w : window->findChildren<QWidget *>()) {
    // isVisibleTo(window) tells whether the control would show if the window did, so the window's
    // own visibility has no influence. The two flags stand side by side: a check box that is
    // shown, enabled and ticked gives "QCheckBox 11 checked 1".
    QString s = QStringLiteral("%1 %2%3").arg(QString::fromLatin1(w->metaObject()->className())).arg(w->isVisibleTo(window)).arg(w->isEnabled());
    if (auto *b = qobject_cast<QAbstractButton *>(w)) s += QStringLiteral(" checked %1").arg(b->isChecked());
    if (auto *e = qobject_cast<QLineEdit *>(w)) s += QStringLiteral(" text %1 ro %2").arg(e->text()).arg(e->isReadOnly());
    if (auto *c = qobject_cast<QComboBox *>(w)) s += QStringLiteral(" current %1").arg(c->currentText());
    // A checkable group box is no QAbstractButton, so its tick has to be recorded here.
    if (auto *g = qobject_cast<QGroupBox *>(w)) s += QStringLiteral(" title %1 checked %2").arg(g->title()).arg(g->isChecked());
    if (auto *l = qobject_cast<QLabel *>(w)) s += QStringLiteral(" label %1").arg(l->text());
    // The page number catches a switch between pages even when the controls on them look alike.
    if (auto *p = qobject_cast<QStackedWidget *>(w)) s += QStringLiteral(" page %1").arg(p->currentIndex());
    out << s;
  }
  // One line per widget lets ReactLikeAClick split the text again and report just the first line
  // that differs.
  return out.join(u'\n');
}

// A row for a window of its own: made by make (and shown), the button with this text in it;
// the reaction is what the window shows, and what extra tells of its data.
template <class W>
TCase WindowCase(const char *name, std::function<std::shared_ptr<W>()> make, QString text,
                 std::function<QString(W &)> extra = {}) {
  // The lambda keeps its own copies of make, text and extra, since it runs long after WindowCase
  // has returned. Each call runs make again and so gives a window of its own.
  return {name, [make, text, extra](QAbstractButton *&button, std::function<QString()> &reaction, std::shared_ptr<void> &keep) {
            std::shared_ptr<W> w = make();
            w->show();
            // May be null when no button has this text; the test checks that before it uses the
            // button.
            button = ButtonNamed(w.get(), text);
            W *raw = w.get();
            // The reaction holds a plain pointer, so it may be called only while keep owns the
            // window. Without an extra function nothing follows the line break, and the window's
            // state alone is compared.
            reaction = [raw, extra] { return StateOf(raw) + u'\n' + (extra ? extra(*raw) : QString()); };
            keep = w;
          }};
}

}  // namespace

// Each row is built twice: one window gets a click, the other the accessible toggle, and both must
// end in the same reaction. Comparing two fresh windows avoids having to undo the first change,
// and the expected result need not be written out by hand.
TEST(AccessibleToggles, ReactLikeAClick) {
  const TCase cases[] = {
      {"Encrypt files enables the fixed password",
       [](QAbstractButton *&button, std::function<QString()> &reaction, std::shared_ptr<void> &keep) {
         // The editor is declared last and is therefore destroyed first, while the prompts and
         // dialogs it was given still exist.
         struct Holder {
           TScriptedPrompts prompts;
           ScriptedEditorDialogs dialogs;
           std::unique_ptr<TTaskEditor> ed;
         };
         auto h = std::make_shared<Holder>();
         h->ed = std::make_unique<TTaskEditor>(h->prompts, TTaskDefaults{}, &h->dialogs);
         h->ed->show();
         button = h->ed->Switches()->EncryptBox();
         TTaskEditor *ed = h->ed.get();
         // Reads the dependent box and the task's own data, so a toggle that changes only the look
         // of the box, or only the task, is noticed.
         reaction = [ed] {
           return QStringLiteral("fixed password %1, encrypt %2")
               .arg(ed->Switches()->FixPasswordBox()->isEnabled())
               .arg(ed->Session().Task.Encrypt);
         };
         keep = h;
       }},
      WindowCase<TConditionsPanel>(
          "Only an attribute in the file conditions", [] { return std::make_shared<TConditionsPanel>(); },
          QStringLiteral("Archive"),
          [](TConditionsPanel &p) {
            // The number of changes is part of the text, so a toggle that reports its change twice
            // differs from a click that reports it once.
            return QStringLiteral("archive %1, changes %2").arg(int(p.entry.Attributes.Archive)).arg(p.changes);
          }),
      WindowCase<TQuietWizard>(
          "Zip archives in the backup wizard", [] { return std::make_shared<TQuietWizard>(); },
          QStringLiteral("Into zip archive(s)"), [](TQuietWizard &w) { return QString::number(w.Result().TargetMode); }),
      {"The folder menu entry of the preferences asks for the default task",
       [](QAbstractButton *&button, std::function<QString()> &reaction, std::shared_ptr<void> &keep) {
         // The dialog shows folders of its own: only the question and the box tell.
         auto d = std::make_shared<TTestPrefsDialog>();
         d->show();
         button = ButtonNamed(d.get(), QStringLiteral("Insert entry in folder context menu"));
         TTestPrefsDialog *raw = d.get();
         // Compares less than WindowCase does: the temporary folders have other names in each
         // build, and a comparison of the shown texts would fail on them.
         reaction = [raw, button] { return QStringLiteral("asked %1, ticked %2").arg(raw->asked).arg(button->isChecked()); };
         keep = d;
       }},
      WindowCase<TSuffixDialog>(
          "Older versions separated by their date",
          [] {
            auto d = std::make_shared<TSuffixDialog>();
            d->Load(boDefault, false, TSecSettings{});
            return d;
          },
          QStringLiteral("Separated by backup date")),
      WindowCase<TJunctionsPage>(
          "Ignoring links to folders on its option page",
          [] {
            auto p = std::make_shared<TJunctionsPage>();
            p->Load(TBackupTask{});
            return p;
          },
          QStringLiteral("Ignore links to folders"),
          [](TJunctionsPage &p) {
            // Stores the page into a fresh task to read what it would save. Both flags are shown
            // because choosing one way of handling links also concerns the other.
            TBackupTask t;
            p.Store(t);
            return QStringLiteral("ignore %1 use %2").arg(t.IgnoreJunctions).arg(t.UseJunctions);
          }),
      WindowCase<TFilenamesPage>(
          "Replacing characters on the file name page",
          [] {
            auto p = std::make_shared<TFilenamesPage>();
            p->Load(TBackupTask{});
            return p;
          },
          QStringLiteral("Replace with"),
          [](TFilenamesPage &p) {
            TBackupTask t;
            p.Store(t);
            return QStringLiteral("replace %1").arg(int(t.ReplMode));
          }),
      WindowCase<TMethodPage>(
          "Deleting the source files on the method page",
          [] {
            auto p = std::make_shared<TMethodPage>();
            p->Load(TBackupTask{});
            // Each signal appends its value to a property of the page: one call with true leaves
            // "1", two leave "11". The lambda captures a plain pointer because a captured shared
            // pointer would let the page's own connection keep it alive.
            QObject::connect(p.get(), &TMethodPage::DeleteSourceClicked, p.get(),
                             [raw = p.get()](bool on) { raw->setProperty("asked", raw->property("asked").toString() + QString::number(on)); });
            return p;
          },
          QStringLiteral("Delete source files after backup"),
          [](TMethodPage &p) { return QStringLiteral("asked %1").arg(p.property("asked").toString()); }),
      WindowCase<TDesktopIconDialog>(
          "Parallel tasks of a desktop shortcut",
          [] {
            auto d = std::make_shared<TDesktopIconDialog>();
            d->Setup(QStringLiteral("Shortcut"), QStringLiteral("Task1"), QString(), QStringLiteral("Task1"), QString(),
                     QString(), -1);
            return d;
          },
          QStringLiteral("Parallel processing of tasks"), [](TDesktopIconDialog &d) { return d.Options(); }),
      WindowCase<TFilterDialog>(
          "A filter switched on",
          [] {
            auto d = std::make_shared<TFilterDialog>();
            d->Load(QStringLiteral("Filter"), QStringLiteral("Files"), true, true, TTextFilter(true, true));
            return d;
          },
          QStringLiteral("All matching")),
      WindowCase<TLogDialog>(
          "Log level of the log settings",
          [] {
            auto d = std::make_shared<TLogDialog>();
            d->Load(lkBackup, true, 0, QString());
            return d;
          },
          QStringLiteral("Long")),
      WindowCase<TFtpDialog>(
          "Certificate check of the FTP settings",
          [] {
            auto d = std::make_shared<TFtpDialog>();
            d->Load(TFtpParams{}, true);
            return d;
          },
          QStringLiteral("Verify server certificate")),
      WindowCase<TConfirmDelDirDialog>(
          "Deleting the backed-up files with their folder",
          [] {
            auto d = std::make_shared<TConfirmDelDirDialog>();
            d->Setup(QPoint(0, 0), QStringLiteral("/src"), QStringLiteral("/backup"));
            return d;
          },
          QStringLiteral("Delete all files backed-up from this directory"),
          [](TConfirmDelDirDialog &d) {
            // The answer "Yes" gives.
            d.YesButton()->click();
            return QStringLiteral("answer %1").arg(d.result());
          }),
      WindowCase<TStarterOptionsDialog>(
          "Action after the backups of a start shortcut",
          [] {
            auto d = std::make_shared<TStarterOptionsDialog>();
            d->Setup(QStringLiteral("Start"), QString(), false, QString(), QStringLiteral("Start"), QString(), QString());
            return d;
          },
          QStringLiteral("Shutdown")),
      WindowCase<TScheduleDialog>(
          "Recurrence of a schedule",
          [] {
            auto d = std::make_shared<TScheduleDialog>();
            d->Load(TSchedule{});
            return d;
          },
          QStringLiteral("Daily"), [](TScheduleDialog &d) { return QString::number(d.Result(TSchedule{}).StepMode); }),
      WindowCase<TMailDialog>(
          "Log attached to the report mail",
          [] {
            auto d = std::make_shared<TMailDialog>();
            TMailData data;
            // Starts from mmAlways so that picking "Never" is a real change: a radio button that
            // is already checked would leave the reaction as it was.
            data.LogMode = mmAlways;
            d->Load(QStringLiteral("Task"), data, mmAlways);
            return d;
          },
          QStringLiteral("Never")),
      WindowCase<TTimeSlotDialog>(
          "Kind of a time slot",
          [] {
            auto d = std::make_shared<TTimeSlotDialog>();
            d->Load(TTimePeriod{});
            return d;
          },
          QStringLiteral("Time period")),
      WindowCase<TCleanupDialog>(
          "What a cleanup deletes",
          [] {
            auto d = std::make_shared<TCleanupDialog>();
            // Scripted prompts take the place of real message boxes. The edit status is compared
            // as well, since a changed choice should mark the task in the same way on both paths.
            d->Prompts = std::make_shared<TScriptedPrompts>();
            return d;
          },
          QStringLiteral("Root directories"), [](TCleanupDialog &d) { return QString::number(int(d.EditStatus())); }),
      WindowCase<TCleanupDialog>(
          "Compressed files a cleanup examines",
          [] {
            auto d = std::make_shared<TCleanupDialog>();
            d->Prompts = std::make_shared<TScriptedPrompts>();
            return d;
          },
          QStringLiteral("Examine compressed single files"), [](TCleanupDialog &d) { return QString::number(int(d.EditStatus())); }),
      WindowCase<TVerifyDialog>(
          "Age of the files a verification takes",
          [] {
            auto d = std::make_shared<TVerifyDialog>();
            d->Prompts = std::make_shared<TScriptedPrompts>();
            return d;
          },
          QStringLiteral("All before"), [](TVerifyDialog &d) { return QString::number(int(d.EditStatus())); }),
      {"Keep running in background in the program window",
       [](QAbstractButton *&button, std::function<QString()> &reaction, std::shared_ptr<void> &keep) {
         auto fx = std::make_shared<TProgramWindowFixture<TConfirmingPrompts>>();
         fx->OpenWindow();
         fx->window->SetTrayAvailable(true);
         fx->window->show();
         button = fx->window->KeepRunningBox();
         auto *raw = fx.get();
         reaction = [raw] {
           // The stored preference and the caption of the exit button are read together, so the
           // setting and the window's answer to it are both covered.
           return QStringLiteral("keep %1, exit %2").arg(raw->prefs.SysTray).arg(raw->window->ExitButton()->text());
         };
         keep = fx;
       }},
      {"Another schedule number on the schedules page",
       [](QAbstractButton *&button, std::function<QString()> &reaction, std::shared_ptr<void> &keep) {
         auto fx = std::make_shared<TProgramWindowFixture<TConfirmingPrompts>>();
         fx->OpenWindow();
         fx->window->show();
         fx->window->ShowAutoBackups(0);
         TSchedulePage *page = fx->window->SchedulesPage();
         // Searched below the schedules page and not below the whole window, so a button with the
         // text "2" elsewhere cannot be taken by mistake.
         button = ButtonNamed(page, QStringLiteral("2"));
         reaction = [page] { return StateOf(page); };
         keep = fx;
       }},
      {"FTP server destination in the editor",
       [](QAbstractButton *&button, std::function<QString()> &reaction, std::shared_ptr<void> &keep) {
         // The panel is built from references to prompts and dialogs, so it is held by pointer and
         // created once they exist.
         struct Holder {
           TScriptedPrompts prompts;
           ScriptedEditorDialogs dialogs;
           std::unique_ptr<TDestinationPanel> panel;
           int asked = 0;
         };
         auto h = std::make_shared<Holder>();
         h->panel = std::make_unique<TDestinationPanel>(h->prompts, h->dialogs);
         Holder *raw = h.get();
         // Plays a user who fills in the FTP settings and accepts them. The count reveals a path
         // that asks twice, or one that switches to FTP without asking.
         h->panel->EditFtp = [raw](TBackupTask &t) {
           ++raw->asked;
           t.Ftp = {{QStringLiteral("Server"), QStringLiteral("ftp.example.org")}, {QStringLiteral("User"), QStringLiteral("u")}};
           return true;
         };
         h->panel->Load(TBackupTask{});
         h->panel->show();
         button = h->panel->FtpButton();
         reaction = [raw] {
           // Store writes into a fresh task, so BuFtp shows what the panel holds and not what was
           // loaded.
           TBackupTask t;
           raw->panel->Store(t);
           return QStringLiteral("asked %1, ftp %2").arg(raw->asked).arg(t.BuFtp);
         };
         keep = h;
       }},
      {"FTP server directory of the restore dialog",
       [](QAbstractButton *&button, std::function<QString()> &reaction, std::shared_ptr<void> &keep) {
         auto f = std::make_shared<TJobDialogFixture<TRestoreDialog>>();
         // The FTP question is set to succeed, so the row follows an accepted switch to FTP. The
         // dialog is a member of the fixture, and keeping the fixture keeps the button too.
         f->ftpAnswer = true;
         button = f->dlg.FtpButton();
         TJobDialogFixture<TRestoreDialog> *raw = f.get();
         reaction = [raw] {
           return QStringLiteral("asked %1, ftp %2, changed %3")
               .arg(raw->ftpAsks)
               .arg(raw->dlg.Task().FtpBackup)
               .arg(raw->dlg.EditStatus() == esChanged);
         };
         keep = f;
       }},
      {"Other in the placeholder picker",
       [](QAbstractButton *&button, std::function<QString()> &reaction, std::shared_ptr<void> &keep) {
         auto d = std::make_shared<TPlaceHolderDialog>();
         d->Setup(QPoint(-1, 0), phDate, QString());
         d->show();
         // Counts up until Choice gives null for the next index: with entries 0 to 4 it stops at
         // last = 4. Entry 0 is taken for granted. The last entry is used by position, so the row
         // does not depend on its caption.
         int last = 0;
         while (d->Choice(last + 1)) ++last;
         button = d->Choice(last);
         TPlaceHolderDialog *raw = d.get();
         reaction = [raw] { return QStringLiteral("page %1").arg(int(raw->Page())); };
         keep = d;
       }},
      {"After-run action of the progress window",
       [](QAbstractButton *&button, std::function<QString()> &reaction, std::shared_ptr<void> &keep) {
         // The model is declared before the window, so the window is destroyed first, and the
         // reaction can read both through the one Holder.
         struct Holder {
           std::shared_ptr<TProgressModel> model = std::make_shared<TProgressModel>();
           TProgressWindow window;
         };
         auto h = std::make_shared<Holder>();
         // The run is started in the model before the window is attached to it, with poAction
         // among its options for the choice of an action.
         h->model->Start(QStringLiteral("t"), QStringLiteral("Dest"), QStringLiteral("/d"), poBackup | poAction, 0, false);
         h->window.Attach(h->model, std::make_shared<TRunControl>(), true);
         // Stays null when no radio button reads "Shutdown", and the loop's check then fails. The
         // text is compared as it is, without removing a mnemonic.
         button = nullptr;
         for (QRadioButton *r : h->window.findChildren<QRadioButton *>())
           if (r->text() == QStringLiteral("Shutdown")) button = r;
         Holder *raw = h.get();
         reaction = [raw] {
           // The choice has to arrive in the shared model as well as in the window; either one
           // alone would give a different text.
           return QStringLiteral("model %1, window %2").arg(raw->model->Snapshot().SelectedAction).arg(raw->window.SelectedAction());
         };
         keep = h;
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QString before, clicked, toggled;
    {
      // The block ends the life of the first window before the second is built, so the two cannot
      // influence each other through focus or shared state.
      QAbstractButton *button = nullptr;
      std::function<QString()> reaction;
      std::shared_ptr<void> keep;
      c.Make(button, reaction, keep);
      // This ends the whole test and not just the row, because nothing after it could use a null
      // button.
      ASSERT_NE(button, nullptr);
      // Taken before the click, as the value that the click has to change.
      before = reaction();
      button->click();
      clicked = reaction();
    }
    {
      QAbstractButton *button = nullptr;
      std::function<QString()> reaction;
      std::shared_ptr<void> keep;
      c.Make(button, reaction, keep);
      ASSERT_NE(button, nullptr);
      // From here on the second window differs from the first only in how its button was changed.
      ToggleAccessibly(button);
      toggled = reaction();
    }
    // A click without effect would make the comparison below pass for a control that reacts to
    // nothing, so the row must first prove that its reaction can be seen.
    EXPECT_NE(clicked, before) << before.toStdString();
    // The first line that differs, when any.
    const QStringList a = toggled.split(u'\n'), b = clicked.split(u'\n');
    QString differs;
    // Runs to the longer of the two lists; value(i) gives an empty text past the end of the
    // shorter one, so an extra line with text in it counts as a difference. The loop stops at the
    // first hit, because differs is no longer empty.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()) && differs.isEmpty(); ++i)
      if (a.value(i) != b.value(i)) differs = QStringLiteral("toggled: %1\nclicked: %2").arg(a.value(i), b.value(i));
    EXPECT_TRUE(differs.isEmpty()) << differs.toStdString();
  }
}

namespace {

// The first interface below Root (depth first) with this role whose name matches Name.
QAccessibleInterface *FindAccessible(QAccessibleInterface *root, QAccessible::Role role, const QRegularExpression &name,
                                     int depth = 0) {
  // A null interface ends the branch, so callers may pass the result of a query or of child(i)
  // unchecked. The depth limit keeps a tree that loops back on itself from recursing without end.
  if (!root || depth > 40) return nullptr;
  // The start itself is tested before its children, so it is returned when it fits. A default
  // QRegularExpression matches any name, which leaves the role to decide.
  if (root->role() == role && name.match(root->text(QAccessible::Name)).hasMatch()) return root;
  for (int i = 0; i < root->childCount(); ++i)
    if (QAccessibleInterface *found = FindAccessible(root->child(i), role, name, depth + 1)) return found;
  return nullptr;
}

// Escaping makes characters such as brackets literal, and anchoring demands the whole name:
// "Actions" does not match a longer entry that merely contains the word.
QRegularExpression Exactly(const QString &text) {
  return QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(text)));
}

// One pop-up reached from its window: Open builds the window and returns its root widget, the
// reaction and the click that a mouse user makes on the same entry; the path names the button
// that opens the pop-up, the entry and whether the button must show the pop-up first.
struct TPopupCase {
  const char *Name;
  // The accessible name, compared in full and together with the role ButtonMenu.
  QString Button;
  // Each step is searched below the result of the step before, not from the window again. The
  // order must therefore follow the nesting of the pop-up.
  std::vector<std::pair<QAccessible::Role, QRegularExpression>> Path;  // below the button, to the entry
  // False means the entry must be reachable while the pop-up is still closed. True means the
  // button has no children until its menu action has run.
  bool ShowFirst;
  // Called once for the click and once for the accessible path. As in TCase, keep owns what root
  // and the two functions point to.
  std::function<void(QWidget *&root, std::function<QString()> &reaction, std::function<void()> &click,
                     std::shared_ptr<void> &keep)>
      Open;
};

}  // namespace

// A screen reader walks from a window to the main menu and to the viewer's code page pop-up and
// chooses an entry there with its accessible action: the same happens as on a click.
TEST(AccessiblePopups, ReachedFromTheirWindowAndChosenLikeAClick) {
  test::TempDir dir;
  const QString log = dir.file(QStringLiteral("latin.log"));
  // The byte E4 is "ä" in Windows-1252 and a Cyrillic "д" in Windows-1251, so another code page
  // changes the shown text and not just its number.
  test::WriteFile(log, "K\xE4se\r\n");
  const TPopupCase cases[] = {
      {"Main menu entry showing the schedules",
       QStringLiteral("Open menu"),
       {{QAccessible::PopupMenu, QRegularExpression()},
        {QAccessible::MenuItem, Exactly(QStringLiteral("Actions"))},
        {QAccessible::MenuItem, Exactly(QStringLiteral("Configure backup time schedules"))}},
       false,
       [](QWidget *&root, std::function<QString()> &reaction, std::function<void()> &click, std::shared_ptr<void> &keep) {
         auto fx = std::make_shared<TProgramWindowFixture<TConfirmingPrompts>>();
         fx->OpenWindow();
         fx->window->show();
         TMainWindow *w = fx->window.get();
         root = w;
         reaction = [w] { return QStringLiteral("page %1").arg(w->CurrentPage()); };
         // The mouse side triggers the action itself and does not open the menu; the accessible
         // side has to find the same entry through the tree.
         click = [w] { w->MenuAction(QStringLiteral("Actions"), QStringLiteral("Configure backup time schedules"))->trigger(); };
         keep = fx;
       }},
      {"Code page of the viewer",
       QStringLiteral("Select codepage"),
       {{QAccessible::List, Exactly(QStringLiteral("Select codepage"))},
        {QAccessible::ListItem, QRegularExpression(QStringLiteral("\\(1251\\)$"))}},
       true,
       [log](QWidget *&root, std::function<QString()> &reaction, std::function<void()> &click, std::shared_ptr<void> &keep) {
         ShowTextViewer(QStringLiteral("Log"), log, QStringLiteral("Previous section"), QStringLiteral("Next section"),
                        QStringLiteral("Arcavel -"), QStringLiteral("Previous error"), QStringLiteral("Next error"),
                        QStringLiteral("  *** "), QStringLiteral("Log files|*.log|all|*.*"), kCentreOnScreen, 1, stShow,
                        kAllShowDlgButtons, TPrinterSettings(), 0);
         // A shared pointer built from nullptr with a deleter still runs that deleter when its
         // last owner goes. It serves here as a scope guard that frees the viewer between the two
         // passes.
         keep = std::shared_ptr<void>(nullptr, [](void *) { FreeTextViewer(); });
         // Read after ShowTextViewer, which returns no window to the caller here; the viewer is
         // reached through this global.
         TShowTextDialog *v = ShowTextDialog;
         root = v;
         reaction = [v] { return QStringLiteral("code page %1, text %2").arg(v->CodePage()).arg(v->Memo()->toPlainText()); };
         click = [v] {
           v->ShowCodePageList();
           // The pop-up is a window of its own, so it is looked for among the top-level widgets.
           // The visibility check passes over a list dialog that is not open.
           QListWidget *list = nullptr;
           for (QWidget *w : QApplication::topLevelWidgets())
             if (auto *d = qobject_cast<TListSelectDialog *>(w); d && d->isVisible()) list = d->List();
           // Leaves only this lambda. The test then stops at its wait for a changed reaction.
           ASSERT_NE(list, nullptr);
           QListWidgetItem *item = list->findItems(QStringLiteral("(1251)"), Qt::MatchEndsWith).value(0);
           ASSERT_NE(item, nullptr);
           // The entry may lie outside the visible part of a long list, and its rectangle would
           // then be outside the viewport that receives the click.
           list->scrollToItem(item);
           QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
         };
       }},
  };
  for (const TPopupCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QString before, clicked, pressed;
    {
      QWidget *root = nullptr;
      std::function<QString()> reaction;
      std::function<void()> click;
      std::shared_ptr<void> keep;
      c.Open(root, reaction, click, keep);
      // Also the yardstick for the second pass, which relies on a newly built window starting with
      // the same reaction.
      before = reaction();
      click();
      // The effect may need the event loop, so the reaction is polled for up to ten seconds. This
      // also proves that the click changes something.
      ASSERT_TRUE(QTest::qWaitFor([&] { return reaction() != before; }, 10000)) << before.toStdString();
      clicked = reaction();
    }
    {
      QWidget *root = nullptr;
      std::function<QString()> reaction;
      std::function<void()> click;
      std::shared_ptr<void> keep;
      c.Open(root, reaction, click, keep);
      // Starts at the window's root, as a screen reader would, so a button missing from the
      // accessible tree fails here even if it can be seen.
      QAccessibleInterface *button =
          FindAccessible(QAccessible::queryAccessibleInterface(root), QAccessible::ButtonMenu, Exactly(c.Button));
      ASSERT_NE(button, nullptr) << "no menu button " << c.Button.toStdString();
      ASSERT_NE(button->actionInterface(), nullptr);
      ASSERT_TRUE(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
      EXPECT_TRUE(button->state().hasPopup);
      if (c.ShowFirst) {
        // Shows that the list comes from the action that follows and was not already in the tree.
        EXPECT_EQ(button->childCount(), 0) << "nothing open yet";
        // The path is walked right after this call without waiting, so the pop-up has to be in the
        // tree when the action returns.
        button->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
      }
      // For the main menu the walk goes from the button to its pop-up menu, then to "Actions",
      // then to the schedules entry.
      QAccessibleInterface *at = button;
      for (const auto &[role, name] : c.Path) {
        at = FindAccessible(at, role, name);
        ASSERT_NE(at, nullptr) << "role " << int(role) << " " << name.pattern().toStdString();
      }
      ASSERT_NE(at->actionInterface(), nullptr);
      ASSERT_TRUE(at->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
      // Pressing goes through the entry's own interface, with no mouse position and no scrolling
      // involved.
      at->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      ASSERT_TRUE(QTest::qWaitFor([&] { return reaction() != before; }, 10000));
      pressed = reaction();
    }
    // The wait above proves only that something changed; this proves that it is the same change a
    // click makes.
    EXPECT_EQ(pressed, clicked);
  }
}
