// The real program with its window (offscreen): a plain start stays up as the one instance, a
// second plain start raises it and ends, and an "end" start makes it save its preferences and
// quit before its own end action reaches the (fake) login manager. A first start's saved
// preferences hold the documented defaults.
#include "tests/app/ArcavelChild.h"
#include "tests/support/FakeLogind.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

using namespace arcavel::test;

namespace {

class ProgramWindowStart : public ArcavelChild {
 protected:
  QStringList WithDisplay() const {
    return {QStringLiteral("env"), QStringLiteral("DISPLAY=:arcavel-offscreen"), QStringLiteral("QT_QPA_PLATFORM=offscreen")};
  }
  // Waits until the first instance listens (its socket exists) while it keeps running.
  static bool WaitListening(QProcess &p, const QString &socket) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
      if (p.state() != QProcess::Running) return false;
      if (QFileInfo::exists(socket)) return true;
      p.waitForFinished(50);
    }
    return false;
  }
};

TEST_F(ProgramWindowStart, SecondStartRaisesTheFirstAndEndStartMakesItSaveAndQuit) {
  ASSERT_EQ(TFakeLogind::Missing(), "");
  TFakeLogind logind;
  const QString calls = root_ + "/calls.txt";
  ASSERT_NO_FATAL_FAILURE(logind.Start(calls));
  QDir().mkpath(root_ + "/run");
  QFile::setPermissions(root_ + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString ini = root_ + "/config/Arcavel6/Arcavel.ini";

  auto first = Start({}, WithDisplay());
  ASSERT_TRUE(first->waitForStarted(10000));
  ASSERT_TRUE(WaitListening(*first, root_ + "/run/arcavel-instance")) << first->readAll().toStdString();
  EXPECT_FALSE(QFileInfo::exists(ini));

  // A second plain start tells the first to show itself and ends at once; the first stays.
  QByteArray out;
  EXPECT_EQ(Run({}, &out, WithDisplay()), 0) << out.toStdString();
  EXPECT_EQ(first->state(), QProcess::Running);

  // An "end" start closes the running instance, which saves its preferences on the way out.
  EXPECT_EQ(Run({QStringLiteral("-end:poweroff")}, &out, WithDisplay()), 0) << out.toStdString();
  QByteArray firstOut;
  EXPECT_EQ(Finish(*first, &firstOut), 0) << firstOut.toStdString();
  EXPECT_TRUE(QFileInfo::exists(ini));
  EXPECT_TRUE(ReadFile(calls).contains("PowerOff")) << ReadFile(calls).toStdString();
}

TEST_F(ProgramWindowStart, TerminationSignalSavesThePreferences) {
  QDir().mkpath(root_ + "/run");
  QFile::setPermissions(root_ + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  auto first = Start({}, WithDisplay());
  ASSERT_TRUE(first->waitForStarted(10000));
  ASSERT_TRUE(WaitListening(*first, root_ + "/run/arcavel-instance")) << first->readAll().toStdString();
  // The session ends: the program's processes get SIGTERM.
  first->terminate();
  QByteArray out;
  EXPECT_EQ(Finish(*first, &out), 0) << out.toStdString();
  EXPECT_TRUE(QFileInfo::exists(root_ + "/config/Arcavel6/Arcavel.ini"));
  // A first start holds the documented defaults: the preferences it saved carry them.
  const QByteArray ini = ReadFile(root_ + "/config/Arcavel6/Arcavel.ini");
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(ini.constData() + 2), (ini.size() - 2) / 2);
  for (const char *line : {"BufferSize=4194304", "FtpBufferSize=262144", "Startup=10", "NotifyFailure=1",
                           "Protocol=$0039", "ProtocolSize=1000", "MailLogPrefix=ARCAVEL"})
    EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();
}

}  // namespace
