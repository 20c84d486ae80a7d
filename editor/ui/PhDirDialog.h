#pragma once
// The small dialog that edits one source folder path, placeholders allowed: the path, a line
// that says what it replaces, a placeholder button and a folder browser.

#include "controls/DialogBase.h"

#include <QPoint>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace arcavel {

class TPhDirDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TPhDirDialog(QWidget *parent = nullptr);
  // Caption: the line above the path (hidden when empty); Dir: the path shown.
  void Setup(QPoint pos, const QString &caption, const QString &dir);
  QString Dir() const;

  QLineEdit *FolderEdit() const { return folder_; }
  QLabel *HintLabel() const { return hint_; }
  QToolButton *PlaceholderButton() const { return placeholder_; }
  QToolButton *BrowseButton() const { return browse_; }
  QPushButton *OkButton() const { return ok_; }
  QPushButton *CancelButton() const { return cancel_; }

 protected:
  void Retranslate() override;

 private:
  QLabel *hint_;
  QLineEdit *folder_;
  QToolButton *placeholder_, *browse_;
  QPushButton *ok_, *cancel_;
};

// Opens the dialog at Pos; on OK Dir takes the path and the result is true.
bool EditPlaceholderDir(QWidget *parent, QPoint pos, const QString &caption, QString &dir);

}  // namespace arcavel
