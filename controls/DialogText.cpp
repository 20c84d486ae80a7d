/*
 * Fetches the translated dialog texts from their own text domain.
 */
#include "controls/DialogText.h"

#include "platform/Translate.h"

namespace arcavel {

QString DialogText(const char *msgid) { return TranslateIn("dialogs-svg", msgid); }

}  // namespace arcavel
