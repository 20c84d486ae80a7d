#pragma once
// The sub-page "Types": the file types found in the shown folder in "Back up only these file
// types" and "Never back up these file types", the mode "Only these" / "All except", and the
// buttons that move types between the lists (editor/TypeLists), and the filter that selects the
// types by their names instead.

#include "editor/TypeLists.h"

#include <QRect>
#include <QWidget>

#include <functional>

class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace arcavel {

class TTypesPage : public QWidget {
  Q_OBJECT
 public:
  explicit TTypesPage(QWidget *parent = nullptr);
  void ShowEntry(TExtensionList *entry);
  // Where the gauge of a type's byte sum is drawn in its "Size" cell.
  static QRect SizeGaugeRect(const QRect &sizeCell);

  QTreeWidget *IncludeList() const { return include_; }
  QTreeWidget *ExcludeList() const { return exclude_; }
  QRadioButton *OnlyThese() const { return only_; }
  QRadioButton *AllExcept() const { return except_; }
  QPushButton *FilterButton() const { return filter_; }
  QPushButton *UpdateButton() const { return update_; }
  void Move(bool toInclude);
  void MoveAll(bool toInclude);
  // "Apply a filter for file type selection": the filter dialog on the folder's type filter.
  void EditFilter();
  // The filter dialog (tests replace it); false when cancelled.
  std::function<bool(TTextFilter &filter)> EditTypeFilter;

 signals:
  void Changed();
  // The type filter changed: the folder is counted again.
  void FilterChanged();
  // "Update view".
  void UpdateRequested();

 private:
  void Fill();
  TExtensionList *entry_ = nullptr;
  TTypeSelection sel_;
  QTreeWidget *include_, *exclude_;
  QRadioButton *only_, *except_;
  QPushButton *in_, *out_, *allIn_, *allOut_, *filter_, *update_;
  bool busy_ = false;
};

}  // namespace arcavel
