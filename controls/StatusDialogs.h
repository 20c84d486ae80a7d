#pragma once
// Small windows with fixed texts: the status list (a list of lines shown modally, or kept open
// while a run appends its errors), the confirmation before a source folder is removed from a
// task, the view of the files below a folder, and the confirmation of deleting at the source.

#include "controls/DialogBase.h"
#include "controls/WindowPlacement.h"

#include <QStringList>

class QCheckBox;
class QFileSystemModel;
class QLabel;
class QListWidget;
class QTreeView;

namespace arcavel {

enum TStatusListPos { spCenter, spTopLeft, spTopRight, spBottomLeft, spBottomRight };

// Where the open status list goes in a work area (5 pixels from the named corner).
QPoint StatusListPosition(TStatusListPos pos, const QRect &workArea, QSize windowSize);

class TShowStringListDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TShowStringListDialog(QWidget *parent = nullptr);
  // Modal: the lines with a status line and "Close".
  void Execute(QPoint pos, const QString &title, const QString &desc, const QString &status, const QStringList &lines);
  // Without modality, no status and no "Close": lines are appended while it is open.
  void ShowList(TStatusListPos pos, const QString &title, const QString &desc);
  void AddListItem(const QString &line);
  void CloseList() { hide(); }

  QListWidget *Lines() const { return list_; }
  QLabel *StatusLabel() const { return status_; }
  QPushButton *CloseButton() const { return close_; }

 protected:
  void Retranslate() override;

 private:
  QLabel *desc_;
  QListWidget *list_;
  QWidget *bottom_;
  QLabel *status_;
  QPushButton *close_;
};

// The one status-list window (created on first use and kept).
void ShowStatusList(QPoint pos, const QString &title, const QString &desc, const QString &status,
                    const QStringList &lines);
void OpenStatusList(TStatusListPos pos, const QString &title, const QString &desc);
// Appends a line when the window exists; callable from any thread (queued to the GUI thread).
void AddStatusListItem(const QString &line);
void CloseStatusList();
// The window, when it was created (tests).
TShowStringListDialog *StatusListWindow();

class TConfirmDelDirDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TConfirmDelDirDialog(QWidget *parent = nullptr);
  void Setup(QPoint pos, const QString &sourceDir, const QString &backupDir);
  QCheckBox *ConfirmBox() const { return confirm_; }
  QPushButton *YesButton() const { return yes_; }
  QPushButton *NoButton() const { return no_; }

 protected:
  void Retranslate() override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

 private:
  void ShowPaths();

  QLabel *icon_, *caption_, *sourceDir_, *msg_, *backupDir_;
  QCheckBox *confirm_;
  QPushButton *yes_, *no_;
  QString sDir_, dDir_;
  int yesResult_ = mrOk;
  QPoint pos_ = kCentreOnMainWindow;
};

// mrCancel for "No", Esc and the close box; for "Yes" mrOk when the box was never clicked,
// else mrYes (ticked) or mrNo (unticked).
int ConfirmRemoveSourceDir(QPoint pos, const QString &sourceDir, const QString &backupDir);

class TShowFilesDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TShowFilesDialog(QWidget *parent = nullptr);
  // False (after an error box) when Dir is not an existing folder.
  bool Setup(const QString &title, const QString &dir);
  // Enters a folder below the root (what a double click on it does).
  void EnterFolder(const QString &path);
  void DirUp();
  QString CurrentFolder() const { return current_; }
  QPushButton *UpButton() const { return up_; }
  QTreeView *Files() const { return view_; }

 protected:
  void Retranslate() override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void ShowFolder(const QString &path);

  QLabel *top_;
  QTreeView *view_;
  QFileSystemModel *model_;
  QPushButton *up_, *close_;
  QString rootName_;
  QString current_;
  QString title_;
};

void ShowDirectoryFiles(const QString &title, const QString &dir);

class TConfirmDeleteDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TConfirmDeleteDialog(QWidget *parent = nullptr);
  void Setup(const QString &title, int delDirs);
  int DelDirs() const;
  QCheckBox *DeleteDirsBox() const { return dirs_; }
  QCheckBox *DeleteRootBox() const { return root_; }
  QPushButton *YesButton() const { return yes_; }

 protected:
  void Retranslate() override;

 private:
  QLabel *icon_, *hint_, *conf_;
  QCheckBox *dirs_, *root_;
  QPushButton *yes_, *no_;
};

// True on "Yes" with DelDirs := bit 0 (empty subfolders) + bit 1 (empty root folders); false
// leaves DelDirs as it was.
bool ConfirmDeleteAtSource(const QString &title, int &delDirs);

}  // namespace arcavel
