// Test entry of the window tests: a QApplication on the offscreen platform (unless the run
// chose another), the program's look, and the per-user state of the run in a folder of its own.
#include "controls/IconSets.h"
#include "controls/Looks.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir state(QDir::tempPath() + QStringLiteral("/arcavel-xdg-XXXXXX"));
  arcavel::test::UseOwnStateFolders(state);
  QApplication app(argc, argv);
  arcavel::ApplyLook(false);
  arcavel::LoadIconSets(QStringLiteral("images"), {QStringLiteral("dialogs")}, 0, {});
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
