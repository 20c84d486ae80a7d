/*
 * Manages named file type lists and carries them between the list collection, the shown folder and
 * files. Each action asks Entry for the current folder and Current for the chosen list, since both
 * can change between calls. Actions that alter the collection end in Fill, which rebuilds the
 * combo and calls ShowList to renew the type view and the buttons. Applying a list alters the
 * folder instead and is announced by EntryChanged.
 */
#include "editor/ui/TypeListsPanel.h"

#include "base/SafeFormat.h"
#include "base/UserPrompts.h"
#include "controls/TextInputDialogs.h"
#include "controls/WindowPlacement.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace arcavel {

namespace {

// Used both in the chooser's filter and as the suffix added to a saved name that has none.
const QString kExtension = QStringLiteral("but");

// Untranslated, the result is "Type lists (*.but);;all (*)", where ";;" separates the choices for
// QFileDialog.
QString TypeListFilter() {
  // "Type lists|*.%s|all|*.*" in the form of the file chooser.
  return SafeFormat(_("Type lists (*.%s)"), {kExtension}) + QStringLiteral(";;") + _("all") + QStringLiteral(" (*)");
}

}  // namespace

TTypeListsPanel::TTypeListsPanel(IUserPrompts &prompts, QWidget *parent) : QWidget(parent), prompts_(prompts) {
  auto *v = new QVBoxLayout(this);
  v->addWidget(new QLabel(_("Preconfigured file type lists"), this));
  combo_ = new QComboBox(this);
  combo_->setObjectName(QStringLiteral("FilterListe"));
  v->addWidget(combo_);
  mode_ = new QLabel(this);
  v->addWidget(mode_);
  types_ = new QListWidget(this);
  types_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  types_->setSortingEnabled(true);
  v->addWidget(types_, 1);
  auto *grid = new QGridLayout;
  new_ = new QPushButton(_("New"), this);
  new_->setToolTip(_("Create new file type list"));
  update_ = new QPushButton(_("Update"), this);
  update_->setToolTip(_("Update file type list"));
  apply_ = new QPushButton(_("Apply"), this);
  apply_->setToolTip(_("Apply file type list to selected directory"));
  delete_ = new QPushButton(_("Delete"), this);
  delete_->setToolTip(_("Delete file type list"));
  load_ = new QPushButton(_("Load ..."), this);
  load_->setToolTip(_("Load type list from file"));
  save_ = new QPushButton(_("Save ..."), this);
  save_->setToolTip(_("Save type list to file"));
  int i = 0;
  for (QPushButton *b : {new_, update_, apply_, delete_, load_, save_}) {
    // Two buttons per row: update_ with i = 1 lands in row 0, column 1, and save_ with i = 5 in
    // row 2, column 1.
    grid->addWidget(b, i / 2, i % 2);
    ++i;
  }
  v->addLayout(grid);

  // These defaults read StartFolder when they are called, so it can be set after construction.
  EnterName = [this](QString &name) {
    return EnterString(TopRightPos(new_), _("File types"), _("Name of type list:"), name);
  };
  OpenFileName = [this] {
    return QFileDialog::getOpenFileName(this, _("Load type list from file"), StartFolder, TypeListFilter());
  };
  SaveFileName = [this](const QString &name) {
    QFileDialog d(this, _("Save type list to file"), StartFolder, TypeListFilter());
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix(kExtension);
    d.selectFile(name);
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().front() : QString();
  };
  connect(combo_, &QComboBox::currentIndexChanged, this, &TTypeListsPanel::ShowList);
  connect(new_, &QPushButton::clicked, this, &TTypeListsPanel::NewList);
  connect(update_, &QPushButton::clicked, this, &TTypeListsPanel::UpdateList);
  connect(apply_, &QPushButton::clicked, this, &TTypeListsPanel::ApplyList);
  connect(delete_, &QPushButton::clicked, this, &TTypeListsPanel::DeleteList);
  connect(load_, &QPushButton::clicked, this, &TTypeListsPanel::LoadList);
  connect(save_, &QPushButton::clicked, this, &TTypeListsPanel::SaveList);
  Fill(-1);
}

// A null argument falls back to the panel's own collection, so lists_ is never null and the other
// methods use it unchecked.
void TTypeListsPanel::Bind(TPresetTypeLists *lists) {
  lists_ = lists ? lists : &own_;
  Fill(lists_->Count() > 0 ? 0 : -1);
}

// The upper bound matters when the collection has shrunk since the combo was filled: the stale row
// then counts as no choice.
int TTypeListsPanel::Current() const {
  const int i = combo_->currentIndex();
  return i >= 0 && i < lists_->Count() ? i : -1;
}

// The collection may have changed in any way before this call, as the combo is rebuilt from
// scratch. A select of -1 leaves nothing chosen.
void TTypeListsPanel::Fill(int select) {
  // Clearing and refilling move the current index, and each move would run ShowList on a
  // half-filled combo. It is called once at the end instead.
  const QSignalBlocker block(combo_);
  combo_->clear();
  for (int i = 0; i < lists_->Count(); ++i) combo_->addItem((*lists_)[i].Name);
  combo_->setCurrentIndex(select);
  ShowList();
}

// Takes a position, not a name, and also picks up lists added or removed since the last fill.
void TTypeListsPanel::Select(int index) { Fill(index); }

void TTypeListsPanel::ShowList() {
  types_->clear();
  mode_->clear();
  const int i = Current();
  TExtensionList *e = Entry ? Entry() : nullptr;
  const bool folder = e && e->SubDirMode == sdmNormal;
  new_->setEnabled(folder);
  // Stays enabled with no list chosen, because UpdateList then creates a new one.
  update_->setEnabled(folder);
  // A folder whose types a filter chooses takes no list.
  apply_->setEnabled(folder && i >= 0 && e->EFilter.Mode() == fmOff);
  delete_->setEnabled(i >= 0);
  save_->setEnabled(i >= 0);
  // The type view and the mode label were emptied above and stay so when nothing is chosen.
  if (i < 0) return;
  const TTypeListFile &l = (*lists_)[i];
  types_->addItems(l.Types);
  mode_->setText(l.Mode == buInclude ? _("only these file types") : _("all except these file types"));
}

void TTypeListsPanel::NewList() {
  TExtensionList *e = Entry ? Entry() : nullptr;
  if (!e || e->SubDirMode != sdmNormal || !EnterName) return;
  QString name;
  // A name of blanks counts as cancelled.
  if (!EnterName(name) || name.trimmed().isEmpty()) return;
  // An existing name updates that list.
  Fill(lists_->Put(TypeListOfEntry(name.trimmed(), *e)));
}

void TTypeListsPanel::UpdateList() {
  const int i = Current();
  TExtensionList *e = Entry ? Entry() : nullptr;
  // NewList makes its own check of the folder, so this case comes before the one below.
  if (i < 0) {
    NewList();
    return;
  }
  if (!e || e->SubDirMode != sdmNormal) return;
  // The list keeps its name, so Put replaces it rather than adding a second one.
  Fill(lists_->Put(TypeListOfEntry((*lists_)[i].Name, *e)));
}

void TTypeListsPanel::ApplyList() {
  const int i = Current();
  TExtensionList *e = Entry ? Entry() : nullptr;
  // The same conditions as for the button, repeated because this method is public and can be
  // called without it.
  if (i < 0 || !e || e->SubDirMode != sdmNormal || e->EFilter.Mode() != fmOff) return;
  ApplyTypeList((*lists_)[i], *e);
  emit EntryChanged();
}

void TTypeListsPanel::DeleteList() {
  const int i = Current();
  if (i < 0) return;
  if (!prompts_.Confirm(SafeFormat(_("Delete file type list:\r\n\"%s\"?"), {(*lists_)[i].Name}))) return;
  // Shifts the positions of the lists behind it, so i no longer names the deleted list from here
  // on.
  lists_->Remove(i);
  // The list before it is chosen next (none after the first).
  Fill(i - 1);
}

void TTypeListsPanel::LoadList() {
  if (!OpenFileName) return;
  const QString file = OpenFileName();
  if (file.isEmpty()) return;
  TTypeListFile l;
  QString error;
  if (!LoadTypeListFile(file, l, &error)) {
    prompts_.Error(error);
    return;
  }
  // A file without a name gives the list the file's.
  if (l.Name.isEmpty()) l.Name = BaseNameOfPath(file);
  // Looked up after the name is settled, so a nameless file can also meet an existing list through
  // its file name.
  const int existing = lists_->IndexOf(l.Name);
  if (existing >= 0) {
    if (!prompts_.Confirm(_("Overwrite existing type list?"))) return;
    // A file without a mode keeps the list's own.
    if (!LoadTypeListFile(file, l, &error, (*lists_)[existing].Mode)) {
      prompts_.Error(error);
      return;
    }
  }
  // Reached for a new name or after the user agreed to overwrite; a refusal or a read error leaves
  // the collection untouched.
  Fill(lists_->Put(l));
}

void TTypeListsPanel::SaveList() {
  const int i = Current();
  if (i < 0 || !SaveFileName) return;
  // The list's name is offered as the file name, and an empty result means the user cancelled.
  const QString file = SaveFileName((*lists_)[i].Name);
  if (file.isEmpty()) return;
  QString error;
  if (!SaveTypeListFile(file, (*lists_)[i], &error)) prompts_.Error(error);
}

}  // namespace arcavel
