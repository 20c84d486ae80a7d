#pragma once
// Comma lists as the system stores them in task and settings files: items are separated by
// commas, and an unquoted blank (or control character) also ends an item; an item that holds a
// blank, a control character, a comma or a double quote is written in double quotes with inner
// quotes doubled.

#include <QString>
#include <QStringList>

namespace arcavel {

// The items of a comma list. Blanks around items are skipped; "a,,b" has an empty middle item
// and a trailing comma adds an empty last item; a quote left open runs to the end of the text.
QStringList CommaTextToList(const QString &Text);
// The comma list of Items (quoted where needed). A single empty item is written as "\"\"" so
// that it reads back as one item; an empty list gives an empty text.
QString ListToCommaText(const QStringList &Items);

}  // namespace arcavel
