#pragma once
// Image buttons: a push button with a glyph of an icon set beside its caption, and a tool
// button (no focus) that can stay pressed in a group of buttons on the same parent.

#include <QPushButton>
#include <QToolButton>

namespace arcavel {

// A push button with a 24-pixel glyph from an icon set, drawn in the palette's colours. Shown
// without a caption it still has an accessible name (a screen reader says nothing otherwise):
// its tool tip, else the name given with SetSpokenName, else the glyph's meaning (ok, cancel ...).
class TImageButton : public QPushButton {
  Q_OBJECT
 public:
  TImageButton(const QString &setName, const QString &iconName, QWidget *parent = nullptr);
  void SetSpokenName(const QString &name) { spokenName_ = name; }

 protected:
  bool event(QEvent *event) override;

 private:
  QString iconName_;
  QString spokenName_;
};

// The accessible name an icon-only button gets for its glyph ("ok" gives "OK"); empty when the
// glyph has no fixed meaning.
QString GlyphSpokenName(const QString &iconName);

// A tool button that toggles within a group: buttons of one parent with the same GroupIndex
// (> 0) are exclusive; with AllowAllUp off the pressed one cannot be raised by a click. Without
// a group the button never stays down.
class TSpeedButton : public QToolButton {
  Q_OBJECT
 public:
  explicit TSpeedButton(QWidget *parent = nullptr);
  void SetGroupIndex(int index);
  int GroupIndex() const { return group_; }
  // Passed on to every button of the group.
  void SetAllowAllUp(bool allow);
  bool AllowAllUp() const { return allowAllUp_; }
  void SetDown(bool down);
  bool Down() const { return isChecked(); }
  // Glyph from an icon set; empty name: none.
  void SetGlyph(const QString &setName, const QString &iconName);

 protected:
  void nextCheckState() override;

 private:
  void RaiseOthers();
  template <class Fn> void ForGroup(Fn fn);
  int group_ = 0;
  bool allowAllUp_ = false;
};

}  // namespace arcavel
