#pragma once
// "Files to be backed up": the files of one folder on the left, the chosen ones on the right,
// and "Backup all files except the selected". The choice becomes the folder entry's name
// filter (editor/SourceEntries).

#include "base/TextFilter.h"

#include <QDialog>

class QCheckBox;
class QListWidget;

namespace arcavel {

class TSelectFilesDialog : public QDialog {
  Q_OBJECT
 public:
  TSelectFilesDialog(const QString &dir, const TTextFilter &filter, QWidget *parent = nullptr);
  QListWidget *Existing() const { return existing_; }
  QListWidget *Chosen() const { return chosen_; }
  QCheckBox *Invert() const { return invert_; }
  void AddSelected();
  void RemoveSelected();
  // The filter of the choice; false (with Error) when a name cannot be held by a filter.
  bool Result(TTextFilter &filter, QString *error) const;

 private:
  QListWidget *existing_, *chosen_;
  QCheckBox *invert_;
};

}  // namespace arcavel
