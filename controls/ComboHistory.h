#pragma once
// Plain history lists on combo and list boxes (no THistoryList): loading, saving and adding an
// entry, and the simple style of a combo box that holds too few entries for a drop-down button.

#include <QComboBox>
#include <QString>

class QListWidget;

namespace arcavel {

// Shows a combo box without its drop-down button (an edit field), or with it again.
void SetComboSimpleStyle(QComboBox *combo, bool simple);
bool IsComboSimpleStyle(const QComboBox *combo);

// ---- plain history lists on combo and list boxes ------------------------------------------

// Reads the history (prefix "History") into the combo's items; MaxCount < 0 means its
// maxVisibleItems. Selects item 0 when there are items; two or more items show the drop-down
// button, fewer the simple style. A missing section leaves the items as they are.
void LoadComboHistory(const QString &fileName, const QString &section, QComboBox *combo, int maxCount, bool quoted);
// Writes the combo's items (prefix "History") and the file (EWriteError on failure).
void SaveComboHistory(const QString &fileName, const QString &section, bool eraseFirst, const QComboBox *combo,
                      int maxCount, bool quoted);
// Puts Text at the top of the items (at most maxVisibleItems), selects it, and unless the
// combo is a fixed list sets the style by the number of items.
void InsertComboHistory(QComboBox *combo, const QString &text);
// The selected item's text; empty when nothing is selected.
QString GetSelectedText(const QListWidget *list);

}  // namespace arcavel
