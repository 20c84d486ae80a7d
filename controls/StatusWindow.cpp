/*
 * Shows the progress of running work in one shared, non-modal window. ShowStatus opens it or
 * updates it when already open, and the setters then change the lines and the bar. The cancel
 * button only raises a flag and leaves the window open, and closing is refused, so the caller ends
 * both the work and the display.
 */
#include "controls/StatusWindow.h"

#include "controls/DialogBase.h"
#include "controls/IconSets.h"
#include "controls/ProgressBar.h"
#include "controls/WindowPlacement.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace arcavel {

// Tries ever shorter texts and measures each with its dots. With one unit per character,
// "abcdefgh" at width 7 fails with 7, 6 and 5 kept characters and fits with 4, as "ab...gh"; an
// odd count gives the extra one to the head. If nothing fits, the first and last character are
// returned with the dots, even if too wide.
QString ShortenInMiddle(const QString &text, const std::function<int(const QString &)> &measure, int width) {
  if (measure(text) <= width || text.size() <= 3) return text;
  const QString dots = QStringLiteral("...");
  // Take characters from the middle until it fits; keep at least one on each side.
  qsizetype keep = text.size() - 1;
  while (keep > 2) {
    const qsizetype head = (keep + 1) / 2, tail = keep - head;
    const QString candidate = text.left(head) + dots + text.right(tail);
    if (measure(candidate) <= width) return candidate;
    --keep;
  }
  return text.left(1) + dots + text.right(1);
}

TStatusWindow::TStatusWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("StatusWindow"));
  setWindowTitle(DialogText("Status"));
  status_ = new QLabel(this);
  info_ = new QLabel(this);
  for (QLabel *l : {status_, info_}) l->setTextFormat(Qt::PlainText);
  bar_ = new TNewProgressBar(this);
  bar_->SetMin(0);
  bar_->SetMax(100);
  bar_->setFixedHeight(16);
  cancel_ = new QPushButton(SetIcon(QStringLiteral("dialogs"), QStringLiteral("cancel"), 24), DialogText("Cancel"), this);
  cancel_->setIconSize(QSize(24, 24));
  connect(cancel_, &QPushButton::clicked, this, [this] { stopped_ = true; });
  auto *main = new QVBoxLayout(this);
  main->addWidget(status_);
  main->addWidget(info_);
  main->addWidget(bar_);
  main->addWidget(cancel_, 0, Qt::AlignHCenter);  // the layout keeps it centred on resizing
  // The window keeps to its layout's size; the fixed widths below stop changing texts from
  // resizing it.
  main->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumWidth(441);
  status_->setFixedWidth(421);
  info_->setFixedWidth(421);
  bar_->setFixedWidth(421);
}

int TStatusWindow::LineWidth() const { return bar_->width(); }

void TStatusWindow::ShowStatus(QPoint pos, const QString &title, const QString &stat, bool allowBreak, int interval) {
  const bool wasVisible = isVisible();
  stopped_ = false;
  cancel_->setVisible(allowBreak);
  // On an open window an empty title means that the current one stays.
  if (!wasVisible || !title.isEmpty()) setWindowTitle(title);
  info_->clear();
  status_->setText(stat);
  // The bar's mode is chosen only on opening; interval has no effect on an open window. A positive
  // value starts the bar in its continuous style, a negative one gives a bar at 0 for SetProgress,
  // and 0 hides it.
  if (!wasVisible) {
    if (interval > 0) {
      bar_->SetStyle(TNewProgressBarStyle::Continuous);
      bar_->SetInterval(interval);
      bar_->show();
      bar_->Start();
    } else if (interval < 0) {
      bar_->Stop();
      bar_->SetStyle(TNewProgressBarStyle::Normal);
      bar_->SetPosition(0);
    } else {
      bar_->Stop();
      bar_->hide();
    }
  }
  adjustSize();
  if (!wasVisible) {
    PositionForm(this, pos);
    show();
    FitFormIntoWorkArea(this);
  } else {
    // Paints at once, so the new text appears even if the caller doesn't return to the event loop
    // soon.
    repaint();
  }
}

void TStatusWindow::SetStatus(const QString &text) {
  const QFontMetrics fm = status_->fontMetrics();
  status_->setText(ShortenInMiddle(text, [&fm](const QString &s) { return fm.horizontalAdvance(s); }, LineWidth()));
}

void TStatusWindow::SetInfo(const QString &text) {
  const QFontMetrics fm = info_->fontMetrics();
  info_->setText(ShortenInMiddle(text, [&fm](const QString &s) { return fm.horizontalAdvance(s); }, LineWidth()));
}

void TStatusWindow::SetProgress(int value) { bar_->SetPosition(std::clamp(value, 0, 100)); }

void TStatusWindow::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape works only while cancelling is allowed, and is swallowed otherwise.
    if (cancel_->isVisible()) cancel_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TStatusWindow::closeEvent(QCloseEvent *event) {
  // The caller hides the window when its work ends; the close box does nothing.
  event->ignore();
}

TStatusWindow *StatusWindow() {
  static QPointer<TStatusWindow> window;
  if (!window) window = new TStatusWindow;
  return window;
}

}  // namespace arcavel
