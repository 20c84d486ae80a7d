/*
 * Supplies icons as SVG documents, pixmaps or QIcons, from archives loaded at start or from the
 * built-in resource. ReadIconStyle picks the style from the arguments or the configuration file,
 * and LoadIconSets fills the shared state with the archives' entries when that style is 1. Drawing
 * then runs from SetIcon through SetPixmap to IconSvg, which tries the loaded set before the
 * resource. Load before creating windows, since icons already made do not change afterwards.
 */
#include "controls/IconSets.h"

#include "base/MemIniFile.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "base/StrUtils.h"
#include "base/UnicodeIniFile.h"
#include "platform/PathQueries.h"

#include <QFile>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include <mutex>

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void InitBuiltinIcons() { Q_INIT_RESOURCE(builtin_icons); }

namespace arcavel {

namespace {

// Indexed by the style, so TIconState::style must be 0 or 1.
const char *const kStyleNames[] = {"none", "plain"};

struct TIconState {
  std::mutex mutex;
  QString iconDir;
  int style = 0;
  // set name (lower case) -> entry name (lower case) -> SVG document
  QHash<QString, QHash<QString, QByteArray>> sets;
};

// Made on first use, so it is ready even for a call during static initialisation.
TIconState &State() {
  static TIconState state;
  return state;
}

// Every SVG entry of an archive by its lower-case name without ".svg"; empty when the archive
// cannot be read.
QHash<QString, QByteArray> ReadArchive(const QString &file, const TIconArchiveReader &read) {
  QHash<QString, QByteArray> entries;
  if (!read || !EntryExists(file)) return entries;
  try {
    const QHash<QString, QByteArray> all = read(file);
    // "Open.SVG" is stored as "open"; entries of other types are left out.
    for (auto it = all.cbegin(); it != all.cend(); ++it)
      if (it.key().endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) entries.insert(it.key().toLower().chopped(4), it.value());
  } catch (...) {
    // A damaged archive is a missing set: the windows keep their built-in images.
    entries.clear();
  }
  return entries;
}

bool IsValidSvg(const QByteArray &svg) { return !svg.isEmpty() && QSvgRenderer(svg).isValid(); }

// Monochrome theme images draw in the theme's text colour; they take the palette's instead.
QByteArray Recolour(QByteArray svg) {
  const QColor text = QApplication::palette().color(QPalette::WindowText);
  const QByteArray hex = text.name().toLatin1();
  // This is a plain byte replacement that respects case, hence the two spellings of one colour.
  // name() gives "#rrggbb", which is also valid where "currentColor" stood.
  for (const char *themeText : {"#232629", "#2e3436", "#2E3436", "#222222"}) svg.replace(themeText, hex);
  svg.replace("currentColor", hex);
  return svg;
}

}  // namespace

TIconStyleChoice ReadIconStyle(const QStringList &args, const QString &configFile) {
  TIconStyleChoice choice;
  QString design;
  for (const QString &arg : args) {
    if (!arg.startsWith(u'-') || arg.size() < 2) continue;
    QString text = arg.mid(1);
    if (text.startsWith(u':')) continue;
    if (MatchesKeywordValue(text, QStringLiteral("design"))) design = text;
  }
  if (!design.isEmpty()) {
    choice.Source = issCommandLine;
    const QString d = design.toLower();
    // The name may be shortened: "p" and "PLA" give 1, "no" gives 0. An unknown name also gives 0
    // and still counts as the command line's choice, so the configuration file is not read.
    choice.Style = QStringLiteral("plain").startsWith(d) && !QStringLiteral("none").startsWith(d) ? 1 : 0;
    return choice;
  }
  if (!configFile.isEmpty() && EntryExists(configFile)) {
    try {
      const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(configFile);
      // Lets the caller tell a file that lacks the key from the other cases.
      if (!ini.ValueExists(QStringLiteral("Config"), QStringLiteral("IconStyle"))) choice.Source = issConfigWithoutKey;
      const int style = ini.ReadInteger(QStringLiteral("Config"), QStringLiteral("IconStyle"), 0);
      // Only 0 and 1 exist; any other stored value keeps the built-in images.
      choice.Style = style == 1 ? 1 : 0;
    } catch (...) {
      choice.Style = 0;
    }
  }
  return choice;
}

QString GetIconSetFileName(const QString &setName) {
  TIconState &s = State();
  QString dir = s.iconDir;
  // With the folder "images", the set "default" and style 1 this gives images/default-plain.zip
  // below ProgramDataFolder().
  if (QDir::isRelativePath(dir)) dir = QDir(ProgramDataFolder()).filePath(dir);
  return QDir(dir).filePath(setName + u'-' + QLatin1String(kStyleNames[s.style]) + QStringLiteral(".zip"));
}

void LoadIconSets(const QString &iconDir, const QStringList &setNames, int style, const TIconArchiveReader &readArchive) {
  InitBuiltinIcons();
  TIconState &s = State();
  QStringList names{QStringLiteral("default")};
  for (const QString &n : setNames)
    if (!names.contains(n, Qt::CaseInsensitive)) names << n;
  {
    // Folder and style are stored before the loop because GetIconSetFileName builds the archive
    // names from them. Clearing here means that a change to style 0 also drops the sets loaded
    // earlier.
    std::lock_guard lock(s.mutex);
    s.iconDir = iconDir;
    s.style = style == 1 ? 1 : 0;
    s.sets.clear();
  }
  if (style != 1) return;
  for (const QString &n : names) {
    // The archive is read without holding the lock, so IconSvg need not wait for the disk.
    QHash<QString, QByteArray> entries = ReadArchive(GetIconSetFileName(n), readArchive);
    std::lock_guard lock(s.mutex);
    if (!entries.isEmpty()) s.sets.insert(n.toLower(), std::move(entries));
  }
}

void LoadProgramIconSets(const QStringList &args, const QString &configFile, const QStringList &setNames,
                         const TIconArchiveReader &readArchive) {
  LoadIconSets(QStringLiteral("images"), setNames, ReadIconStyle(args, configFile).Style, readArchive);
}

int GetIconStyle() {
  std::lock_guard lock(State().mutex);
  return State().style;
}

QByteArray IconSvg(const QString &setName, const QString &iconName) {
  InitBuiltinIcons();
  const QString set = setName.isEmpty() ? QStringLiteral("default") : setName.toLower();
  {
    TIconState &s = State();
    std::lock_guard lock(s.mutex);
    const auto it = s.sets.constFind(set);
    if (it != s.sets.cend()) {
      const QByteArray svg = it->value(iconName.toLower());
      if (IsValidSvg(svg)) return svg;
    }
  }
  // The search goes on with the built-in image of the same set and then the built-in default; the
  // loaded "default" archive is not tried for another set. Resource paths respect case, so
  // iconName must be spelled as in the resource, while loaded entries match in any case.
  QFile builtin(QStringLiteral(":/icons/%1/%2.svg").arg(set, iconName));
  if (!builtin.open(QIODevice::ReadOnly)) builtin.setFileName(QStringLiteral(":/icons/default/%1.svg").arg(iconName));
  if (!builtin.isOpen() && !builtin.open(QIODevice::ReadOnly)) return {};
  return builtin.readAll();
}

QPixmap SetPixmap(const QString &setName, const QString &iconName, int size, qreal dpr) {
  QSvgRenderer renderer(Recolour(IconSvg(setName, iconName)));
  // Size 24 at ratio 2 gives 48 x 48 real pixels. The ratio is set only after drawing, so the
  // painter fills the whole pixmap in real pixels. Without a valid document the pixmap stays
  // transparent.
  QPixmap pm(QSize(size, size) * dpr);
  pm.fill(Qt::transparent);
  if (renderer.isValid()) {
    QPainter p(&pm);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    renderer.render(&p);
  }
  pm.setDevicePixelRatio(dpr);
  return pm;
}

QIcon SetIcon(const QString &setName, const QString &iconName, int size) {
  QIcon icon;
  for (qreal dpr : {1.0, 2.0}) icon.addPixmap(SetPixmap(setName, iconName, size, dpr));
  return icon;
}

}  // namespace arcavel
