/*
 * Runs real programs, mostly small shell scripts, and checks what comes back: one result number,
 * and the output if it was captured. The result is 0 for success, the exit code with a flag for a
 * failed program, or a plain error number when the start failed or the wait ran out. Most tests go
 * through the short helper Exec; others start a process and poll its handle, or pass a command
 * line that has to be split first. The timing checks leave wide margins between the limit and the
 * length of the script.
 */
#include "base/ProcessExec.h"
#include "platform/ErrorCodes.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace arcavel {
namespace {

// Marks a result that came from the program itself. "exit 3" gives 3 | F, while a start failure
// has no flag and cannot be mistaken for an exit code.
constexpr uint32_t F = EXEC_EXIT_CODE_FLAG;

// The first element of args is the program, so the list must not be empty. By default it captures
// output and waits at most 20 seconds. With keep set, a wait that runs out reports
// EXEC_STILL_ACTIVE with the flag instead of EXEC_WAIT_TIMEOUT.
uint32_t Exec(const QStringList &args, QStringList *out = nullptr, uint8_t flags = eoCaptureOutput,
              int32_t timeout = 20000, bool keep = false) {
  QStringList rest = args.mid(1);
  return ExecuteArgsWithOutput(args[0], rest, QString(), flags, timeout, keep, out, CP_UTF8);
}

TEST(ProcessExec, ExitCodesAndSignals) {
  // Death by a signal follows the shell's custom of 128 plus the signal number: SIGTERM is 15, so
  // the result is 143 with the flag.
  struct Case {
    const char *script;
    uint32_t result;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3 | F},
      {"exit 255", 255 | F},
      {"kill -TERM $$", (128 + SIGTERM) | F},  // death by a signal is a failure
      {"kill -KILL $$", (128 + SIGKILL) | F},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Exec({"/bin/sh", "-c", c.script}), c.result);
    // The same script must survive as one word of a command line. Single quotes work because none
    // of the scripts contains one, and they keep "$$" for the inner shell.
    EXPECT_EQ(ExecuteCommand(QString("/bin/sh -c '%1'").arg(c.script), QString(), 0, 20000, false, nullptr),
              c.result);
  }
  auto h = StartProcess("/bin/sh -c 'kill -SEGV $$'", QString());
  // A limit of 0 waits without end. Once the program has ended, the call also clears the handle,
  // so it cannot be waited for twice.
  EXPECT_EQ(WaitForProcess(h, 0, false), (128 + SIGSEGV) | F);
  EXPECT_EQ(h, nullptr);
}

TEST(ProcessExec, StartFailures) {
  EXPECT_EQ(Exec({"/no/such/program"}), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Exec({"no-such-program-anywhere"}), ERROR_FILE_NOT_FOUND);
  test::TempDir dir;
  test::WriteFile(dir.file("plain.txt"), "echo hi\n");  // not executable
  // A file without the execute permission and a folder both exist, so they must not be reported as
  // missing.
  EXPECT_EQ(Exec({dir.file("plain.txt")}), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Exec({dir.path()}), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ExecuteCommand("", QString(), 0, 1000, false, nullptr), ERROR_FILE_NOT_FOUND);
  // The program exists here, so the error has to name the working folder as the cause.
  EXPECT_EQ(ExecuteCommand("/bin/true", "/no/such/folder", 0, 1000, false, nullptr), ERROR_DIRECTORY);
  // StartProcess has no result number to return, so it throws where the waiting calls return an
  // error.
  EXPECT_THROW(StartProcess("/no/such/program", QString()), EProcessError);
}

TEST(ProcessExec, OutputOfAMegabyteDoesNotBlockTheWait) {
  QStringList out;
  // 1 MiB in lines of 1023 characters and a newline, far more than a pipe holds.
  uint32_t rc = Exec({"/usr/bin/python3", "-c",
                      "import sys\nfor i in range(1024): sys.stdout.write('%04d' % i + 'x' * 1019 + '\\n')"},
                     &out, eoCaptureOutput, 0);
  // Each line is 4 digits, 1019 letters and a newline, 1024 bytes in all, and there are 1024
  // lines. The output must be read during the wait: a child blocked on a full pipe would never
  // end, and the limit of 0 would wait forever.
  EXPECT_EQ(rc, 0u);
  ASSERT_EQ(out.size(), 1024);
  EXPECT_TRUE(out[0].startsWith("0000x"));
  EXPECT_TRUE(out[1023].startsWith("1023x"));
  EXPECT_EQ(out[1023].size(), 1023);
}

TEST(ProcessExec, ErrorsJoinTheOutputOnlyWhenAsked) {
  // The old entry shows that captured output replaces the target's content instead of being added
  // to it.
  QStringList out{"old"};
  EXPECT_EQ(Exec({"/bin/sh", "-c", "echo out; echo err >&2; exit 2"}, &out), 2 | F);
  EXPECT_EQ(out, QStringList{"out"});
  EXPECT_EQ(Exec({"/bin/sh", "-c", "echo out; echo err >&2"}, &out, eoCaptureOutput | eoCaptureErrors), 0u);
  EXPECT_EQ(out, (QStringList{"out", "err"}));
  // Without capture nothing is collected and the target stays as it was.
  out = QStringList{"kept"};
  EXPECT_EQ(Exec({"/bin/sh", "-c", "echo out"}, &out, 0), 0u);
  EXPECT_EQ(out, QStringList{"kept"});
}

TEST(ProcessExec, ArgumentsReachTheChildUnchanged) {
  // These are characters that a shell would split, expand or remove. printf repeats its format for
  // each argument, so every one appears in brackets on its own line and even the empty one is
  // visible as "[]".
  const QStringList args{"with blank", "double\"quote", "single'quote", "back\\slash", "",
                         "$HOME",      "*.txt",         "tab\there",    "ümlaut",      "a;b|c&d"};
  QStringList out;
  ASSERT_EQ(Exec(QStringList{"/usr/bin/printf", "[%s]\\n"} + args, &out), 0u);
  QStringList expected;
  for (const QString &a : args) expected << "[" + a + "]";
  EXPECT_EQ(out, expected);
  // Through one command line: quoting and splitting give the same arguments.
  QString line = JoinCommandLine(QStringList{"/usr/bin/printf", "[%s]\\n"} + args);
  // Splitting has to undo joining exactly, or a command stored as one line would run with other
  // arguments.
  EXPECT_EQ(SplitCommandLine(line), QStringList({"/usr/bin/printf", "[%s]\\n"}) + args);
  out.clear();
  ASSERT_EQ(ExecuteCommand(line, QString(), eoCaptureOutput, 20000, false, &out), 0u);
  EXPECT_EQ(out, expected);
}

TEST(ProcessExec, CommandLineSplitting) {
  // Single quotes keep everything as written. In double quotes a backslash is dropped only before
  // certain characters, so "\$x" gives "$x" while "a\nb" keeps its backslash. Quoted pieces that
  // touch form one word, empty quotes give an empty word, and an unclosed quote runs to the end of
  // the line.
  struct Case {
    const char *line;
    QStringList words;
  } cases[] = {
      {"  prog  a   b ", {"prog", "a", "b"}},
      {"prog 'a b' \"c d\"", {"prog", "a b", "c d"}},
      {R"(prog "say \"hi\"" 'it''s' a\ b)", {"prog", "say \"hi\"", "its", "a b"}},
      {R"(prog "a\nb" "\$x" '\$x')", {"prog", "a\\nb", "$x", "\\$x"}},
      {R"(prog "" '')", {"prog", "", ""}},
      {"prog \"unclosed quote", {"prog", "unclosed quote"}},
      {"", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

TEST(ProcessExec, TimeOutLeavesTheProgramRunning) {
  QElapsedTimer t;
  t.start();
  QStringList out{"old"};
  // A negative limit runs out here too, well before the script's 3 seconds. "started" was already
  // written by then, but output from an unfinished run is not handed over.
  EXPECT_EQ(Exec({"/bin/sh", "-c", "echo started; sleep 3"}, &out, eoCaptureOutput, -300), EXEC_WAIT_TIMEOUT);
  EXPECT_TRUE(out.isEmpty());  // the target is emptied
  EXPECT_LT(t.elapsed(), 2500);
  EXPECT_EQ(Exec({"/bin/sleep", "3"}, nullptr, 0, 200, true), EXEC_STILL_ACTIVE | F);
  // A program that ends with 0 before the limit keeps the result clean.
  EXPECT_EQ(Exec({"/bin/true"}, nullptr, 0, 5000, true), 0u);

  // Polling a started program.
  auto h = StartProcess("/bin/sh -c 'sleep 0.5; exit 4'", QString());
  EXPECT_EQ(WaitForProcess(h, 100, false), EXEC_WAIT_TIMEOUT);
  // After a wait that ran out the handle stays valid, which is what makes polling possible.
  ASSERT_NE(h, nullptr);
  uint32_t rc;
  int polls = 0;
  // Each round waits up to 100 ms, and the counter ends the loop after about 10 seconds if the
  // program hangs. The check below then fails on the timeout value.
  while ((rc = WaitForProcess(h, 100, false)) == EXEC_WAIT_TIMEOUT && polls++ < 100) {
  }
  EXPECT_EQ(rc, 4 | F);
  EXPECT_EQ(h, nullptr);
}

TEST(ProcessExec, OwnConsoleEndsTheProgramAfterTheWait) {
  test::TempDir dir;
  QString marker = dir.file("ended");
  // The script leaves its marker only if SIGTERM reaches it. The sleep runs in the background
  // because a shell puts off a trap until a foreground command ends, whereas "wait" is interrupted
  // at once.
  EXPECT_EQ(Exec({"/bin/sh", "-c", "trap 'touch " + marker + "; exit 0' TERM; sleep 5 & wait"}, nullptr,
                 eoCaptureOutput | eoOwnConsole, 300),
            EXEC_WAIT_TIMEOUT);
  // Checked with no pause, so the call may return only after the script has handled the signal.
  EXPECT_TRUE(QFile::exists(marker));
}

TEST(ProcessExec, CancelEndsOnlyTheUnlimitedWaitOfItsOwnExecution) {
  // Two executions at once, each with its own cancel: cancelling one leaves the other waiting.
  std::atomic<bool> cancelFirst{false};
  // Written by the threads and read here only after the join.
  std::atomic<uint32_t> first{1}, second{1};
  std::thread a([&] {
    first = ExecuteArgsWithOutput("/bin/sleep", {"5"}, QString(), eoCaptureOutput, 0, false, nullptr, CP_UTF8,
                                  [&] { return cancelFirst.load(); });
  });
  std::thread b([&] {
    second = ExecuteArgsWithOutput("/bin/sh", {"-c", "sleep 1; exit 6"}, QString(), eoCaptureOutput, 0, false,
                                   nullptr, CP_UTF8, [] { return false; });
  });
  QElapsedTimer t;
  t.start();
  // May take effect before the child is even running; the wait has to notice it all the same.
  cancelFirst = true;
  a.join();
  // A cancelled wait gives the same result as one that ran out. The limit of 4 seconds below is
  // shorter than the sleep of 5, so only the cancel can explain an early return.
  EXPECT_EQ(first.load(), EXEC_WAIT_TIMEOUT);
  EXPECT_LT(t.elapsed(), 4000);
  b.join();
  EXPECT_EQ(second.load(), 6 | F);

  // A limited wait does not ask the cancel.
  EXPECT_EQ(ExecuteArgsWithOutput("/bin/sh", {"-c", "sleep 0.5; exit 6"}, QString(), eoCaptureOutput, 5000, false,
                                  nullptr, CP_UTF8, [] { return true; }),
            6 | F);
}

TEST(ProcessExec, OutputDecodingAndZeroBytes) {
  QStringList out;
  // "öß" as a console program writes it in code page 850.
  ASSERT_EQ(ExecuteArgsWithOutput("/usr/bin/printf", {"\\224\\341"}, QString(), eoCaptureOutput, 5000, false,
                                  &out, CP_OEM_850),
            0u);
  // Octal 224 and 341 are the bytes 0x94 and 0xE1, which stand for these two letters in code page
  // 850 but are not valid UTF-8.
  EXPECT_EQ(out, QStringList{"öß"});
  // A zero byte cuts its 1024-byte block: 5 bytes of the first block, 6 of the second.
  ASSERT_EQ(Exec({"/usr/bin/python3", "-c",
                  "import sys; sys.stdout.buffer.write(b'a'*5 + b'\\0' + b'b'*1018 + b'c'*6)"},
                 &out),
            0u);
  // 5 letters, the zero and 1018 letters fill the first 1024 bytes, so every "b" is lost with the
  // rest of that block.
  EXPECT_EQ(out, QStringList{"aaaaacccccc"});
}

TEST(ProcessExec, ShowOutputGoesToTheHandler) {
  QString title, text;
  int calls = 0;
  // The handler holds references to local variables, so it has to be removed before the test
  // returns.
  SetShowTextHandler([&](const QString &t, const QString &x) {
    title = t;
    text = x;
    ++calls;
  });
  EXPECT_EQ(ExecuteWithOutput("/bin/echo", "echo hello", QString(), eoCaptureOutput | eoShowOutput, 5000,
                              false, nullptr, CP_UTF8),
            0u);
  EXPECT_EQ(title, "/bin/echo");
  // The handler gets the text as written, newline included, unlike the list of lines that a
  // capture fills.
  EXPECT_EQ(text, "hello\n");
  EXPECT_EQ(ExecuteWithOutput("/bin/true", "true", QString(), eoCaptureOutput | eoShowOutput, 5000, false,
                              nullptr, CP_UTF8),
            0u);
  EXPECT_EQ(calls, 1);  // empty output shows nothing
  SetShowTextHandler(nullptr);
}

TEST(ProcessExec, ShellExecuteRunsProgramsAndWaits) {
  test::TempDir dir;
  // The parameters are one text that is split by the quoting rules, so "exit 7" reaches the shell
  // as a single argument.
  EXPECT_EQ(ShellExecuteAndWait("/bin/sh", "-c 'exit 7'", dir.path(), false, 5000, false), 7 | F);
  EXPECT_EQ(ShellExecuteAndWait("/bin/sleep", "3", QString(), false, 200, false), EXEC_WAIT_TIMEOUT);
  EXPECT_EQ(ShellExecuteAndWait(dir.file("missing.txt"), QString(), QString(), false, 200, false),
            ERROR_FILE_NOT_FOUND);
}

TEST(ProcessExec, RunElevatedStartsNothingWhenElevatedAlready) {
  // Without root the calls would really try to start an elevated program. False means here that
  // nothing was started.
  SKIP_UNLESS_ROOT("only a program that is elevated already starts nothing");
  EXPECT_FALSE(RunElevated("/bin/true", QString(), QString()));
  EXPECT_FALSE(RunElevatedInCurrentDir("/bin/true", QString()));
}

}  // namespace
}  // namespace arcavel
