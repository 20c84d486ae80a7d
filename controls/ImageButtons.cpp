/*
 * Provides two icon buttons: a push button that gives itself a spoken name while it has no
 * caption, and a tool button that works in groups where pressing one raises the others. The group
 * is not an object of its own: the buttons find each other through their common parent and an
 * equal group number. Clicks pass through nextCheckState and program calls through SetDown, and
 * both respect the rule whether all may be up.
 */
#include "controls/ImageButtons.h"

#include "controls/DialogText.h"
#include "controls/IconSets.h"
#include "platform/Translate.h"

#include <QEvent>

namespace arcavel {

QString GlyphSpokenName(const QString &iconName) {
  static const struct {
    const char *Glyph, *Name;
  } names[] = {{"ok", N_("OK")}, {"cancel", N_("Cancel")}, {"close", N_("Close")}, {"help", N_("Help")}};
  for (const auto &n : names)
    if (iconName == QLatin1String(n.Glyph)) return DialogText(n.Name);
  return {};
}

TImageButton::TImageButton(const QString &setName, const QString &iconName, QWidget *parent)
    : QPushButton(parent), iconName_(iconName) {
  setIcon(SetIcon(setName, iconName, 24));
  setIconSize(QSize(24, 24));
  // Otherwise Enter in a dialog could press this button merely because it has the focus.
  setAutoDefault(false);
}

bool TImageButton::event(QEvent *event) {
  // Named when it is about to show, once its caption and tool tip are set; again after a change
  // of language (a name set here follows the texts, one set by the window stays).
  const QEvent::Type type = event->type();
  if (type == QEvent::Polish || type == QEvent::Show || type == QEvent::LanguageChange) {
    // The property marks a name set here, so that one given by the window is not overwritten.
    const bool ours = property("spokenNameSet").toBool();
    if (text().isEmpty() && (accessibleName().isEmpty() || ours)) {
      QString name = toolTip();
      if (name.isEmpty()) name = spokenName_;
      if (name.isEmpty()) name = GlyphSpokenName(iconName_);
      setAccessibleName(name);
      setProperty("spokenNameSet", true);
    } else if (ours && !text().isEmpty()) {
      // A caption added later speaks for itself; the old name would hide it from screen readers.
      setAccessibleName(QString());
      setProperty("spokenNameSet", false);
    }
  }
  return QPushButton::event(event);
}

TSpeedButton::TSpeedButton(QWidget *parent) : QToolButton(parent) {
  // A click leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  setCheckable(true);
  connect(this, &QToolButton::toggled, this, [this](bool down) {
    if (down) RaiseOthers();
  });
}

template <class Fn> void TSpeedButton::ForGroup(Fn fn) {
  if (group_ == 0 || !parentWidget()) return;
  // Only direct children of the same parent count, so equal numbers in different panels do not
  // interfere.
  for (TSpeedButton *b : parentWidget()->findChildren<TSpeedButton *>(QString(), Qt::FindDirectChildrenOnly))
    if (b != this && b->group_ == group_) fn(b);
}

void TSpeedButton::RaiseOthers() {
  // Uses setChecked because SetDown would refuse to raise a button when allowAllUp_ is off. The
  // toggled(false) it causes is ignored by the constructor's handler, so nothing loops.
  ForGroup([](TSpeedButton *b) { b->setChecked(false); });
}

void TSpeedButton::SetGroupIndex(int index) {
  if (index == group_) return;
  group_ = index;
  if (group_ == 0) setChecked(false);
  else if (isChecked()) RaiseOthers();
}

void TSpeedButton::SetAllowAllUp(bool allow) {
  allowAllUp_ = allow;
  // Reaches the present members; a button joining later keeps its own setting.
  ForGroup([allow](TSpeedButton *b) { b->allowAllUp_ = allow; });
}

void TSpeedButton::SetDown(bool down) {
  if (group_ == 0) down = false;
  if (down == isChecked() || (!down && !allowAllUp_)) return;
  setChecked(down);
}

void TSpeedButton::SetGlyph(const QString &setName, const QString &iconName) {
  setIcon(iconName.isEmpty() ? QIcon() : SetIcon(setName, iconName, 24));
}

void TSpeedButton::nextCheckState() {
  if (group_ == 0) return;  // a button without group acts once and stays up
  // A click on the pressed button does nothing here, so one stays down.
  if (isChecked() && !allowAllUp_) return;
  setChecked(!isChecked());
}

}  // namespace arcavel
