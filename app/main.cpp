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
  QCoreApplication app(argc, argv);
  std::printf("Arcavel %s\n", ARCAVEL_VERSION);
  return 0;
}
