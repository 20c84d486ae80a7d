/*
 * Keeps a task's list of source folders in dirs_ and shows it as a checkable list above three tabs
 * that edit the current entry. Load copies folders and patterns in, Store copies them back, and
 * Changed reports edits in between. Line i of the list stands for dirs_[i], so code that inserts,
 * erases or reorders entries goes through Rebuild, which also hands the tabs fresh pointers. Disk
 * work runs in the background on a copy of the entry, and its result is merged back on completion.
 * While list items are changed by code, busy_ silences the list's signals.
 */
#include "editor/ui/SourcesPage.h"

#include "backup/FileSelection.h"
#include "backup/SelectionScan.h"
#include "base/Drives.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "base/UserPrompts.h"
#include "model/DirFilters.h"
#include "editor/EditorDialogs.h"
#include "editor/SourceEntries.h"
#include "editor/TaskChecks.h"
#include "editor/ui/BackgroundScan.h"
#include "editor/ui/FilesPage.h"
#include "editor/ui/TimeSlotPanel.h"
#include "editor/ui/PreviewWindow.h"
#include "editor/ui/PhDirDialog.h"
#include "controls/ListDialogs.h"
#include "controls/WindowPlacement.h"
#include "net/FtpParams.h"
#include "editor/ui/SubDirPage.h"
#include "editor/ui/TypesPage.h"
#include "model/DateTimeText.h"
#include "model/EntrySummary.h"
#include "model/Placeholders.h"
#include "model/SourceScan.h"
#include "platform/DirectorySearch.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QCursor>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace arcavel {

namespace {

// The source list; a dragged line carries its row.
class TSourceListWidget : public QListWidget {
 public:
  using QListWidget::QListWidget;

 protected:
  // Adds the row of the first dragged item, as decimal text, to what Qt already puts into the
  // drag; row 12 travels as "12".
  QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override {
    QMimeData *data = QListWidget::mimeData(items);
    if (data && !items.isEmpty()) data->setData(QLatin1String(kSourceLineDrag), QByteArray::number(row(items.first())));
    return data;
  }
};

}  // namespace

// An available entry gets its summary after the path, a missing one the words "not available"
// instead, so a count that can no longer be checked is not shown.
QString EntryLineText(const TExtensionList &e) {
  return e.VPath + (e.IsAvailable ? EntrySummary(e, true) : QStringLiteral(" (") + _("not available") + u')');
}

// Counts the entry's files in place. It runs on a background thread, so callers pass a copy and
// not an element of dirs_. They treat false as a failed or cancelled count and do not take the
// copy over.
bool ScanEntry(TExtensionList &entry, const std::atomic<bool> &cancel) {
  TSelectionContext ctx;
  // Read once for the whole count, so files looked at before and after midnight are judged by the
  // same day.
  ctx.Today = TodayValue();
  TScanHost host;
  host.Cancel = &cancel;
  // ctx is captured by reference, which is enough because the host is used only within this call.
  // SelectionNeedsTimes decides from the entry whether file times are wanted for the match.
  host.FileMatches = [&ctx](const TFindData &d, const TExtensionList &e) {
    return FileMatchesFilter(d.FileName, FileInfoOfFindData(d, SelectionNeedsTimes(e, ctx)), e, ctx);
  };
  return UpdateDirStatistics(entry, host);
}

TSourcesPage::TSourcesPage(IUserPrompts &prompts, ITaskEditorDialogs &dialogs, QWidget *parent)
    : QWidget(parent), prompts_(prompts), dialogs_(dialogs) {
  // The page itself takes drops of folders and files; dragEnterEvent decides which ones.
  setAcceptDrops(true);
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  splitter_ = new QSplitter(Qt::Vertical, this);
  auto *top = new QWidget(splitter_);
  auto *grid = new QGridLayout(top);
  grid->setContentsMargins(0, 0, 0, 0);
  list_ = new TSourceListWidget(top);
  list_->setObjectName(QStringLiteral("SourceList"));
  // A line dragged onto the folder tree is removed (the editor takes that drop).
  list_->setDragEnabled(true);
  // DragOnly also stops the list from accepting drops, so something dropped over it reaches the
  // page's own dropEvent.
  list_->setDragDropMode(QAbstractItemView::DragOnly);
  // The list spans rows 0 to 6. The six buttons fill rows 0 to 5 beside it and the stretch given
  // to row 6 keeps them together at the top.
  grid->addWidget(list_, 0, 0, 7, 1);
  add_ = new QPushButton(_("Add directory ..."), top);
  add_->setToolTip(_("Select and add directory to task"));
  addFiles_ = new QPushButton(_("Add files ..."), top);
  addFiles_->setToolTip(_("Select and add files to task"));
  remove_ = new QPushButton(_("Remove"), top);
  remove_->setToolTip(_("Remove selected directory from task"));
  up_ = new QPushButton(_("Up"), top);
  down_ = new QPushButton(_("Down"), top);
  sort_ = new QPushButton(_("Sort"), top);
  sort_->setCheckable(true);
  int r = 0;
  for (QPushButton *b : {add_, addFiles_, remove_, up_, down_, sort_}) grid->addWidget(b, r++, 1);
  grid->setRowStretch(6, 1);
  sub_ = new QTabWidget(splitter_);
  subDirs_ = new TSubDirPage(sub_);
  files_ = new TFilesPage(prompts_, sub_);
  types_ = new TTypesPage(sub_);
  sub_->addTab(subDirs_, _("Subdirectories"));
  sub_->addTab(files_, _("Files"));
  sub_->addTab(types_, _("Types"));
  splitter_->addWidget(top);
  splitter_->addWidget(sub_);
  v->addWidget(splitter_);

  // The list's menu.
  listMenu_ = new QMenu(list_);
  listMenu_->setObjectName(QStringLiteral("SourceListMenu"));
  replace_ = listMenu_->addAction(_("Replace selected directory ..."), this, &TSourcesPage::ReplaceSelectedCommand);
  replaceGone_ =
      listMenu_->addAction(_("Replace directories no longer available ..."), this, &TSourcesPage::ReplaceUnavailableCommand);
  removeGone_ =
      listMenu_->addAction(_("Remove all directories no longer available"), this, &TSourcesPage::RemoveUnavailableCommand);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint &at) {
    UpdateListMenu();
    listMenu_->popup(list_->viewport()->mapToGlobal(at));
  });
  // The default way to ask for a replacement folder, held in a member so that it can be exchanged.
  // Returning false means that nothing was chosen, and ReplaceDirectory then leaves the entry
  // alone.
  EditDir = [this](QPoint pos, const QString &caption, QString &dir) {
    return EditPlaceholderDir(this, pos, caption, dir);
  };

  connect(add_, &QPushButton::clicked, this, &TSourcesPage::AddDirectoryCommand);
  connect(addFiles_, &QPushButton::clicked, this, &TSourcesPage::AddFilesCommand);
  connect(remove_, &QPushButton::clicked, this, &TSourcesPage::RemoveSelected);
  connect(up_, &QPushButton::clicked, this, [this] { MoveSelected(true); });
  connect(down_, &QPushButton::clicked, this, [this] { MoveSelected(false); });
  connect(sort_, &QPushButton::clicked, this, &TSourcesPage::SortClicked);
  // Clearing and refilling the list moves the current row several times. Rebuild sets busy_ during
  // that and calls ShowSelected once at its end.
  connect(list_, &QListWidget::currentRowChanged, this, [this] {
    if (!busy_) ShowSelected();
  });
  // Qt sends itemChanged for new texts and tooltips as well as for ticks, so without the busy_
  // test UpdateLine and Rebuild would be taken for edits by the user.
  connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
    if (busy_) return;
    const int row = list_->row(item);
    if (row < 0 || row >= int(dirs_.size())) return;
    // A tick starts no count by itself. An entry still marked DoUpdate is counted when
    // ShowSelected next runs for it.
    dirs_[size_t(row)].Selected = item->checkState() == Qt::Checked;
    emit Changed();
  });
  // Marks change what the scan counts: the folder is counted again.
  connect(subDirs_, &TSubDirPage::Changed, this, [this] { EntryChanged(true); });
  connect(files_, &TFilesPage::Changed, this, [this] { EntryChanged(true); });
  // This signal needs no new count, but EntryChanged still records the edit so that a running
  // count cannot overwrite it. FilterChanged of the same page, connected below, does ask for a
  // count.
  connect(types_, &TTypesPage::Changed, this, [this] { EntryChanged(false); });
  connect(files_, &TFilesPage::PreviewRequested, this, [this](bool excluded) { Preview(excluded); });
  // The address of the member is handed over, not a copy. It stays the same when Load replaces the
  // contents.
  subDirs_->SetPatterns(&maskExprs_);
  connect(subDirs_, &TSubDirPage::PatternsChanged, this, [this] {
    // Patterns gone from the task leave the shown folder: its count is stale then.
    const int row = Row();
    // Row() may be -1 here; UpdateLine ignores that.
    UpdateLine(row);
    if (row >= 0 && dirs_[size_t(row)].DoUpdate) Rescan(row);
    emit Changed();
  });
  connect(subDirs_, &TSubDirPage::PatternRenamed, this, [this](const QString &from, const QString &to) {
    // The pattern may be used by more entries than the shown one, so the rename runs over the
    // whole list and all lines are written again.
    RenameDirPattern(dirs_, from, to);
    for (int i = 0; i < int(dirs_.size()); ++i) UpdateLine(i);
    ShowSelected();
    emit Changed();
  });
  connect(subDirs_, &TSubDirPage::ApplyFiltersRequested, this, [this](const QStringList &c) { RunDirFilters(false, c); });
  connect(subDirs_, &TSubDirPage::RemoveFiltersRequested, this, [this](const QStringList &c) { RunDirFilters(true, c); });
  connect(subDirs_, &TSubDirPage::UpdateRequested, this, &TSourcesPage::UpdateView);
  connect(files_, &TFilesPage::UpdateRequested, this, &TSourcesPage::UpdateView);
  connect(types_, &TTypesPage::UpdateRequested, this, &TSourcesPage::UpdateView);
  connect(types_, &TTypesPage::FilterChanged, this, [this] { EntryChanged(true); });
}

// Takes over the parts of the task this page works with and selects the first folder. Changed is
// not emitted here, but a first folder marked DoUpdate is counted at once through Rebuild and
// ShowSelected.
void TSourcesPage::Load(const TBackupTask &task) {
  dirs_ = task.Dirs;
  maskExprs_ = task.MaskExprs;
  NoVolCheck = task.NoVolCheck;
  // Needed later by the checks for new folders, which see only a small probe task built from
  // destMode_ and dirs_.
  destMode_ = task.DestMode;
  subDirs_->SetPatterns(&maskExprs_);
  // Set before Rebuild, because Rebuild shows the first entry on the files page.
  files_->TimeSlot()->SetLastBackup(task.LastBackupTime);
  Rebuild(dirs_.empty() ? -1 : 0);
}

// Writes back only the folders and patterns. NoVolCheck and the destination mode are merely read
// by this page.
void TSourcesPage::Store(TBackupTask &task) const {
  task.Dirs = dirs_;
  task.MaskExprs = maskExprs_;
}

// The current row if it is a valid index into dirs_, otherwise -1. Callers test for -1 before
// indexing, as there may be no current line at all.
int TSourcesPage::Row() const {
  const int r = list_->currentRow();
  return r >= 0 && r < int(dirs_.size()) ? r : -1;
}

// Builds all lines anew from dirs_ and makes the given row current; -1 leaves no line current.
// Call it after dirs_ has changed its size or order, since the tabs were given pointers into the
// old arrangement.
void TSourcesPage::Rebuild(int select) {
  busy_ = true;
  list_->clear();
  for (const TExtensionList &e : dirs_) {
    auto *item = new QListWidgetItem(EntryLineText(e), list_);
    // The item is already in the list at this point, so its flags and check state would set off
    // itemChanged if busy_ were not set.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(e.Selected ? Qt::Checked : Qt::Unchecked);
    item->setToolTip(EntryLineText(e) + QStringLiteral("\n   ") + EntryCountText(e));
    if (!e.IsAvailable) item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
  }
  list_->setCurrentRow(select);
  busy_ = false;
  const bool any = !dirs_.empty();
  remove_->setEnabled(any);
  up_->setEnabled(dirs_.size() > 1);
  down_->setEnabled(dirs_.size() > 1);
  UpdateListMenu();
  // Needed even when the row number is unchanged, because another entry may now stand at that row.
  ShowSelected();
}

// Also called just before the menu opens, so the actions follow the availability known at that
// moment.
void TSourcesPage::UpdateListMenu() {
  const bool someThere = std::any_of(dirs_.begin(), dirs_.end(), [](const TExtensionList &e) { return e.IsAvailable; });
  const bool someGone = std::any_of(dirs_.begin(), dirs_.end(), [](const TExtensionList &e) { return !e.IsAvailable; });
  // With an empty list "Replace" adds a folder.
  replace_->setEnabled(someThere || dirs_.empty());
  replaceGone_->setEnabled(someGone);
  removeGone_->setEnabled(someGone);
}

// With an empty list this acts as a click on "Add directory ...". If there are folders but no
// current line, Row() gives -1 and ReplaceDirectory falls back to the first entry.
void TSourcesPage::ReplaceSelectedCommand() {
  if (dirs_.empty()) {
    add_->click();
    return;
  }
  ReplaceDirectory(QString(), Row());
}

// Gathers the rows of missing folders, lets the user pick if there is more than one, and has
// ReplaceEach work through them. The row current now is selected again at the end.
void TSourcesPage::ReplaceUnavailableCommand() {
  std::vector<int> gone;
  for (int i = 0; i < int(dirs_.size()); ++i)
    if (!dirs_[size_t(i)].IsAvailable) gone.push_back(i);
  if (gone.empty()) return;
  const int reselect = Row();
  if (gone.size() > 1) {
    QList<TFlaggedItem> items;
    for (int i : gone) items.append({dirs_[size_t(i)].SPath, 0});
    if (!ShowSelectListItems(BottomLeftPos(remove_), _("Replace selected directories"),
                             _("Select which directories no longer available you want to replace"), _("Directories:"),
                             items))
      return;
    std::vector<int> chosen;
    // Bit 0 of Flags marks a chosen line, and k counts dialog lines, not rows. With missing
    // folders at rows 1, 4 and 6, choosing the second line gives k = 1 and so row 4.
    for (int k = 0; k < int(items.size()); ++k)
      if (items[k].Flags & 1) chosen.push_back(gone[size_t(k)]);
    gone = chosen;
  }
  ReplaceEach(gone, reselect);
}

// One replacement after the other, in list order (each counts its folder in the background).
void TSourcesPage::ReplaceEach(std::vector<int> rows, int reselect) {
  // The end of the chain: with no rows left, the former line is selected again if it still exists.
  if (rows.empty()) {
    if (reselect >= 0 && reselect < int(dirs_.size())) Select(reselect);
    return;
  }
  const int row = rows.front();
  rows.erase(rows.begin());
  const QString title = SafeFormat(_("Replacement for %s"), {dirs_[size_t(row)].SPath});
  // The rest of the rows travel in the callback, and its result is ignored, so a cancelled or
  // failed replacement does not keep the next one from being asked for.
  ReplaceDirectory(title, row, [this, rows, reselect](bool) { ReplaceEach(rows, reselect); });
}

// Asks for a new folder for the entry, checks it, writes the new paths and counts it in the
// background. The function usually returns before the outcome is known; done gets true only after
// the counted entry is in the list, and false on the early ways out.
void TSourcesPage::ReplaceDirectory(const QString &title, int index, std::function<void(bool)> done) {
  const auto finish = [done](bool ok) {
    if (done) done(ok);
  };
  sub_->setCurrentIndex(0);
  if (index < 0) index = 0;
  if (index >= int(dirs_.size())) return finish(false);
  // A full copy, because the entry is overwritten before the scan and the failure path needs the
  // old paths back.
  const TExtensionList old = dirs_[size_t(index)];
  // The user edits VPath, the form that may hold placeholders. SPath below is the same folder with
  // the placeholders replaced, and it is the one used for checks and scans.
  QString dir = old.VPath;
  const QString caption = title.isEmpty() ? SafeFormat(_("Replacement for %s"), {old.VPath}) : title;
  if (!EditDir || !EditDir(QCursor::pos(), caption, dir)) return finish(false);
  dir = RemovePathDelimiters(dir.trimmed());
  if (dir.isEmpty()) return finish(false);
  const QString path = ReplacePathPlaceholders(dir);
  // Kind 0 is taken as "not available" further down. The volume label is kept for removable drives
  // only and left empty if it cannot be read.
  const int32_t kind = GetDriveKind(path);
  QString vname;
  if (kind == dkRemovable && !GetVolumeLabel(path, vname)) vname.clear();
  // The checks expect a task, so a temporary one carries the destination mode and the current
  // folders. The index passed along names the entry being replaced; AddDirectory passes -1 there.
  TBackupTask probe;
  probe.DestMode = destMode_;
  probe.Dirs = dirs_;
  if (const QString e = SourceDrivesError(probe, path, vname, index, {}); !e.isEmpty()) {
    prompts_.Error(e);
    return finish(false);
  }
  // An overlap is only a question to the user, unlike a drive error, which ends the replacement.
  // The message counts entries from 1, so index 2 is shown as entry 3.
  const int overlap = FindOverlappingEntry(probe, path, true, index);
  if (overlap >= 0 &&
      !prompts_.Confirm(SafeFormat(_("Overlapping directories:\r\n%s\r\noverlaps existing entry %u:\r\n%s\r\n=> Add directory anyway?"),
                                   {path, overlap + 1, dirs_[size_t(overlap)].SPath})))
    return finish(false);
  // The folder keeps its settings; its types belonged to the old folder.
  TExtensionList &e = dirs_[size_t(index)];
  e.Clear();
  e.VPath = dir;
  e.SPath = path;
  e.VName = vname;
  e.IsAvailable = kind != 0;
  // The scan and its completion share this copy, so the background thread does not touch dirs_
  // while the user goes on working with the list.
  auto copy = std::make_shared<TExtensionList>(e);
  // Used before the scan and after it. A row of -1 means that the entry is no longer where it was;
  // then no line is restored and only the message and the callback follow.
  const auto failed = [this, old, path, finish](int at) {
    if (at >= 0 && at < int(dirs_.size())) {
      TExtensionList &back = dirs_[size_t(at)];
      back.VPath = old.VPath;
      back.SPath = old.SPath;
      back.VName = old.VName;
      back.IsAvailable = old.IsAvailable;
      UpdateLine(at);
    }
    prompts_.Error(SafeFormat(_("Directory \"%s\" not found!"), {path}));
    finish(false);
  };
  // A folder that is plainly absent is reported here without starting a scan.
  if (!copy->IsAvailable || !PathIsFolder(path)) return failed(index);
  RunBackgroundScan(this, _("Arcavel"), _("Scanning directories"),
                    [copy](const std::atomic<bool> &cancel) { return ScanEntry(*copy, cancel); },
                    [this, copy, index, failed, finish](bool ok) {
                      // The list may have changed meanwhile: the entry is found by its new path.
                      int at = index < int(dirs_.size()) && dirs_[size_t(index)].SPath == copy->SPath ? index : -1;
                      if (!ok) return failed(at);
                      if (at < 0) return finish(false);
                      TExtensionList &e = dirs_[size_t(at)];
                      e = *copy;
                      e.Selected = true;
                      // The counts are fresh. Left set, the flag would make Rebuild start another
                      // scan through ShowSelected.
                      e.DoUpdate = false;
                      Rebuild(at);
                      emit Changed();
                      finish(true);
                    });
}

void TSourcesPage::RemoveUnavailableCommand() {
  const int row = Row();
  const size_t before = dirs_.size();
  dirs_.erase(std::remove_if(dirs_.begin(), dirs_.end(), [](const TExtensionList &e) { return !e.IsAvailable; }),
              dirs_.end());
  if (dirs_.size() == before) return;
  // The row number is kept where possible and otherwise cut to the last line: from five folders
  // with row 4 current, removing two selects row 2.
  Rebuild(dirs_.empty() ? -1 : std::min(row, int(dirs_.size()) - 1));
  emit Changed();
}

// Refreshes text and tooltip of one line without rebuilding the list, so the current row stays
// put. Rows outside the list, -1 included, are ignored.
void TSourcesPage::UpdateLine(int row) {
  if (row < 0 || row >= list_->count()) return;
  busy_ = true;
  list_->item(row)->setText(EntryLineText(dirs_[size_t(row)]));
  list_->item(row)->setToolTip(EntryLineText(dirs_[size_t(row)]) + QStringLiteral("\n   ") +
                               EntryCountText(dirs_[size_t(row)]));
  busy_ = false;
}

// Gives the tabs the current entry, or null if there is none. A stale folder is counted here, when
// it is shown, so marking many entries with DoUpdate does not start many scans.
void TSourcesPage::ShowSelected() {
  const int row = Row();
  TExtensionList *e = row >= 0 ? &dirs_[size_t(row)] : nullptr;
  // A missing folder is not passed to the subdirectory page, while the other two pages still get
  // its entry.
  subDirs_->ShowEntry(e && e->IsAvailable ? e : nullptr);
  // The files page also gets the entry above the current one; the first row has none, hence null.
  files_->ShowEntry(e, row > 0 ? &dirs_[size_t(row - 1)] : nullptr);
  types_->ShowEntry(e);
  // Individual files have no types of their own to choose.
  sub_->setTabVisible(2, !e || e->SubDirMode == sdmNormal);
  emit EntryShown();
  if (e && e->DoUpdate && e->Selected && e->IsAvailable) Rescan(row);
}

// Counts a copy of the entry and merges it back by path, because rows may move in the meantime.
// Two counters per path guard the merge: scanSeq_ drops results overtaken by a later count, and
// edits_ notices changes that started no count.
void TSourcesPage::Rescan(int row) {
  auto copy = std::make_shared<TExtensionList>(dirs_[size_t(row)]);
  const QString path = copy->SPath;
  // Two quick changes start counts 1 and 2. When the first ends, scanSeq_ already holds 2, so its
  // result is dropped and only the second is merged.
  const quint64 seq = ++scanSeq_[path];
  const quint64 edits = edits_.value(path);
  RunBackgroundScan(this, _("Arcavel"), _("Scanning directories"),
                    [copy](const std::atomic<bool> &cancel) { return ScanEntry(*copy, cancel); },
                    [this, copy, path, seq, edits](bool ok) {
                      // A cancelled scan leaves the folder as it was, still to be rescanned.
                      if (!ok) return;
                      // A later count brings the folder's newer settings.
                      if (scanSeq_.value(path) != seq) return;
                      for (size_t i = 0; i < dirs_.size(); ++i) {
                        if (dirs_[i].SPath != path) continue;
                        // Edited while counted: count again from what the user set.
                        if (edits_.value(path) != edits) {
                          Rescan(int(i));
                          return;
                        }
                        // Ticking the line raises neither counter, so the present tick is saved
                        // from being overwritten by the one copied at the start.
                        const bool selected = dirs_[i].Selected;
                        dirs_[i] = *copy;
                        dirs_[i].Selected = selected;
                        dirs_[i].DoUpdate = false;
                        UpdateLine(int(i));
                        // The entry was replaced as a whole, so the files and types pages are
                        // given it again if it is the one on show.
                        if (int(i) == Row()) {
                          files_->ShowEntry(&dirs_[i], i > 0 ? &dirs_[i - 1] : nullptr);
                          types_->ShowEntry(&dirs_[i]);
                          emit EntryShown();
                        }
                      }
                    });
}

// The pointer leads into dirs_ and must not be kept across an insertion, removal or reordering.
TExtensionList *TSourcesPage::SelectedEntry() {
  const int row = Row();
  return row >= 0 ? &dirs_[size_t(row)] : nullptr;
}

// Called after a tab has changed the current entry. With rescan, a new count is started from the
// new settings; without it, only the edit counter rises, which makes a count already running start
// over instead of undoing the edit.
void TSourcesPage::EntryChanged(bool rescan) {
  const int row = Row();
  UpdateLine(row);
  if (row >= 0) types_->ShowEntry(&dirs_[size_t(row)]);
  if (row >= 0 && rescan) {
    // Set before the scan starts, so that a cancelled count leaves the entry marked and it is
    // tried again when next shown.
    dirs_[size_t(row)].DoUpdate = true;
    Rescan(row);
  } else if (row >= 0) {
    ++edits_[dirs_[size_t(row)].SPath];
  }
  emit Changed();
}

// Checks a new folder, counts it and only then inserts it, so a refused or failed folder leaves
// the list untouched. The entry does not exist yet when this returns; code that needs it belongs
// in done.
void TSourcesPage::AddDirectory(const QString &dir, TSubDirMode mode, std::function<void(bool)> done) {
  const QString path = ReplacePathPlaceholders(dir);
  TBackupTask probe;
  probe.DestMode = destMode_;
  probe.Dirs = dirs_;
  const int32_t kind = GetDriveKind(path);
  QString vname;
  if (kind == dkRemovable && !GetVolumeLabel(path, vname)) vname.clear();
  if (const QString e = SourceDrivesError(probe, path, vname, -1, {}); !e.isEmpty()) {
    prompts_.Error(e);
    if (done) done(false);
    return;
  }
  const int overlap = FindOverlappingEntry(probe, path, mode == sdmNormal, -1);
  if (overlap >= 0 &&
      !prompts_.Confirm(SafeFormat(_("Overlapping directories:\r\n%s\r\noverlaps existing entry %u:\r\n%s\r\n=> Add directory anyway?"),
                                   {path, overlap + 1, dirs_[size_t(overlap)].SPath}))) {
    if (done) done(false);
    return;
  }
  // The new entry lives outside dirs_ until its count has succeeded, shared by the scan and the
  // completion below.
  auto entry = std::make_shared<TExtensionList>(TTimePeriod{tmAll, trModify, 1, 0.25, 0, 0}, mode);
  entry->VPath = dir;
  entry->SPath = path;
  entry->VName = vname;
  entry->IsAvailable = kind != 0;
  RunBackgroundScan(this, _("Arcavel"), _("Scanning directories"),
                    [entry](const std::atomic<bool> &cancel) { return ScanEntry(*entry, cancel); },
                    [this, entry, path, done](bool ok) {
                      if (!ok) {
                        prompts_.Error(SafeFormat(_("Directory \"%s\" not found!"), {path}));
                        if (done) done(false);
                        return;
                      }
                      // The place is worked out when the scan ends, not when it starts: after the
                      // current line, or at 0 if there is none. Since Rebuild then selects the new
                      // entry, folders added one after the other keep their order.
                      const int at = Row() + 1;
                      dirs_.insert(dirs_.begin() + at, *entry);
                      Rebuild(at);
                      emit Changed();
                      if (done) done(true);
                    });
}

// StartFolder is optional; without it, or if its folder does not exist, choosing begins in the
// documents folder.
QString TSourcesPage::ChooserStart() const {
  const QString start = StartFolder ? ReplacePathPlaceholders(StartFolder()) : QString();
  return !start.isEmpty() && PathIsFolder(start) ? start : GetDocumentsDir();
}

void TSourcesPage::AddDirectoryCommand() {
  QString dir;
  if (dialogs_.SelectSourceDirectory(ChooserStart(), dir) && !dir.isEmpty()) AddDirectory(RemovePathDelimiters(dir));
}

void TSourcesPage::AddFilesCommand() {
  const QStringList files = dialogs_.SelectSourceFiles(ChooserStart());
  if (!files.isEmpty()) AddFiles(files);
}

void TSourcesPage::AddFiles(const QStringList &files, std::function<void()> done) {
  // Each group waits for the one before: concurrent scans would insert in the order they end.
  auto groups = std::make_shared<std::vector<std::pair<QString, QStringList>>>();
  // Files of one folder share one entry, so they are grouped first and each group becomes a folder
  // entry with a name filter.
  for (const auto &group : GroupFilesByFolder(files)) groups->push_back({group.first, group.second});
  auto next = std::make_shared<std::function<void(size_t)>>();
  *next = [this, groups, next, done](size_t i) {
    if (i >= groups->size()) {
      // Moving the function out of *next breaks the circle of it owning itself through its
      // capture. The local keeps the captured values alive until done has run.
      const auto self = std::move(*next);  // the chain held itself until here
      if (done) done();
      return;
    }
    const QString folder = (*groups)[i].first;
    TExtensionList made;
    QString error;
    // A group that cannot be made into an entry is reported and passed over; the remaining groups
    // still get their turn.
    if (!MakeFilesEntry(folder, (*groups)[i].second, TTimePeriod{tmAll, trModify, 1, 0.25, 0, 0}, made, &error)) {
      prompts_.Error(error);
      (*next)(i + 1);
      return;
    }
    // The entry made below uses "*" as its directory mask, so that pattern has to be in the task's
    // list as well.
    if (!maskExprs_.contains(QStringLiteral("*"))) maskExprs_ << QStringLiteral("*");
    const TTextFilter filter = made.FFilter;
    AddDirectory(folder, sdmFiles, [this, folder, filter, next, i](bool ok) {
      const int row = Row();
      // AddDirectory leaves the new entry selected, which is how it is found here. The path is
      // compared to be sure that the filter goes to the right folder.
      if (ok && row >= 0 && dirs_[size_t(row)].SPath == folder) {
        TExtensionList &e = dirs_[size_t(row)];
        e.FFilter.Assign(filter);
        e.DirMask = {QStringLiteral("*")};
        // The count made by AddDirectory did not know the filter yet. Marking the entry stale lets
        // ShowSelected count it again with the filter in place.
        e.DoUpdate = true;
        UpdateLine(row);
        ShowSelected();
        emit Changed();
      }
      (*next)(i + 1);
    });
  };
  (*next)(0);
}

// Sorts mixed paths into folders and files. A linked folder is not added as a folder, and a path
// that is neither folder nor file is left out without a message.
void TSourcesPage::AddPaths(const QStringList &paths) {
  QStringList dirs, files;
  for (const QString &p : paths) {
    // Dropped or chosen names of the user's: found whatever their bytes.
    if (PathIsFolder(p) && !PathIsLink(p)) dirs << RemovePathDelimiters(p);
    else if (PathIsFile(p)) files << p;
  }
  // The folders one after the other, then the files.
  auto next = std::make_shared<std::function<void(int)>>();
  *next = [this, dirs, files, next](int i) {
    if (i >= dirs.size()) {
      const auto self = std::move(*next);
      if (!files.isEmpty()) AddFiles(files);
      return;
    }
    // The result is ignored, so one refused folder does not stop those after it.
    AddDirectory(dirs[i], sdmNormal, [next, i](bool) { (*next)(i + 1); });
  };
  (*next)(0);
}

void TSourcesPage::RemoveSelected() {
  const int row = Row();
  if (row < 0) return;
  // Where each source folder has a folder of its own at a local destination, its backup may go
  // with it; the entry goes even when that deletion fails.
  TBackupTask task;
  if (TaskOfWindow) task = TaskOfWindow();
  // The task comes from the window but gets this page's current list, so that row means the same
  // entry in both.
  task.Dirs = dirs_;
  QString base;
  const QString backup = BackupDirToOffer(task, row, &base);
  if (backup.isEmpty()) {
    if (!prompts_.Confirm(_("Remove selected directory from task") + u'?')) return;
  } else {
    TPromptRequest q;
    q.Kind = TPromptKind::Choice;
    q.Type = mdtConfirm;
    q.Caption = _("Confirmation");
    q.Text = _("Do not backup this directory anymore:") + QStringLiteral("\r\n") + dirs_[size_t(row)].SPath +
             QStringLiteral("\r\n\r\n") + _("Assigned backup directory:") + QStringLiteral("\r\n") + backup;
    q.Buttons = {_("Yes"), _("No")};
    q.Option = _("Delete all files backed-up from this directory");
    const TPromptAnswer a = prompts_.Ask(q);
    // The answer is the index of the button: 0 is "Yes", and anything else keeps the folder and
    // its backup.
    if (a.Result != 0) return;
    if (a.OptionTicked) DeleteBackupOf(task, row, base, backup);
  }
  dirs_.erase(dirs_.begin() + row);
  // Selects the entry that moved up into the gap, or the new last one. Removing row 2 of three
  // selects row 1; removing the only entry gives -1.
  Rebuild(std::min(row, int(dirs_.size()) - 1));
  emit Changed();
}

// The backup of a removed folder goes in the background (a server or a share may be slow);
// its result is shown when it is done. Passwords are asked for first, here.
void TSourcesPage::DeleteBackupOf(const TBackupTask &task, int row, const QString &base, const QString &backup) {
  // The background work writes its text here and show reads it after the work has ended, so the
  // two do not use it at the same time.
  auto message = std::make_shared<QString>();
  const auto show = [this, message](bool ok) {
    if (ok) prompts_.Info(*message);
    else prompts_.Error(message->isEmpty() ? _("Connection to FTP server failed") : *message);
  };
  if (!task.BuFtp) {
    RunBackgroundScan(this, _("Arcavel"), _("Deleting directory"),
                      [base, backup, message](const std::atomic<bool> &) { return DeleteBackupDir(base, backup, *message); },
                      show);
    return;
  }
  TFtpParams par;
  ReadFtpParams(task.Ftp, task.Proxy, par);
  if (par.Username.isEmpty()) par.Username = QStringLiteral("anonymous");
  // Asks for one password and stores it in into. False means the user cancelled or gave none.
  const auto ask = [this](const QString &pattern, const QString &host, int port, const QString &user, QString &into) {
    const TPromptAnswer a = prompts_.InputPassword(_("FTP connection"), SafeFormat(pattern, {host, unsigned(port), user}));
    if (a.Result != mrOk || !a.Password) return false;
    into = *a.Password;
    return true;
  };
  // The server's password comes first, then the proxy's, and that only if a proxy is used with a
  // user name but no stored password. Giving up either one skips the deletion; RemoveSelected
  // still removes the entry afterwards.
  if ((par.Password.isEmpty() &&
       !ask(_("Connection to FTP server: %s:%u\r\nfor user: %s\r\nrequires a password!"), par.Host, par.Port,
            par.Username, par.Password)) ||
      (par.Proxy.Mode != fpcmNone && !par.Proxy.Username.isEmpty() && par.Proxy.Password.isEmpty() &&
       !ask(_("Connection to FTP proxy server: %s:%u\r\nfor user: %s\r\nrequires a password!"), par.Proxy.Server,
            par.Proxy.Port, par.Proxy.Username, par.Proxy.Password))) {
    prompts_.Error(_("Connection to FTP server failed"));
    return;
  }
  // The task belongs to the caller and is gone by the time the background work runs, so what it
  // needs is copied out first.
  const QString source = task.Dirs[size_t(row)].SPath;
  const int mode = task.DestMode;
  const QString driveId = task.DriveId;
  // A certificate question of the connection is asked through the window's prompts, which
  // outlive the editor.
  IUserPrompts *prompts = &prompts_;
  RunBackgroundScan(this, _("Arcavel"), _("Deleting directory"),
                    [par, base, mode, driveId, source, prompts, message](const std::atomic<bool> &) {
                      return DeleteFtpBackupDir(par, base, mode, driveId, source, *prompts, *message);
                    },
                    show);
  (void)backup;
}

// The button has already toggled when this runs. Switching it on sorts the list once; switching it
// off keeps the present order and only reports the change.
void TSourcesPage::SortClicked() {
  if (dirs_.empty()) {
    sort_->setChecked(false);
    return;
  }
  if (!sort_->isChecked()) {
    emit Changed();
    return;
  }
  const int row = Row();
  // Sorting moves the rows, so the shown folder is remembered by its path and looked up again
  // afterwards.
  const QString shown = row >= 0 ? dirs_[size_t(row)].VPath : QString();
  // A stable sort that ignores case: "b", "A", "a" becomes "A", "a", "b", with the two equal names
  // in their former order.
  std::stable_sort(dirs_.begin(), dirs_.end(), [](const TExtensionList &a, const TExtensionList &b) {
    return a.VPath.compare(b.VPath, Qt::CaseInsensitive) < 0;
  });
  int select = -1;
  for (int i = 0; i < int(dirs_.size()); ++i)
    if (select < 0 && !shown.isEmpty() && dirs_[size_t(i)].VPath == shown) select = i;
  Rebuild(select);
  emit Changed();
}

// Swaps the current entry with its neighbour and keeps it selected. Moving by hand ends the sorted
// state; setChecked does not send clicked, so SortClicked is not run by it.
void TSourcesPage::MoveSelected(bool up) {
  if (dirs_.size() > 1) sort_->setChecked(false);
  const int row = Row();
  const int to = up ? row - 1 : row + 1;
  if (row < 0 || to < 0 || to >= int(dirs_.size())) return;
  std::swap(dirs_[size_t(row)], dirs_[size_t(to)]);
  Rebuild(to);
  emit Changed();
}

void TSourcesPage::Select(int row) { list_->setCurrentRow(row); }

// Checks again which folders can be reached, rebuilds the lines and counts the current folder
// anew, even if it is not marked stale.
void TSourcesPage::UpdateView() {
  if (dirs_.empty()) return;
  for (TExtensionList &e : dirs_) UpdateEntryAvailability(e, NoVolCheck);
  int row = Row();
  // With no current line, the first available folder is chosen; if none is available, the list
  // stays without a selection.
  if (row < 0) {
    const auto first = std::find_if(dirs_.begin(), dirs_.end(), [](const TExtensionList &e) { return e.IsAvailable; });
    row = first == dirs_.end() ? -1 : int(first - dirs_.begin());
  }
  // Availability may have changed the lines and what the pages may show.
  Rebuild(row);
  // Rebuild may have started a count already for a stale entry. This one gets the higher sequence
  // number, so the earlier result is dropped.
  if (row >= 0 && dirs_[size_t(row)].Selected && dirs_[size_t(row)].IsAvailable) Rescan(row);
}

// Applies or removes directory filters on a copy of the current folder. Entries made of individual
// files are left out.
void TSourcesPage::RunDirFilters(bool remove, const QStringList &chosen) {
  const int row = Row();
  if (row < 0 || dirs_[size_t(row)].SubDirMode != sdmNormal) return;
  auto copy = std::make_shared<TExtensionList>(dirs_[size_t(row)]);
  const QString path = copy->SPath;
  // A copy, so that the walk does not read the pattern list while the user edits it.
  const QStringList all = maskExprs_;
  RunBackgroundScan(this, _("Arcavel"), _("Applying directory filters"),
                    [copy, chosen, all, remove](const std::atomic<bool> &cancel) {
                      return remove ? RemoveDirFilters(*copy, chosen, all, &cancel)
                                    : ApplyDirFilters(*copy, chosen, all, &cancel);
                    },
                    [this, copy, path](bool ok) {
                      // A cancelled walk changes nothing.
                      if (!ok) return;
                      for (size_t i = 0; i < dirs_.size(); ++i) {
                        if (dirs_[i].SPath != path) continue;
                        // Only the subdirectory marks and masks come back from the copy, so other
                        // settings changed during the walk are kept.
                        dirs_[i].SubDirList = copy->SubDirList;
                        dirs_[i].DirMask = copy->DirMask;
                        if (int(i) == Row()) {
                          subDirs_->ShowEntry(&dirs_[i]);
                          EntryChanged(true);
                        } else {
                          // A folder no longer on show is only marked, and counted when it is
                          // selected again.
                          dirs_[i].DoUpdate = true;
                          UpdateLine(int(i));
                          emit Changed();
                        }
                        break;
                      }
                    });
}

// Scans a copy of the current folder and opens a window with the files found; the entry itself is
// not changed. A cancelled or failed scan opens nothing.
void TSourcesPage::Preview(bool excluded, bool nextRun) {
  const int row = Row();
  if (row < 0) return;
  auto entry = std::make_shared<TExtensionList>(dirs_[size_t(row)]);
  auto result = std::make_shared<TSelectionPreview>();
  RunBackgroundScan(this, _("Arcavel"), _("Scanning directories"),
                    [entry, result, excluded](const std::atomic<bool> &cancel) {
                      TSelectionContext ctx;
                      ctx.Today = TodayValue();
                      TSelectionScanOptions o;
                      o.Excluded = excluded;
                      o.Cancel = &cancel;
                      return ScanSelection(*entry, ctx, o, *result);
                    },
                    [this, entry, result, excluded, nextRun](bool ok) {
                      if (!ok) return;
                      int options = nextRun ? poNotEmpty : 0;
                      if (excluded && entry->IncludeDirs) options |= poNotExcluded;
                      if (entry->TmPeriod.TmRef == trCreate) options |= poCreated;
                      // nextRun decides the title before excluded does, so with both set the
                      // window is headed as the preview of files to be backed up.
                      const QString title = nextRun    ? _("Preview of files to be backed up")
                                            : excluded ? _("Preview of excluded files")
                                                       : _("Preview of backup selection");
                      auto *w = new TPreviewWindow(title,
                                                   entry->SPath, FilesTotalText(result->Files, result->Bytes), options,
                                                   std::move(*result), this);
                      // The window is not kept in a member, and open() returns at once, so it has
                      // to delete itself when closed.
                      w->setAttribute(Qt::WA_DeleteOnClose);
                      w->open();
                    });
}

// A drag from the folder tree is welcome only while the tree's add button is enabled; other drags
// need to carry URLs.
void TSourcesPage::dragEnterEvent(QDragEnterEvent *event) {
  if (event->mimeData()->hasFormat(QLatin1String(kFolderTreeDrag))) {
    if (TreeAddButton && TreeAddButton->isEnabled()) event->acceptProposedAction();
    else event->ignore();
    return;
  }
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TSourcesPage::dropEvent(QDropEvent *event) {
  if (event->mimeData()->hasFormat(QLatin1String(kFolderTreeDrag))) {
    // The drop acts as a click on the button, so dragging from the tree and pressing the button
    // take the same path.
    if (TreeAddButton && TreeAddButton->isEnabled()) TreeAddButton->click();
    event->acceptProposedAction();
    return;
  }
  QStringList paths;
  // URLs that do not name a local file are skipped. AddPaths then sorts the rest into folders and
  // files.
  for (const QUrl &url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << RemovePathDelimiters(url.toLocalFile());
  AddPaths(paths);
  event->acceptProposedAction();
}

}  // namespace arcavel
