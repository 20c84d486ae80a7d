#include "controls/ImageButtons.h"

#include "controls/IconSets.h"

namespace arcavel {

TImageButton::TImageButton(const QString &setName, const QString &iconName, QWidget *parent) : QPushButton(parent) {
  setIcon(SetIcon(setName, iconName, 24));
  setIconSize(QSize(24, 24));
  setAutoDefault(false);
}

TSpeedButton::TSpeedButton(QWidget *parent) : QToolButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  setCheckable(true);
  connect(this, &QToolButton::toggled, this, [this](bool down) {
    if (down) RaiseOthers();
  });
}

template <class Fn> void TSpeedButton::ForGroup(Fn fn) {
  if (group_ == 0 || !parentWidget()) return;
  for (TSpeedButton *b : parentWidget()->findChildren<TSpeedButton *>(QString(), Qt::FindDirectChildrenOnly))
    if (b != this && b->group_ == group_) fn(b);
}

void TSpeedButton::RaiseOthers() {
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
  if (isChecked() && !allowAllUp_) return;
  setChecked(!isChecked());
}

}  // namespace arcavel
