#pragma once
// Translation of the system's texts through gettext catalogs. `_("...")` translates in the
// program's text domain; `N_("...")` only marks a text for extraction.

#include <QString>

namespace arcavel {

inline constexpr const char *kTextDomain = "arcavel";

// The translation of msgid in the program's text domain (msgid itself when none is loaded).
QString Translate(const char *msgid);
// The translation of msgid in another text domain (the shared dialogs use "dialogs-svg").
QString TranslateIn(const char *domain, const char *msgid);

}  // namespace arcavel

#define _(s) ::arcavel::Translate(s)
#define N_(s) s
