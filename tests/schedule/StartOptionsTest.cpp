// The start options of scheduled tasks and shortcuts: made and read back, and a desktop
// shortcut that starts schedules, checked by desktop-file-validate.

#include "base/ShellServices.h"
#include "base/ProcessExec.h"
#include "schedule/StartOptions.h"
#include "tests/support/Requires.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace arcavel;

TEST(StartOptions, BuildAndParse) {
  TSchedStartOptions o;
  o.Hide = true;
  // The numbers are positions in lists of words: in the text expected below, prompt 3 becomes
  // "error", priority 1 "slow" and end action 4 "shutdown".
  o.Prompt = 3;
  o.Wait = 20;
  o.ErrActions = 5;
  o.Priority = 1;
  o.IniFile = QStringLiteral("/home/anna/my settings/Arcavel.ini");
  o.LogMode = 2;
  o.EndAction = 4;
  // BuildStartOptions leaves the task files out of its text, so the read-back below appends them
  // by hand.
  o.Tasks = {QStringLiteral("Daily.buj"), QStringLiteral("/media/usb/other task.buj")};
  o.UserOptions = QStringLiteral("-nosound");
  // The text starts with a space, ready to be appended to something. The ini option is quoted as a
  // whole, name included, because its path holds a space.
  EXPECT_EQ(BuildStartOptions(o, true),
            QStringLiteral(" -force -startapp:scheduler -hide -prompt:error -wait:20 -erractions:5 -speed:slow "
                           "'-ini:/home/anna/my settings/Arcavel.ini' -logmode:2 -end:shutdown -nosound"));
  EXPECT_FALSE(BuildStartOptions(o, false).contains(QStringLiteral("-ini")));
  // Read back from the full command line, task files in the task folder made relative.
  const TSchedStartOptions back = ParseStartOptions(
      BuildStartOptions(o, true) + QStringLiteral(" /home/anna/Arcavel/Daily.buj '/media/usb/other task.buj'"),
      QStringLiteral("/home/anna/Arcavel"));
  // Equality also proves the folder handling: /home/anna/Arcavel/Daily.buj has become "Daily.buj"
  // again, and the file on /media has stayed absolute.
  EXPECT_EQ(back, o);

  // Without a prompt option the value is 1, as the "-restore" row shows, and "-q" gives 2.
  // Abbreviations count down to "-pro:wa", and "poweroff" reads as the same 4 that is written as
  // "shutdown".
  struct Case {
    const char *args;
    TArcavelAction kind;
    int prompt, end;
  } cases[] = {{"-clean -q", akCleanup, 2, 0},
               {"-verify -prompt:silent -suspend:hibernate", akVerify, 4, 2},
               {"-restore -end:poweroff", akRestore, 1, 4},
               {"-f -pro:wa -end:lo", akBackup, 0, 3}};
  for (const Case &c : cases) {
    const TSchedStartOptions p = ParseStartOptions(QString::fromLatin1(c.args), {});
    EXPECT_EQ(p.Kind, c.kind) << c.args;
    EXPECT_EQ(p.Prompt, c.prompt) << c.args;
    EXPECT_EQ(p.EndAction, c.end) << c.args;
  }
}

TEST(StartOptions, DesktopShortcutValidates) {
  REQUIRE_TOOL("desktop-file-validate");
  test::TempDir dir;
  TSchedStartOptions o;
  o.Prompt = 0;
  o.Tasks = {QStringLiteral("#2")};
  const QString file = dir.file(QStringLiteral("Backup 2.desktop"));
  QStringList quoted;
  // Each argument is quoted on its own before joining, so that one holding a space would still
  // read back as one.
  for (const QString &arg : StartArguments(o, false)) quoted << QuoteArgument(arg);
  ASSERT_EQ(CreateShellLink(file, QStringLiteral("/usr/bin/arcavel"), quoted.join(u' '), QString(),
                            QStringLiteral("Runs schedule 2 (100% \"daily\")"), false),
            0);
  QProcess p;
  p.start(QStringLiteral("desktop-file-validate"), {file});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QByteArray said = p.readAll();
  EXPECT_EQ(p.exitCode(), 0) << said.constData();
  // A hint or warning can leave the exit code at zero, so the output must be empty as well.
  EXPECT_TRUE(said.isEmpty()) << said.constData();
  QString target, arguments, workDir, description;
  ASSERT_TRUE(ReadShellLink(file, target, arguments, workDir, description));
  EXPECT_EQ(ParseStartOptions(arguments, {}), o);
}
