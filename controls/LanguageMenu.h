#pragma once
// The language menu: one radio item per entry of a TLanguageList, after the menu's own items
// (a separator between them when it has any). A click checks the item and reports the code;
// the main window answers it with ChangeLanguage, which retranslates every open window.

#include "base/Language.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QActionGroup;
class QMenu;

namespace arcavel {

class TLanguageMenu : public QObject {
  Q_OBJECT
 public:
  // List: the languages (outlives the menu).
  explicit TLanguageMenu(TLanguageList &list, QObject *parent = nullptr);
  ~TLanguageMenu() override;

  // Removes the items from the previous menu and builds them under Menu.
  void SetMenu(QMenu *menu);
  // Reloads the names in LangCode, rebuilds the items and checks LangCode; false for an empty code.
  bool LoadLanguageNames(const TLangCodeString &langCode);
  // Checks the item of Code (nothing when no entry has it).
  void SetSelectedLanguageCode(const TLangCodeString &code);
  TLangCodeString LanguageCode() const { return list_.LanguageCode(); }

  // Called with the code of a clicked item.
  std::function<void(QMenu *menu, const TLangCodeString &code)> OnLanguageItemClick;

  QList<QAction *> Items() const { return items_; }

 private:
  void Remove();
  void Build();

  TLanguageList &list_;
  QPointer<QMenu> menu_;
  int menuSizeBefore_ = 0;
  QList<QAction *> items_;  // separator first when there is one
  QActionGroup *group_;
};

// The usual answer to a click: switch the language, then show the names in it.
void UseLanguageMenu(TLanguageMenu &menu);

}  // namespace arcavel
