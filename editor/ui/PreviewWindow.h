#pragma once
// The preview of a selection: the lines of the selection scan in a virtual list (rows are
// made when shown), the choice of folders ("All", "Only selected", "Only not empty") and a
// search through the rows.

#include "backup/SelectionScan.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <vector>

class QLabel;
class QLineEdit;
class QRadioButton;
class QTreeView;

namespace arcavel {

enum TPreviewOption : int {
  poNotExcluded = 1,  // "#" rows read "not excluded"
  poNotEmpty = 2,     // the folder choice starts at "Only not empty"
  poNoChoice = 4,     // no folder choice; "Only not empty"
  poCreated = 8,      // the date column shows creation times
};

// The visible rows of a preview: 0 all, 1 only selected folders, 2 only folders with files.
std::vector<int> VisiblePreviewRows(const TSelectionPreview &preview, int choice);

class TPreviewModel : public QAbstractTableModel {
 public:
  TPreviewModel(const TSelectionPreview &preview, int options, QObject *parent = nullptr);
  void SetChoice(int choice);
  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // The first visible row at or after From whose line matches the search text; -1 when none.
  int Find(const QString &text, int from) const;

 private:
  const TSelectionPreview &preview_;
  int options_;
  std::vector<int> rows_;
};

class TPreviewWindow : public QDialog {
  Q_OBJECT
 public:
  TPreviewWindow(const QString &title, const QString &base, const QString &hint, int options,
                 TSelectionPreview preview, QWidget *parent = nullptr);
  QTreeView *View() const { return view_; }
  TPreviewModel *Model() const { return model_; }
  QLineEdit *SearchEdit() const { return search_; }
  // "Find next": selects the next matching row; false (and a note) when none is left.
  bool FindNext();

 private:
  TSelectionPreview preview_;
  TPreviewModel *model_;
  QTreeView *view_;
  QLineEdit *search_;
  QLabel *note_;
  int findIndex_ = 0;
};

}  // namespace arcavel
