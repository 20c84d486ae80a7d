// Gallery entries of the run windows: the progress window during a run and in its final
// status, and the status window of short operations.
#include "backup/ui/ProgressWindow.h"
#include "controls/StatusWindow.h"
#include "base/SafeFormat.h"
#include "controls/WindowPlacement.h"
#include "platform/Translate.h"
#include "tests/gallery/Gallery.h"

namespace arcavel {
namespace {

std::shared_ptr<TProgressModel> SampleRun() {
  auto model = std::make_shared<TProgressModel>();
  // The texts a run gives the window, in the language shown.
  model->Start(_("Backup task") + QStringLiteral(": Photos"), _("Destination"),
               QStringLiteral("/media/backup/Photos"), poBackup | poMinimize | poPause, 0, false);
  model->UpdatePrompt(ssFile, QString(), QStringLiteral("/home/user/Pictures/2026/Holiday/IMG_0412.jpg"), 4'812'345);
  model->SetAction(paCopy);
  model->SetStepProgress(42);
  model->SetTotalProgress(63);
  model->SetSpeed(24'000'000);
  model->SetElapsed(187'000);
  model->WriteStatus(1, QStringLiteral("1,204 files examined, 311 copied"));
  return model;
}

ARCAVEL_GALLERY_ENTRY("progress-window", [] {
  auto w = std::make_unique<TProgressWindow>();
  w->Attach(SampleRun(), std::make_shared<TRunControl>(), true);
  return std::unique_ptr<QWidget>(std::move(w));
});

ARCAVEL_GALLERY_ENTRY("progress-window-final", [] {
  auto w = std::make_unique<TProgressWindow>();
  auto model = SampleRun();
  model->SetTotalAmount(QStringLiteral("1.2 GB"));
  model->ShowFinal(psError, _("Backup completed"), SafeFormat(_("%u errors"), {3u}) + _(" during backup"), QString());
  w->Attach(model, std::make_shared<TRunControl>(), false);
  w->ShowFinal(psError, QString(), 0x100A, [](int) {});
  return std::unique_ptr<QWidget>(std::move(w));
});

// The longest texts a run gives the window: it keeps its designed size, shortens the paths
// in the middle and cuts none of its own texts.
ARCAVEL_GALLERY_ENTRY("progress-window-long-texts", [] {
  auto model = SampleRun();
  const QString deep = QStringLiteral("/home/user/Documents/Projects/2026/Customer reports/Quarterly summaries/"
                                      "Region north-east/Drafts and final versions/");
  model->SetDestination(QStringLiteral("/media/user/Backup drive with a long volume label/Arcavel/") + deep);
  model->UpdatePrompt(ssFile, QString(), deep + QStringLiteral("Summary of the third quarter, final version.odt"), 987'654'321);
  model->SetAction(paCopy);
  model->WriteStatus(1, SafeFormat(_("%u files copied"), {123456u}) + QStringLiteral(" - ") + deep);
  model->WriteStatus(2, deep + deep);
  model->SetTotalAmount(QStringLiteral("9,999.9 MB"));
  model->SetElapsed(359'999'000);
  auto w = std::make_unique<TProgressWindow>();
  w->Attach(model, std::make_shared<TRunControl>(), true);
  return std::unique_ptr<QWidget>(std::move(w));
});

ARCAVEL_GALLERY_ENTRY("status-window", [] {
  auto w = std::make_unique<TStatusWindow>();
  w->ShowStatus(kCentreOnScreen, QStringLiteral("Reading the selection"), QStringLiteral("Scanning source folders ..."),
                true, -1);
  w->SetInfo(QStringLiteral("/home/user/Documents/Projects/2026/Reports"));
  w->SetProgress(35);
  return std::unique_ptr<QWidget>(std::move(w));
});

}  // namespace
}  // namespace arcavel
