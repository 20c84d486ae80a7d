// A screen reader ticks a check box or picks a radio button through the accessibility interface:
// the state changes without a click. What the box enables or switches must follow it as it
// follows a click.
#include "backup/ui/ProgressWindow.h"
#include "editor/ui/DestinationPanel.h"
#include "editor/ui/SwitchesPanel.h"
#include "editor/ui/TaskEditor.h"
#include "jobs/ui/RestoreDialog.h"
#include "model/ui/PlaceholderDialog.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/JobDialogFixture.h"
#include "tests/support/TestSupport.h"

#include "base/UserPrompts.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// What a screen reader does with a check box or a radio button: its toggle action.
void ToggleAccessibly(QAbstractButton *b) {
  QAccessibleInterface *i = QAccessible::queryAccessibleInterface(b);
  ASSERT_NE(i, nullptr);
  QAccessibleActionInterface *a = i->actionInterface();
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->actionNames().contains(QAccessibleActionInterface::toggleAction()))
      << a->actionNames().join(u',').toStdString();
  a->doAction(QAccessibleActionInterface::toggleAction());
}

// One control under test: Make builds its window and returns the button and what its reaction
// looks like afterwards (a text, compared between a click and the accessible toggle).
struct TCase {
  const char *Name;
  std::function<void(QAbstractButton *&button, std::function<QString()> &reaction, std::shared_ptr<void> &keep)> Make;
};

}  // namespace

TEST(AccessibleToggles, ReactLikeAClick) {
  const TCase cases[] = {
      {"Encrypt files enables the fixed password",
       [](QAbstractButton *&button, std::function<QString()> &reaction, std::shared_ptr<void> &keep) {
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
         reaction = [ed] {
           return QStringLiteral("fixed password %1, encrypt %2")
               .arg(ed->Switches()->FixPasswordBox()->isEnabled())
               .arg(ed->Session().Task.Encrypt);
         };
         keep = h;
       }},
      {"FTP server destination in the editor",
       [](QAbstractButton *&button, std::function<QString()> &reaction, std::shared_ptr<void> &keep) {
         struct Holder {
           TScriptedPrompts prompts;
           ScriptedEditorDialogs dialogs;
           std::unique_ptr<TDestinationPanel> panel;
           int asked = 0;
         };
         auto h = std::make_shared<Holder>();
         h->panel = std::make_unique<TDestinationPanel>(h->prompts, h->dialogs);
         Holder *raw = h.get();
         h->panel->EditFtp = [raw](TBackupTask &t) {
           ++raw->asked;
           t.Ftp = {{QStringLiteral("Server"), QStringLiteral("ftp.example.org")}, {QStringLiteral("User"), QStringLiteral("u")}};
           return true;
         };
         h->panel->Load(TBackupTask{});
         h->panel->show();
         button = h->panel->FtpButton();
         reaction = [raw] {
           TBackupTask t;
           raw->panel->Store(t);
           return QStringLiteral("asked %1, ftp %2").arg(raw->asked).arg(t.BuFtp);
         };
         keep = h;
       }},
      {"FTP server directory of the restore dialog",
       [](QAbstractButton *&button, std::function<QString()> &reaction, std::shared_ptr<void> &keep) {
         auto f = std::make_shared<TJobDialogFixture<TRestoreDialog>>();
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
         int last = 0;
         while (d->Choice(last + 1)) ++last;
         button = d->Choice(last);
         TPlaceHolderDialog *raw = d.get();
         reaction = [raw] { return QStringLiteral("page %1").arg(int(raw->Page())); };
         keep = d;
       }},
      {"After-run action of the progress window",
       [](QAbstractButton *&button, std::function<QString()> &reaction, std::shared_ptr<void> &keep) {
         struct Holder {
           std::shared_ptr<TProgressModel> model = std::make_shared<TProgressModel>();
           TProgressWindow window;
         };
         auto h = std::make_shared<Holder>();
         h->model->Start(QStringLiteral("t"), QStringLiteral("Dest"), QStringLiteral("/d"), poBackup | poAction, 0, false);
         h->window.Attach(h->model, std::make_shared<TRunControl>(), true);
         button = nullptr;
         for (QRadioButton *r : h->window.findChildren<QRadioButton *>())
           if (r->text() == QStringLiteral("Shutdown")) button = r;
         Holder *raw = h.get();
         reaction = [raw] {
           return QStringLiteral("model %1, window %2").arg(raw->model->Snapshot().SelectedAction).arg(raw->window.SelectedAction());
         };
         keep = h;
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QString before, clicked, toggled;
    {
      QAbstractButton *button = nullptr;
      std::function<QString()> reaction;
      std::shared_ptr<void> keep;
      c.Make(button, reaction, keep);
      ASSERT_NE(button, nullptr);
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
      ToggleAccessibly(button);
      toggled = reaction();
    }
    EXPECT_NE(clicked, before) << before.toStdString();
    EXPECT_EQ(toggled, clicked);
  }
}
