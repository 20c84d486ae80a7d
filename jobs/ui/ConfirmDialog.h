#pragma once
// The confirmation of a restore or cleanup work list: the directories as a tree (or, when whole
// directories are deleted, as a list), the files of the chosen directory with check boxes,
// counts, search and order. It changes the caller's list in place (the entries' IsSelected
// flags) and answers "Yes" only with something selected.

#include "base/UserPrompts.h"
#include "controls/DialogBase.h"
#include "jobs/ConfirmModel.h"
#include "jobs/ui/FileViewer.h"

#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace arcavel {

enum TContextMode : uint8_t { cmNone, cmView, cmAll };

struct TConfirmParams {
  TConfMode Mode = cmRestore;
  TContextMode Context = cmNone;
  QString TaskName;  // appended to the caption
  QString Source;    // where the listing comes from
  QString Dest;      // destination, or the line above the list
  QString Age, Types, Filter;  // the caller's information texts
  QByteArray Password;         // for viewing encrypted archive entries
  bool ShowEmpty = false;      // empty-directory entries count as directories
};

class TConfirmDialog : public TDialogBase {
  Q_OBJECT
 public:
  TConfirmDialog(TFileTransferList &list, const TConfirmParams &params, QWidget *parent = nullptr);
  ~TConfirmDialog() override;

  // Messages and the password of an encrypted archive (tests script them).
  std::shared_ptr<IUserPrompts> Prompts;
  // The programs of "Show file" and "Compare file"; the staging folder for unpacked copies.
  TViewerPrograms Programs;
  QString StagingDir;

  QTreeWidget *Tree() const { return tree_; }
  QTreeWidget *Files() const { return files_; }
  QLabel *CountLabel() const { return lbCount_; }
  QLabel *SizeLabel() const { return lbSize_; }
  TConfirmModel &Model() { return model_; }

  // The tree node of a directory entry (nullptr when none).
  QTreeWidgetItem *NodeOf(int dirIndex) const;
  // Lists the files of a node and makes it current.
  void SelectNode(QTreeWidgetItem *node);
  // Search from the start (or on): directories (tree text) or files (entry names); a text
  // without "*" and "?" matches anywhere. False (with the message) when nothing matches.
  bool Find(const QString &text, bool directories, bool fromStart);
  // Sorts the file list by a column: the same column again reverses the order.
  void SortBy(int column);
  void SelectAll(bool on);
  void ViewEntry(int index);
  void CompareEntry(int index);

  void done(int result) override;

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void AdjustColumns();
  void BuildTree();
  void BuildDirList();
  void ListFiles();
  void FillFileItem(QTreeWidgetItem *item, int index);
  void UpdateCounts();
  int OwnFileState(int dirIndex) const;
  void UpdateNodeState(QTreeWidgetItem *node);
  void SetNodeSubtree(QTreeWidgetItem *node, bool on);
  void ApplyNodeCheck(QTreeWidgetItem *node, int state);
  int EntryOf(const QTreeWidgetItem *node) const;
  int NodeCheckState(const QTreeWidgetItem *node) const;
  void FileItemChanged(QTreeWidgetItem *item);
  void TreeItemChanged(QTreeWidgetItem *item);
  void CleanStaged();
  // The password of an encrypted entry: known, or asked for (false: none given).
  bool HavePassword(const TFileTransferInfo &info);
  // The file that shows an entry (unpacked into the staging folder where needed); empty with
  // the reason in error (empty when the user gave no password).
  QString PrepareEntry(int index, QString &error);

  TFileTransferList &list_;
  TConfirmParams params_;
  TConfirmModel model_;
  bool dirMode_, cleanMode_;
  bool showCounts_ = true;
  bool updating_ = false;
  int column_ = 0;
  bool reverse_ = false;
  int findIndex_ = 0;
  QStringList staged_;
  std::vector<int> shown_;  // list indexes of the file rows, in display order
  QTreeWidget *tree_ = nullptr, *files_ = nullptr;
  QLabel *lbCount_ = nullptr, *lbSize_ = nullptr;
  QLineEdit *edSearch_ = nullptr;
  QRadioButton *rbDir_ = nullptr, *rbFile_ = nullptr;
};

// The confirmation a run's host calls with its work list and the number of entries found; true:
// go on with the selected entries. A host without a user leaves it empty and is never asked.
using TConfirmListCall = std::function<bool(TFileTransferList &list, int count)>;
// The window host's call: the dialog runs on the GUI thread while a runner thread waits for the
// answer; when the application quits first the answer is "No". Programs (may be null) keeps the
// viewer settings between calls.
TConfirmListCall MakeGuiConfirmCall(const TConfirmParams &params, std::shared_ptr<TViewerPrograms> programs);

// Shows the dialog for a work list of count entries; true when the user answered "Yes".
// Nothing to show (count 0): an information message and false.
bool ConfirmTransferList(TFileTransferList &list, const TConfirmParams &params, int count,
                         TViewerPrograms *programs = nullptr);

}  // namespace arcavel
