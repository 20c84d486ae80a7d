// Test entry shared by every test executable: a core application object exists for the tests
// that use Qt's event-driven classes (processes, local sockets, timers).
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  // Per-user state (the archive-state store, staging files) of a test run stays in a folder of
  // its own, never in the account's real state.
  const QString temporaries = QDir::tempPath();
  QTemporaryDir state(temporaries + QStringLiteral("/arcavel-xdg-XXXXXX"));
  arcavel::test::UseOwnStateFolders(state);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Cases that a check cannot run in its build (scripts/tsan-check.sh names them with their
  // reasons) are left out by name; the rest of their suite still runs.
  if (const char *out = std::getenv("ARCAVEL_LEFT_OUT_CASES"); out && *out) {
    std::string &filter = ::testing::GTEST_FLAG(filter);
    filter += (filter.find('-') == std::string::npos ? "-" : ":") + std::string(out);
  }
  arcavel::test::IsolateEachCase(temporaries);
  return arcavel::test::ReportSkippedRun(RUN_ALL_TESTS());
}
