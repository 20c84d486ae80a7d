#pragma once
// The program's icon sets. Style 0 ("none") uses the images built into the program (a Qt
// resource); style 1 ("plain") replaces them by the entries of <set>-plain.zip in the icon
// folder, read once at start. An archive that cannot be read counts as missing, an entry that
// is not a valid SVG image as a missing entry: the built-in image stays. Monochrome images take
// the palette's text colour.

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>

namespace arcavel {

enum TIconStyleSource : uint8_t { issConfigWithoutKey = 0, issDefault = 1, issCommandLine = 2 };

struct TIconStyleChoice {
  int Style = 0;
  TIconStyleSource Source = issDefault;
};

// The style from the option "-design:<name>" (last one wins; a prefix of "none" or "plain",
// any case), else [Config] IconStyle of the configuration file (ConfigFile may be empty).
TIconStyleChoice ReadIconStyle(const QStringList &args, const QString &configFile);

// The entries of one icon archive (entry name -> content); it throws or returns nothing when
// the archive cannot be read. The toolkit reads no archive format itself: the program passes
// the archive engine's reader (copyengine/ZipEntries.h).
using TIconArchiveReader = std::function<QHash<QString, QByteArray>(const QString &file)>;

// Reads the archives of the set "default" and of SetNames for Style from IconDir (relative to
// the program folder unless absolute) with ReadArchive. Replaces what an earlier call loaded.
void LoadIconSets(const QString &iconDir, const QStringList &setNames, int style, const TIconArchiveReader &readArchive);
int GetIconStyle();
// A program's start, before its first window: the style of its arguments and of its
// configuration file, and its sets from the folder "images" beside the program.
void LoadProgramIconSets(const QStringList &args, const QString &configFile, const QStringList &setNames,
                         const TIconArchiveReader &readArchive);
// <icon folder>/<set>-<style name>.zip
QString GetIconSetFileName(const QString &setName);

// The SVG document of an icon: the loaded set's entry (style 1, a valid image), else the
// built-in one; empty when neither exists. An empty set name means "default".
QByteArray IconSvg(const QString &setName, const QString &iconName);
// The icon drawn at Size (device-independent pixels) in the colours of the current palette,
// for 1x and 2x screens.
QIcon SetIcon(const QString &setName, const QString &iconName, int size);
QPixmap SetPixmap(const QString &setName, const QString &iconName, int size, qreal dpr);

}  // namespace arcavel
