// Gallery entries of the model's settings dialogs: preferences, alternating schedule.
#include "model/ui/PreferencesDialog.h"
#include "model/ui/ScheduleDialog.h"
#include "tests/gallery/Gallery.h"

namespace arcavel {
namespace {

// The lambda captures nothing and hands the finished dialog over by unique_ptr, so nothing of the
// entry outlives it apart from the widget.
ARCAVEL_GALLERY_ENTRY("schedule-dialog", [] {
  auto dlg = std::make_unique<TScheduleDialog>();
  TSchedule s;
  s.StepMode = 1;
  // Steps 3 and 4 below both lie within this cycle of 14, with the full step directly after the
  // current one.
  s.StepsPerCycle = 14;
  s.CurrentStep = 3;
  s.FullStep = 4;
  s.SchedMode = smDiff2;
  s.LastCycle = 1000;
  dlg->Load(s);
  return dlg;
});

// One entry per page of the preferences dialog.
std::unique_ptr<QWidget> PrefsPage(int page) {
  TPrefsContext ctx;
  ctx.IniName = QStringLiteral("/home/user/.config/Arcavel6/Arcavel.ini");
  ctx.DefaultSettingsDir = QStringLiteral("/home/user/.config/Arcavel6/");
  ctx.DefaultTaskDir = QStringLiteral("/home/user/Documents/Arcavel/");
  // Copied from the line above, so it must stay behind that assignment; earlier it would take over
  // a string not yet filled.
  ctx.CurrentTaskDir = ctx.DefaultTaskDir;
  ctx.DefaultTempDir = QStringLiteral("/tmp/arcavel-user/");
  ctx.DocumentsDir = QStringLiteral("/home/user/Documents/");
  ctx.Printers = {QStringLiteral("Office laser"), QStringLiteral("Lab inkjet")};
  auto dlg = std::make_unique<TPrefsDialog>(ctx);
  TArcavelSettings s;
  // The defaults go in first and the fields below are laid over them; a later call could overwrite
  // the sample values.
  SetDefaultSettings(s, ctx.DefaultTaskDir, QStringLiteral("Backup?"));
  // The four values share no bits, so the OR equals their sum: 1 + 4 + 64 + 512 = 581 (0x245).
  s.LogSettings.LogMode = 1 | 0x04 | 0x40 | 0x200;
  s.LogSettings.LogDelSettings = {2, 4, 1, 0};
  // Spelled exactly like the second name in ctx.Printers, so that the chosen printer is one the
  // dialog has been offered.
  s.PrinterSettings.PrtName = QStringLiteral("Lab inkjet");
  s.StartSettings.ProxySettings.Password = QStringLiteral("secret");
  // A user's pair of comment colours (the built-in red on yellow stays below 4.5:1).
  s.ViewSettings.ComFgCol = 0x000090;
  dlg->Load(page, s);
  return dlg;
}

// These entries differ only in the page constant. Each call builds its own context, settings and
// dialog, so no page sees changes made for another.
ARCAVEL_GALLERY_ENTRY("prefs-view", [] { return PrefsPage(ppView); });
ARCAVEL_GALLERY_ENTRY("prefs-start", [] { return PrefsPage(ppStart); });
ARCAVEL_GALLERY_ENTRY("prefs-shutdown", [] { return PrefsPage(ppShutdown); });
ARCAVEL_GALLERY_ENTRY("prefs-copy", [] { return PrefsPage(ppCopy); });
ARCAVEL_GALLERY_ENTRY("prefs-security-copies", [] { return PrefsPage(ppSecCopies); });
ARCAVEL_GALLERY_ENTRY("prefs-log", [] { return PrefsPage(ppLog); });
ARCAVEL_GALLERY_ENTRY("prefs-printer", [] { return PrefsPage(ppPrinter); });
ARCAVEL_GALLERY_ENTRY("prefs-directories", [] { return PrefsPage(ppDirectories); });
ARCAVEL_GALLERY_ENTRY("prefs-other", [] { return PrefsPage(ppOther); });

}  // namespace
}  // namespace arcavel
