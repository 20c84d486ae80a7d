#pragma once
// A modal message window placed at a screen point (beside the tray icon, for example): the
// message, an optional button of the caller's, and for the watchdog two status lines, a pop-up
// list of files and an immediate-start button.

#include "controls/DialogBase.h"

#include <QPoint>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;
class QListWidget;

namespace arcavel {

// The result of the immediate-start button.
inline constexpr int kInfoStartResult = 11;

struct TShowInfoRequest {
  QString Title, Text, ButtonText;
  QPoint Pos{-1, -1};        // (-1, -1): centred on the main window
  bool BottomRight = false;  // Pos is the bottom-right corner
  bool ShowOpenButton = false;
  bool ShowStatus = false;
  std::function<QStringList()> FileList;  // set: "Show files" and "Start immediate backup"
};

class TShowInfoDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TShowInfoDialog(QWidget *parent = nullptr);
  // Fills and places the dialog (what Execute does before it runs).
  void Prepare(const TShowInfoRequest &request);
  int Execute(const TShowInfoRequest &request);
  // Shows the two status lines while the dialog is open.
  void ShowStatus(const QString &timeStatus, const QString &fileStatus);

  QLabel *Info() const { return info_; }
  QPushButton *OpenButton() const { return open_; }
  QPushButton *CloseButton() const { return close_; }
  QPushButton *ShowListButton() const { return showList_; }
  QPushButton *StartButton() const { return start_; }
  QListWidget *FileListPopup() const { return fileList_; }

 protected:
  void Retranslate() override;

 private:
  void ShowFiles();
  QLabel *icon_, *info_, *status_, *files_;
  QPushButton *open_, *close_, *showList_, *start_;
  QListWidget *fileList_;
  std::function<QStringList()> getFiles_;
};

// Creates the dialog, runs it and frees it: mrCancel for "Close", mrYes for the caller's button,
// kInfoStartResult for "Start immediate backup".
int ShowInfoDialog(const TShowInfoRequest &request, QWidget *parent = nullptr);

}  // namespace arcavel
