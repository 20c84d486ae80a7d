#pragma once
// The interface language. InitLanguage runs first in every program, before any window: it
// fixes where the shared configuration file "Arcavel.cfg" lies (settings folder, moved by the
// options "ini" and "portable"), takes the language from the option "lang", else from
// [Language] LangID of that file, else from the user's locale, and switches the gettext
// catalogs to it. Catalogs are found as <program data>/locale/<lang>/LC_MESSAGES/<domain>.mo.

#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace arcavel {

// A two-letter ISO 639-1 code ("de", "en"); empty = the system default.
using TLangCodeString = QString;

inline constexpr const char *kDialogsTextDomain = "dialogs-svg";

// The options the start-up scans before anything else. Only arguments that begin with "-"
// count (one beginning with "/" is a path); a lone "-" or an empty key (":x") is no option.
struct TStartOptions {
  TLangCodeString langCode;  // "-lang:<code>", first two characters
  QString settingsPath;      // "-ini:<path>" with %NAME% replaced, or the program folder for
                             // "-portable" without "-ini"
  bool portable = false;     // "-portable"
};
TStartOptions ScanStartOptions(const QStringList &arguments);
// Where a settings path given on the command line puts the configuration file (the current
// one being ConfigFile).
QString ConfigFileForSettingsPath(const QString &settingsPath, bool portable, const QString &configFile);

// ConfigDir: the settings folder (relative: below GetAppDataPath()); ConfigName: the file name
// (empty: program name + ".cfg"); Domains: text domains to bind besides "arcavel" and
// "dialogs-svg"; Arguments: the command line without the program name.
void InitLanguage(const QString &configDir, const QString &configName, const QStringList &domains,
                  const QStringList &arguments);
// Makes Code the current language: switches the catalogs, lets open windows retranslate
// themselves, and, when the language did not come from the command line, stores it in the
// configuration file (EWriteError / EIniOpenError propagate, after the switch). Returns the
// code in force: Code, or for an empty Code the language of the user's locale. Called from
// the GUI thread (InitLanguage, which runs before any other thread, has set the variables it
// changes).
TLangCodeString ChangeLanguage(const TLangCodeString &code);
TLangCodeString CurrentLanguageCode();
// The locale of the interface language, for names such as the weekdays: the user's locale when
// it speaks that language (or none was chosen), else the language's own.
QLocale LanguageLocale();
// The configuration file fixed by InitLanguage.
QString ConfigFileName();
// True when a change of language is written to the configuration file.
bool SaveLanguageFlag();
// Windows register here to retranslate their texts after a change of language (engines have
// no windows to retranslate). A handler that throws is ignored.
void SetLanguageChangedHandler(std::function<void()> handler);

// The user's interface language from the locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG): its
// two-letter code, limited to the languages the program knows ("en" for any other, and for
// the C locale).
TLangCodeString LanguageFromLocale();
// The same for a locale name such as "de_DE.UTF-8" (empty: the user's settings).
TLangCodeString LanguageFromLocaleName(const QString &localeName);

// A code packed in 16 bits: first character in the low byte, second in the high byte; a code
// shorter than two characters packs to 0.
uint16_t PackLangCode(const TLangCodeString &code);
TLangCodeString UnpackLangCode(uint16_t packed);

// The languages offered to the user, from a list file of lines "code=name" ("#" begins a
// comment). Entry 0 is always "&System default" with code 0; the others are sorted by name.
// A translated copy of the file in locale/<code>/LC_MESSAGES/ gives the names in language
// <code>. The language menu built from it comes with the windows.
class TLanguageList {
 public:
  // Path: the folder of the list file; FileName: its name ("Language.cfg"). A missing file
  // leaves the list empty.
  TLanguageList(const QString &path, const QString &fileName);

  int Count() const { return int(entries_.size()); }
  QString Name(int index) const;
  TLangCodeString GetLangCode(int index) const;
  int IndexOfCode(const TLangCodeString &code) const;
  // Reloads the list with the names in LangCode and selects it; false for an empty code.
  bool LoadLanguageNames(const TLangCodeString &langCode);
  // Selects the entry of Code; nothing when no entry has it.
  void SetSelectedLanguageCode(const TLangCodeString &code);
  TLangCodeString LanguageCode() const { return langCode_; }
  QString CurrentLanguage() const { return currentLanguage_; }

 private:
  struct TEntry {
    QString name;
    uint16_t code;
  };
  bool Load();
  void Sort();

  std::vector<TEntry> entries_;
  QString path_;
  QString fileName_;
  TLangCodeString langCode_;
  QString currentLanguage_;
};

}  // namespace arcavel
