// Open windows take the new language when the user switches it.
#include "base/Language.h"
#include "base/ProcessExec.h"
#include "base/ProgramPaths.h"
#include "controls/PasswordDialog.h"
#include "controls/QtPrompts.h"
#include "tests/support/TestSupport.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(LanguageSwitch, OpenDialogRetranslates) {
  test::TempDir home;
  ::setenv("XDG_CONFIG_HOME", home.path().toUtf8().constData(), 1);
  SetProgramFolders(QString(), test::BuildDir() + QStringLiteral("/bin/"));
  // The switch sets the starting language, so the first check does not depend on the language of
  // the system.
  InitLanguage(home.file(QStringLiteral("cfg")), QStringLiteral("Arcavel.cfg"), {}, {QStringLiteral("-lang:en")});
  auto prompts = InstallWindowPrompts();
  TPasswordDialog dlg;
  dlg.Setup(QStringLiteral("Title"), QStringLiteral("Prompt"), true);
  dlg.show();
  EXPECT_EQ(dlg.SkipButton()->text(), QStringLiteral("Skip"));
  // No event loop runs between the change and the check, so the open dialog must have taken its
  // new texts before ChangeLanguage returns.
  ChangeLanguage(QStringLiteral("de"));
  EXPECT_EQ(dlg.SkipButton()->text(), QStringLiteral("Überspringen"));
  ChangeLanguage(QStringLiteral("en"));
  EXPECT_EQ(dlg.SkipButton()->text(), QStringLiteral("Skip"));
  // Both handlers are program-wide and would otherwise stay set for the tests that follow.
  SetLanguageChangedHandler({});
  SetShowTextHandler({});
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace arcavel
