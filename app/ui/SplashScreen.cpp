/*
 * Shows a borderless start window in two steps: ShowMsg fills the labels and shows the window with
 * its logo, then a single-shot timer reveals the lines that have text. The reveal needs a running
 * event loop.
 */
#include "app/ui/SplashScreen.h"

#include <QApplication>
#include <QBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace arcavel {

TStartScreen::TStartScreen(QWidget *parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 24);
  logo_ = new QLabel(this);
  logo_->setAlignment(Qt::AlignCenter);
  const QIcon icon = QApplication::windowIcon();
  // Without an application icon the label shows the program name instead, in the enlarged bold
  // font set below.
  if (!icon.isNull()) logo_->setPixmap(icon.pixmap(96, 96));
  QFont big = logo_->font();
  big.setPointSizeF(big.pointSizeF() * 2.2);
  big.setBold(true);
  logo_->setFont(big);
  if (icon.isNull()) logo_->setText(QStringLiteral("Arcavel"));
  outer->addWidget(logo_);
  version_ = new QLabel(this);
  second_ = new QLabel(this);
  hint_ = new QLabel(this);
  // The second line stands out in red, readable on light and dark backgrounds alike.
  QPalette red = second_->palette();
  red.setColor(QPalette::WindowText, QColor(0xD0, 0x20, 0x20));
  second_->setPalette(red);
  for (QLabel *l : {version_, second_, hint_}) {
    l->setAlignment(Qt::AlignCenter);
    l->hide();
    outer->addWidget(l);
  }
  timer_ = new QTimer(this);
  timer_->setInterval(100);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] {
    for (QLabel *l : {version_, second_, hint_}) l->setVisible(!l->text().isEmpty());
  });
}

void TStartScreen::ShowMsg(const QString &version, const QString &second, const QString &hint) {
  version_->setText(version);
  second_->setText(second);
  hint_->setText(hint);
  adjustSize();
  // Hidden labels take no room in the layout, so adjustSize leaves them out. Three line heights
  // are added for them: a spacing of 16 gives 48 pixels more.
  resize(std::max(width(), 360), height() + 3 * fontMetrics().lineSpacing());
  if (QScreen *s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
  show();
  // Starting a running timer restarts it, so a second call within 100 ms delays the reveal.
  timer_->start();
}

}  // namespace arcavel
