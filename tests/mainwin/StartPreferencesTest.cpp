// The preferences as a start reads them: a first start shows the documented defaults in the
// program window's preferences and hands them to the runs; a file that lacks some keys gets the
// defaults for those only, and what the user set (also "Check for updates", kept in the shared
// configuration file) stays at the next start.
#include "app/StartUp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ToolsControl.h"
#include "base/UnicodeIniFile.h"
#include "controls/NumberEdits.h"
#include "jobs/ui/JobRunner.h"
#include "model/ui/PreferencesDialog.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace arcavel;
using namespace arcavel::test;

namespace {

struct StartFixture : TProgramWindowFixture<TConfirmingPrompts> {
  QString settings = root.file("settings");
  QString ini = root.file("settings/Arcavel.ini");

  // What a start reads, then the window over it.
  bool Start() {
    QDir().mkpath(settings);  // as the program's start makes it
    const bool existed = LoadStartPreferences(prefs, TCmdLineOptions{}, settings, ini);
    OpenWindow();
    window->show();
    return existed;
  }
  QAction *Entry(const QString &group, const QString &caption) const {
    for (QAction *g : window->MainMenu()->actions())
      if (g->menu() && g->menu()->title() == group)
        for (QAction *e : g->menu()->actions())
          if (e->text() == caption) return e;
    return nullptr;
  }
  // "Preferences" > "Program start ...": act() sees the dialog; it is closed with OK when act
  // returns true, else cancelled.
  bool InPreferences(const std::function<bool(TPrefsDialog &)> &act) {
    bool seen = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      QWidget *modal = QApplication::activeModalWidget();
      if (auto *dlg = qobject_cast<TPrefsDialog *>(modal)) {
        seen = true;
        if (act(*dlg)) dlg->OkButton()->click();
        else dlg->reject();
      } else if (auto *message = qobject_cast<QDialog *>(modal)) {
        message->reject();  // a message of the dialog (no printer on this machine)
      }
    });
    closer.start(20);
    QAction *entry = Entry(QStringLiteral("Preferences"), QStringLiteral("Program start ..."));
    EXPECT_NE(entry, nullptr);
    if (entry) entry->trigger();
    return seen;
  }
};

struct TShown {
  bool failNote = false, checkUpdates = false;
  int64_t delay = -1, buffer = -1, ftpBuffer = -1;
};

TShown Shown(TPrefsDialog &dlg) {
  TShown s;
  if (auto *b = dlg.findChild<QCheckBox *>(QStringLiteral("cbFailNotification"))) s.failNote = b->isChecked();
  if (auto *b = dlg.findChild<QCheckBox *>(QStringLiteral("cbCheckUpdates"))) s.checkUpdates = b->isChecked();
  if (auto *e = dlg.findChild<TRangeEdit *>(QStringLiteral("edStartupDelay"))) s.delay = e->Value();
  if (auto *e = dlg.findChild<TRangeEdit *>(QStringLiteral("edBufferSize"))) s.buffer = e->Value();
  if (auto *e = dlg.findChild<TRangeEdit *>(QStringLiteral("edFtpBufferSize"))) s.ftpBuffer = e->Value();
  return s;
}

}  // namespace

// A first start (no preferences file, no configuration file): the dialog shows the defaults, a
// run started from the window gets the default copy buffer, and OK writes the defaults.
TEST(StartPreferences, AFirstStartShowsTheDefaultsAndHandsThemToTheRuns) {
  StartFixture f;
  EXPECT_FALSE(f.Start());
  TShown shown;
  ASSERT_TRUE(f.InPreferences([&](TPrefsDialog &dlg) {
    shown = Shown(dlg);
    return true;
  }));
  EXPECT_TRUE(shown.failNote);
  EXPECT_TRUE(shown.checkUpdates);
  EXPECT_EQ(shown.delay, 10);
  EXPECT_EQ(shown.buffer, 4096);  // KiB
  EXPECT_EQ(shown.ftpBuffer, 256);
  // What a restore, verify or cleanup started in the window is given.
  TJobWindowSettings run;
  ASSERT_TRUE(bool(f.window->Tools()->JobRunner()->Refresh));
  f.window->Tools()->JobRunner()->Refresh(run);
  EXPECT_EQ(run.BufferSize, 4194304u);
  // The file written by OK holds the defaults.
  const TUnicodeIniFile file = TUnicodeIniFile::CreateForRead(f.ini);
  const QString config = QStringLiteral("Config");
  EXPECT_EQ(file.ReadInteger(config, QStringLiteral("BufferSize"), 0), 4194304);
  EXPECT_EQ(file.ReadInteger(config, QStringLiteral("Startup"), 0), 10);
  EXPECT_TRUE(file.ReadBool(config, QStringLiteral("NotifyFailure"), false));
  EXPECT_EQ(file.ReadString(config, QStringLiteral("MailLogPrefix"), QString()), QStringLiteral("ARCAVEL"));
  EXPECT_EQ(file.ReadString(config, QStringLiteral("BakPrefix"), QString()), kDefaultBakPrefix);
}

// A file of an older version, with some keys set by its user and others missing: the user's
// values stay, the missing ones take the defaults; "Check for updates" switched off in the
// window is still off at the next start.
TEST(StartPreferences, WhatTheUserSetStaysAndOnlyMissingKeysTakeTheDefaults) {
  StartFixture f;
  WriteFile(f.ini, "[Config]\r\nBufferSize=1048576\r\nStartup=60\r\nNotifyFailure=0\r\n");
  EXPECT_TRUE(f.Start());
  TShown shown;
  ASSERT_TRUE(f.InPreferences([&](TPrefsDialog &dlg) {
    shown = Shown(dlg);
    if (auto *b = dlg.findChild<QCheckBox *>(QStringLiteral("cbCheckUpdates"))) b->setChecked(false);
    return true;
  }));
  EXPECT_FALSE(shown.failNote);
  EXPECT_TRUE(shown.checkUpdates);  // not in the file: the default
  EXPECT_EQ(shown.delay, 60);
  EXPECT_EQ(shown.buffer, 1024);
  EXPECT_EQ(shown.ftpBuffer, 256);
  EXPECT_EQ(f.prefs.Settings.LogSettings.LogMode, 0x39);
  EXPECT_EQ(f.prefs.Settings.LogSettings.LogSize, 1000);
  EXPECT_EQ(f.prefs.Settings.ShutdownSettings.DownMode, dmShutdown);
  f.window.reset();

  // The next start.
  TArcavelSettings settings;
  TPreferences next(settings);
  EXPECT_TRUE(LoadStartPreferences(next, TCmdLineOptions{}, f.settings, f.ini));
  EXPECT_FALSE(settings.StartSettings.CheckUpdates);
  EXPECT_FALSE(settings.StartSettings.FailNotification);
  EXPECT_EQ(settings.StartSettings.StartupDelay, 60);
  EXPECT_EQ(settings.CopySettings.BufferSize, 1048576);
  EXPECT_EQ(settings.CopySettings.FTPBufferSize, 0x40000);
}
