#pragma once
// Recently used entries: THistoryList keeps them newest first, without two that differ only in
// case, at most MaxLen, and shows them as numbered items at the end of a menu (each item
// carries the entry's index in QAction::data()). THistoryCombo is an editable combo box over
// such a list. The combo and list-box helpers of the plain history lists: controls/ComboHistory.h.

#include "base/MemIniFile.h"
#include "controls/ComboHistory.h"

#include <QComboBox>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QActionGroup;

namespace arcavel {

// "1 entry" ... "F entry", then "10 entry" ...: the number Index + 1 in upper-case hexadecimal;
// without hot keys every "&" is doubled so that none becomes an accelerator.
QString HistoryMenuCaption(int index, const QString &entry, bool showHotKeys);

class THistoryList : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDefaultMaxLen = 15;

  explicit THistoryList(QObject *parent = nullptr);
  ~THistoryList() override;

  const QStringList &Items() const { return items_; }
  int Count() const { return int(items_.size()); }
  int IndexOf(const QString &s) const;

  // Puts S at the top (an older copy in any case goes); an empty S is ignored.
  void AddString(const QString &s);
  void RemString(const QString &s);
  // Removes the menu items and all entries.
  void ClearAll();
  // Checks the menu item of S; false when S is not in the list (or there is no menu).
  bool SelectMenuItem(const QString &s);
  // The first MaxLen strings of List. The menu is not rebuilt.
  void AssignList(const QStringList &list);

  // Keys "History0" ... of Section; "?" stands for an entry of one blank. Loading does not
  // rebuild the menu. Without Erase, keys beyond the saved entries stay in the section.
  void LoadFromIni(const TMemIniFile &ini, const QString &section);
  void LoadFromIni(const QString &fileName, const QString &section);
  void SaveToIni(TMemIniFile &ini, const QString &section, bool erase) const;
  // Writes the file (EWriteError on failure).
  void SaveToIni(const QString &fileName, const QString &section, bool erase) const;

  int MaxLen() const { return maxLen_; }
  // 1 .. 100; other values are ignored. Drops entries beyond it; the menu is not rebuilt.
  void SetMaxLen(int maxLen);

  // The menu that shows the entries after its own items (a separator between them when it has
  // any).
  void SetMenu(QMenu *menu);
  QMenu *Menu() const { return menu_; }
  // An outside list that receives the entries after the items it holds when it is set.
  void SetStrList(QStringList *list);
  void SetShowHotKeys(bool on);
  bool ShowHotKeys() const { return showHotKeys_; }
  // The items form a radio group; the checked entry survives a rebuild.
  void SetRadioMenu(bool on);
  bool RadioMenu() const { return radioMenu_; }

  // The chosen entry (Sender: the menu); when unset, the index handler is called.
  std::function<void(QMenu *menu, const QString &entry)> OnAutoItemClick;
  std::function<void(QMenu *menu, int index)> OnAutoItemClickIndex;

  // The list's own menu items (separator first when there is one).
  QList<QAction *> MenuItems() const;

 private:
  void RemoveMenuItems();
  void BuildMenuItems();
  void RefreshStrList(bool clearOnly = false);
  void ItemClick(QAction *action);

  QStringList items_;
  QPointer<QMenu> menu_;
  QStringList *strList_ = nullptr;
  int listSizeBefore_ = 0;
  int separatorCount_ = 0;
  int menuSizeBefore_ = 0;
  QList<QAction *> ownActions_;
  QActionGroup *group_;
  bool showHotKeys_ = true;
  bool radioMenu_ = false;
  QString checkedItem_;
  int maxLen_ = kDefaultMaxLen;
};

// An editable combo box over a history list. Leaving it adds its text (AutoUpdate); with a file
// and section set it loads the list from there and saves it back when destroyed, erasing the
// section first so that removed entries stay removed.
class THistoryCombo : public QComboBox {
  Q_OBJECT
 public:
  explicit THistoryCombo(QWidget *parent = nullptr);
  ~THistoryCombo() override;

  THistoryList &HistoryList() { return list_; }
  void AddItem(const QString &s);
  void DeleteItem(const QString &s);
  // Index of the first entry that begins with Text (case ignored); -1 when none does.
  int FindItem(const QString &text) const;
  void AssignList(const QStringList &list);
  void UpdateList();
  // Stores both names and loads the list when the file exists and the section is not empty.
  void LoadFromIni(const QString &fileName, const QString &section);
  void LoadFromIni(const TMemIniFile &ini, const QString &section);
  void SaveToIni(TMemIniFile &ini, const QString &section, bool erase) const;

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);
  bool Modified() const { return modified_; }
  bool AutoUpdate() const { return autoUpdate_; }
  void SetAutoUpdate(bool on) { autoUpdate_ = on; }
  int MaxItems() const { return list_.MaxLen(); }
  void SetMaxItems(int n) { list_.SetMaxLen(n); }
  const QString &IniFileName() const { return iniFileName_; }
  const QString &IniSection() const { return iniSection_; }

  void showPopup() override;

  // The box's pop-up menu (right click): "Edit list ...", a separator, "Cancel".
  QMenu *HistoryMenu() const { return menu_; }
  // "Edit list ...": the list editor below the box, with the box's hint as description, on the
  // box's entries; true on OK, the entries then edited. OnEditList replaces it where a list is
  // shared by several boxes.
  bool EditList();
  std::function<void()> OnEditList;

 protected:
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

 private:
  void ShowHistoryMenu(const QPoint &at);

  THistoryList list_;
  QMenu *menu_;
  QAction *editListItem_, *cancelItem_;
  QString saveText_;
  bool readOnly_ = false;
  bool modified_ = false;
  bool autoUpdate_ = true;
  QString iniFileName_;
  QString iniSection_;
};

}  // namespace arcavel
