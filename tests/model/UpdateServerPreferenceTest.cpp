#include "base/UnicodeIniFile.h"
#include "model/PreferencesFile.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::TempDir;

// The update server's address is set by hand in the preferences file; nothing is built in, and
// writing the preferences keeps it.
TEST(UpdateServerPreference, ReadFromUpdatesSectionAndKept) {
  TempDir dir;
  QDir().mkpath(dir.file(QStringLiteral("tasks")));
  const QString ini = dir.file(QStringLiteral("Arcavel.ini"));
  auto load = [&] {
    auto settings = std::make_unique<TArcavelSettings>();
    SetDefaultSettings(*settings, dir.file(QStringLiteral("tasks/")), QStringLiteral("Drv?"));
    auto prefs = std::make_unique<TPreferences>(*settings);
    prefs->Env.DefaultTaskDir = dir.file(QStringLiteral("tasks/"));
    prefs->Env.DefaultTempDir = dir.file(QStringLiteral("tmp/"));
    prefs->LoadSettings(ini);
    return std::make_pair(std::move(settings), std::move(prefs));
  };
  EXPECT_TRUE(load().second->UpdateServerUrl.isEmpty());

  test::WriteFile(ini, "[Updates]\r\nServerUrl= https://updates.example.org/arcavel/ \r\n");
  auto [settings, prefs] = load();
  EXPECT_EQ(prefs->UpdateServerUrl, QStringLiteral("https://updates.example.org/arcavel/"));
  // The preferences dialog shows and edits it as a start setting.
  EXPECT_EQ(prefs->Settings.StartSettings.UpdateServer, QStringLiteral("https://updates.example.org/arcavel/"));
  prefs->SaveToIni();
  EXPECT_EQ(load().second->UpdateServerUrl, QStringLiteral("https://updates.example.org/arcavel/"));
}

}  // namespace
}  // namespace arcavel
