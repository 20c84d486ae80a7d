#pragma once
// The defaults of a new task from the program's preferences.

#include "model/BackupTask.h"

namespace arcavel {

class TPreferences;

TTaskDefaults TaskDefaultsOf(const TPreferences &prefs);

}  // namespace arcavel
