// Gallery entries of the model's settings dialogs: preferences, alternating schedule.
#include "model/ui/ScheduleDialog.h"
#include "tests/gallery/Gallery.h"

namespace arcavel {
namespace {

ARCAVEL_GALLERY_ENTRY("schedule-dialog", [] {
  auto dlg = std::make_unique<TScheduleDialog>();
  TSchedule s;
  s.StepMode = 1;
  s.NumZyk = 14;
  s.AktZyk = 3;
  s.FullZyk = 4;
  s.SchedMode = smDiff2;
  s.LastZyk = 1000;
  dlg->Load(s);
  return dlg;
});

}  // namespace
}  // namespace arcavel
