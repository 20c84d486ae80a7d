// The program window's "Language" submenu: choosing German translates the window's own texts
// (menus, buttons, headings, description, title), choosing English brings them back, and
// choosing the language in force changes nothing.
#include "app/ui/MainWindow.h"
#include "app/ui/ToolsControl.h"
#include "editor/ui/TaskEditor.h"
#include "base/IniFileHelpers.h"
#include "base/Language.h"
#include "base/ProgramPaths.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "model/TaskTexts.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Every text of the window a user reads, in a fixed order. The state line's sizes are the
// destination drive's free space as read just now, which other processes change between two
// looks: only its words are compared.
QStringList VisibleTexts(TMainWindow &w) {
  QStringList out{w.windowTitle()};
  for (QAction *a : w.MainMenu()->actions()) {
    out << a->text();
    if (a->menu() && a->menu() != w.LanguageMenu())
      for (QAction *e : a->menu()->actions()) out << e->text();
  }
  for (QAbstractButton *b : w.findChildren<QAbstractButton *>()) out << b->text();
  for (QLabel *l : w.findChildren<QLabel *>())
    out << (l == w.BackupList()->StateLabel() ? l->text().replace(QRegularExpression(QStringLiteral("\\d+([.,]\\d+)?")), QStringLiteral("#"))
                                : l->text());
  for (QGroupBox *g : w.findChildren<QGroupBox *>()) out << g->title();
  for (int i = 0; i < w.BackupList()->ScheduleList()->count(); ++i) out << w.BackupList()->ScheduleList()->item(i)->text();
  return out;
}

QAction *MenuEntry(QMenu *menu, const QString &text) {
  for (QAction *a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

QString Checked(QMenu *menu) {
  for (QAction *a : menu->actions())
    if (a->isChecked()) return a->text();
  return {};
}

struct LanguageFixture {
  TempDir root;
  QString savedFolder = TaskFolder;
  TPreferences prefs;
  std::unique_ptr<TMainWindow> window;

  LanguageFixture() {
    ::setenv("XDG_CONFIG_HOME", root.path().toUtf8().constData(), 1);
    SetProgramFolders(QString(), BuildDir() + QStringLiteral("/bin/"));
    InitLanguage(root.path(), QStringLiteral("Arcavel.cfg"), {}, {});
    ChangeLanguage(QStringLiteral("en"));
    TaskFolder = root.path() + u'/';
    prefs.TaskFolder = TaskFolder;
    prefs.IniName = root.file("Arcavel.ini");
    // One task in the list, so that the description panel has texts of its own.
    TBackupTask task;
    task.Destination = root.file("dest");
    task.TaskNote = QStringLiteral("Photos");
    TExtensionList dir;
    dir.SPath = dir.VPath = root.file("src");
    task.Dirs.push_back(dir);
    const QString path = root.file("photos.buj");
    QString error;
    EXPECT_TRUE(SaveTaskFile(path, task, {}, &error)) << error.toStdString();
    prefs.TaskLists[tlBackup].push_back({path, false});
    prefs.CurrentTasks[tlBackup] = path;
    window = std::make_unique<TMainWindow>(prefs, prefs.IniName);
    window->show();
  }
  ~LanguageFixture() {
    window.reset();
    // A test's handler may count in a variable of the test that is gone by now.
    SetLanguageChangedHandler({});
    ChangeLanguage(QStringLiteral("en"));
    TaskFolder = savedFolder;
    ::unsetenv("XDG_CONFIG_HOME");
  }
  QString StoredLanguage() const {
    return ReadIniString(ConfigFileName(), QStringLiteral("Language"), QStringLiteral("LangID"), QString());
  }
  void Choose(const QString &name) {
    QAction *item = MenuEntry(window->LanguageMenu(), name);
    ASSERT_NE(item, nullptr) << name.toStdString();
    item->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

TEST(MainWindowLanguage, GermanAndBackTranslateTheWholeWindow) {
  LanguageFixture fx;
  TMainWindow &w = *fx.window;
  const QStringList english = VisibleTexts(w);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Arcavel - Control Panel"));
  EXPECT_EQ(w.LanguageMenu()->title(), QStringLiteral("Language"));
  // One radio item per language, the one in force checked.
  EXPECT_EQ(w.LanguageMenu()->actions().size(), 3);
  EXPECT_EQ(Checked(w.LanguageMenu()), QStringLiteral("English"));
  for (QAction *a : w.LanguageMenu()->actions()) EXPECT_TRUE(a->isCheckable());
  EXPECT_EQ(w.BackupList()->ScheduleList()->item(0)->text(), QStringLiteral("No schedule configured for this task"));

  fx.Choose(QStringLiteral("Deutsch"));
  EXPECT_EQ(CurrentLanguageCode(), QStringLiteral("de"));
  EXPECT_EQ(fx.StoredLanguage(), QStringLiteral("de"));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Arcavel - Steuerzentrale"));
  // Menus and their entries, the help entry named after the shown page.
  const QList<QAction *> groups = w.MainMenu()->actions();
  ASSERT_GE(groups.size(), 6);  // the window's own six, then the tools' Logs and Utilities
  const QStringList germanGroups{"Aktionen", "Ansicht", "Aufträge und Einstellungen", "Einstellungen", "Sprache", "Hilfe"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(groups[i]->text(), germanGroups[i]);
  EXPECT_NE(MenuEntry(groups[0]->menu(), QStringLiteral("Sicherungsaufträge verwalten")), nullptr);
  EXPECT_NE(MenuEntry(groups[1]->menu(), QStringLiteral("Auf Standardgröße setzen")), nullptr);
  EXPECT_EQ(groups[5]->menu()->actions().first()->text(), QStringLiteral("Datensicherungen"));
  // The language names in German, German checked.
  EXPECT_EQ(Checked(w.LanguageMenu()), QStringLiteral("Deutsch"));
  EXPECT_NE(MenuEntry(w.LanguageMenu(), QStringLiteral("Englisch")), nullptr);
  // Navigation, page heading, list buttons, description panel and status line.
  const QStringList german = VisibleTexts(w);
  for (const char *text : {"Sicherungen", "Menü öffnen", "Ende", "Im Hintergrund weiterlaufen", "Datensicherungen", "Meine Sicherungsaufträge",
                           "Sortieren", "Alle entfernen", "Kommentar einfügen", "Sicherung starten",
                           "Protokoll anzeigen", "Ziel:", "Sicherungsauftrag:"})
    EXPECT_TRUE(german.contains(QString::fromUtf8(text))) << text;
  EXPECT_TRUE(german.filter(QStringLiteral("Benutzername: ")).size() == 1);
  // The backup page's description box (the scheduling pages have boxes of their own).
  QStringList boxTitles;
  for (const QGroupBox *box : w.findChildren<QGroupBox *>()) boxTitles << box->title();
  EXPECT_TRUE(boxTitles.contains(QStringLiteral("Ausgewählter Sicherungsauftrag:"))) << boxTitles.join('|').toStdString();
  EXPECT_EQ(w.BackupList()->ScheduleList()->item(0)->text(), QStringLiteral("Für diesen Auftrag ist kein Zeitplan eingerichtet"));
  // The task shown stays shown.
  EXPECT_EQ(w.BackupList()->NameLabel()->text(), QStringLiteral("photos"));
  EXPECT_EQ(w.BackupList()->ListWidget()->currentRow(), 0);

  fx.Choose(QStringLiteral("Englisch"));
  EXPECT_EQ(CurrentLanguageCode(), QStringLiteral("en"));
  EXPECT_EQ(fx.StoredLanguage(), QStringLiteral("en"));
  EXPECT_EQ(Checked(w.LanguageMenu()), QStringLiteral("English"));
  // Every text as it was, nothing added or lost.
  EXPECT_EQ(VisibleTexts(w), english);
}

// Qt's own dialogs speak the language chosen in the window's menu: a file dialog's labels and
// buttons in German, and in English again (Qt's catalogs, Debian's qt6-translations-l10n).
TEST(MainWindowLanguage, QtsOwnDialogsFollowTheLanguage) {
  ASSERT_TRUE(QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm")))
      << "Qt's catalogs are missing: apt-get install qt6-translations-l10n";
  LanguageFixture fx;
  const auto texts = [&] {
    QFileDialog dlg(fx.window.get());
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    QStringList out;
    for (const char *name : {"lookInLabel", "fileNameLabel"})
      if (auto *l = dlg.findChild<QLabel *>(QLatin1String(name))) out << l->text();
    QStringList buttons;  // in the order of the platform's button layout
    if (auto *box = dlg.findChild<QDialogButtonBox *>())
      for (QAbstractButton *b : box->buttons()) buttons << b->text();
    buttons.sort();
    return out + buttons;
  };
  EXPECT_EQ(texts(), QStringList({"Look in:", "File &name:", "&Save", "Cancel"}));
  fx.Choose(QStringLiteral("Deutsch"));
  EXPECT_EQ(texts(), QStringList({"Suchen in:", "Datei&name:", "Abbrechen", "S&peichern"}));
  // The menu names the languages in the language in force.
  fx.Choose(QStringLiteral("Englisch"));
  EXPECT_EQ(texts(), QStringList({"Look in:", "File &name:", "&Save", "Cancel"}));
}

TEST(MainWindowLanguage, TheLanguageInForceChangesNothing) {
  LanguageFixture fx;
  TMainWindow &w = *fx.window;
  QFile::remove(ConfigFileName());
  int retranslated = 0;
  SetLanguageChangedHandler([&] { ++retranslated; });
  const QList<QAction *> items = w.LanguageMenu()->actions();

  fx.Choose(QStringLiteral("English"));
  w.SetLanguageClick(QStringLiteral("en"));
  EXPECT_EQ(retranslated, 0);
  EXPECT_FALSE(QFileInfo::exists(ConfigFileName()));  // nothing stored
  EXPECT_EQ(w.LanguageMenu()->actions(), items);       // the items were not rebuilt
  EXPECT_EQ(Checked(w.LanguageMenu()), QStringLiteral("English"));

  // The system default is a language of its own: choosing it switches.
  fx.Choose(QStringLiteral("&System default"));
  EXPECT_EQ(retranslated, 1);
  EXPECT_TRUE(CurrentLanguageCode().isEmpty());
  EXPECT_EQ(Checked(w.LanguageMenu()), QStringLiteral("&System default"));
  w.SetLanguageClick(QString());
  EXPECT_EQ(retranslated, 1);
}

// The program window and the task editor keep the size they were shown with while the user
// goes through their pages and languages: a window that grows under the mouse moves its buttons
// away. The longer German texts fit the English window on every page, so the switch to German
// (and back) leaves both windows as they are.
TEST(MainWindowLanguage, WindowsKeepTheirSizeAcrossPagesAndLanguages) {
  LanguageFixture fx;
  TMainWindow &w = *fx.window;
  // (The scheduled-tasks page may say that this machine has no timer service.)
  w.Prompts = std::make_shared<TScriptedPrompts>();
  ASSERT_TRUE(QDir().mkpath(fx.root.file("src")));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto settle = [] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  };
  settle();
  // The editor of the listed task, opened with the window's "Edit" button.
  w.SelectMainPage(0);
  w.BackupList()->ListWidget()->setCurrentRow(0);
  QPushButton *edit = nullptr;
  for (QPushButton *b : w.findChildren<QPushButton *>())
    if (b->objectName() == QLatin1String("bbBuEdit")) edit = b;
  ASSERT_NE(edit, nullptr);
  edit->click();
  TTaskEditor *ed = w.findChild<TTaskEditor *>();
  ASSERT_NE(ed, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(ed));
  settle();
  auto walk = [&](const char *language) {
    const QSize window = w.size(), editor = ed->size();
    for (int page = 0; page < w.Tools()->PageIndex(); ++page) {
      w.SelectMainPage(page);
      settle();
      EXPECT_EQ(w.size(), window) << language << " page " << page;
    }
    for (int tool = 0; tool < 3; ++tool) {
      w.Tools()->ShowPage(tool);
      settle();
      EXPECT_EQ(w.size(), window) << language << " tools page " << tool;
    }
    w.SelectMainPage(0);
    for (int page = 0; page < ed->Pages()->count(); ++page) {
      ed->Pages()->setCurrentIndex(page);
      settle();
      EXPECT_EQ(ed->size(), editor) << language << " editor page " << page;
      for (int tool = 0; tool < ed->Tools()->count(); ++tool) {
        ed->Tools()->setCurrentIndex(tool);
        settle();
        EXPECT_EQ(ed->size(), editor) << language << " editor page " << page << " tool " << tool;
      }
    }
    ed->Pages()->setCurrentIndex(0);
    settle();
  };
  walk("en");
  const QSize english = w.size(), englishEditor = ed->size();
  fx.Choose(QStringLiteral("Deutsch"));
  settle();
  EXPECT_EQ(w.size(), english);
  EXPECT_EQ(ed->size(), englishEditor);
  walk("de");
  fx.Choose(QStringLiteral("Englisch"));
  settle();
  EXPECT_EQ(w.size(), english);
  EXPECT_EQ(ed->size(), englishEditor);
  walk("en again");
}

}  // namespace
