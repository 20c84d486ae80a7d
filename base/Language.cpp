#include "base/Language.h"

#include "base/IniFileHelpers.h"
#include "base/MemIniFile.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "base/StrUtils.h"
#include "base/TextFileEncoding.h"
#include "platform/FileName.h"
#include "platform/Translate.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTranslator>

#include <libintl.h>
#include <unistd.h>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace arcavel {

namespace {

struct TLanguageState {
  QString configFile;
  TLangCodeString current;
  bool saveLanguage = true;
  std::function<void()> changed;
};

TLanguageState &State() {
  static TLanguageState state;
  return state;
}

// LANGUAGE as the user set it, read before the first switch changes it.
const std::optional<QByteArray> &UserLanguageEnv() {
  static const std::optional<QByteArray> value = []() -> std::optional<QByteArray> {
    const char *v = std::getenv("LANGUAGE");
    if (!v) return std::nullopt;
    return QByteArray(v);
  }();
  return value;
}

// The languages the program knows how to name, as ISO 639-1 codes.
constexpr const char *kKnownLanguages[] = {
    "ar", "bg", "ca", "zh", "cs", "da", "de", "el", "en", "es", "fi", "fr", "hu", "is", "it", "ja", "ko",
    "nl", "no", "pl", "pt", "rm", "ro", "ru", "hr", "sk", "sq", "sv", "th", "tr", "ur", "id", "uk", "be",
    "sl", "et", "lv", "lt", "fa", "vi", "hy", "mk", "st", "ve", "xh", "zu", "af", "ka", "fo", "hi", "mt",
    "se", "ga", "kk", "ky", "sw", "tk", "uz", "tt", "pa", "or", "ta", "sa", "mn", "bo", "cy", "lo", "gl",
    "ne", "fy", "ps", "yo", "lb", "om", "so", "ii", "ug", "mi", "co", "wo", "gd", "ku"};

// The two-letter language of a locale name ("de_DE.UTF-8"); empty for the C locale.
QString LanguageOfLocaleName(const QString &locale) {
  if (locale.isEmpty() || locale == u"C" || locale == u"POSIX" || locale.startsWith(u"C.")) return QString();
  QString code = locale.left(2).toLower();
  if (code == u"nb" || code == u"nn") code = QStringLiteral("no");  // Norwegian Bokmål and Nynorsk
  return code;
}

// The user's locale setting for messages, as gettext reads it.
QString LocaleLanguage() {
  QByteArray value;
  if (const auto &lang = UserLanguageEnv(); lang && !lang->isEmpty()) value = lang->split(':').first();
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (!value.isEmpty()) break;
    if (const char *v = std::getenv(name)) value = v;
  }
  return LanguageOfLocaleName(QString::fromLatin1(value));
}

// Points gettext at the catalogs of a language. gettext takes the language from LANGUAGE,
// which it ignores while messages use the C locale, so that case moves to C.UTF-8. LANGUAGE is
// always set (empty counts as unset), never removed: replacing an existing variable leaves the
// environment array in place for threads that translate at the same moment.
// Qt's own texts (the file dialogs' "Look in", "File name", "Save", "Cancel", the standard
// buttons) come from Qt's catalogs (Debian's qt6-translations-l10n), in the program's language:
// the one chosen, else the user's locale's as far as the program speaks it. The translator
// belongs to the application object; without one (before it exists) nothing is loaded.
void SwitchQtCatalog(const TLangCodeString &code) {
  static QPointer<QTranslator> installed;
  QCoreApplication *app = QCoreApplication::instance();
  if (!app) return;
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
  }
  const QString language = code.isEmpty() ? LanguageFromLocale() : code;
  if (language.isEmpty() || language == u"en") return;
  auto *qt = new QTranslator(app);
  if (qt->load(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(qt)) {
    installed = qt;
  } else {
    delete qt;
  }
}

void SwitchCatalogs(const TLangCodeString &code) {
  SwitchQtCatalog(code);
  if (!code.isEmpty()) {
    ::setenv("LANGUAGE", code.toLatin1().constData(), 1);
    const char *messages = std::setlocale(LC_MESSAGES, nullptr);
    if (!messages || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)
      std::setlocale(LC_MESSAGES, "C.UTF-8");
  } else {
    const auto &user = UserLanguageEnv();
    ::setenv("LANGUAGE", user ? user->constData() : "", 1);
  }
  // Setting the text domain again tells gettext that cached translations are stale.
  ::textdomain(::textdomain(nullptr));
}

void BindDomain(const QString &domain) {
  const QByteArray name = domain.toUtf8();
  const QByteArray dir = FileNameToBytes(ProgramDataFolder() + QStringLiteral("locale"));
  ::bindtextdomain(name.constData(), dir.constData());
  ::bind_textdomain_codeset(name.constData(), "UTF-8");
}

// %NAME% pairs replaced by the environment (undefined: empty); a "%" without partner ends
// the replacement and stays with the rest as it is.
QString ReplaceEnvInPath(const QString &path) {
  QString out;
  qsizetype pos = 0;
  for (;;) {
    const qsizetype open = path.indexOf(u'%', pos);
    if (open < 0) break;
    const qsizetype close = path.indexOf(u'%', open + 1);
    if (close < 0) break;
    out += path.mid(pos, open - pos);
    const QByteArray name = path.mid(open + 1, close - open - 1).toLocal8Bit();
    if (const char *v = name.isEmpty() ? nullptr : std::getenv(name.constData()))
      out += FileNameFromBytes(v, qsizetype(std::strlen(v)));
    pos = close + 1;
  }
  return out + path.mid(pos);
}

QString CurrentDirectory() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? FileNameFromBytes(buf, qsizetype(std::strlen(buf)))
                                   : QStringLiteral("/");
}

QString FolderOf(const QString &path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  return slash < 0 ? QString() : path.left(slash + 1);
}

QString NameOf(const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); }

}  // namespace

TStartOptions ScanStartOptions(const QStringList &arguments) {
  TStartOptions opts;
  bool haveSettingsPath = false;
  for (const QString &arg : arguments) {
    if (!arg.startsWith(u'-')) continue;
    QString rest = arg.mid(1);
    // A lone "-" (or "-:x") would match every keyword as an empty abbreviation.
    if (rest.isEmpty() || rest.startsWith(u':')) continue;
    QString value = rest;
    if (MatchesKeywordValue(value, QStringLiteral("lang"))) {
      opts.langCode = value.left(2);
    } else if (value = rest; MatchesKeywordValue(value, QStringLiteral("ini"))) {
      opts.settingsPath = ReplaceEnvInPath(value);
      haveSettingsPath = true;
    } else if (MatchesKeyword(rest, QStringLiteral("portable"))) {
      opts.portable = true;
      if (!haveSettingsPath) {
        opts.settingsPath = ProgramFolder();
        haveSettingsPath = true;
      }
    }
  }
  return opts;
}

QString ConfigFileForSettingsPath(const QString &settingsPath, bool portable, const QString &configFile) {
  if (settingsPath.endsWith(u'/')) return settingsPath + NameOf(configFile);
  const QString name =
      portable ? ReplaceFileExt(NameOf(settingsPath), QStringLiteral("cfg")) : NameOf(configFile);
  QString folder;
  if (IsAbsolutePath(settingsPath))
    folder = FolderOf(settingsPath);
  else if (portable)
    folder = ProgramFolder() + FolderOf(settingsPath);
  else if (!settingsPath.contains(u'/'))
    folder = FolderOf(configFile);
  else
    folder = FolderOf(ExpandPath(CurrentDirectory(), settingsPath));
  return folder + name;
}

void InitLanguage(const QString &configDir, const QString &configName, const QStringList &domains,
                  const QStringList &arguments) {
  UserLanguageEnv();  // remember the user's setting before anything changes it
  TLanguageState &st = State();
  const QString name = configName.isEmpty() ? ProgramName() + QStringLiteral(".cfg") : configName;
  const QString dir = IsAbsolutePath(configDir) ? configDir : AddPath(GetAppDataPath(), configDir);
  st.configFile = AddPathDelimiter(dir) + name;

  BindDomain(QString::fromLatin1(kTextDomain));
  BindDomain(QString::fromLatin1(kDialogsTextDomain));
  for (const QString &d : domains) BindDomain(d);

  const TStartOptions opts = ScanStartOptions(arguments);
  if (!opts.settingsPath.isEmpty())
    st.configFile = ConfigFileForSettingsPath(opts.settingsPath, opts.portable, st.configFile);

  TLangCodeString code = opts.langCode;
  st.saveLanguage = code.isEmpty();
  if (code.isEmpty()) {
    try {
      code = ReadIniString(st.configFile, QStringLiteral("Language"), QStringLiteral("LangID"), QString())
                 .left(2);
    } catch (const EIniError &) {
      // An unreadable configuration file gives the default language; the start goes on.
    }
  }
  if (code.isEmpty()) code = LanguageFromLocale();
  st.current = code;
  SwitchCatalogs(code);
}

TLangCodeString ChangeLanguage(const TLangCodeString &code) {
  TLanguageState &st = State();
  st.current = code.left(2);
  SwitchCatalogs(st.current);
  if (st.changed) {
    try {
      st.changed();
    } catch (...) {
      // A window that cannot retranslate keeps its texts.
    }
  }
  if (st.saveLanguage && !st.configFile.isEmpty())
    WriteIniString(st.configFile, QStringLiteral("Language"), QStringLiteral("LangID"), st.current);
  if (!st.current.isEmpty()) return st.current;
  const QString system = LocaleLanguage();
  return system.isEmpty() ? QStringLiteral("en") : system;
}

TLangCodeString CurrentLanguageCode() { return State().current; }

QLocale LanguageLocale() {
  const QLocale user;
  const QString code = State().current;
  if (code.isEmpty()) return user;
  const QLocale language(code);
  return language.language() == QLocale::C || language.language() == user.language() ? user : language;
}

QString ConfigFileName() { return State().configFile; }

bool SaveLanguageFlag() { return State().saveLanguage; }

void SetLanguageChangedHandler(std::function<void()> handler) { State().changed = std::move(handler); }

TLangCodeString LanguageFromLocale() { return LanguageFromLocaleName(QString()); }

TLangCodeString LanguageFromLocaleName(const QString &localeName) {
  const QString code = localeName.isEmpty() ? LocaleLanguage() : LanguageOfLocaleName(localeName);
  for (const char *known : kKnownLanguages)
    if (code == QLatin1String(known)) return code;
  return QStringLiteral("en");
}

uint16_t PackLangCode(const TLangCodeString &code) {
  if (code.size() < 2) return 0;
  return uint16_t((code.at(0).unicode() & 0xFF) | ((code.at(1).unicode() & 0xFF) << 8));
}

TLangCodeString UnpackLangCode(uint16_t packed) {
  if (packed == 0) return QString();
  return QString(QChar(packed & 0xFF)) + QChar(packed >> 8);
}

// ---- TLanguageList ----------------------------------------------------------------------

namespace {

struct TListLine {
  QString code;
  QString name;
};

// The valid lines of a language list file; nothing when the file cannot be read.
std::optional<std::vector<TListLine>> ReadLanguageFile(const QString &fileName) {
  QByteArray bytes;
  FILE *f = std::fopen(FileNameToBytes(fileName).constData(), "rb");
  if (!f) return std::nullopt;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, qsizetype(n));
  std::fclose(f);
  std::vector<TListLine> lines;
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  for (QString line : DecodeTextFile(bytes).split(lineBreak)) {
    line = TrimCtl(line);
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) continue;
    const QString code = line.left(eq).left(2);
    QString name = line.mid(eq + 1);
    const qsizetype hash = name.indexOf(u'#');
    if (hash >= 0) name.truncate(hash);
    name = TrimCtl(name);
    if (code.isEmpty() || name.isEmpty()) continue;
    lines.push_back({code, name});
  }
  return lines;
}

}  // namespace

TLanguageList::TLanguageList(const QString &path, const QString &fileName)
    : path_(AddPathDelimiter(path)), fileName_(fileName) {
  Load();
}

QString TLanguageList::Name(int index) const {
  return index >= 0 && index < Count() ? entries_[size_t(index)].name : QString();
}

TLangCodeString TLanguageList::GetLangCode(int index) const {
  return index >= 0 && index < Count() ? UnpackLangCode(entries_[size_t(index)].code) : QString();
}

int TLanguageList::IndexOfCode(const TLangCodeString &code) const {
  const uint16_t packed = PackLangCode(code);
  for (int i = 0; i < Count(); ++i)
    if (entries_[size_t(i)].code == packed) return i;
  return -1;
}

bool TLanguageList::Load() {
  // Linux programs carry no built-in list: without a file name there is nothing to load.
  if (fileName_.isEmpty()) return false;
  const auto lines = ReadLanguageFile(path_ + fileName_);
  if (!lines) return false;
  entries_.clear();
  entries_.push_back({_("&System default"), 0});
  for (const TListLine &l : *lines) entries_.push_back({l.name, PackLangCode(l.code)});
  Sort();
  return true;
}

void TLanguageList::Sort() {
  // "&System default" stays first.
  if (entries_.size() < 2) return;
  std::stable_sort(entries_.begin() + 1, entries_.end(), [](const TEntry &a, const TEntry &b) {
    return a.name.toCaseFolded().localeAwareCompare(b.name.toCaseFolded()) < 0;
  });
}

bool TLanguageList::LoadLanguageNames(const TLangCodeString &langCode) {
  if (langCode.isEmpty()) return false;
  Load();
  const QString translated =
      path_ + QStringLiteral("locale/") + langCode + QStringLiteral("/LC_MESSAGES/") + fileName_;
  if (const auto lines = fileName_.isEmpty() ? std::nullopt : ReadLanguageFile(translated)) {
    for (const TListLine &l : *lines) {
      const int i = IndexOfCode(l.code);
      if (i > 0) entries_[size_t(i)].name = l.name;
    }
    Sort();
  }
  SetSelectedLanguageCode(langCode);
  return true;
}

void TLanguageList::SetSelectedLanguageCode(const TLangCodeString &code) {
  const int i = IndexOfCode(code);
  if (i < 0) return;
  langCode_ = code;
  currentLanguage_ = entries_[size_t(i)].name;
}

}  // namespace arcavel
