#pragma once
// The questions of a first start: default preferences or an import of exported ones (and the
// preferences dialog to customise them), and whether to choose another icon style.

#include <QString>

#include <functional>

namespace arcavel {

class IUserPrompts;

struct TFirstStartHooks {
  std::function<void()> Import;                 // imports exported preferences and task files
  std::function<void(int page)> EditSettings;   // the preferences dialog on a page
  std::function<void()> KeepIconStyle;          // stores the icon style in use
  std::function<bool()> GoOn;                   // false once the program is ending: nothing more is asked
};

// First: no preferences file exists and none was named on the command line. AskIconStyle: an
// interactive start (no run option) and no icon style stored yet. Caption: the window's.
void AskFirstStartQuestions(IUserPrompts &prompts, const QString &caption, bool first, bool askIconStyle,
                            const TFirstStartHooks &hooks);

// Writes [Config] IconStyle of the configuration file "Arcavel.cfg" in the settings folder.
bool StoreIconStyle(const QString &settingsFolder, int style);
// True when the configuration file holds no icon style yet.
bool IconStyleUnset(const QString &settingsFolder);

}  // namespace arcavel
