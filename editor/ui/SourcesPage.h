#pragma once
// The page "Directories to be backed up": the task's source folders with their check marks and
// selection summaries, Add, Remove, Up and Down, drops of folders and files, and below the
// list the sub-pages "Subdirectories", "Files" and "Types" of the selected folder. Adding a
// folder and showing a folder whose statistics are stale scan it in the background.

#include "model/BackupTask.h"

#include <QHash>
#include <QWidget>

#include <atomic>
#include <functional>
#include <vector>

class QListWidget;
class QMenu;
class QPushButton;
class QSplitter;
class QTabWidget;

namespace arcavel {

class ITaskEditorDialogs;
class IUserPrompts;
class TSubDirPage;
class TFilesPage;
class TTypesPage;

// Drags inside the editor: from its folder tree (the dragged folder) and of a line of the
// source list (its row), told apart from drops of other programs by these formats.
inline constexpr char kFolderTreeDrag[] = "application/x-arcavel-folder-tree";
inline constexpr char kSourceLineDrag[] = "application/x-arcavel-source-line";

class TSourcesPage : public QWidget {
  Q_OBJECT
 public:
  // Dialogs: the folder and file choosers of "Add directory ..." and "Add files ...".
  TSourcesPage(IUserPrompts &prompts, ITaskEditorDialogs &dialogs, QWidget *parent = nullptr);

  void Load(const TBackupTask &task);
  void Store(TBackupTask &task) const;
  // The method the source-drive rule applies (set by the window before adding).
  void SetDestMode(TBackupMethod destMode) { destMode_ = destMode; }
  // The task as the window holds it (destination, method) for the removal of an entry.
  std::function<TBackupTask()> TaskOfWindow;

  // Adds a folder (scanned in the background; Done tells whether it was added).
  void AddDirectory(const QString &path, TSubDirMode mode = sdmNormal, std::function<void(bool)> done = {});
  // Adds chosen files: one entry of individual files per folder they come from (one after
  // the other, in the order of their folders' first files; Done when all are through).
  void AddFiles(const QStringList &files, std::function<void()> done = {});
  // Adds dropped or chosen names in their order: folders as folders (links to folders are left
  // out), files as entries of individual files; anything else is skipped. One at a time, so
  // each sees the ones before it (overlaps are asked about) and the list keeps the order.
  void AddPaths(const QStringList &paths);
  // "Add directory ..." and "Add files ...": the chooser starts in StartFolder's folder (the
  // user's documents when that is not a folder).
  void AddDirectoryCommand();
  void AddFilesCommand();
  std::function<QString()> StartFolder;
  // The folder tree's add button: a drag from the tree is taken while it is enabled, and its
  // drop clicks it.
  QPushButton *TreeAddButton = nullptr;
  void RemoveSelected();
  // The list's menu: "Replace selected directory ..." (with an empty list: Add), "Replace
  // directories no longer available ..." (one at a time, several chosen from a list) and
  // "Remove all directories no longer available".
  void ReplaceSelectedCommand();
  void ReplaceUnavailableCommand();
  void RemoveUnavailableCommand();
  // Lets the user choose another folder for entry Index (Title: the dialog's line; empty:
  // "Replacement for" the entry's path). The entry keeps its settings but its types; a folder
  // that cannot be counted leaves the entry as it was. Done tells whether it was replaced.
  void ReplaceDirectory(const QString &title, int index, std::function<void(bool)> done = {});
  // The folder dialog of a replacement (position, line above the path, path); false when
  // cancelled. Tests replace it.
  std::function<bool(QPoint, const QString &, QString &)> EditDir;
  void MoveSelected(bool up);
  // "Sort": switches the alphabetical order of the list on (the folders sorted by path, the
  // selected one staying selected) or off (the order stays); Up and Down switch it off.
  void SortClicked();
  void Select(int row);
  // Starts the preview of the selected folder (Excluded: what it leaves out). NextRun: titled
  // as what the next backup takes, with the folders that hold files only.
  void Preview(bool excluded, bool nextRun = false);
  // "Update view": the selected folder (the first available when none) counted again, and
  // every folder's availability tested.
  void UpdateView();
  // "Apply" / "Remove" of the directory filters for the selected folder (Chosen: the selected
  // patterns, none for all), in the background behind the status window.
  void RunDirFilters(bool remove, const QStringList &chosen);
  // The selected folder (null: none).
  TExtensionList *SelectedEntry();
  // The selected folder was changed from outside the pages: its line and pages follow, and it
  // is counted again when Rescan.
  void EntryChanged(bool rescan);
  // Whether folders are looked up by volume (the task's NoVolumeCheck turns it off).
  bool NoVolCheck = false;

  QListWidget *List() const { return list_; }
  QPushButton *AddButton() const { return add_; }
  QPushButton *AddFilesButton() const { return addFiles_; }
  QPushButton *RemoveButton() const { return remove_; }
  QPushButton *UpButton() const { return up_; }
  QPushButton *DownButton() const { return down_; }
  QPushButton *SortButton() const { return sort_; }
  QSplitter *Splitter() const { return splitter_; }
  QMenu *ListMenu() const { return listMenu_; }
  QTabWidget *SubPages() const { return sub_; }
  TSubDirPage *SubDirs() const { return subDirs_; }
  TFilesPage *Files() const { return files_; }
  TTypesPage *Types() const { return types_; }
  const std::vector<TExtensionList> &Dirs() const { return dirs_; }

 signals:
  void Changed();
  // Another folder is shown, or the shown one was counted again.
  void EntryShown();

 protected:
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

 private:
  void Rebuild(int select);
  void UpdateLine(int row);
  void ShowSelected();
  void Rescan(int row);
  void UpdateListMenu();
  void ReplaceEach(std::vector<int> rows, int reselect);
  void DeleteBackupOf(const TBackupTask &task, int row, const QString &base, const QString &backup);
  int Row() const;
  QString ChooserStart() const;
  IUserPrompts &prompts_;
  ITaskEditorDialogs &dialogs_;
  std::vector<TExtensionList> dirs_;
  // Per folder path: the last count started, and edits made without a new count. A count that
  // ends after either is stale: it would put back the settings it started from.
  QHash<QString, quint64> scanSeq_, edits_;
  QStringList maskExprs_;
  TBackupMethod destMode_ = bmDriveFolders;
  QListWidget *list_;
  QPushButton *add_, *addFiles_, *remove_, *up_, *down_, *sort_;
  QMenu *listMenu_;
  QAction *replace_, *replaceGone_, *removeGone_;
  QSplitter *splitter_;
  QTabWidget *sub_;
  TSubDirPage *subDirs_;
  TFilesPage *files_;
  TTypesPage *types_;
  bool busy_ = false;
};

// The folder's line: its path and the summary of its selection (or "not available").
QString EntryLineText(const TExtensionList &entry);

// The statistics scan of the editor on a copy: the engine's file selection, cancelled by flag.
bool ScanEntry(TExtensionList &entry, const std::atomic<bool> &cancel);

}  // namespace arcavel
