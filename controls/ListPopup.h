#pragma once
// A borderless pop-up with one list, shown beside a button: the user clicks an entry and the
// pop-up reports the number attached to it and closes; a click elsewhere (losing the focus)
// closes it without a choice. The viewer picks its code page with it; the main window's
// information panel shows a plain list of files in it.

#include <QColor>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QAbstractButton;
class QListWidget;

namespace arcavel {

// Qt leaves pop-up windows (menus, list pop-ups) out of the accessible tree of the window they
// belong to, so a screen reader finds them only while they are open, if at all. Linking a
// pop-up to the button that opens it gives the button the menu-button role, its entries as its
// child and a "show menu" action that clicks it. Popup returns the pop-up (null while none).
void LinkPopupToButton(QAbstractButton *button, std::function<QWidget *()> popup);

class TListSelectDialog : public QWidget {
  Q_OBJECT
 public:
  // The number of the chosen entry.
  using TOnSelect = std::function<void(int index)>;
  // An entry with its number.
  using TItem = std::pair<QString, int>;

  static constexpr int kItemHeight = 17;
  static constexpr QRgb kSelectedColor = 0xA6CAF0;  // sky blue

  explicit TListSelectDialog(QWidget *parent = nullptr);

  void Clear();
  // The list takes Items with their numbers; Index >= 0 selects that entry (after sorting).
  void Assign(const std::vector<TItem> &items, int index = -1);
  // Appends every string of Items with Prefix in front; each gets the position it was
  // inserted at as its number.
  void AddList(const QStringList &items, const QString &prefix = QString());
  // Appends one entry whose number is the position it was inserted at.
  void Add(const QString &item);
  // Appends one entry with Index as its number.
  void AddItem(const QString &item, int index);
  QString GetItem(int index) const;
  int Count() const;

  // Shows the pop-up at Pos (screen coordinates, opening below it) without modality; Height
  // limits the height when the entries need more (0: room for all). An empty list shows nothing.
  void ShowList(QPoint pos, int height = 0);

  QColor BakColor() const;
  void SetBakColor(const QColor &color);
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  // A minimum client width (0: as wide as the entries need).
  int MinWidth() const { return minWidth_; }
  void SetMinWidth(int width) { minWidth_ = width; }
  void SetOnSelect(TOnSelect handler) { onSelect_ = std::move(handler); }

  QListWidget *List() const { return list_; }
  // Chooses the entry in this row as a click on it does (the accessible press of an entry).
  void ChooseRow(int row);

 private:
  // Number: none gives the entry the position it was inserted at.
  int InsertSorted(const QString &text, std::optional<int> number);
  void Choose();

  QListWidget *list_;
  int minWidth_ = 0;
  bool sorted_ = true;
  TOnSelect onSelect_;
};

}  // namespace arcavel
