// The console line that ends a run names why a failed run failed, so that a script's log says
// more than the exit code.
#include "tests/app/ArcavelChild.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

class RunResultLine : public test::ArcavelChild {};

TEST_F(RunResultLine, NamesTheReasonOfAFailure) {
  test::WriteFile(root_ + "/src/a.txt", "alpha");
  const QString ok = Task("ok", root_ + "/src", root_ + "/dest");
  struct Case {
    QString task;
    int code;
    QString reason;  // what the reason contains
  };
  const Case cases[] = {
      {ok, 0, "OK"},
      {root_ + "/missing.buj", 1, "File not found: " + root_ + "/missing.buj"},
      {Task("nodest", root_ + "/src", ok + "/below-a-file"), 2, ""},
      {Task("nosrc", root_ + "/no-such-folder", root_ + "/dest2"), 3, ""},
      {Task("invalid", QString(), root_ + "/dest3", 0), 6, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    QByteArray out;
    EXPECT_EQ(Run({c.task, "-force", "-prompt:quiet"}, &out), c.code) << out.constData();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Result: (.*) \\(exit code (\\d+)\\)\\r?$"),
                           QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(out));
    ASSERT_TRUE(m.hasMatch()) << out.constData();
    EXPECT_EQ(m.captured(2).toInt(), c.code);
    EXPECT_FALSE(m.captured(1).trimmed().isEmpty()) << out.constData();
    EXPECT_TRUE(m.captured(1).contains(c.reason)) << out.constData();
  }
}

}  // namespace
