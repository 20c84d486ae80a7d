#pragma once
// The light and the dark look of the windows: Fusion with one of two palettes. Dark follows
// the program's setting ([Config] DarkMode of Arcavel.cfg: 0 keeps the light look), then the
// desktop: the portal's org.freedesktop.appearance color-scheme over D-Bus (a change restyles
// open windows), else a GTK theme name ending in "-dark".

#include <QColor>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace arcavel {

// The system's colours are BGR values (TColor); a set high byte marks a system colour.
// The one conversion to Qt's colours.
QColor ColorFromBgr(uint32_t bgr);
// 0 for equal colours, 255 when exactly one is a system colour, else the rounded root mean
// square of the red, green and blue differences (0..255).
int ColorDistance(uint32_t c1, uint32_t c2);
// The same for two Qt colours.
int ColorDistance(const QColor &c1, const QColor &c2);
// WCAG contrast ratio of two colours (1 .. 21).
double ContrastRatio(const QColor &a, const QColor &b);

QPalette LightPalette();
QPalette DarkPalette();

// [Config] DarkMode of the configuration file: false when it is 0 (the light look is kept),
// none when the file or the key is missing or allows the dark look (follow the desktop).
std::optional<bool> ConfigDarkMode(const QString &configFile);
// True when the GTK theme (GTK_THEME, else gtk-theme-name of gtk-3.0/settings.ini in the
// user's configuration folder) ends in "-dark"; none when no theme name is found.
std::optional<bool> GtkThemeIsDark();
// The portal's color-scheme on Bus: 1 prefers dark, 0 no preference, 2 prefers light; none
// when no portal answers.
std::optional<int> PortalColorScheme(const QDBusConnection &bus);

// Keeps the application's look: Fusion, the light or the dark palette. Created once by the
// program on the GUI thread after the application object.
class TLooks : public QObject {
  Q_OBJECT
 public:
  // ConfigFile: Arcavel.cfg (may be empty). Bus: where the portal is asked.
  TLooks(const QString &configFile, const QDBusConnection &bus, QObject *parent = nullptr);
  bool IsDark() const { return dark_; }
  // Applies the look that the setting and the desktop give now.
  void Update();
  // The one instance, or null.
  static TLooks *Instance();

 signals:
  void LookChanged(bool dark);

 private slots:
  void OnSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

 private:
  void Apply(bool dark);
  QString configFile_;
  QDBusConnection bus_;
  std::optional<int> scheme_;
  bool dark_ = false;
  bool applied_ = false;
};

// Fusion with the light or the dark palette on the whole application (open windows restyle).
void ApplyLook(bool dark);
bool IsDarkLook();

// Of two colours (BGR), the one that stays readable on the look in use: B on the dark look, A on
// the light one. Menus are Qt's own and follow the palette, so nothing draws them itself.
uint32_t SelectByStyle(uint32_t a, uint32_t b, bool darkLook);
uint32_t SelectByStyle(uint32_t a, uint32_t b);

}  // namespace arcavel
