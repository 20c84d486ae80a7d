// The main menu's entries and the navigation column's buttons, each found in the program window
// by its text or object name and used there: the page it shows, the dialog it opens on which
// page, the file it writes, the place or size it gives the window, the address it opens.
#include "app/ui/MainWindow.h"
#include "app/ui/ToolsControl.h"
#include "app/ui/ToolsMenus.h"
#include "app/ui/ToolsPage.h"
#include "app/ui/UpdateControl.h"
#include "model/SettingsArchive.h"
#include "model/ui/PreferencesDialog.h"
#include "schedule/TaskScheduler.h"
#include "schedule/ui/SchedulePage.h"
#include "base/UnicodeIniFile.h"
#include "net/UpdateCheck.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr int kWaitMs = 20000;

// A service manager that answers every call (no unit loaded).
class AnsweringSystemctl : public ISystemctl {
 public:
  int Run(const QStringList &, QString *) override { return 0; }
};

// The names in a zip archive, read by python's zipfile.
QStringList ZipNames(const QString &zip) {
  QProcess p;
  p.start(QStringLiteral("python3"),
          {QStringLiteral("-c"), QStringLiteral("import sys, zipfile; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))"), zip});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

struct MenuFixture : TProgramWindowFixture<TConfirmingPrompts> {
  QStringList helpTopics, urls;
  QString a, b;
  int prefsPage = -1;  // the page the preferences dialog opened on
  QStringList messages;  // texts of the messages the preferences dialog showed

  void Open() {
    a = SaveBackup("a", BackupOf("a", 1, 64));
    b = SaveBackup("b", BackupOf("b", 1, 64));
    prefs.TaskLists[tlBackup] = {TTaskListEntry{"a.buj", false}, TTaskListEntry{"b.buj", false}};
    prefs.AutoTasks[3] = TAutoTask(a);  // the schedule of task a
    prefs.UpdateServerUrl = QStringLiteral("https://127.0.0.1:1/");  // nothing listens there
    OpenWindow();
    window->Systemctl = std::make_shared<AnsweringSystemctl>();
    window->HelpOpener = [this](const QString &topic) { helpTopics << topic; };
    window->OpenUrl = [this](const QString &url) {
      urls << url;
      return true;
    };
    window->Dialogs.ChooseExportFolder = [this](QString &dir) {
      dir = root.file("export");
      return QDir().mkpath(dir);
    };
    window->Dialogs.ChooseSettingsArchive = [this](const QString &, QString &zip) {
      zip = root.file("export/" + kSettingsArchiveName);
      return true;
    };
    window->Updates()->Prompts = prompts;
    window->Updates()->Dialogs.Status = [](bool) {};
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  // The entry of the window's main menu with this caption in the submenu of this title.
  QAction *Entry(const QString &group, const QString &caption) const {
    for (QAction *g : window->MainMenu()->actions())
      if (g->menu() && g->menu()->title() == group)
        for (QAction *e : g->menu()->actions())
          if (e->text() == caption) return e;
    return nullptr;
  }
  QAbstractButton *Button(const char *name) const { return window->findChild<QAbstractButton *>(QLatin1String(name)); }
  // Triggers an entry; a preferences dialog it opens is noted with its page and closed.
  void Trigger(QAction *entry) {
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [this] {
      QWidget *modal = QApplication::activeModalWidget();
      if (auto *dlg = qobject_cast<TPrefsDialog *>(modal)) {
        prefsPage = dlg->CurrentPage();
        dlg->reject();
      } else if (auto *message = qobject_cast<QDialog *>(modal)) {
        // A message of the dialog (no printer on this machine): its text, then it goes.
        for (const QLabel *l : message->findChildren<QLabel *>()) messages << l->text();
        message->reject();
      }
    });
    closer.start();
    entry->trigger();
  }
};

}  // namespace

TEST(MainMenu, EveryEntryAndNavigationButtonDoesWhatItSays) {
  MenuFixture fx;
  fx.Open();
  TMainWindow &w = *fx.window;
  ASSERT_EQ(w.BackupList()->CurrentTask(), fx.a);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

  struct Row {
    QString group, caption;   // a menu entry, or
    const char *button;       // a button of the navigation column
    std::function<void()> before;
    std::function<bool()> shows;
  };
  const auto onPage = [&](int page) { return [&w, page] { w.SelectMainPage(page); }; };
  const auto toolsOn = [&](int kind) {
    return [&w, kind] { return w.CurrentPage() == w.Tools()->PageIndex() && w.Tools()->Page()->Shown() == kind; };
  };
  const auto prefsOn = [&](int page) {
    return Row{"Preferences", QString(), nullptr,
               [&fx] {
                 fx.prefsPage = -1;
                 fx.messages.clear();
               },
               [&fx, page] {
                 // Without a printer the printer page says so and the dialog opens on its first page.
                 return fx.prefsPage == page ||
                        (page == 6 && fx.prefsPage == 0 && fx.messages.contains("No printers available on this system!"));
               }};
  };
  const auto topic = [&](const QString &t) {
    return [&fx, t] { return fx.helpTopics == QStringList{t}; };
  };
  const auto url = [&](const QString &tail) {
    return [&fx, tail] { return fx.urls.size() == 1 && fx.urls[0].startsWith("https://") && fx.urls[0].endsWith(tail); };
  };
  const QString exported = fx.root.file("export/" + kSettingsArchiveName);
  std::vector<Row> rows = {
      {"Actions", "Manage backup tasks", nullptr, [&] { w.Tools()->ShowPage(1); }, [&] { return w.CurrentPage() == 0; }},
      // The schedules page on the schedule of the current task.
      {"Actions", "Configure backup time schedules", nullptr, onPage(0),
       [&] { return w.CurrentPage() == w.SchedulePageIndex() && w.SchedulesPage()->AutoTaskNr() == 3; }},
      {"Actions", "Use Task Scheduler", nullptr, onPage(0), [&] { return w.CurrentPage() == w.SchedulerPageIndex(); }},
      {"Actions", "Restore files from backup", nullptr, onPage(0), toolsOn(0)},
      {"Actions", "Verify backed-up files", nullptr, onPage(0), toolsOn(1)},
      {"Actions", "Clean up backup directory", nullptr, onPage(0), toolsOn(2)},
      // A window that fits the screen goes to the place exactly.
      {"View", "Set to default position", nullptr,
       [&] {
         w.resize(400, 300);
         w.move(area.topLeft() + QPoint(120, 90));
       },
       // 50 from the top and the left, or as near as a window wider than the screen fits.
       [&] { return w.y() == area.top() + 50 && w.x() <= area.left() + 50 && w.x() >= area.left(); }},
      {"View", "Set to default size", nullptr, [&] { w.resize(w.DefaultSize() + QSize(60, 40)); },
       [&] { return w.size() == w.DefaultSize(); }},
      // Export writes the archive with the task files; import brings a removed task back.
      {"Tasks and preferences", "Export", nullptr, [&] { fx.prompts->PushResult(0); },  // "Continue"
       [&] {
         const QStringList names = ZipNames(exported);
         return names.filter(QRegularExpression("(^|/)a\\.buj$")).size() == 1 &&
                names.filter(QRegularExpression("(^|/)b\\.buj$")).size() == 1;
       }},
      {"Tasks and preferences", "Import", nullptr, 
       [&] {
         ASSERT_TRUE(QFile::remove(fx.b));
         fx.prompts->PushResult(0);  // "Continue", without the preferences
       },
       [&] { return QFile::exists(fx.b); }},
      {"Help", "Data backups", nullptr, [&] { fx.helpTopics.clear(); w.SelectMainPage(0); }, topic("arcavel-panel")},
      {"Help", "Overview", nullptr, [&] { fx.helpTopics.clear(); }, topic(QString())},
      {"Help", "License", nullptr, [&] { fx.helpTopics.clear(); }, topic("arcavel-info#license")},
      {"Help", "Version", nullptr, [] {},
       [&] {
         const QStringList told = AskedTexts(*fx.prompts, mdtInformation);
         return !told.isEmpty() && told.last().startsWith("Arcavel");
       }},
      // The check runs beside the window and tells that the server does not answer.
      {"Help", "Check for update ...", nullptr, [] {},
       [&] {
         const QStringList errors = AskedTexts(*fx.prompts, mdtError);
         return !errors.isEmpty() && errors.last().startsWith("Update server is not available!");
       }},
      {"Help", "Homepage", nullptr, [&] { fx.urls.clear(); }, url("arcavel.org/")},
      {"Help", "Download", nullptr, [&] { fx.urls.clear(); }, url("/download/")},
      {"Help", "Donate", nullptr, [&] { fx.urls.clear(); }, url("/donate/")},
      // The menu button and the four page buttons.
      {QString(), QString(), "sbMenu", [&] { w.MainMenu()->hide(); }, [&] { return w.MainMenu()->isVisible(); }},
      {QString(), QString(), "sbUtils", [&] { w.Menus()->UtilitiesMenu()->hide(); },
       [&] { return w.Menus()->UtilitiesMenu()->isVisible(); }},
      {QString(), QString(), "sbBackup", [&] { w.Tools()->ShowPage(2); }, [&] { return w.CurrentPage() == 0; }},
      {QString(), QString(), "sbAuto", onPage(0),
       [&] { return w.CurrentPage() == w.SchedulePageIndex() && w.SchedulesPage()->AutoTaskNr() == 3; }},
      {QString(), QString(), "sbTaskScheduler", onPage(0), [&] { return w.CurrentPage() == w.SchedulerPageIndex(); }},
      // The tools page comes back on the list it showed last.
      {QString(), QString(), "sbTools", [&] { w.Tools()->ShowPage(2); w.SelectMainPage(0); }, toolsOn(2)},
  };
  const char *prefPages[] = {"View ...",  "Program start ...", "Shutdown ...",   "Copy options ...", "Security copies ...",
                             "Log file ...", "Printer ...",    "Directories ...", "Other ..."};
  for (int page = 0; page < 9; ++page) {
    Row r = prefsOn(page);
    r.caption = prefPages[page];
    rows.push_back(r);
  }

  for (const Row &row : rows) {
    SCOPED_TRACE((row.button ? QString::fromLatin1(row.button) : row.group + " > " + row.caption).toStdString());
    row.before();
    ASSERT_FALSE(row.shows()) << "shown already before";
    if (row.button) {
      QAbstractButton *button = fx.Button(row.button);
      ASSERT_NE(button, nullptr);
      ASSERT_TRUE(button->isVisible());
      QTest::mouseClick(button, Qt::LeftButton);
    } else {
      QAction *entry = fx.Entry(row.group, row.caption);
      ASSERT_NE(entry, nullptr) << "not in the menu";
      fx.Trigger(entry);
    }
    EXPECT_TRUE(QTest::qWaitFor(row.shows, kWaitMs)) << "asked: " << AskedTexts(*fx.prompts).join(" | ").toStdString()
                                                    << " at " << w.x() << "," << w.y();
    w.MainMenu()->hide();
    w.Menus()->UtilitiesMenu()->hide();
  }
  // "Donate" is there but not offered.
  EXPECT_FALSE(fx.Entry("Help", "Donate")->isVisible());
  EXPECT_TRUE(fx.Entry("Help", "Download")->isVisible());
}

// The utility button opens the utilities menu, and a utility program of the user's list (read
// from the preferences file) starts from it: here a small script that leaves a file behind.
TEST(MainMenu, TheUtilityButtonStartsAConfiguredUtility) {
  MenuFixture fx;
  const QString script = fx.root.file("tools/writer.sh");
  const QString mark = fx.root.file("tools/ran.txt");
  WriteFile(script, ("#!/bin/sh\necho ran > '" + mark + "'\n").toUtf8());
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  WriteFile(fx.prefs.IniName, ("[Utilities]\r\nCount=1\r\nApp00=Writer|" + script + "\r\n").toUtf8());
  fx.Open();
  QAbstractButton *utils = fx.Button("sbUtils");
  ASSERT_NE(utils, nullptr);
  EXPECT_EQ(utils->toolTip(), QStringLiteral("Run utility program"));
  QMenu *menu = fx.window->Menus()->UtilitiesMenu();
  QTest::mouseClick(utils, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, kWaitMs));
  QAction *writer = nullptr;
  for (QAction *a : menu->actions())
    if (a->text() == QStringLiteral("Writer")) writer = a;
  ASSERT_NE(writer, nullptr);
  menu->setActiveAction(writer);
  QTest::keyClick(menu, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(mark) && ReadFile(mark) == "ran\n"; }, kWaitMs));
  EXPECT_TRUE(AskedTexts(*fx.prompts, mdtError).isEmpty()) << AskedTexts(*fx.prompts).join(u'|').toStdString();
}

// "Update server:" of the preferences' start page: saved with the preferences and used by
// "Check for update ..." (python's HTTPS server on 127.0.0.1 offers the running version).
TEST(MainMenu, TheUpdateServerFieldIsSavedAndUsedByTheCheck) {
  TempDir ca, site;
  const TTestCert caCert = MakeCa(ca.path());
  const TTestCert cert = MakeSigned(ca.path(), QStringLiteral("server"), QStringLiteral("127.0.0.1"), caCert);
  TServerProcess server(QStringLiteral("/usr/bin/python3"),
                        {NetServerScripts() + QStringLiteral("/https_server.py"), site.path(), cert.Cert, cert.Key});
  const int port = server.ReadPort();
  ASSERT_GT(port, 0) << server.Output().toStdString();
  WriteFile(site.file("arcavel/" + kUpdateVersionFile), "6.1.0.0\r\n");
  const QString url = QStringLiteral("https://127.0.0.1:%1/arcavel/").arg(port);

  MenuFixture fx;
  fx.Open();
  fx.window->Updates()->Version = QStringLiteral("6.1.0.0");
  fx.window->Updates()->Ssl = MakeHttpSSLParams(ca.path() + u'/', QStringLiteral("ca.crt"), {}, {}, {});
  QTimer closer;
  bool typed = false;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    QWidget *modal = QApplication::activeModalWidget();
    if (auto *dlg = qobject_cast<TPrefsDialog *>(modal)) {
      auto *field = dlg->findChild<QLineEdit *>(QStringLiteral("edUpdateServer"));
      if (!field) return;
      typed = true;
      field->setText(url);
      dlg->OkButton()->click();
    } else if (auto *message = qobject_cast<QDialog *>(modal)) {
      message->reject();  // a message of the dialog (no printer on this machine)
    }
  });
  closer.start(20);
  fx.Entry("Preferences", "Program start ...")->trigger();
  closer.stop();
  ASSERT_TRUE(typed);
  EXPECT_EQ(fx.prefs.UpdateServerUrl, url);
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(fx.prefs.IniName).ReadString(QStringLiteral("Updates"), QStringLiteral("ServerUrl"), QString()),
            url);

  fx.Entry("Help", "Check for update ...")->trigger();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return AskedTexts(*fx.prompts, mdtInformation).contains(QStringLiteral("There is no new update available!")); },
      kWaitMs))
      << AskedTexts(*fx.prompts).join(" | ").toStdString();
  EXPECT_TRUE(AskedTexts(*fx.prompts, mdtError).isEmpty()) << AskedTexts(*fx.prompts, mdtError).join(" | ").toStdString();
}
