// Test entry of the window tests: a QApplication on the offscreen platform (unless the run
// chose another), the program's look, and the per-user state of the run in a folder of its own.
#include "controls/IconSets.h"
#include "controls/Looks.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowStalls.h"

#include <QApplication>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

// The sanitizer's housekeeping in small pieces: it runs inside whichever call frees memory, and
// recycling a quarantine of the default size (or handing pages back to the system) in one go
// holds that thread for longer than a window may stop (tests/support/WindowStalls.h). The run's
// ASAN_OPTIONS still win.
extern "C" const char *__asan_default_options() { return "quarantine_size_mb=32:allocator_release_to_os_interval_ms=-1"; }
// No leak check for the window tests: the window toolkit's objects that live until the end
// (styles, fonts, platform windows) are too many to tell apart. The engines' tests check leaks.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

// Tells a stall measure (tests/support/WindowStalls.h) when each event's delivery on the window
// thread begins and ends.
class TTestApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject *receiver, QEvent *event) override {
    arcavel::test::TDeliveryHook *hook =
        QThread::currentThread() == thread() ? arcavel::test::g_deliveryHook.load() : nullptr;
    if (!hook) return QApplication::notify(receiver, event);
    hook->Enter();
    const bool done = QApplication::notify(receiver, event);
    hook->Leave();
    return done;
  }
};

}  // namespace

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Nor for the programs they start, which show their windows (the last setting of an option wins).
  qputenv("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":detect_leaks=0");
  const QString temporaries = QDir::tempPath();
  QTemporaryDir state(temporaries + QStringLiteral("/arcavel-xdg-XXXXXX"));
  arcavel::test::UseOwnStateFolders(state);
  TTestApplication app(argc, argv);
  arcavel::ApplyLook(false);
  arcavel::LoadIconSets(QStringLiteral("images"), {QStringLiteral("dialogs")}, 0, {});
  ::testing::InitGoogleTest(&argc, argv);
  arcavel::test::IsolateEachCase(temporaries);
  return arcavel::test::ReportSkippedRun(RUN_ALL_TESTS());
}
