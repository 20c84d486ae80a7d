/*
 * Builds a file filter by moving names from a folder's listing into a list of chosen files. The
 * constructor fills both lists, the left from the folder and the right from the filter passed in,
 * and connects buttons and double-clicks to AddSelected and RemoveSelected. The dialog never
 * changes the filter it was given; after it is accepted, the caller fetches the outcome with
 * Result.
 */
#include "editor/ui/SelectFilesDialog.h"

#include "editor/SourceEntries.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace arcavel {

TSelectFilesDialog::TSelectFilesDialog(const QString &dir, const TTextFilter &filter, QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SelectFilesDialog"));
  setWindowTitle(_("Files to be backed up"));
  auto *grid = new QGridLayout(this);
  grid->addWidget(new QLabel(_("Directory:"), this), 0, 0);
  auto *path = new QLineEdit(dir, this);
  path->setReadOnly(true);
  grid->addWidget(path, 0, 1, 1, 2);
  grid->addWidget(new QLabel(_("Existing files:"), this), 1, 0);
  grid->addWidget(new QLabel(_("Selected files:"), this), 1, 2);
  existing_ = new QListWidget(this);
  chosen_ = new QListWidget(this);
  for (QListWidget *l : {existing_, chosen_}) l->setSelectionMode(QAbstractItemView::ExtendedSelection);
  existing_->addItems(FolderEntryNames(dir, true));
  // A filter that is switched off starts with an empty list, whatever masks it still holds.
  if (filter.Mode() != fmOff) chosen_->addItems(FileNamesOfMasks(filter.Filter()));
  grid->addWidget(existing_, 2, 0);
  grid->addWidget(chosen_, 2, 2);
  auto *buttons = new QVBoxLayout;
  auto *add = new QPushButton(QStringLiteral(">"), this);
  auto *remove = new QPushButton(QStringLiteral("<"), this);
  add->setToolTip(_("Add selected files"));
  remove->setToolTip(_("Remove selected files"));
  buttons->addStretch(1);
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch(1);
  grid->addLayout(buttons, 2, 1);
  invert_ = new QCheckBox(_("Backup all files except the selected"), this);
  // Only fmExclude ticks the box; a filter that is off starts out like an including one.
  invert_->setChecked(filter.Mode() == fmExclude);
  grid->addWidget(invert_, 3, 0, 1, 3);
  auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  grid->addWidget(box, 4, 0, 1, 3);
  connect(add, &QPushButton::clicked, this, &TSelectFilesDialog::AddSelected);
  connect(remove, &QPushButton::clicked, this, &TSelectFilesDialog::RemoveSelected);
  // The slot takes no item and works on the selection, so a double-click adds all selected names.
  connect(existing_, &QListWidget::itemDoubleClicked, this, &TSelectFilesDialog::AddSelected);
  connect(chosen_, &QListWidget::itemDoubleClicked, this, &TSelectFilesDialog::RemoveSelected);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TSelectFilesDialog::AddSelected() {
  for (int i = 0; i < existing_->count(); ++i) {
    const QString name = existing_->item(i)->text();
    // A name already chosen is skipped, so adding it twice keeps one entry. The names also stay in
    // the left list.
    if (existing_->item(i)->isSelected() && chosen_->findItems(name, Qt::MatchExactly).isEmpty())
      chosen_->addItem(name);
  }
}

// Deleting a QListWidgetItem takes it out of its list; selectedItems returns a list of its own, so
// the loop is not disturbed.
void TSelectFilesDialog::RemoveSelected() { qDeleteAll(chosen_->selectedItems()); }

bool TSelectFilesDialog::Result(TTextFilter &filter, QString *error) const {
  QStringList names;
  for (int i = 0; i < chosen_->count(); ++i) names << chosen_->item(i)->text();
  TExtensionList made;
  // The entry is made with an empty directory and a default time period because only its filter
  // part is used. On failure the caller's filter is left untouched and error is there for
  // MakeFilesEntry to fill.
  if (!MakeFilesEntry(QString(), names, TTimePeriod(), made, error)) return false;
  filter.Assign(made.FFilter);
  // Set after Assign, so that the check box has the last word on the mode.
  filter.SetMode(invert_->isChecked() ? fmExclude : fmInclude);
  return true;
}

}  // namespace arcavel
