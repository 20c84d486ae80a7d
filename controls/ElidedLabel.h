#pragma once
// A label for a text that comes from outside the window (a task name, a path, a run's status):
// it never widens its window. A text that does not fit shows shortened in the middle, the whole
// text as its hint (or the hint set with SetHint). A label that keeps its count and result whole
// (fitKeepWhole) shortens the paths in its text first, the whole line only when that is not enough.

#include <QLabel>

namespace arcavel {

// Text with its longest path ("/..." up to the next blank) shortened in the middle so that the
// whole fits Width; the text unchanged when it fits or has no path that can give way.
QString ShortenPathsIn(const QString &text, const QFontMetrics &metrics, int width);

class TElidedLabel : public QLabel {
  Q_OBJECT
 public:
  enum TFit { fitElide, fitKeepWhole };
  explicit TElidedLabel(QWidget *parent = nullptr, Qt::TextElideMode mode = Qt::ElideMiddle, TFit fit = fitElide);
  void SetFullText(const QString &text);
  const QString &FullText() const { return full_; }
  // The hint shown whatever the width (empty: the full text, when it is shortened).
  void SetHint(const QString &hint);
  bool Shortened() const { return text() != full_; }

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void changeEvent(QEvent *event) override;

 private:
  void Fit();
  QString full_, hint_;
  Qt::TextElideMode mode_;
  TFit fit_;
};

}  // namespace arcavel
