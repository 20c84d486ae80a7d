#pragma once
// The small status window of short operations (reading a task's selection, listing an FTP
// folder, sending a mail, checking for an update): a caption, a status line, an information
// line, an optional bar and, when the caller allows it, "Cancel". It stops nothing itself: the
// caller processes events while it works and polls Stopped().

#include <QPoint>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace arcavel {

class TNewProgressBar;

// Text shortened in the middle with "..." to at most Width as Measure gives it (a path keeps
// its start and its file name); a text that fits stays whole.
QString ShortenInMiddle(const QString &text, const std::function<int(const QString &)> &measure, int width);

class TStatusWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TStatusWindow(QWidget *parent = nullptr);

  // Opens the window, or updates it when it is visible: caption (an empty title keeps the
  // caption of a visible window), status line unshortened, information line emptied, the Cancel
  // button with allowBreak. Only when it was hidden: the bar moves every interval ms (> 0), shows
  // position 0 (< 0, visibility kept) or hides (0), and the window goes to pos (kCentreOnScreen,
  // kCentreOnMainWindow or a top-left corner).
  void ShowStatus(QPoint pos, const QString &title, const QString &stat, bool allowBreak, int interval);
  // Status and information lines, shortened in the middle to the bar's width.
  void SetStatus(const QString &text);
  void SetInfo(const QString &text);
  // Bar position, clamped to the bar's range.
  void SetProgress(int value);

  // The user pressed Cancel (or Esc) since the last ShowStatus.
  bool Stopped() const { return stopped_; }

  QLabel *StatusLabel() const { return status_; }
  QLabel *InfoLabel() const { return info_; }
  TNewProgressBar *Bar() const { return bar_; }
  QPushButton *CancelButton() const { return cancel_; }

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

 private:
  int LineWidth() const;
  QLabel *status_, *info_;
  TNewProgressBar *bar_;
  QPushButton *cancel_;
  bool stopped_ = false;
};

// The program's one status window (made on first use, GUI thread).
TStatusWindow *StatusWindow();

}  // namespace arcavel
