#pragma once
// Small round on/off indicators drawn by the program.

#include <QColor>
#include <QWidget>

#include <cstdint>

namespace arcavel {

// Small round indicators: TLamp a flat dot, TSpotIndicator a dot in a sunken ring (the button
// face colour while disabled). Colours are BGR values as the settings keep them.
class TCustomIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit TCustomIndicator(uint32_t colorOff, uint32_t colorOn, bool on, QWidget *parent = nullptr);
  void SetColorOn(uint32_t bgr) { colorOn_ = bgr; update(); }
  void SetColorOff(uint32_t bgr) { colorOff_ = bgr; update(); }
  uint32_t ColorOn() const { return colorOn_; }
  uint32_t ColorOff() const { return colorOff_; }
  void SetIndicate(bool on) { on_ = on; update(); }
  bool Indicate() const { return on_; }
  QSize sizeHint() const override { return {16, 16}; }

 protected:
  void changeEvent(QEvent *event) override;
  uint32_t colorOff_;
  uint32_t colorOn_;
  bool on_;
};

class TLamp : public TCustomIndicator {
  Q_OBJECT
 public:
  explicit TLamp(QWidget *parent = nullptr) : TCustomIndicator(0x808080, 0x1BBCE4, true, parent) {}
  void SetLightOn(bool on) { SetIndicate(on); }
  bool LightOn() const { return Indicate(); }

 protected:
  void paintEvent(QPaintEvent *event) override;
};

class TSpotIndicator : public TCustomIndicator {
  Q_OBJECT
 public:
  explicit TSpotIndicator(QWidget *parent = nullptr) : TCustomIndicator(0xFFFFFF, 0x0000FF, false, parent) {}
  void SetBorder(int border) { border_ = border; update(); }
  int Border() const { return border_; }
  // The colour of the inner dot as painted now.
  QColor DotColor() const;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  int border_ = 2;
};

}  // namespace arcavel
