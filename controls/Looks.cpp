/*
 * Chooses between a light and a dark look, applies it to the whole application and follows the
 * desktop's changes. Update asks three sources in order: the configuration file, which can only
 * force light, then the desktop portal's colour scheme, then the GTK theme name. Apply passes a
 * changed result to ApplyLook, which sets style and palette, and then announces it. The last
 * applied look is kept in a global, so colour helpers such as SelectByStyle can be used without a
 * TLooks object.
 */
#include "controls/Looks.h"

#include "base/UnicodeIniFile.h"
#include "platform/PathQueries.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSettings>
#include <QStandardPaths>
#include <QStyleFactory>

#include <cmath>

namespace arcavel {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

TLooks *gLooks = nullptr;
// Written by ApplyLook alone and read through IsDarkLook; light until a look has been applied.
bool gDark = false;

// A portal value arrives as a variant, older portals nest it in one more variant.
std::optional<int> SchemeFromVariant(QVariant v) {
  // At most three wrappers are removed, so the loop ends even for deeper nesting.
  for (int i = 0; i < 3 && v.canConvert<QDBusVariant>(); ++i) v = qvariant_cast<QDBusVariant>(v).variant();
  // A variant that Qt left undecoded arrives as a QDBusArgument and has to be streamed out by
  // hand.
  if (v.userType() == qMetaTypeId<QDBusArgument>()) {
    QDBusVariant inner;
    qvariant_cast<QDBusArgument>(v) >> inner;
    v = inner.variant();
  }
  bool ok = false;
  const uint n = v.toUInt(&ok);
  // A value that is not a number counts as no answer, so Update falls through to the GTK theme.
  if (!ok) return std::nullopt;
  return int(n);
}

// Turns a 0 to 255 sRGB channel into linear light from 0 to 1, with a straight segment near black
// and a power curve above it.
double Channel(double c) {
  c /= 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor &c) {
  return 0.2126 * Channel(c.red()) + 0.7152 * Channel(c.green()) + 0.0722 * Channel(c.blue());
}

}  // namespace

// Red is in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255. The top byte is ignored.
QColor ColorFromBgr(uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

// Root mean square of the three channel differences, from 0 to 255: black against white gives 255,
// black against 0x0000FF gives 147. If just one value has a non-zero top byte, the result is 255
// whatever the channels are.
int ColorDistance(uint32_t c1, uint32_t c2) {
  if (c1 == c2) return 0;
  if ((c1 >> 24 == 0) != (c2 >> 24 == 0)) return 255;
  const double dr = int(c1 & 0xFF) - int(c2 & 0xFF), dg = int((c1 >> 8) & 0xFF) - int((c2 >> 8) & 0xFF),
               db = int((c1 >> 16) & 0xFF) - int((c2 >> 16) & 0xFF);
  return int(std::lround(std::sqrt((dr * dr + dg * dg + db * db) / 3)));
}

int ColorDistance(const QColor &a, const QColor &b) {
  // The top byte stays zero and alpha is dropped, so the top-byte rule of the other overload
  // cannot apply here.
  auto bgr = [](const QColor &c) { return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16; };
  return ColorDistance(bgr(a), bgr(b));
}

// Symmetric in its arguments and never below 1: equal colours give 1, black and white give 1.05 /
// 0.05 = 21.
double ContrastRatio(const QColor &a, const QColor &b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette LightPalette() {
  // The constructor derives every role from this one colour; the calls below replace those that
  // matter.
  QPalette p(QColor(0xEF, 0xEF, 0xEF));
  p.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
  p.setColor(QPalette::WindowText, QColor(0x1E, 0x1E, 0x1E));
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
  p.setColor(QPalette::Text, QColor(0x1E, 0x1E, 0x1E));
  p.setColor(QPalette::Button, QColor(0xE6, 0xE6, 0xE6));
  p.setColor(QPalette::ButtonText, QColor(0x1E, 0x1E, 0x1E));
  p.setColor(QPalette::Highlight, QColor(0x1D, 0x5E, 0x8C));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xDC));
  p.setColor(QPalette::ToolTipText, Qt::black);
  p.setColor(QPalette::PlaceholderText, QColor(0x60, 0x60, 0x60));
  p.setColor(QPalette::Link, QColor(0x0B, 0x4F, 0x9C));
  // Setting a role without a group covers all groups, so the disabled colours must come after the
  // general ones.
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x70, 0x70));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x70, 0x70));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x70));
  return p;
}

QPalette DarkPalette() {
  QPalette p(QColor(0x2B, 0x2B, 0x2B));
  p.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
  p.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xE8));
  p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
  p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
  p.setColor(QPalette::Text, QColor(0xE8, 0xE8, 0xE8));
  p.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3A));
  p.setColor(QPalette::ButtonText, QColor(0xE8, 0xE8, 0xE8));
  p.setColor(QPalette::Highlight, QColor(0x3D, 0x8E, 0xC9));
  // Black, because this highlight is lighter than the one in the light palette, which takes white.
  p.setColor(QPalette::HighlightedText, Qt::black);
  p.setColor(QPalette::ToolTipBase, QColor(0x3A, 0x3A, 0x3A));
  p.setColor(QPalette::ToolTipText, QColor(0xE8, 0xE8, 0xE8));
  p.setColor(QPalette::PlaceholderText, QColor(0xA8, 0xA8, 0xA8));
  p.setColor(QPalette::Link, QColor(0x7F, 0xB8, 0xF0));
  // The bevel shades are set explicitly here, while the light palette keeps the derived ones.
  p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
  p.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x44));
  p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
  p.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
  p.setColor(QPalette::Shadow, Qt::black);
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x90, 0x90, 0x90));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x90, 0x90, 0x90));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x90, 0x90, 0x90));
  return p;
}

// Returns false or nothing, never true: DarkMode=0 forces light, while any other value or a
// missing entry leaves the choice to the desktop.
std::optional<bool> ConfigDarkMode(const QString &configFile) {
  if (configFile.isEmpty() || !EntryExists(configFile)) return std::nullopt;
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(configFile);
    if (!ini.ValueExists(QStringLiteral("Config"), QStringLiteral("DarkMode"))) return std::nullopt;
    if (ini.ReadInteger(QStringLiteral("Config"), QStringLiteral("DarkMode"), 1) == 0) return false;
  } catch (...) {
    // An unreadable configuration file leaves the choice to the desktop.
  }
  return std::nullopt;
}

// GTK_THEME comes first, and the settings file is read only if it names no theme. A name such as
// "Adwaita-dark" counts as dark; with no name at all there is no answer.
std::optional<bool> GtkThemeIsDark() {
  QString theme = qEnvironmentVariable("GTK_THEME").section(u':', 0, 0);
  if (theme.isEmpty()) {
    const QString file =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/gtk-3.0/settings.ini");
    if (EntryExists(file))
      theme = QSettings(file, QSettings::IniFormat).value(QStringLiteral("Settings/gtk-theme-name")).toString();
  }
  if (theme.isEmpty()) return std::nullopt;
  return theme.endsWith(QStringLiteral("-dark"), Qt::CaseInsensitive);
}

std::optional<int> PortalColorScheme(const QDBusConnection &bus) {
  if (!bus.isConnected()) return std::nullopt;
  QDBusMessage m = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettings, QStringLiteral("Read"));
  m.setArguments({kAppearance, kColorScheme});
  // Blocks the caller for up to two seconds; a timeout or an error reply is treated as no answer.
  const QDBusMessage reply = bus.call(m, QDBus::Block, 2000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return SchemeFromVariant(reply.arguments().first());
}

void ApplyLook(bool dark) {
  // Style and palette need a QApplication; without one nothing changes, including the remembered
  // look.
  if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return;
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setPalette(dark ? DarkPalette() : LightPalette());
  gDark = dark;
}

bool IsDarkLook() { return gDark; }

// The first value is for the light look, the second for the dark one.
uint32_t SelectByStyle(uint32_t a, uint32_t b, bool darkLook) { return darkLook ? b : a; }
uint32_t SelectByStyle(uint32_t a, uint32_t b) { return SelectByStyle(a, b, IsDarkLook()); }

TLooks::TLooks(const QString &configFile, const QDBusConnection &bus, QObject *parent)
    : QObject(parent), configFile_(configFile), bus_(bus) {
  gLooks = this;
  if (bus_.isConnected()) {
    // Read before connecting: a signal hook made before the connection's first reply was never
    // called here (Qt 6.4). Any sender: the portal's owner is looked up asynchronously, and a
    // change that came before that lookup ended would be dropped; path and interface are the
    // portal's own.
    scheme_ = PortalColorScheme(bus_);
    // The slot is matched by its text at run time, so a changed signature would still compile but
    // no longer connect.
    bus_.connect(QString(), kPortalPath, kSettings, QStringLiteral("SettingChanged"), this,
                 SLOT(OnSettingChanged(QString, QString, QDBusVariant)));
  }
  // LookChanged is emitted from here before anyone can connect to the new object, so the initial
  // look has to be read from IsDarkLook.
  Update();
}

TLooks *TLooks::Instance() { return gLooks; }

void TLooks::Update() {
  bool dark = false;
  if (ConfigDarkMode(configFile_) == std::optional<bool>(false)) dark = false;
  else if (scheme_) dark = *scheme_ == 1;
  else dark = GtkThemeIsDark().value_or(false);
  Apply(dark);
}

void TLooks::OnSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value) {
  // The portal signals changes of all its settings, so the others are filtered out.
  if (nameSpace != kAppearance || key != kColorScheme) return;
  scheme_ = SchemeFromVariant(QVariant::fromValue(value));
  // The full order is evaluated again, so a configuration file that forces light still wins over
  // the new value.
  Update();
}

void TLooks::Apply(bool dark) {
  // The first call always goes through, even for light, because no style has been set yet; after
  // that an unchanged look costs nothing.
  if (applied_ && dark == dark_) return;
  applied_ = true;
  dark_ = dark;
  ApplyLook(dark);
  // Emitted last, so listeners already see the new palette and IsDarkLook value.
  emit LookChanged(dark);
}

}  // namespace arcavel
