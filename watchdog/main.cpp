#include "platform/DisplayProbe.h"
#include "platform/SignalCancel.h"
#include "platform/FileName.h"
#include "watchdog/WatchdogStart.h"

#ifdef WATCHDOG_WITH_WINDOWS
#include "controls/ScreenWindows.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "controls/IconSets.h"
#include "copyengine/ZipEntries.h"
#include "model/TaskTexts.h"
#include "watchdog/ui/WatchdogWindow.h"

#include <QApplication>
#endif
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-version") == 0) {
      std::printf("ArcavelWatchdog %s\n", ARCAVEL_VERSION);
      return 0;
    }
  }
  arcavel::InstallCancelSignals();
  QStringList args;
  for (int i = 1; i < argc; ++i) args << arcavel::FileNameFromBytes(argv[i], qsizetype(std::strlen(argv[i])));
  QCoreApplication::setApplicationName(QStringLiteral("ArcavelWatchdog"));
#ifdef WATCHDOG_WITH_WINDOWS
  // The window only with a display; without one, monitoring runs with the log on stdout.
  if (arcavel::DisplayReachable()) {
    QApplication app(argc, argv);
    // The toolkit holds its own connection now.
    arcavel::EndDisplayProbe();
    arcavel::InstallScreenWindows();
    // The icon style ("-design:", else IconStyle of the shared configuration) for every window.
    arcavel::LoadProgramIconSets(args, arcavel::AddPath(arcavel::GetIniPathFromRegistry(arcavel::DefaultSettingsFolder()), QStringLiteral("Arcavel.cfg")),
                                 {QStringLiteral("dialogs")},
                                 [](const QString &file) { return arcavel::ReadZipEntries(file, QStringLiteral(".svg")); });
    return arcavel::RunWatchdogWindow(args, arcavel::SetCancelHandler);
  }
#endif
  QCoreApplication app(argc, argv);
  arcavel::EndDisplayProbe();
  return arcavel::RunWatchdogHeadless(args, arcavel::SetCancelHandler);
}
