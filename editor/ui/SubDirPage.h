#pragma once
// The sub-page "Subdirectories": the shown source folder as a tree whose boxes carry the
// tri-state marks of editor/SubDirModel, and the two modes "All except tagged" and "Tagged
// only". Sub-folders are listed when a node is opened.

#include "model/ExtensionList.h"

#include <QWidget>

#include <functional>

class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace arcavel {

class TSubDirPage : public QWidget {
  Q_OBJECT
 public:
  explicit TSubDirPage(QWidget *parent = nullptr);
  // Shows the files of a folder (full path); the program's file view unless a test sets it.
  std::function<void(const QString &folder)> ShowFiles;
  // The folder whose marks are edited (owned by the caller); null empties the page.
  void ShowEntry(TExtensionList *entry);

  QTreeWidget *Tree() const { return tree_; }
  QRadioButton *ExceptTagged() const { return except_; }
  QRadioButton *TaggedOnly() const { return only_; }
  // The tree item of a folder (full path with trailing "/"), null when not listed.
  QTreeWidgetItem *ItemOf(const QString &folder) const;
  // "Show files of subdirectory ..." of the tree's context menu: the selected folder's files.
  void ShowFilesOfSelected();

 signals:
  void Changed();

 private:
  void ListChildren(QTreeWidgetItem *item);
  void RefreshStates();
  void Clicked(QTreeWidgetItem *item);
  QTreeWidget *tree_;
  QRadioButton *except_, *only_;
  TExtensionList *entry_ = nullptr;
  bool busy_ = false;
};

}  // namespace arcavel
