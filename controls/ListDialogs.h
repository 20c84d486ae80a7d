#pragma once
// Dialogs over lists: the list editor (pick one or several entries, optionally add, change,
// remove, reorder and reset them), the history editor (remove, edit and reorder entries that
// may carry objects) and the check list (tick entries).

#include "base/StrUtils.h"
#include "controls/DialogBase.h"
#include "controls/WindowPlacement.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace arcavel {

enum TSelectOption : uint8_t {
  soPrompt = 1 << 0,     // show "Prompt"
  soEdit = 1 << 1,       // entries can be added, changed and removed
  soOrder = 1 << 2,      // entries can be moved
  soMulti = 1 << 3,      // several entries can be selected
  soDelAll = 1 << 4,     // show "Remove all"
  soNoConfirm = 1 << 5,  // remove and reset without asking
};
using TSelectOptions = uint8_t;

// The caller's test of a new or changed entry; empty accepts every entry.
using TCheckEntry = std::function<bool(const QString &text)>;

// Asks the user (confirmations, new and changed texts); tests replace it.
struct TListDialogAsk {
  std::function<bool(QPoint pos, const QString &text)> Confirm;
  std::function<bool(QPoint pos, const QString &title, const QString &desc, QString &text)> EnterText;
  std::function<void(QPoint pos, const QString &text)> Error;
};
TListDialogAsk &ListDialogAsk();

class TSelectFromListDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TSelectFromListDialog(QWidget *parent = nullptr);
  // Fills the dialog; Default is the comma list that "Default" restores.
  void Setup(QPoint pos, const QString &title, const QString &desc, const QString &hint, TSelectOptions options,
             int columns, const QString &defaultList, const QStringList &list, const QString &text, bool showCancel,
             TCheckEntry checkEntry);
  // The entries (converted with Convert) and the selection (joined by "|" with soMulti).
  QStringList Entries(TTextChange convert) const;
  QString SelectedText() const;

  void Add();
  void Change();
  void Remove();
  void ResetToDefault();
  void RemoveAll();
  void MoveUp();
  void MoveDown();

  QListWidget *List() const { return list_; }
  QPushButton *OkButton() const { return ok_; }
  QPushButton *PromptButton() const { return prompt_; }

 protected:
  void Retranslate() override;
  void showEvent(QShowEvent *event) override;

 private:
  void EditEntry(QPoint at, const QString &title, int row);
  void Swap(int a, int b);

  QLabel *desc_, *hint_;
  QListWidget *list_;
  QGroupBox *editBox_, *moveBox_;
  QPushButton *add_, *remove_, *change_, *default_, *delAll_, *up_, *down_, *prompt_, *ok_, *cancel_;
  TSelectOptions options_ = 0;
  QString defaultList_;
  TCheckEntry check_;
  QPoint pos_ = kCentreOnMainWindow;
};

// mrOk, mrCancel or mrYes ("Prompt"). Unless cancelled: with soEdit List := the entries;
// Text := the selection.
int SelectFromListEx(QPoint pos, const QString &title, const QString &desc, const QString &hint,
                     TSelectOptions options, int columns, TTextChange convert, const QString &defaultList,
                     QStringList &list, QString &text, bool showCancel, TCheckEntry checkEntry);
bool SelectFromList(QPoint pos, const QString &title, const QString &desc, const QString &hint,
                    TSelectOptions options, int columns, TTextChange convert, const QString &defaultList,
                    QStringList &list, QString &text);

// An entry of a history with the object it carries.
struct THistEntry {
  QString Text;
  std::shared_ptr<void> Object;
};

class TEditHistListDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TEditHistListDialog(QWidget *parent = nullptr);
  void Setup(QPoint pos, const QString &title, const QString &desc, const QList<THistEntry> &list, bool allowDelete,
             bool allowEdit, int index);
  QList<THistEntry> Entries() const;
  int CurrentRow() const;
  // Where the entry that was at Index when the dialog was filled stands now; -1: removed.
  int RowOfOriginal(int index) const;

  void Remove();
  void Edit();
  void MoveUp();
  void MoveDown();

  QListWidget *List() const { return list_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;
  void showEvent(QShowEvent *event) override;

 private:
  QLabel *desc_;
  QListWidget *list_;
  QGroupBox *moveBox_;
  QPushButton *up_, *down_, *remove_, *edit_, *ok_, *cancel_;
  QList<THistEntry> entries_;  // index = the id an item carries
  QPoint pos_ = kCentreOnMainWindow;
};

// Removes, edits and reorders History. On OK History takes the new list (objects of removed
// entries go with them) and Index the new position of the remembered entry (with Edit: the
// current entry); on Cancel nothing changes.
bool EditHistListEx(QPoint pos, const QString &title, const QString &desc, QList<THistEntry> &history,
                    bool allowDelete, bool allowEdit, int &index);
bool EditHistList(QPoint pos, const QString &title, const QString &desc, QList<THistEntry> &history);
// The same for a plain list of texts.
bool EditHistList(QPoint pos, const QString &title, const QString &desc, QStringList &history);

// An entry of the check list: bit 0 of Flags is its tick.
struct TFlaggedItem {
  QString Text;
  uint32_t Flags = 0;
};

class TSelectListItemsDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TSelectListItemsDialog(QWidget *parent = nullptr);
  void Setup(QPoint pos, const QString &title, const QString &desc, const QString &name,
             const QList<TFlaggedItem> &items);
  // Items with bit 0 set from the ticks (other bits kept).
  void ApplyTo(QList<TFlaggedItem> &items) const;
  void SelectAll(bool on);
  QListWidget *List() const { return list_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;
  void showEvent(QShowEvent *event) override;

 private:
  QLabel *desc_, *name_;
  QListWidget *list_;
  QPushButton *all_, *none_, *ok_, *cancel_;
  QPoint pos_ = kCentreOnMainWindow;
};

bool ShowSelectListItems(QPoint pos, const QString &title, const QString &desc, const QString &name,
                         QList<TFlaggedItem> &items);

}  // namespace arcavel
