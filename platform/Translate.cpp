/*
 * Looks texts up in gettext catalogs; an empty msgid, which gettext answers with the catalog's
 * header, gives an empty string.
 */
#include "platform/Translate.h"

#include <libintl.h>

namespace arcavel {

QString Translate(const char *msgid) { return TranslateIn(kTextDomain, msgid); }

QString TranslateIn(const char *domain, const char *msgid) {
  if (!msgid || !*msgid) return QString();
  return QString::fromUtf8(dgettext(domain, msgid));
}

}  // namespace arcavel
