/*
 * Takes a new task's defaults from the settings held inside the preferences.
 */
#include "editor/TaskDefaults.h"

#include "model/PreferencesFile.h"

namespace arcavel {

TTaskDefaults TaskDefaultsOf(const TPreferences &prefs) { return TaskDefaultsOf(prefs.Settings); }

}  // namespace arcavel
