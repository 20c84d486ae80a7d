// The utility-program list: its questions and messages go through the window's prompts.
#include "app/ui/AppListDialog.h"
#include "tests/support/PromptTexts.h"

#include <QListWidget>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(AppListDialog, RemovingAsksAndABadDescriptionIsRefused) {
  TAppListDialog dlg;
  // The test keeps its own shared pointer, so it can change Answer and read the asked texts after
  // the dialog has been given the prompts.
  auto prompts = std::make_shared<test::TConfirmingPrompts>();
  dlg.Prompts = prompts;
  TAppList apps;
  apps.AddApp(QStringLiteral("Editor"), QStringLiteral("/usr/bin/editor"));
  dlg.Load(QStringLiteral("Utilities"), QStringLiteral("/usr/bin"), apps);
  dlg.List()->setCurrentRow(0);
  prompts->Answer = false;
  dlg.RemoveSelected();
  EXPECT_EQ(dlg.Result().Count(), 1);
  prompts->Answer = true;
  // Row 0 is not selected again, so the refused removal must also have left the selection alone.
  dlg.RemoveSelected();
  EXPECT_EQ(dlg.Result().Count(), 0);
  // Both calls ask, the refused one too, which makes two equal texts.
  EXPECT_EQ(test::AskedTexts(*prompts, mdtConfirm),
            QStringList(2, QStringLiteral("Remove application: \"Editor\"?")));

  // A description with "|" is refused with a message and asked again.
  QStringList answers{QStringLiteral("a|b"), QStringLiteral("Viewer")};
  dlg.AskProgram = [](const QString &, const QString &) { return QStringLiteral("/usr/bin/viewer"); };
  // Each question uses up one answer, first "a|b", then "Viewer"; takeFirst needs a filled list,
  // so a third question has no answer.
  dlg.AskDescription = [&](const QString &, QString &text) {
    text = answers.takeFirst();
    return true;
  };
  dlg.Add();
  ASSERT_EQ(dlg.Result().Count(), 1);
  EXPECT_EQ(dlg.Result().At(0).Caption, QStringLiteral("Viewer"));
  EXPECT_EQ(test::AskedTexts(*prompts, mdtError),
            QStringList{QStringLiteral("A description must not be empty nor contain \"|\"!")});
}

}  // namespace
}  // namespace arcavel
