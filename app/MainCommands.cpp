/*
 * Supplies the key table, help pages and menu captions of the window as plain data. The key table
 * is built on first use and then shared by all callers, while the captions are put together and
 * translated again at each call.
 */
#include "app/MainCommands.h"

#include "platform/Translate.h"

namespace arcavel {

namespace {

std::vector<TKeyBinding> MakeKeyMap() {
  using C = TMainCommand;
  std::vector<TKeyBinding> map;
  // Here digits 1 to 6 mean schedules 11 to 16: Alt+Num+3 gives 10 + 3 = 13.
  for (int i = 1; i <= 6; ++i) {
    map.push_back({QStringLiteral("Alt+Num+%1").arg(i), C::ShowSchedule, 10 + i});
    map.push_back({QStringLiteral("Ctrl+Shift+%1").arg(i), C::ShowSchedule, 10 + i});
  }
  for (int i = 0; i <= 9; ++i) {
    // No schedule 0 exists, so digit 0 takes the tenth: Ctrl+0 gives 10, Ctrl+7 gives 7.
    const int schedule = i == 0 ? 10 : i;
    map.push_back({QStringLiteral("Ctrl+%1").arg(i), C::ShowSchedule, schedule});
    map.push_back({QStringLiteral("Ctrl+Num+%1").arg(i), C::ShowSchedule, schedule});
  }
  const std::vector<TKeyBinding> rest = {
      {QStringLiteral("Alt+Down"), C::MoveDown},
      {QStringLiteral("Alt+Up"), C::MoveUp},
      {QStringLiteral("Alt+B"), C::StartBackup},
      {QStringLiteral("Alt+C"), C::StartCleanup},
      {QStringLiteral("Alt+R"), C::StartRestore},
      {QStringLiteral("Alt+V"), C::StartVerify},
      {QStringLiteral("Alt+L"), C::ShowTaskLog},
      {QStringLiteral("Ctrl+A"), C::ShowSchedule, 1},
      {QStringLiteral("Ctrl+B"), C::BackupsPage},
      {QStringLiteral("Ctrl+R"), C::ToolsPage, 0},
      {QStringLiteral("Ctrl+V"), C::ToolsPage, 1},
      {QStringLiteral("Ctrl+C"), C::ToolsPage, 2},
      {QStringLiteral("Ctrl+E"), C::EditEntry},
      {QStringLiteral("Ctrl+P"), C::TaskSchedulerPage},
      {QStringLiteral("F1"), C::ContextHelp},
      {QStringLiteral("F2"), C::HelpOverview},
      {QStringLiteral("F5"), C::RefreshTaskScheduler},
      {QStringLiteral("F10"), C::OpenMainMenu},
      {QStringLiteral("F11"), C::ShowHint},
      {QStringLiteral("Esc"), C::CloseWindow},
  };
  map.insert(map.end(), rest.begin(), rest.end());
  return map;
}

}  // namespace

const std::vector<TKeyBinding> &MainKeyMap() {
  // Built once and constant from then on, so the pointers CommandOfKey returns into it stay valid.
  static const std::vector<TKeyBinding> map = MakeKeyMap();
  return map;
}

// Letter case is ignored but the rest must match as written: "ctrl+shift+1" is found,
// "Shift+Ctrl+1" is not.
const TKeyBinding *CommandOfKey(const QString &key) {
  for (const TKeyBinding &b : MainKeyMap())
    if (b.Key.compare(key, Qt::CaseInsensitive) == 0) return &b;
  return nullptr;
}

QString HelpTopicPage(int topic) {
  // Topics 3 to 5 share the page of topic 0 and differ in the anchor; an unknown number gets that
  // page without one.
  switch (topic) {
    case 1: return QStringLiteral("arcavel-auto");
    case 2: return QStringLiteral("arcavel-sched");
    case 3: return QStringLiteral("arcavel-panel#rest");
    case 4: return QStringLiteral("arcavel-panel#verify");
    case 5: return QStringLiteral("arcavel-panel#cleanup");
    default: return QStringLiteral("arcavel-panel");
  }
}

// The nine Preferences entries stand for dialog pages by position, so inserting or moving one
// shifts the pages behind it.
std::vector<TMenuGroup> MainMenuCaptions() {
  return {
      {_("Actions"),
       {_("Manage backup tasks"), _("Configure backup time schedules"), _("Use Task Scheduler"),
        _("Start selected backup tasks"), _("Show log"), QStringLiteral("-"),
        _("Close Arcavel"), _("Delete task files ...")}},
      {_("View"), {_("Set to default position"), _("Set to default size")}},
      {_("Tasks and preferences"), {_("Export"), _("Import")}},
      {_("Preferences"),
       {_("View ..."), _("Program start ..."), _("Shutdown ..."), _("Copy options ..."), _("Security copies ..."),
        _("Log file ..."), _("Printer ..."), _("Directories ..."), _("Other ...")}},
      {_("Language"), {}},
      {_("Help"), {_("Data backups"), _("Overview"), _("License"), _("Version")}},
  };
}

}  // namespace arcavel
