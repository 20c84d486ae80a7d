#include "platform/DisplayProbe.h"
#include "platform/SignalCancel.h"
#include "platform/FileName.h"
#include "portavel/PortavelStart.h"

#ifdef PORTAVEL_WITH_WINDOWS
#include "controls/ScreenWindows.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "controls/IconSets.h"
#include "copyengine/ZipEntries.h"
#include "model/TaskTexts.h"
#include "portavel/ui/PortavelWindow.h"

#include <QApplication>
#endif
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-version") == 0) {
      std::printf("Portavel %s\n", ARCAVEL_VERSION);
      return 0;
    }
  }
  arcavel::InstallCancelSignals();
  // Arguments keep every byte of a file name, whatever the locale.
  QStringList args;
  for (int i = 1; i < argc; ++i) args << arcavel::FileNameFromBytes(argv[i], qsizetype(std::strlen(argv[i])));
  QCoreApplication::setApplicationName(QStringLiteral("Portavel"));
#ifdef PORTAVEL_WITH_WINDOWS
  // A window only with a display; else the task given with -force runs headless.
  if (arcavel::DisplayReachable()) {
    QApplication app(argc, argv);
    // The toolkit holds its own connection now.
    arcavel::EndDisplayProbe();
    arcavel::InstallScreenWindows();
    // The icon style ("-design:", else IconStyle of the shared configuration) for every window.
    arcavel::LoadProgramIconSets(args, arcavel::AddPath(arcavel::GetIniPathFromRegistry(arcavel::DefaultSettingsFolder()), QStringLiteral("Arcavel.cfg")),
                                 {QStringLiteral("content"), QStringLiteral("dialogs")},
                                 [](const QString &file) { return arcavel::ReadZipEntries(file, QStringLiteral(".svg")); });
    return arcavel::RunPortavelWindow(args);
  }
#endif
  QCoreApplication app(argc, argv);
  arcavel::EndDisplayProbe();
  return arcavel::RunPortavelHeadless(args, arcavel::SetCancelHandler);
}
