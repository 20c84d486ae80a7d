#pragma once
// The tool page "File types": the program's preconfigured type lists (editor/TypeLists) with
// the types of the chosen one, made from the shown folder's type selection, applied to it,
// updated, deleted, and loaded from or saved to ".but" files.

#include "editor/TypeLists.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace arcavel {

class IUserPrompts;

class TTypeListsPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TTypeListsPanel(IUserPrompts &prompts, QWidget *parent = nullptr);

  // The program's lists (owned by the caller; they outlive the editor window).
  void Bind(TPresetTypeLists *lists);
  // The folder the actions use (null: none is shown).
  std::function<TExtensionList *()> Entry;
  // Where the file choosers start.
  QString StartFolder;
  // Seams of the dialogs (tests replace them): a list's name (false when cancelled), the file
  // to load and the file to save (empty when cancelled).
  std::function<bool(QString &name)> EnterName;
  std::function<QString()> OpenFileName;
  std::function<QString(const QString &name)> SaveFileName;

  // Shows the chosen list's types and mode, and which actions apply.
  void ShowList();
  void NewList();
  void UpdateList();
  void ApplyList();
  void DeleteList();
  void LoadList();
  void SaveList();
  // Selects a list by name (-1: none).
  void Select(int index);

  QComboBox *Combo() const { return combo_; }
  QListWidget *Types() const { return types_; }
  QLabel *ModeLabel() const { return mode_; }
  QPushButton *NewButton() const { return new_; }
  QPushButton *UpdateButton() const { return update_; }
  QPushButton *ApplyButton() const { return apply_; }
  QPushButton *DeleteButton() const { return delete_; }
  QPushButton *LoadButton() const { return load_; }
  QPushButton *SaveButton() const { return save_; }

 signals:
  // A list was applied to the folder: it is counted again and the task changed.
  void EntryChanged();

 private:
  void Fill(int select);
  int Current() const;
  IUserPrompts &prompts_;
  TPresetTypeLists own_;
  TPresetTypeLists *lists_ = &own_;
  QComboBox *combo_;
  QListWidget *types_;
  QLabel *mode_;
  QPushButton *new_, *update_, *apply_, *delete_, *load_, *save_;
};

}  // namespace arcavel
