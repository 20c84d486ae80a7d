#pragma once
// The commands of the program window without the window: the keyboard table (key texts in
// the portable form of QKeySequence, so the window binds them with QShortcut), the help topic
// of each page, and the captions of the main menu.

#include <QString>
#include <QStringList>

#include <vector>

namespace arcavel {

enum class TMainCommand {
  ShowSchedule,       // Arg: schedule 1..16
  MoveUp,
  MoveDown,
  StartBackup,
  StartCleanup,
  StartRestore,
  StartVerify,
  ShowTaskLog,
  BackupsPage,
  ToolsPage,          // Arg: 0 restore, 1 verify, 2 cleanup
  EditEntry,
  TaskSchedulerPage,
  ContextHelp,
  HelpOverview,
  RefreshTaskScheduler,
  OpenMainMenu,
  ShowHint,
  CloseWindow,
};

struct TKeyBinding {
  QString Key;  // "Ctrl+B", "Alt+Down", "Ctrl+Shift+1", "F1" ...
  TMainCommand Command;
  int Arg = 0;
};

// The keyboard table of the program window, one line per key.
const std::vector<TKeyBinding> &MainKeyMap();
// The command of a key text; nullptr when the key has none.
const TKeyBinding *CommandOfKey(const QString &key);

// Help topic numbers: 0 backups, 1 schedules, 2 Task Scheduler, 3 restore, 4 verify, 5 cleanup.
// The page of the manual ("arcavel-panel" ...) with its anchor for OpenHelp.
QString HelpTopicPage(int topic);

// One entry of the main menu: a submenu caption with its entries ("-" a separator).
struct TMenuGroup {
  QString Caption;
  QStringList Entries;
};
// The main menu as the window builds it (translated): Actions, View, Tasks and preferences,
// Preferences (its entries open the preferences dialog on pages 0 to 8), Language (its items
// come from the language list), Help.
std::vector<TMenuGroup> MainMenuCaptions();

}  // namespace arcavel
