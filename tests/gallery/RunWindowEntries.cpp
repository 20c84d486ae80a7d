// Gallery entries of the run windows: the progress window during a run and in its final
// status, two parallel runs in their tiles, and the status window of short operations.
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

// Two runs at once, as the parallel runner starts them: each window takes its tile of a
// 1024 x 768 screen (the picture is cut to the tiles), one still copying, one at its end with its
// amount whole.
ARCAVEL_GALLERY_ENTRY("parallel-run-windows", [] {
  auto screen = std::make_unique<QWidget>();
  screen->setObjectName(QStringLiteral("ParallelRuns"));
  screen->setAutoFillBackground(true);
  screen->setBackgroundRole(QPalette::Dark);
  const QRect workArea(0, 0, 1024, 768);
  // Windows on the desktop: each paints its own face over the desktop's colour.
  const auto onDesktop = [&screen](TProgressWindow *w) {
    w->setParent(screen.get(), Qt::Widget);
    w->setBackgroundRole(QPalette::Window);
    w->setAutoFillBackground(true);
  };
  auto *running = new TProgressWindow;
  onDesktop(running);
  running->PlaceForInstance(1, workArea);
  auto copying = SampleRun();
  copying->WriteStatus(1, SafeFormat(_("%u files copied"), {311u}));
  running->Attach(copying, std::make_shared<TRunControl>(), false);

  auto model = std::make_shared<TProgressModel>();
  model->Start(_("Backup task") + QStringLiteral(": Documents"), _("Destination"), QStringLiteral("/media/backup/Documents"),
               poBackup | poMinimize | poPause, 0, false);
  model->SetTotalProgress(100);
  model->SetTotalAmount(QStringLiteral("15.7 KiB"));
  model->SetElapsed(4'000);
  model->ShowFinal(psOK, _("Backup completed"), SafeFormat(_("%u files copied"), {31u}), QString());
  auto *ended = new TProgressWindow;
  onDesktop(ended);
  ended->PlaceForInstance(2, workArea);
  ended->Attach(model, std::make_shared<TRunControl>(), false);
  ended->ShowFinal(psOK, QString(), 0, [](int) {});
  // The screen as far as the tiles reach, with the gap they keep to its edge.
  const QRect tiles = running->geometry().united(ended->geometry());
  screen->setFixedSize(tiles.right() + 11, tiles.bottom() + 11);
  return screen;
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
