#include "controls/LanguageMenu.h"

#include "controls/MessageBox.h"
#include "platform/Exception.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include <exception>

namespace arcavel {

TLanguageMenu::TLanguageMenu(TLanguageList &list, QObject *parent)
    : QObject(parent), list_(list), group_(new QActionGroup(this)) {
  group_->setExclusive(true);
}

TLanguageMenu::~TLanguageMenu() { Remove(); }

void TLanguageMenu::SetMenu(QMenu *menu) {
  Remove();
  menu_ = menu;
  menuSizeBefore_ = menu ? int(menu->actions().size()) : 0;
  Build();
}

bool TLanguageMenu::LoadLanguageNames(const TLangCodeString &langCode) {
  if (langCode.isEmpty()) return false;
  Remove();
  list_.LoadLanguageNames(langCode);
  Build();
  SetSelectedLanguageCode(langCode);
  return true;
}

void TLanguageMenu::SetSelectedLanguageCode(const TLangCodeString &code) {
  const int index = list_.IndexOfCode(code);
  if (index < 0) return;
  list_.SetSelectedLanguageCode(code);
  const int offset = menuSizeBefore_ > 0 ? 1 : 0;
  if (index + offset < items_.size()) items_[index + offset]->setChecked(true);
}

void TLanguageMenu::Remove() {
  for (QAction *a : items_) {
    if (menu_) menu_->removeAction(a);
    // The clicked item may still be delivering its signal.
    a->deleteLater();
  }
  items_.clear();
}

void TLanguageMenu::Build() {
  if (!menu_) return;
  // The items belong to this object, so that a menu destroyed first leaves nothing dangling.
  if (menuSizeBefore_ > 0) {
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    menu_->addAction(separator);
    items_ << separator;
  }
  for (int i = 0; i < list_.Count(); ++i) {
    auto *a = new QAction(list_.Name(i), this);
    a->setCheckable(true);
    a->setActionGroup(group_);
    a->setData(i + 1);  // the tag: entry + 1
    a->setChecked(list_.GetLangCode(i) == list_.LanguageCode());
    connect(a, &QAction::triggered, this, [this, a] {
      if (!OnLanguageItemClick) return;
      a->setChecked(true);
      const int tag = a->data().toInt();
      if (tag > 0) OnLanguageItemClick(menu_, list_.GetLangCode(tag - 1));
    });
    menu_->addAction(a);
    items_ << a;
  }
}

void UseLanguageMenu(TLanguageMenu &menu) {
  menu.OnLanguageItemClick = [&menu](QMenu *, const TLangCodeString &code) {
    TLangCodeString inForce = code;
    try {
      inForce = ChangeLanguage(code);
    } catch (const Exception &e) {
      // The language is switched; only storing it failed. Nothing may leave the click handler.
      inForce = CurrentLanguageCode();
      ErrorDialog(e.Message());
    } catch (const std::exception &e) {
      inForce = CurrentLanguageCode();
      ErrorDialog(QString::fromUtf8(e.what()));
    }
    // The names in the new language; the system default keeps its own entry checked.
    if (code.isEmpty()) {
      menu.LoadLanguageNames(inForce);
      menu.SetSelectedLanguageCode(code);
    } else {
      menu.LoadLanguageNames(code);
    }
  };
}

}  // namespace arcavel
