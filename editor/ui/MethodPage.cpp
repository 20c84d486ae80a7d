/*
 * Holds a task's backup method, mode, compression and copy options in controls, apart from the
 * task. Load fills the page from a task, Store writes it into one, and ApplyStates enables, hides
 * or forces controls by rules worked out elsewhere. Most options live in their check boxes; the
 * method, the uncompressed types, the split size and the zip name template are also kept in
 * fields, which Load must have set before Store is of use. busy_ is raised while code sets
 * controls, so that this is not reported as the user's change.
 */
#include "editor/ui/MethodPage.h"

#include "controls/ListDialogs.h"
#include "controls/MessageBox.h"
#include "editor/SourceEntries.h"
#include "editor/TaskChecks.h"
#include "model/BackupTask.h"
#include "model/TaskSummaries.h"
#include "platform/Translate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace arcavel {

TMethodPage::TMethodPage(QWidget *parent) : QWidget(parent) {
  auto *grid = new QGridLayout(this);
  auto *method = new QGroupBox(_("Backup method"), this);
  auto *mv = new QGridLayout(method);
  mv->addWidget(new QLabel(_("Separate files"), method), 0, 0);
  mv->addWidget(new QLabel(_("Zip archive(s)"), method), 0, 1);
  for (int m = 0; m < kBackupMethodCount; ++m) {
    methods_[size_t(m)] = new QRadioButton(DestModeCaption(m), method);
    // Two columns of four below the headings in row 0: methods 0 to 3 stand under "Separate
    // files", the next ones under "Zip archive(s)". Method 5 lands in row 2, column 1.
    mv->addWidget(methods_[size_t(m)], 1 + m % 4, m / 4);
    connect(methods_[size_t(m)], &QRadioButton::toggled, this, [this, m](bool on) {
      // Choosing a method toggles two buttons; the one going off is ignored, so one choice gives
      // one Changed.
      if (!on || busy_) return;
      destMode_ = TBackupMethod(m);
      emit Changed();
    });
  }
  grid->addWidget(method, 0, 0, 1, 2);

  auto *modeBox = new QGroupBox(_("Backup mode"), this);
  auto *mo = new QVBoxLayout(modeBox);
  mode_ = new QComboBox(modeBox);
  mode_->addItems({_("Update"), _("Full (new)"), _("Differential"), _("Incremental")});
  useArch_ = new QCheckBox(_("Use"), modeBox);
  resetArch_ = new QCheckBox(_("Reset"), modeBox);
  onlyArch_ = new QCheckBox(_("Only files marked as changed"), modeBox);
  mo->addWidget(mode_);
  auto *arch = new QHBoxLayout;
  arch->addWidget(new QLabel(_("Archive state:"), modeBox));
  arch->addWidget(useArch_);
  arch->addWidget(resetArch_);
  arch->addStretch(1);
  mo->addLayout(arch);
  mo->addWidget(onlyArch_);
  mo->addStretch(1);
  grid->addWidget(modeBox, 1, 0);
  connect(mode_, &QComboBox::activated, this, [this](int index) {
    if (busy_) return;
    // The mode sets the archive boxes: bit 1 "Use", bit 0 "Reset".
    busy_ = true;
    // Index 1, "Full (new)", ticks "Reset" alone; 2, "Differential", "Use" alone; 3,
    // "Incremental", both; and 0, "Update", neither.
    useArch_->setChecked(index & 2);
    resetArch_->setChecked(index & 1);
    busy_ = false;
    emit Changed();
  });
  connect(useArch_, &QCheckBox::toggled, this, [this](bool on) {
    if (busy_) return;
    // Unticking "Use" by hand clears the two boxes beside it. A mode choice sets the boxes with
    // busy_ raised and returns above, which is how "Full (new)" can have "Reset" without "Use".
    if (!on) {
      busy_ = true;
      resetArch_->setChecked(false);
      onlyArch_->setChecked(false);
      busy_ = false;
    }
    emit Changed();
  });

  auto *processing = new QGroupBox(_("File processing"), this);
  auto *pf = new QFormLayout(processing);
  compress_ = new QCheckBox(_("Compress files"), processing);
  asZip_ = new QCheckBox(_("as zip"), processing);
  auto *compressRow = new QHBoxLayout;
  compressRow->addWidget(compress_);
  compressRow->addWidget(asZip_);
  compressRow->addStretch(1);
  pf->addRow(compressRow);
  zipBox_ = new QWidget(processing);
  auto *zf = new QFormLayout(zipBox_);
  zf->setContentsMargins(0, 0, 0, 0);
  zipName_ = new QLineEdit(zipBox_);
  zipSize_ = new QComboBox(zipBox_);
  zipSize_->setEditable(true);
  zipSize_->addItems({_("unlimited"), QStringLiteral("10 MiB"), QStringLiteral("100 MiB"), QStringLiteral("250 MiB"),
                      QStringLiteral("650 MiB"), QStringLiteral("2 GiB"), QStringLiteral("4 GiB")});
  zf->addRow(_("Filename:"), zipName_);
  zf->addRow(_("Maximum size:"), zipSize_);
  pf->addRow(zipBox_);
  noCompBox_ = new QWidget(processing);
  auto *nc = new QGridLayout(noCompBox_);
  nc->setContentsMargins(0, 0, 0, 0);
  nc->addWidget(new QLabel(_("No compression for these types:"), noCompBox_), 0, 0);
  noCompButton_ = new QToolButton(noCompBox_);
  noCompButton_->setText(QStringLiteral("..."));
  noCompButton_->setToolTip(_("Select file types not to be compressed"));
  nc->addWidget(noCompButton_, 0, 1);
  noCompList_ = new QListWidget(noCompBox_);
  noCompList_->setFlow(QListView::LeftToRight);
  noCompList_->setWrapping(true);
  // The list is for display; the types are changed in the dialog behind the button.
  noCompList_->setSelectionMode(QAbstractItemView::NoSelection);
  noCompList_->setMaximumHeight(noCompList_->fontMetrics().height() * 4);
  nc->addWidget(noCompList_, 1, 0, 1, 2);
  pf->addRow(noCompBox_);
  connect(noCompButton_, &QToolButton::clicked, this, &TMethodPage::EditNoCompTypes);
  grid->addWidget(processing, 1, 1);
  connect(compress_, &QCheckBox::toggled, this, [this](bool on) {
    if (busy_) return;
    // "as zip" follows each change of "Compress files" by the user but can be altered afterwards.
    // Load and ApplyStates set the box with busy_ raised, so the task's own combination survives.
    asZip_->setChecked(on);
    emit Changed();
  });
  connect(zipName_, &QLineEdit::textEdited, this, [this] {
    if (!busy_) emit Changed();
  });
  connect(zipSize_->lineEdit(), &QLineEdit::editingFinished, this, &TMethodPage::TakeSplitSize);
  // A typed size and one picked from the list take the same path; if both signals arrive for one
  // input, the second finds the size unchanged and does nothing.
  connect(zipSize_, &QComboBox::activated, this, [this] { TakeSplitSize(); });

  auto *misc = new QGroupBox(_("Miscellaneous"), this);
  auto *mg = new QGridLayout(misc);
  creationTime_ = Box(misc, _("Copy creation time"), nullptr);
  summary_ = Box(misc, _("Copy file tags and comments"), nullptr);
  streams_ = Box(misc, _("Copy extended attributes"), nullptr);
  permissions_ = Box(misc, _("Copy file permissions"), nullptr);
  noAttributes_ = Box(misc, _("Do not copy file attributes"), nullptr);
  verify_ = Box(misc, _("Verify copied files"), nullptr);
  noArchive_ = Box(misc, _("Reset archive state at destination"), nullptr);
  emptyDirs_ = Box(misc, _("Delete empty directories at destination"), nullptr);
  // Not made by Box(), because this box reports through DeleteSourceClicked instead of Changed.
  deleteSource_ = new QCheckBox(_("Delete source files after backup"), misc);
  // The state change, not the click: a screen reader ticks the box without clicking it.
  connect(deleteSource_, &QCheckBox::toggled, this, [this](bool on) {
    if (!busy_) emit DeleteSourceClicked(on);
  });
  snapshot_ = Box(misc, _("Use a read-only snapshot of the source"), nullptr);
  int i = 0;
  for (QCheckBox *b : {creationTime_, summary_, streams_, permissions_, noAttributes_, verify_, noArchive_, emptyDirs_,
                       deleteSource_, snapshot_})
  {
    // Fills two columns row by row: the box at index 5, "Verify copied files", goes to row 2,
    // column 1.
    mg->addWidget(b, i / 2, i % 2);
    ++i;
  }
  grid->addWidget(misc, 2, 0, 1, 2);
  grid->setRowStretch(3, 1);
  // Copying the document summary needs the separate-files layout.
  connect(summary_, &QCheckBox::toggled, this, [this](bool on) {
    if (busy_ || !on || !IsZipMethod(destMode_)) return;
    busy_ = true;
    // Set directly, since the button's own handler returns while busy_ is raised.
    destMode_ = bmDriveFolders;
    methods_[bmDriveFolders]->setChecked(true);
    busy_ = false;
  });
}

// Makes a check box whose toggling by the user emits Changed; ticks set by code under busy_ stay
// silent.
QCheckBox *TMethodPage::Box(QWidget *parent, const QString &text, bool *) {
  auto *b = new QCheckBox(text, parent);
  connect(b, &QCheckBox::toggled, this, [this] {
    if (!busy_) emit Changed();
  });
  return b;
}

void TMethodPage::Load(const TBackupTask &t) {
  busy_ = true;
  shown_ = t;
  // A number outside the known methods is moved to the nearest one, so that it can index methods_
  // below.
  destMode_ = TBackupMethod(std::clamp(int32_t(t.DestMode), int32_t(bmDriveFolders), int32_t(bmZipFullPath)));
  methods_[size_t(destMode_)]->setChecked(true);
  // setCurrentIndex does not emit activated, so the archive boxes are not derived from the mode
  // here; they take the task's own values next.
  mode_->setCurrentIndex(BackupModeIndex(t));
  useArch_->setChecked(t.UseArch);
  resetArch_->setChecked(t.ArchBit);
  onlyArch_->setChecked(t.OnlyArch);
  compress_->setChecked(t.Compress);
  asZip_->setChecked(t.CompressAsZip);
  noComp_ = t.NoCompTypes;
  ShowNoCompTypes();
  // The real template is kept here because the field may show the placeholder instead.
  userZipName_ = t.UserZipName;
  zipName_->setText(t.DestMode == bmZipPerSource ? _("<root directory>") : t.UserZipName);
  maxZipSize_ = t.MaxZipSize;
  // A size of 0 means no limit and is shown as "unlimited"; maxZipSize_ keeps the number that
  // Store writes.
  zipSize_->setEditText(t.MaxZipSize == 0 ? _("unlimited") : FormatSize(t.MaxZipSize, true));
  creationTime_->setChecked(t.CreationTime);
  summary_->setChecked(t.CopySummary);
  streams_->setChecked(t.CopyAltStreams);
  permissions_->setChecked(t.CopyPermissions);
  noAttributes_->setChecked(t.CopyNoAttributes);
  verify_->setChecked(t.Verify);
  noArchive_->setChecked(t.NoArchive);
  emptyDirs_->setChecked(t.EmptyDirs);
  // With busy_ raised, loading a task that deletes its sources does not emit DeleteSourceClicked.
  deleteSource_->setChecked(t.DeleteFile);
  snapshot_->setChecked(t.UseVss);
  busy_ = false;
}

// Overwrites the fields this page edits and leaves the rest of the task as it was, so the caller
// passes the task to be updated, not an empty one.
void TMethodPage::Store(TBackupTask &t) const {
  t.DestMode = destMode_;
  // Just the sign matters below: with the mode box disabled the value is -1 and ClearDest keeps
  // what the task had, as it does for the zip methods.
  const int mode = mode_->isEnabled() ? 2 * int(useArch_->isChecked()) + int(resetArch_->isChecked()) : -1;
  t.UseArch = useArch_->isChecked();
  t.ArchBit = resetArch_->isChecked();
  // The mode box decides whether the destination is cleared; the archive boxes alone do not.
  if (mode >= 0 && !IsZipMethod(destMode_)) t.ClearDest = mode_->currentIndex() != 0;
  t.OnlyArch = onlyArch_->isChecked();
  t.Compress = compress_->isChecked();
  t.CompressAsZip = asZip_->isChecked();
  t.NoCompTypes = noComp_;
  // "<root directory>" stands in for the template while method 5 is shown.
  t.UserZipName = zipName_->text().startsWith(u'<') ? userZipName_ : zipName_->text();
  t.MaxZipSize = maxZipSize_;
  t.CreationTime = creationTime_->isChecked();
  t.CopySummary = summary_->isChecked();
  t.CopyAltStreams = streams_->isChecked();
  t.CopyPermissions = permissions_->isChecked();
  t.CopyNoAttributes = noAttributes_->isChecked();
  t.Verify = verify_->isChecked();
  t.NoArchive = noArchive_->isChecked();
  t.EmptyDirs = emptyDirs_->isChecked();
  t.DeleteFile = deleteSource_->isChecked();
  t.UseVss = snapshot_->isChecked();
}

void TMethodPage::ShowNoCompTypes() {
  noCompList_->clear();
  noCompList_->addItems(noComp_);
}

void TMethodPage::EditNoCompTypes() {
  // The dialog works on a copy, so cancelling leaves noComp_ untouched.
  QStringList list = noComp_;
  QString text;
  // Screen position for the dialog, 20 pixels right of and below the button's lower right corner.
  const QPoint at = noCompButton_->mapToGlobal(QPoint(noCompButton_->width() + 20, noCompButton_->height() + 20));
  if (!SelectFromList(at, _("File types not to be compressed"), _("Type"), QString(), TSelectOptions(soEdit | soMulti | soNoConfirm),
                      2, tcLower, noCompressDefault_, list, text))
    return;
  // A file without an extension stands in the list as "<ohne>".
  QStringList types;
  for (QString type : list) {
    // " .zip " becomes "zip" and ".tar.gz" becomes "tar.gz", as one leading dot is removed. A lone
    // dot or a blank entry ends up as "<ohne>". Of entries that differ in case alone, the first is
    // kept.
    type = type.trimmed();
    if (type.startsWith(u'.')) type.remove(0, 1);
    if (type.isEmpty()) type = QStringLiteral("<ohne>");
    if (!types.contains(type, Qt::CaseInsensitive)) types << type;
  }
  types.sort(Qt::CaseInsensitive);
  noComp_ = types;
  ShowNoCompTypes();
  emit Changed();
}

void TMethodPage::TakeSplitSize() {
  if (busy_) return;
  int64_t size = 0;
  if (!SplitSizeFromText(zipSize_->currentText(), _("unlimited"), size)) {
    ErrorDialog(_("Invalid size value!"));
    busy_ = true;
    zipSize_->setCurrentIndex(0);
    busy_ = false;
  }
  // Leaving the field without a new size ends here, so Changed is not emitted for it.
  if (size == maxZipSize_) return;
  maxZipSize_ = size;
  emit Changed();
}

// Adapts the controls to the given states without emitting Changed, so a handler of Changed can
// call it without starting a loop.
void TMethodPage::ApplyStates(const TOptionStates &s) {
  busy_ = true;
  const auto put = [](QWidget *w, const TControlState &c) {
    w->setEnabled(c.Enabled);
    w->setVisible(c.Visible);
  };
  put(mode_, s.ModeCombo);
  // A negative index forces nothing. The forced mode does not touch the archive boxes, since
  // setCurrentIndex does not emit activated.
  if (s.ForcedModeIndex >= 0) mode_->setCurrentIndex(s.ForcedModeIndex);
  put(useArch_, s.UseArch);
  put(resetArch_, s.ResetArch);
  put(onlyArch_, s.OnlyArch);
  put(asZip_, s.AsZip);
  put(compress_, s.Compress);
  // Forcing ticks the box but does not untick it when the force ends; "as zip" does not follow,
  // because busy_ is raised.
  if (s.CompressForced) compress_->setChecked(true);
  // Hiding the container takes its label, button and list along.
  noCompBox_->setVisible(s.NoCompList.Visible);
  zipBox_->setVisible(s.ZipName.Visible);
  zipName_->setEnabled(s.ZipName.Enabled);
  // The template is saved before the placeholder covers it. The test for "<" keeps a second call
  // from saving the placeholder itself: "daily" is saved, stays saved, and returns to the field
  // once ZipNameIsRoot is false. A translation of the placeholder must therefore begin with "<"
  // too.
  if (s.ZipNameIsRoot) {
    if (!zipName_->text().startsWith(u'<')) userZipName_ = zipName_->text();
    zipName_->setText(_("<root directory>"));
  } else if (zipName_->text().startsWith(u'<')) {
    zipName_->setText(userZipName_);
  }
  put(creationTime_, s.CreationTime);
  put(summary_, s.CopySummary);
  put(streams_, s.CopyAltStreams);
  put(permissions_, s.CopyPermissions);
  put(noAttributes_, s.NoAttributes);
  put(deleteSource_, s.DeleteSource);
  put(snapshot_, s.Snapshot);
  // These three share one state, and their visibility is left alone.
  for (QCheckBox *b : {verify_, noArchive_, emptyDirs_}) b->setEnabled(s.Misc.Enabled);
  busy_ = false;
}

}  // namespace arcavel
