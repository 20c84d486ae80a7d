#include "app/SignalCancel.h"
#include "app/StartUp.h"
#include "platform/FileName.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-version") == 0) {
      std::printf("Arcavel %s\n", ARCAVEL_VERSION);
      return 0;
    }
  }
  arcavel::InstallCancelSignals();
  // Arguments keep every byte of a file name, whatever the locale.
  QStringList args;
  for (int i = 1; i < argc; ++i) args << arcavel::FileNameFromBytes(argv[i], qsizetype(std::strlen(argv[i])));
  // No window exists in this build, so every start runs headless.
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Arcavel"));
  return arcavel::RunArcavel(args);
}
