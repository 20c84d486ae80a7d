#pragma once
// The texts of the shared dialogs and controls: the domain "dialogs-svg".

#include <QString>

namespace arcavel {

// A text of the shared dialogs.
QString DialogText(const char *msgid);

}  // namespace arcavel
