// Gallery entries of the program window's ways in: the first start's question, the overview
// of the coming scheduled backups that a click on the notification icon opens.
#include "controls/SelectDialog.h"
#include "controls/ShowInfoDialog.h"
#include "model/AutoTask.h"
#include "model/PreferencesFile.h"
#include "schedule/ScheduleList.h"
#include "tests/gallery/Gallery.h"

namespace arcavel {
namespace {

// Shows two dialogs met on the way into the program window, a question with two choices and an
// information box listing schedules. The first is set up wholly from literal texts. The second
// fills temporary preferences with three scheduled tasks, turns them into text and gives the
// dialog only that text with its title and button settings.
ARCAVEL_GALLERY_ENTRY("first-start-question", [] {
  auto dlg = std::make_unique<TSelectDialog>();
  dlg->Setup(kCentreOnScreen, QStringLiteral("Arcavel - Control Panel"),
             QStringLiteral("The program was started for the first time on your computer.\r\nDo you want to use the "
                            "default program preferences\r\nor import formerly exported program preferences and task files?"),
             mdtConfirm, false, {QStringLiteral("Default"), QStringLiteral("Import")},
             QStringLiteral("Customize the program preferences"), 0, 0, QString());
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("schedule-overview", [] {
  TArcavelSettings settings;
  // prefs is constructed from settings, so settings has to be declared first and is destroyed
  // last.
  TPreferences prefs(settings);
  const char *names[] = {"Photos", "Documents", "Music"};
  const TAutoStart kinds[] = {asLogon, asDailyAt, asLogoff};
  // Pairs names and kinds by index into the first three slots; for i = 1, slot 1 gets
  // Documents.buj with asDailyAt.
  for (int i = 0; i < 3; ++i) {
    prefs.AutoTasks[size_t(i)] = TAutoTask(QStringLiteral("/home/user/Documents/Arcavel/%1.buj").arg(names[i]));
    prefs.AutoTasks[size_t(i)].BuProcess = kinds[i];
  }
  auto d = std::make_unique<TShowInfoDialog>();
  TShowInfoRequest r;
  r.Title = QStringLiteral("Arcavel 0.1.0.0");
  r.Text = SchedulesAsText(prefs);
  r.ButtonText = QStringLiteral("Control Panel");
  r.ShowOpenButton = true;
  d->Prepare(r);
  return std::unique_ptr<QWidget>(std::move(d));
});

}  // namespace
}  // namespace arcavel
