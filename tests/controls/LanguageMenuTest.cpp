// The language menu switches open dialogs to German and back, and its radio item follows.
#include "base/Language.h"
#include "base/ProcessExec.h"
#include "base/ProgramPaths.h"
#include "controls/LanguageMenu.h"
#include "controls/QtPrompts.h"
#include "controls/SelectDialog.h"
#include "controls/TimeSlotDialog.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Gives the text of the first ticked item, or an empty string when none is ticked.
QString Checked(const TLanguageMenu &menu) {
  for (QAction *a : menu.Items())
    if (a->isChecked()) return a->text();
  return {};
}

// Finds an item by its exact shown text, which changes with the language: "English" becomes
// "Englisch" after the switch to German. A null result means there is no such item.
QAction *ItemNamed(const TLanguageMenu &menu, const QString &name) {
  for (QAction *a : menu.Items())
    if (a->text() == name) return a;
  return nullptr;
}

TEST(LanguageMenu, OpenDialogsSwitchToGermanAndBack) {
  // The temporary folder becomes the configuration home before InitLanguage runs, which keeps the
  // user's own settings out of the test.
  test::TempDir home;
  ::setenv("XDG_CONFIG_HOME", home.path().toUtf8().constData(), 1);
  SetProgramFolders(QString(), test::BuildDir() + QStringLiteral("/bin/"));
  InitLanguage(home.path(), QStringLiteral("Arcavel.cfg"), {}, {});
  ChangeLanguage(QStringLiteral("en"));
  auto prompts = InstallWindowPrompts();

  TLanguageList languages(test::BuildDir() + QStringLiteral("/bin/"), QStringLiteral("Language.cfg"));
  QMenu menu;
  menu.addAction(QStringLiteral("Fixed"));
  TLanguageMenu languageMenu(languages);
  languageMenu.SetMenu(&menu);
  UseLanguageMenu(languageMenu);
  languageMenu.LoadLanguageNames(QStringLiteral("en"));
  // The two extra entries are "Fixed" and the separator that the language menu puts after it.
  ASSERT_EQ(menu.actions().size(), 2 + languages.Count());
  EXPECT_TRUE(menu.actions()[1]->isSeparator());
  EXPECT_EQ(Checked(languageMenu), QStringLiteral("English"));

  TSelectDialog choice;
  choice.Setup(kCentreOnScreen, QString(), QStringLiteral("?"), mdtConfirm, false, {QStringLiteral("A")}, QString(), 0, 0,
               QString());
  choice.show();
  TTimeSlotDialog slot;
  slot.show();
  EXPECT_EQ(choice.Buttons().last()->text(), QStringLiteral("Cancel"));

  QAction *german = ItemNamed(languageMenu, QStringLiteral("Deutsch"));
  ASSERT_NE(german, nullptr);
  german->trigger();
  // Objects given to deleteLater normally wait for the event loop, which does not run here.
  // Sending the events by hand removes them now, so an action found before the switch must not be
  // used afterwards and is looked up anew.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(CurrentLanguageCode(), QStringLiteral("de"));
  EXPECT_EQ(choice.Buttons().last()->text(), QStringLiteral("Abbrechen"));
  EXPECT_EQ(choice.windowTitle(), QStringLiteral("Bestätigen"));
  EXPECT_EQ(slot.Option(tmAll)->text(), QStringLiteral("Alle"));
  EXPECT_EQ(Checked(languageMenu), QStringLiteral("Deutsch"));
  EXPECT_NE(ItemNamed(languageMenu, QStringLiteral("Englisch")), nullptr);  // names in German

  ItemNamed(languageMenu, QStringLiteral("Englisch"))->trigger();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(choice.Buttons().last()->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(slot.Option(tmAll)->text(), QStringLiteral("All"));
  EXPECT_EQ(Checked(languageMenu), QStringLiteral("English"));
  // The same number as at the start: two switches have left no old items behind in the menu.
  EXPECT_EQ(menu.actions().size(), 2 + languages.Count());

  // The handlers are program-wide, while the menu and the dialogs end with this test. Emptying
  // them keeps a later language change from calling back into it.
  SetLanguageChangedHandler({});
  SetShowTextHandler({});
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace arcavel
