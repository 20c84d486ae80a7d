#pragma once
// The watchdog's small windows: the hint window for warnings (shown without blocking, closing
// by itself when asked), the read-only view of a task's filters, the list choice that picks one
// of a task's folders, and the splash window shown when the program starts straight into the
// background.

#include "controls/DialogBase.h"
#include "controls/WindowPlacement.h"
#include "watchdog/MonTask.h"

#include <QPoint>
#include <QStringList>
#include <QWidget>

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

namespace arcavel {

// Hint types: the icon shown.
enum THintType : uint8_t { htWarning, htError, htInfo, htQuery, htNone };

class TShowHintWindow : public TDialogBase {
  Q_OBJECT
 public:
  explicit TShowHintWindow(QWidget *parent = nullptr);
  // Fills and places the window; false (nothing done) for an empty hint.
  bool Prepare(QPoint pos, THintType type, const QString &title, const QString &hint, int delaySeconds);
  // Prepare, then shown without blocking; Delay above 0 closes it after so many seconds.
  void Execute(QPoint pos, THintType type, const QString &title, const QString &hint, int delaySeconds);

  QString Hint() const { return hint_; }
  QLabel *Icon() const { return icon_; }
  QLabel *Text() const { return text_; }
  QPushButton *CloseButton() const { return close_; }
  QTimer *Timer() const { return timer_; }

 protected:
  void Retranslate() override;

 private:
  QLabel *icon_, *text_;
  QPushButton *close_;
  QTimer *timer_;
  QString hint_;
};

// The one hint window of the program (created on first use, kept until the end).
TShowHintWindow *HintWindow();
void ShowHintWindow(QPoint pos, THintType type, const QString &title, const QString &hint, int delaySeconds);

class TShowFilterDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TShowFilterDialog(QWidget *parent = nullptr);
  // Fills the window from Filter (what Execute shows).
  void Prepare(const TMonFilter &filter);
  // Shows Filter modally; nothing changes.
  void Execute(const TMonFilter &filter);

  QLabel *SubDirsLabel() const { return laSubDirs_; }
  QLabel *DirFilterLabel() const { return laDirFilt_; }
  QLabel *FileExtLabel() const { return laFileExt_; }
  QLabel *RegularLabel() const { return laRegular_; }
  QListWidget *SubDirs() const { return lbSubDirs_; }
  QListWidget *DirFilter() const { return lbDirFilt_; }
  QListWidget *FileFilter() const { return lbFileFilt_; }
  QListWidget *FileExts() const { return lbFileExt_; }

 protected:
  void Retranslate() override;

 private:
  QGroupBox *dirBox_, *fileBox_;
  QLabel *laSubDirs_, *laDirFilt_, *laFileFilt_, *laFileExt_, *laRegular_;
  QListWidget *lbSubDirs_, *lbDirFilt_, *lbFileFilt_, *lbFileExt_;
  QPushButton *close_;
  bool includeSubDirs_ = false, includeExts_ = false;
  TFilterMode fileMode_ = fmOff;
  QStringList fileFilter_;
};

class TSelectListItemDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TSelectListItemDialog(QWidget *parent = nullptr);
  // Fills and places the dialog (the first entry selected).
  void Prepare(QPoint pos, const QString &title, const QString &desc, const QStringList &list);
  // The index of the chosen entry; -1 when cancelled or when there is nothing to choose.
  int Chosen(int modalResult) const;
  int Execute(QPoint pos, const QString &title, const QString &desc, const QStringList &list);

  QLabel *Description() const { return desc_; }
  QListWidget *List() const { return list_; }
  QPushButton *OkButton() const { return ok_; }
  QPushButton *CancelButton() const { return cancel_; }

 protected:
  void Retranslate() override;
  void showEvent(QShowEvent *event) override;

 private:
  QLabel *desc_;
  QListWidget *list_;
  QPushButton *ok_, *cancel_;
  QPoint pos_ = kCentreOnMainWindow;
};

// The splash window of a start into the background: the program's picture and its version,
// centred on the primary screen, without a frame.
class TWatchdogStartScreen : public QWidget {
  Q_OBJECT
 public:
  explicit TWatchdogStartScreen(QWidget *parent = nullptr);
  // The version label shows VersInfo and the window is shown.
  void ShowMsg(const QString &versInfo);
  QLabel *VersionLabel() const { return version_; }

 private:
  QLabel *image_, *version_;
};

}  // namespace arcavel
