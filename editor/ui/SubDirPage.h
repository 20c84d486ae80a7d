#pragma once
// The sub-page "Subdirectories": the shown source folder as a tree whose boxes carry the
// tri-state marks of editor/SubDirModel, the two modes "All except tagged" and "Tagged only",
// and the task's directory filters (editor/DirFilters) with the patterns the folder uses
// selected. Sub-folders are listed when a node is opened.

#include "model/ExtensionList.h"

#include <QWidget>

#include <functional>

class QListWidget;
class QPushButton;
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
  // The folder whose marks are edited (owned by the caller); null empties the page. Patterns
  // of the folder that the task no longer defines are dropped.
  void ShowEntry(TExtensionList *entry);
  // The task's directory filters (owned by the caller), shown in the filter list.
  void SetPatterns(QStringList *patterns);
  // Seams of the two editors (tests replace them): the pattern list with the pattern to select
  // after it, and one pattern's text. Each false when cancelled.
  std::function<bool(QStringList &patterns, QString &selected)> EditPatternList;
  std::function<bool(QString &text)> EditPatternText;

  // "Edit directory filter": the task's patterns in the list editor.
  void EditFilters();
  // A double click: the selected pattern's text (the folders that use it follow).
  void EditSelectedPattern();
  // The selected patterns (none: all of them), for "Apply" and "Remove".
  QStringList ChosenPatterns() const;
  QListWidget *FilterList() const { return filters_; }
  QPushButton *EditFilterButton() const { return editFilter_; }
  QPushButton *ApplyFilterButton() const { return applyFilter_; }
  QPushButton *RemoveFilterButton() const { return removeFilter_; }
  QPushButton *UpdateButton() const { return update_; }

  QTreeWidget *Tree() const { return tree_; }
  QRadioButton *ExceptTagged() const { return except_; }
  QRadioButton *TaggedOnly() const { return only_; }
  // The tree item of a folder (full path with trailing "/"), null when not listed.
  QTreeWidgetItem *ItemOf(const QString &folder) const;
  // "Show files of subdirectory ..." of the tree's context menu: the selected folder's files.
  void ShowFilesOfSelected();

 signals:
  void Changed();
  // The task's pattern list changed (no folder is counted again).
  void PatternsChanged();
  // A pattern's text changed from From to To.
  void PatternRenamed(const QString &from, const QString &to);
  // "Apply selected filters to subdirectories" / "Remove selected filters".
  void ApplyFiltersRequested(const QStringList &chosen);
  void RemoveFiltersRequested(const QStringList &chosen);
  // "Update view".
  void UpdateRequested();

 private:
  void ShowPatterns();
  void ListChildren(QTreeWidgetItem *item);
  void RefreshStates();
  void Clicked(QTreeWidgetItem *item);
  QTreeWidget *tree_;
  QRadioButton *except_, *only_;
  QListWidget *filters_;
  QPushButton *editFilter_, *applyFilter_, *removeFilter_, *update_;
  QStringList *patterns_ = nullptr;
  TExtensionList *entry_ = nullptr;
  bool busy_ = false;
};

}  // namespace arcavel
