#pragma once
// The program's folder browser: a folder tree below one of four roots (desktop, documents,
// computer, network), optionally the files of the selected folder, a path field with the last
// 15 folders chosen, the free space of the volume, and buttons to go up, to the caller's default
// folder and to create a folder; its context menu deletes a folder for good or into the trash.

#include "controls/DialogBase.h"

#include <QModelIndex>
#include <QStringList>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QMenu;
class QSortFilterProxyModel;
class QSplitter;
class QTreeView;

namespace arcavel {

class TSpeedButton;
class TImageButton;

// "<free> free of <total>" for the volume of a folder (binary units); empty when unknown.
QString FreeSpaceText(const QString &dir);
// The mount points of network file systems (NFS, SMB, SSHFS, WebDAV ...) and the desktop's
// network mounts (gio), sorted.
QStringList NetworkFolders();
// "/" and the mount points of the volumes mounted for the user (below /media, /run/media, /mnt).
QStringList VolumeFolders();

enum TFolderRoot { frDesktop, frDocuments, frComputer, frNetwork };

class TShellDirDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TShellDirDialog(QWidget *parent = nullptr);
  ~TShellDirDialog() override;

  // True on OK with Dir := the folder chosen with a trailing "/"; else false, Dir unchanged.
  bool Execute(const QString &title, bool hidden, bool fileView, bool zipAsFiles, const QString &homeDir,
               QString &dir);
  void LoadFromIni(const QString &iniName, const QString &section);

  // The actions of the buttons, menu and keys.
  void SetRoot(TFolderRoot root);
  void GoUp();
  void GoHome();
  void CreateFolder();
  void DeleteFolder();
  void RefreshNode();
  void ShowFiles(bool show);
  // Selects a folder in the tree (when its branch is loaded, if it is not yet).
  void SelectPath(const QString &path);

  // Seams of the questions (tests replace them): a line of text (empty: cancelled) and a
  // choice among buttons (-1: cancelled).
  std::function<QString(QWidget *parent, const QString &caption, const QString &prompt)> AskText;
  std::function<int(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons)> AskChoice;

  // For tests and callers.
  const QStringList &DirList() const { return dirList_; }
  QString PathText() const;
  void SetPathText(const QString &text);
  QString SelectedPath() const;
  TFolderRoot Root() const { return root_; }
  QPushButton *OkButton() const;
  QWidget *HomeButton() const;
  QLabel *FreeSpaceLabel() const { return volHint_; }
  QCheckBox *FilesBox() const { return files_; }
  QWidget *FilePart() const;
  QTreeView *Tree() const { return tree_; }
  QTreeView *FileList() const { return list_; }
  // Ends the dialog; its history and geometry are saved on every close.
  void done(int result) override;

 protected:
  void Retranslate() override;
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;

 private:
  // Shows the folder (or the start folder in its place) and returns it.
  QString Navigate(const QString &dir);
  void SetTreeRoot(TFolderRoot root);
  QModelIndex ToView(const QModelIndex &source) const;
  QModelIndex FromView(const QModelIndex &index) const;
  void OnSelectionChanged();
  void OnPathEdited(const QString &text);
  void UpdateFreeSpace();
  void UpdateOk();
  void OkClicked();
  void SaveToIni();
  void FillCombo();
  void ResizeColumns();

  QFileSystemModel *model_;
  QSortFilterProxyModel *proxy_;
  QFileSystemModel *fileModel_;
  QTreeView *tree_;
  QTreeView *list_;
  QSplitter *splitter_;
  QWidget *left_;
  QWidget *right_;
  TSpeedButton *desktop_, *docs_, *computer_, *network_;
  TSpeedButton *home_, *new_, *up_;
  QLabel *dirLabel_;
  QCheckBox *files_;
  QComboBox *combo_;
  QLabel *volHint_;
  TImageButton *ok_, *cancel_;
  QMenu *menu_;
  QAction *itmCreate_, *itmDelete_, *itmUpdate_, *itmCancel_;

  QString defaultDir_;
  QString iniName_, iniSection_;
  QStringList dirList_;
  QString wantedPath_;  // the folder the tree is to show selected
  TFolderRoot root_ = frComputer;
  bool fileView_ = false;
  bool navigating_ = false;
  bool modelChanging_ = false;
  int narrowWidth_ = 0;  // the window's width without the file list
};

// The one folder dialog of the program (created on first use, kept until the end).
extern TShellDirDialog *ShellDirDialog;

// The one folder dialog, made now if not yet, keeps its history and place in section of the
// settings file iniName from here on (and takes what is stored there).
void UseFolderDialogSettings(const QString &iniName, const QString &section);

bool BrowseDirectory(const QString &title, bool hidden, bool fileView, const QString &homeDir, QString &dir);
bool BrowseDirectoryEx(const QString &title, bool hidden, bool fileView, bool zipAsFiles, const QString &homeDir,
                       QString &dir);

}  // namespace arcavel
