#include "app/CmdOptions.h"
#include "platform/DisplayProbe.h"
#include "platform/SignalCancel.h"
#include "app/StartUp.h"
#include "platform/FileName.h"

#ifdef ARCAVEL_WITH_WINDOWS
#include "controls/ScreenWindows.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "controls/IconSets.h"
#include "copyengine/ZipEntries.h"
#include "model/TaskTexts.h"
#include "app/ui/ProgramWindow.h"
#include "app/ui/WindowHost.h"

#include <QApplication>
#endif
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <memory>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-version") == 0) {
      std::printf("Arcavel %s\n", ARCAVEL_VERSION);
      return 0;
    }
  }
  // A walk's read-ahead threads would each get a heap arena of their own; their listings are
  // freed on the walk's thread, so every arena keeps its peak (on two cores a run over 500,000
  // files grew from 195 to 264 MB resident; with two arenas it stays at 196 MB).
  mallopt(M_ARENA_MAX, 2);
  arcavel::InstallCancelSignals();
  // Arguments keep every byte of a file name, whatever the locale.
  QStringList args;
  for (int i = 1; i < argc; ++i) args << arcavel::FileNameFromBytes(argv[i], qsizetype(std::strlen(argv[i])));
  QCoreApplication::setApplicationName(QStringLiteral("Arcavel"));
#ifdef ARCAVEL_WITH_WINDOWS
  // Windows only with a display and a run that may show something; else the run is headless.
  if (arcavel::WantsWindows(args)) {
    QApplication app(argc, argv);
    // The toolkit holds its own connection now.
    arcavel::EndDisplayProbe();
    arcavel::InstallScreenWindows();
    // The icon style ("-design:", else IconStyle of the shared configuration) for every window.
    arcavel::LoadProgramIconSets(args, arcavel::AddPath(arcavel::GetIniPathFromRegistry(arcavel::DefaultSettingsFolder()), QStringLiteral("Arcavel.cfg")),
                                 {QStringLiteral("status"), QStringLiteral("dialogs")},
                                 [](const QString &file) { return arcavel::ReadZipEntries(file, QStringLiteral(".svg")); });
    // A child run of a parallel batch tiles its window by its instance number.
    arcavel::TWindowHost host(arcavel::ParallelInstance(args));
    // A start without tasks to run opens the program window.
    host.ProgramWindow = arcavel::RunProgramWindow;
    return arcavel::RunArcavel(args, &host);
  }
#endif
  QCoreApplication app(argc, argv);
  arcavel::EndDisplayProbe();
  return arcavel::RunArcavel(args);
}
