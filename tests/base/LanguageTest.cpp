/*
 * Checks how the language is chosen, changed and saved, how start options are scanned, and how
 * language lists and user folders are found. The fixture tests put a LangID key in a configuration
 * file or pass a "-lang:" option, call InitLanguage, then compare the current code, translated
 * texts and bytes left in the file. Catalogs come from the bin folder beside the test binary,
 * settings from a temporary folder. Language, program folders and XDG_CONFIG_HOME belong to the
 * whole process, so they are set before the calls that read them, and the fixture resets language
 * and environment afterwards.
 */
#include "base/IniFileHelpers.h"
#include "base/Language.h"
#include "base/MemIniFile.h"
#include "base/ProgramPaths.h"
#include "base/TextFilter.h"
#include "platform/Translate.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace arcavel;
using arcavel::test::ReadFile;
using arcavel::test::TempDir;
using arcavel::test::WriteFile;

namespace {

// The catalogs and language lists built next to the executables.
// (build/<config>/tests/test_base -> build/<config>/bin/).
QString BuiltDataFolder() {
  // Going through the link to the running binary makes the result independent of the working
  // directory. The slash at the end must stay, because callers append relative names directly.
  static const QString folder =
      QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).dir().absolutePath() + "/../bin/";
  return folder;
}

// Per-user state in a temporary folder; the language back to the system's afterwards.
class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is copied before setenv, which may invalidate the pointer from getenv. hadConfig_
    // keeps an unset variable apart from one set to an empty text, so TearDown can restore either
    // state.
    const char *old = std::getenv("XDG_CONFIG_HOME");
    if (old) oldConfig_ = old;
    hadConfig_ = old != nullptr;
    ::setenv("XDG_CONFIG_HOME", home_.path().toUtf8().constData(), 1);
    SetProgramFolders("/opt/arcavel/", BuiltDataFolder());
    QDir().mkpath(home_.file("Arcavel6"));
    cfg_ = home_.file("Arcavel6/Arcavel.cfg");
  }
  void TearDown() override {
    // The language outlives the fixture, so English is forced here and a test that ended in German
    // does not colour the next one.
    InitLanguage(home_.file("none"), "none.cfg", {}, {"-lang:en"});
    if (hadConfig_)
      ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  TempDir home_;
  QString cfg_;
  std::string oldConfig_;
  bool hadConfig_ = false;
};

}  // namespace

TEST_F(LanguageTest, CommandLineLanguageIsGermanAndNotSaved) {
  ASSERT_TRUE(QFile::exists(BuiltDataFolder() + "locale/de/LC_MESSAGES/arcavel.mo"))
      << "the German catalog was not built";
  // The file says French, so German below can only come from the option, which therefore outranks
  // the LangID key.
  WriteIniString(cfg_, "Language", "LangID", "fr");
  InitLanguage("Arcavel6", "Arcavel.cfg", {}, {"task.buj", "-lang:de"});
  EXPECT_EQ(ConfigFileName(), cfg_);
  EXPECT_EQ(CurrentLanguageCode(), "de");
  EXPECT_FALSE(SaveLanguageFlag());
  EXPECT_EQ(_("Illegal mask!"), u"Ungültige Maske!"_qs);
  EXPECT_EQ(TranslateIn(kDialogsTextDomain, "&Cancel"), "&Abbrechen");
  // The texts the library raises are translated too.
  TTextFilter f(false, true);
  try {
    f.SetFilter("[x");
    // Reached only when SetFilter does not throw; without it a missing exception would pass
    // unnoticed.
    FAIL();
  } catch (const EFilterError &e) {
    EXPECT_EQ(e.Message(), u"Ungültige Maske!"_qs);
  }

  // The whole file is compared byte for byte, so a rewrite with equal keys but another layout
  // would fail as well.
  const QByteArray before = ReadFile(cfg_);
  EXPECT_EQ(ChangeLanguage("en"), "en");
  EXPECT_EQ(_("Illegal mask!"), "Illegal mask!");
  EXPECT_EQ(ReadFile(cfg_), before);  // a language from the command line is not saved
}

TEST_F(LanguageTest, LangIdKeyChoosesGermanAndChangesAreSaved) {
  WriteIniString(cfg_, "Language", "LangID", "de");
  InitLanguage("Arcavel6", "Arcavel.cfg", {}, {});
  EXPECT_EQ(CurrentLanguageCode(), "de");
  EXPECT_TRUE(SaveLanguageFlag());
  EXPECT_EQ(_("Illegal regular expression!"), u"Ungültiger regulärer Ausdruck!"_qs);

  int retranslated = 0;
  // The handler holds a reference to a local variable, so it has to be removed before the test
  // returns. Removing it right after the first change also keeps the later changes out of the
  // count.
  SetLanguageChangedHandler([&] { ++retranslated; });
  EXPECT_EQ(ChangeLanguage("en"), "en");
  SetLanguageChangedHandler(nullptr);
  EXPECT_EQ(retranslated, 1);
  EXPECT_EQ(_("Illegal regular expression!"), "Illegal regular expression!");
  EXPECT_EQ(ReadIniString(cfg_, "Language", "LangID", ""), "en");

  ChangeLanguage("de");
  EXPECT_EQ(_("Illegal regular expression!"), u"Ungültiger regulärer Ausdruck!"_qs);
  EXPECT_FALSE(ChangeLanguage("").isEmpty());  // the system's language is in force
  EXPECT_TRUE(TMemIniFile(cfg_).ValueExists("Language", "LangID"));
  // The default "x" would come back if the key were missing. Together with ValueExists this shows
  // that choosing the system's language empties the key instead of deleting it.
  EXPECT_EQ(ReadIniString(cfg_, "Language", "LangID", "x"), "");
}

TEST_F(LanguageTest, NewConfigurationFileIsUtf8) {
  // No configuration file exists yet, so the change of language below has to create it, with the
  // UTF-8 mark first and CRLF line ends.
  InitLanguage(home_.file("Arcavel6"), "Arcavel.cfg", {}, {});
  ChangeLanguage("de");
  EXPECT_TRUE(ReadFile(cfg_).startsWith("\xEF\xBB\xBF[Language]\r\nLangID=de\r\n"));
  // Other writers of the file keep every character.
  WriteIniString(cfg_, "Updates", "DownloadDir", u"/home/zoë/Загрузки"_qs);
  // Cyrillic letters do not exist in Windows-1252, so the path survives only if the second writer
  // keeps the file in UTF-8.
  EXPECT_EQ(ReadIniString(cfg_, "Updates", "DownloadDir", ""), u"/home/zoë/Загрузки"_qs);
}

TEST_F(LanguageTest, UnreadableConfigurationFileDoesNotStopTheStart) {
  // A folder in place of the file makes opening fail even for root, whom file permissions would
  // not stop.
  QDir().mkpath(cfg_);  // a folder where the file should be
  InitLanguage("Arcavel6", "Arcavel.cfg", {}, {});
  EXPECT_EQ(CurrentLanguageCode(), LanguageFromLocale());
}

TEST(StartOptions, PreScanOfTheCommandLine) {
  // Must come before the scan: "-portable" without "-ini:" yields this program folder as the
  // settings path.
  SetProgramFolders("/opt/arcavel/", "");
  ::setenv("ARCAVEL_TEST_SET", "/srv/settings", 1);
  // Option names ignore case, and a longer code is cut to two letters, so "deu" gives "de".
  // "-ini:" wins over "-portable" in either order while the flag stays set. An unset variable
  // expands to nothing; a "%" without a partner is kept as it is.
  const struct {
    QStringList args;
    const char *lang;
    const char *settings;
    bool portable;
  } cases[] = {
      {{"-lang:de"}, "de", "", false},
      {{"-l:deu"}, "de", "", false},
      {{"-LANG:fr"}, "fr", "", false},
      {{"/lang:de"}, "", "", false},  // "/" begins a path
      {{"-"}, "", "", false},         // a lone "-" is no option
      {{"-:de"}, "", "", false},
      {{"-p"}, "", "/opt/arcavel/", true},
      {{"-portable", "-ini:/set/my.ini"}, "", "/set/my.ini", true},
      {{"-ini:/set/my.ini", "-portable"}, "", "/set/my.ini", true},
      {{"-ini:%ARCAVEL_TEST_SET%/x.ini"}, "", "/srv/settings/x.ini", false},
      {{"-ini:%ARCAVEL_TEST_UNSET%/x.ini"}, "", "/x.ini", false},
      {{"-ini:/a%b/c.ini"}, "", "/a%b/c.ini", false},
      {{"-ini:%ARCAVEL_TEST_SET%/%x"}, "", "/srv/settings/%x", false},
      {{"-prompt"}, "", "", false},
      {{"-portablex"}, "", "", false},
  };
  for (const auto &c : cases) {
    const TStartOptions o = ScanStartOptions(c.args);
    EXPECT_EQ(o.langCode, c.lang) << c.args.join(' ').toStdString();
    EXPECT_EQ(o.settingsPath, c.settings) << c.args.join(' ').toStdString();
    EXPECT_EQ(o.portable, c.portable) << c.args.join(' ').toStdString();
  }
  ::unsetenv("ARCAVEL_TEST_SET");
}

TEST(StartOptions, WhereTheSettingsPathPutsTheConfigurationFile) {
  SetProgramFolders("/opt/arcavel/", "");
  const QString cfg = "/home/u/.config/Arcavel6/Arcavel.cfg";
  const auto at = [&](const QStringList &args) {
    const TStartOptions o = ScanStartOptions(args);
    return ConfigFileForSettingsPath(o.settingsPath, o.portable, cfg);
  };
  EXPECT_EQ(at({"-portable"}), "/opt/arcavel/Arcavel.cfg");
  // In portable mode the configuration file takes the name of the settings file, my.ini giving
  // my.cfg, and relative paths start at the program folder.
  EXPECT_EQ(at({"-portable", "-ini:/set/my.ini"}), "/set/my.cfg");
  EXPECT_EQ(at({"-portable", "-ini:sub/my.ini"}), "/opt/arcavel/sub/my.cfg");
  EXPECT_EQ(at({"-portable", "-ini:my.ini"}), "/opt/arcavel/my.cfg");
  EXPECT_EQ(at({"-ini:/set/"}), "/set/Arcavel.cfg");
  // Without "-portable" only the folder is taken from the path and the name stays Arcavel.cfg. A
  // bare my.ini has no folder, so the default location remains.
  EXPECT_EQ(at({"-ini:/set/my.ini"}), "/set/Arcavel.cfg");
  EXPECT_EQ(at({"-ini:my.ini"}), "/home/u/.config/Arcavel6/Arcavel.cfg");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // A relative folder outside portable mode starts at the working directory: from /tmp it would be
  // /tmp/sub/Arcavel.cfg.
  EXPECT_EQ(at({"-ini:sub/my.ini"}), QString::fromUtf8(cwd) + "/sub/Arcavel.cfg");
}

TEST(LanguageChoice, LocaleNamesAndPackedCodes) {
  const struct {
    const char *locale, *code;
  } cases[] = {{"de_DE.UTF-8", "de"}, {"pt_BR", "pt"},   {"nb_NO.UTF-8", "no"}, {"he_IL.UTF-8", "en"},
               {"C", "en"},           {"C.UTF-8", "en"}, {"POSIX", "en"},       {"fr", "fr"}};
  for (const auto &c : cases) EXPECT_EQ(LanguageFromLocaleName(c.locale), c.code) << c.locale;
  // The first letter sits in the low byte: 'd' is 0x64 and 'e' 0x65, giving 0x6564. Zero stands
  // for no code.
  EXPECT_EQ(PackLangCode("de"), uint16_t('d' | ('e' << 8)));
  EXPECT_EQ(PackLangCode("d"), 0);
  EXPECT_EQ(UnpackLangCode(PackLangCode("pt")), "pt");
  EXPECT_EQ(UnpackLangCode(0), "");
}

TEST(LanguageList, FromTheInstalledListAndItsTranslation) {
  const QString data = BuiltDataFolder();
  TLanguageList list(data, "Language.cfg");
  // Entry 0 carries an empty code, so the two real languages start at index 1. The assertion stops
  // the test before a short list is indexed.
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetLangCode(0), "");
  EXPECT_EQ(list.Name(1), "Deutsch");
  EXPECT_EQ(list.Name(2), "English");
  EXPECT_FALSE(list.LoadLanguageNames(""));
  EXPECT_TRUE(list.LoadLanguageNames("de"));
  EXPECT_EQ(list.Name(1), "Deutsch");
  EXPECT_EQ(list.Name(2), "Englisch");
  EXPECT_EQ(list.LanguageCode(), "de");
  EXPECT_EQ(list.CurrentLanguage(), "Deutsch");
  // An unknown code leaves the selection unchanged.
  list.SetSelectedLanguageCode("xx");
  EXPECT_EQ(list.LanguageCode(), "de");
  list.SetSelectedLanguageCode("en");
  EXPECT_EQ(list.CurrentLanguage(), "Englisch");
}

TEST(LanguageList, LineRules) {
  TempDir dir;
  WriteFile(dir.file("Language.cfg"),
            "# comment line\r\n"
            "  pt=Portugu\xC3\xAAs   # a trailing comment\r\n"
            "\r\n"
            "x=\n"
            "=nameless\n"
            "no equals sign\n"
            "sv = Svenska\n"
            "deu=Deutsch\n");
  TLanguageList list(dir.path(), "Language.cfg");
  // Three of the eight lines count, plus entry 0: a line needs both a code and a name. The order
  // follows the names, not the file, where pt comes first.
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Name(1), "Deutsch");
  EXPECT_EQ(list.GetLangCode(1), "de");
  EXPECT_EQ(list.Name(2), u"Português"_qs);
  EXPECT_EQ(list.GetLangCode(2), "pt");
  EXPECT_EQ(list.Name(3), "Svenska");
  EXPECT_EQ(list.GetLangCode(3), "sv");

  // A Windows-1252 translation without mark; unknown codes are ignored.
  WriteFile(dir.file("locale/pt/LC_MESSAGES/Language.cfg"), "sv=Sueco\nde=Alem\xE3o\nzz=Nada\n");
  ASSERT_TRUE(list.LoadLanguageNames("pt"));
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Name(1), u"Alemão"_qs);
  EXPECT_EQ(list.Name(3), "Sueco");

  TLanguageList missing(dir.file("nowhere"), "Language.cfg");
  // Without a list file even entry 0 is absent.
  EXPECT_EQ(missing.Count(), 0);
}

TEST(ProgramPaths, FoldersOfTheUser) {
  TempDir home;
  const char *old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", home.path().toUtf8().constData(), 1);
  EXPECT_EQ(GetAppDataPath(), home.path());
  EXPECT_EQ(DefaultSettingsFolder(), home.path() + "/Arcavel6/");
  EXPECT_EQ(GetAppSubDir("Arcavel6/deep", true), home.path() + "/Arcavel6/deep");
  EXPECT_TRUE(QDir(home.file("Arcavel6/deep")).exists());
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // ignored, as the XDG rules say
  // Only the ending is checked, since the home folder differs between machines.
  EXPECT_TRUE(GetAppDataPath().endsWith("/.config"));
  if (old)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_TRUE(DefaultTaskFolder().endsWith("/Arcavel/"));

  // The number limits how many version parts are shown; a shorter version is shown as far as it
  // goes.
  EXPECT_EQ(GetVersionText("6.1.2.3", 2), "Version 6.1");
  EXPECT_EQ(GetVersionText("6.1", 3), "Version 6.1");
  QString title, date;
  GetProgramTitle("Arcavel", "0.0", "", 3, title, date);
  EXPECT_EQ(title, "Arcavel (Version " ARCAVEL_VERSION ")");
  EXPECT_FALSE(date.isEmpty());
}
