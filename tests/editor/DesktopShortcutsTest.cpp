// Desktop launchers of tasks: names and extensions, command lines that split back into the
// arguments, files that desktop-file-validate accepts, and the response file of a long list.

#include "base/ProcessExec.h"
#include "base/ShellServices.h"
#include "base/UserPrompts.h"
#include "editor/DesktopShortcuts.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Names come from the task's file name without folder and extension. Argument strings are checked
// by splitting them again where a path has a space, so the test does not depend on the style of
// quoting.
TEST(DesktopShortcuts, NamesAndExtensions) {
  EXPECT_EQ(TaskShortcutName(QStringLiteral("/t/My Data.buj")), QStringLiteral("Arcavel-Bu-My Data"));
  EXPECT_EQ(TaskShortcutDescription({QStringLiteral("/t/A.buj"), QStringLiteral("/t/B c.buj")}),
            QStringLiteral("Backup: A, B c"));
  // The extension always goes on, also after a dot in the name.
  EXPECT_EQ(ShortcutFile(QStringLiteral("/d"), QStringLiteral("Daily.Docs"), QStringLiteral("desktop")),
            QStringLiteral("/d/Daily.Docs.desktop"));
  // An extension that is already there is not added twice.
  EXPECT_EQ(ShortcutFile(QStringLiteral("/d"), QStringLiteral("x.desktop"), QStringLiteral("desktop")),
            QStringLiteral("/d/x.desktop"));
  // A name with a full path of its own overrides the folder.
  EXPECT_EQ(ShortcutFile(QStringLiteral("/d"), QStringLiteral("/other/x"), QStringLiteral("scopt")),
            QStringLiteral("/other/x.scopt"));
  EXPECT_EQ(SplitCommandLine(SingleTaskArguments(QStringLiteral("/t/My Data.buj"), -1, QString())),
            (QStringList{"/t/My Data.buj", "-force"}));
  // With a number of 0 or more, here 3, "#3" stands in for the path; -1 above keeps the path.
  // Extra options bring their own leading space and follow -force.
  EXPECT_EQ(SingleTaskArguments(QStringLiteral("/t/x.buj"), 3, QStringLiteral(" -prompt:delay")),
            QStringLiteral("#3 -force -prompt:delay"));
}

TEST(DesktopShortcuts, LaunchersValidateAndSplitBack) {
  REQUIRE_TOOL("desktop-file-validate");
  test::TempDir tmp;
  TScriptedPrompts prompts;
  const QString program = QStringLiteral("/usr/bin/arcavel");
  // One name has a space, which needs quoting, the other a "%", which has a meaning of its own in
  // an Exec line.
  for (const QString &task : {tmp.file(QStringLiteral("My Data.buj")), tmp.file(QStringLiteral("100% done.buj"))}) {
    TShortcutChoice c;
    c.Name = TaskShortcutName(task);
    c.Description = TaskShortcutDescription({task});
    TMultiArguments args;
    args.Arguments = SingleTaskArguments(task, -1, QStringLiteral(" -prompt:delay"));
    const QString link = ShortcutFile(tmp.path(), c.Name, QStringLiteral("desktop"));
    ASSERT_TRUE(WriteTaskShortcut(link, program, tmp.path(), c, args, prompts)) << link.toStdString();
    std::string out;
    EXPECT_EQ(test::RunShell("desktop-file-validate '" + link.toStdString() + "'", &out), 0) << out;
    QString target, arguments, workDir, desc;
    ASSERT_TRUE(ReadShellLink(link, target, arguments, workDir, desc));
    EXPECT_EQ(target, program);
    EXPECT_EQ(SplitCommandLine(arguments), (QStringList{task, "-force", "-prompt:delay"}));
    // The Exec line itself splits back too (the "%" doubled there).
    const QString text = QString::fromUtf8(test::ReadFile(link));
    // The newline in front keeps a key that merely ends in "Exec=" from matching. The pattern has
    // 6 characters, so the value starts at at + 6: with at = 40 and the next newline at 90, 44
    // characters are taken from 46. The search for that newline starts at at + 1 to step over the
    // first one.
    const qsizetype at = text.indexOf(QStringLiteral("\nExec="));
    ASSERT_GE(at, 0);
    QString exec = text.mid(at + 6, text.indexOf(u'\n', at + 1) - at - 6);
    exec.replace(QStringLiteral("%%"), QStringLiteral("%"));
    EXPECT_EQ(SplitCommandLine(exec), (QStringList{program, task, "-force", "-prompt:delay"}));
  }
  // An existing launcher is replaced only after Yes.
  TShortcutChoice c;
  // The name TaskShortcutName gave the first task of the loop, so this launcher already exists.
  c.Name = QStringLiteral("Arcavel-Bu-My Data");
  const QString link = ShortcutFile(tmp.path(), c.Name, QStringLiteral("desktop"));
  const QByteArray before = test::ReadFile(link);
  // The answer has to be queued before the call that asks. After No the call returns false and the
  // file keeps its bytes.
  prompts.PushResult(mrNo);
  EXPECT_FALSE(WriteTaskShortcut(link, program, tmp.path(), c, TMultiArguments{QStringLiteral("x")}, prompts));
  EXPECT_EQ(test::ReadFile(link), before);
}

TEST(DesktopShortcuts, LongListGoesToResponseFile) {
  test::TempDir tmp;
  QStringList tasks;
  // Forty long paths are enough to need a response file and two are not; where the limit lies
  // between them is not fixed here. The names hold spaces and an umlaut to test quoting and
  // encoding.
  for (int i = 0; i < 40; ++i) tasks << tmp.file(QStringLiteral("Täglich Nummer %1 mit Namen.buj").arg(i));
  const TMultiArguments few = MultiTaskArguments(tasks.mid(0, 2), QString(), tmp.path(), QStringLiteral("n"));
  EXPECT_TRUE(few.ResponseFile.isEmpty());
  EXPECT_EQ(SplitCommandLine(few.Arguments), (QStringList{tasks[0], tasks[1], "-force"}));

  const TMultiArguments many = MultiTaskArguments(tasks, QStringLiteral(" -prompt:quiet"), tmp.path(), QStringLiteral("Daily.Docs"));
  EXPECT_EQ(many.ResponseFile, tmp.file(QStringLiteral("Daily.Docs.scopt")));
  // The whole command line shrinks to one argument, "@" and the file's path; tasks and options
  // alike move into the file.
  EXPECT_EQ(SplitCommandLine(many.Arguments), QStringList{u'@' + many.ResponseFile});
  TScriptedPrompts prompts;
  TShortcutChoice c;
  c.Name = QStringLiteral("Daily.Docs");
  ASSERT_TRUE(WriteTaskShortcut(ShortcutFile(tmp.path(), c.Name, QStringLiteral("desktop")), QStringLiteral("/usr/bin/arcavel"),
                                tmp.path(), c, many, prompts));
  // Read only after WriteTaskShortcut has succeeded, when the response file must be on disk.
  const QByteArray raw = test::ReadFile(many.ResponseFile);
  ASSERT_TRUE(raw.startsWith("\xEF\xBB\xBF"));
  // The three bytes of the UTF-8 mark are skipped. Each line is one argument without quotes, so
  // paths with spaces compare equal as they are; SkipEmptyParts drops the empty piece after a
  // final line break.
  QStringList lines = QString::fromUtf8(raw.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  EXPECT_EQ(lines.mid(0, tasks.size()), tasks);
  EXPECT_EQ(lines.mid(tasks.size()), (QStringList{"-force", "-prompt:quiet"}));
}

}  // namespace
}  // namespace arcavel

namespace arcavel {
namespace {

// The shortcut dialog's choices as start options: the fixed order, "noaction" never with
// parallel runs, abbreviations read, unknown options kept at the end.
TEST(DesktopShortcuts, ShortcutOptionsBuiltAndRead) {
  // Each row is used in both directions: Options must build exactly Text, and parsing Text must
  // give Options back, apart from the two fields adjusted in the loop.
  struct Row {
    const char *Text;
    TShortcutOptions Options;
  };
  TShortcutOptions quiet;
  quiet.Status = 0;
  TShortcutOptions parallel;
  parallel.Parallel = true;
  // Set together with Parallel on purpose: the expected text has no -noaction, so this choice is
  // lost when the options are read back.
  parallel.ActionChangeable = false;
  parallel.NoSplash = false;
  parallel.Action = "lockdown";
  parallel.ErrorActions = 5;
  TShortcutOptions kept;
  kept.Status = 4;
  kept.ActionChangeable = false;
  kept.Action = "standby";
  // Options the dialog does not know keep their leading space and their quotes, so the path with a
  // space stays one argument.
  kept.Other = " -x:1 '-ini:/my dir/a.ini'";
  const Row rows[] = {
      {" -prompt:quiet -hide", quiet},
      {" -prompt:delay -parallel -end:lockdown -erractions:5", parallel},
      {" -prompt:silent -hide -noaction -suspend:standby -x:1 '-ini:/my dir/a.ini'", kept},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Text);
    EXPECT_EQ(BuildShortcutOptions(row.Options), QString::fromUtf8(row.Text));
    TShortcutOptions back = ParseShortcutOptions(QString::fromUtf8(row.Text));
    TShortcutOptions expected = row.Options;
    expected.NoSplash = true;  // the dialog starts with "No splash screen" ticked
    if (expected.Parallel) expected.ActionChangeable = true;  // "noaction" is not written then
    EXPECT_EQ(back, expected);
  }
  // Both "/" and "-" start an option, and a shortened name is enough: pro, e and h are read as
  // prompt, end and hide.
  const TShortcutOptions abbreviated = ParseShortcutOptions("/pro:wait /e:restart -h");
  EXPECT_EQ(abbreviated.Status, 2);
  EXPECT_EQ(abbreviated.Action, "restart");
  EXPECT_TRUE(abbreviated.NoSplash);
}

}  // namespace
}  // namespace arcavel
