#pragma once
// The sub-page "Types": the file types found in the shown folder in "Back up only these file
// types" and "Never back up these file types", the mode "Only these" / "All except", and the
// buttons that move types between the lists (editor/TypeLists).

#include "editor/TypeLists.h"

#include <QWidget>

class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace arcavel {

class TTypesPage : public QWidget {
  Q_OBJECT
 public:
  explicit TTypesPage(QWidget *parent = nullptr);
  void ShowEntry(TExtensionList *entry);

  QTreeWidget *IncludeList() const { return include_; }
  QTreeWidget *ExcludeList() const { return exclude_; }
  QRadioButton *OnlyThese() const { return only_; }
  QRadioButton *AllExcept() const { return except_; }
  void Move(bool toInclude);
  void MoveAll(bool toInclude);

 signals:
  void Changed();

 private:
  void Fill();
  TExtensionList *entry_ = nullptr;
  TTypeSelection sel_;
  QTreeWidget *include_, *exclude_;
  QRadioButton *only_, *except_;
  QPushButton *in_, *out_, *allIn_, *allOut_;
  bool busy_ = false;
};

}  // namespace arcavel
