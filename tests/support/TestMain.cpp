// Test entry shared by every test executable: a core application object exists for the tests
// that use Qt's event-driven classes (processes, local sockets, timers).
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
