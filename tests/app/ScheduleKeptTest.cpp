// The real program under a virtual display without a notification area, driven by its keys: a
// schedule set on the Schedules page is in the preferences file the moment it is set, so that a
// SIGKILL right after it loses nothing; with "Keep running in background" the window's close
// leaves the program running hidden, its schedule runs at its time and a second start brings
// the window back; without it the close ends the program.
#include "base/UnicodeIniFile.h"
#include "model/PreferencesFile.h"
#include "tests/app/ArcavelChild.h"
#include "tests/app/OwnXServer.h"
#include "tests/support/Requires.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace arcavel;
using namespace arcavel::test;

namespace {

class ScheduleKept : public ArcavelChild {
 protected:
  // Preferences (in ini) with one task in the backup list and schedule 1 on that task, never
  // started.
  QString Prepare(const QString &ini) {
    const QString task = Task(QStringLiteral("Docs"), root_ + "/src", root_ + "/dest");
    WriteFile(root_ + "/src/a.txt", "a");
    TPreferences prefs;
    prefs.IniName = ini;
    QDir().mkpath(QFileInfo(ini).absolutePath());
    prefs.TaskLists[tlBackup] = {TTaskListEntry{task, false}};
    prefs.CurrentTasks[tlBackup] = task;
    prefs.AutoTasks[0] = TAutoTask(task);
    prefs.SaveToIni();
    // The icon style is chosen: a start without a run option asks nothing before the window.
    // (The child's settings folder is below the XDG_CONFIG_HOME the child is given.)
    for (const QString &folder : {root_, root_ + "/config/Arcavel6"}) {
      QDir().mkpath(folder);
      TUnicodeIniFile cfg = TUnicodeIniFile::CreateForWrite(folder + "/Arcavel.cfg", false);
      cfg.WriteInteger(QStringLiteral("Config"), QStringLiteral("IconStyle"), 0);
      cfg.UpdateFile();
    }
    return task;
  }

  // Starts the program under a virtual display with a probe that waits for its window, sends
  // Ctrl+1 (schedule 1 on the Schedules page, its start kind focused) and picks the fourth kind
  // ("Daily at selected time") from the opened list, waits until the preferences file holds
  // it, and then either kills the program (SIGKILL) or closes its window with Escape and waits
  // for it to end by itself.
  int Drive(const QString &then, QByteArray *out) {
    const QString probe = root_ + "/probe.sh";
    WriteFile(probe,
              "#!/bin/sh\n"
              "ini=$1; then=$2; shift 2\n"
              "\"$@\" & pid=$!\n"
              "alive() { case \"$(ps -o stat= -p $pid)\" in ''|Z*) return 1;; esac; }\n"
              "w=\n"
              "while [ -z \"$w\" ] && alive; do\n"
              "  w=$(xdotool search --onlyvisible --name 'Control Panel' 2>/dev/null | head -n 1)\n"
              "done\n"
              "if [ -z \"$w\" ]; then echo 'no window'; wait $pid; echo \"exit: $?\"; exit 0; fi\n"
              "echo 'window shown'\n"
              "xdotool windowfocus --sync \"$w\"\n"
              "xdotool key ctrl+1 F4 Down Down Down Return\n"
              // The section of schedule 1 with start kind 3, in the UTF-16 file.
              "python3 - \"$ini\" <<'EOF'\n"
              "import re, sys, time\n"
              "end = time.time() + 60\n"
              "while time.time() < end:\n"
              "    try:\n"
              "        text = open(sys.argv[1], 'rb').read().decode('utf-16')\n"
              "    except (OSError, UnicodeError):\n"
              "        text = ''\n"
              "    m = re.search(r'\\[AutoTask0\\]([^\\[]*)', text)\n"
              "    if m and re.search(r'^Mode=3\\s*$', m.group(1), re.M):\n"
              "        print('schedule written')\n"
              "        break\n"
              "    time.sleep(0.05)\n"
              "EOF\n"
              "if [ \"$then\" = kill ]; then\n"
              "  kill -9 $pid\n"
              "else\n"
              "  xdotool key Escape\n"
              "  n=0\n"
              "  while alive && [ $n -lt 1200 ]; do n=$((n+1)); sleep 0.05; done\n"
              "  if alive; then echo 'still running'; kill -9 $pid; fi\n"
              "fi\n"
              "wait $pid; echo \"exit: $?\"\n");
    QFile::setPermissions(probe, QFile::permissions(probe) | QFile::ExeOwner);
    int code = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
      code = Run({"-ini:" + root_ + "/a.ini"}, out,
                 {QStringLiteral("env"), QStringLiteral("-u"), QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xvfb-run"),
                  QStringLiteral("-a"), probe, root_ + "/a.ini", then});
      // A virtual display that did not come up (two servers started at once took one number)
      // is no run of the program: it goes again on another display.
      if (!out->contains("could not connect to display") && !out->contains("needs a display")) break;
    }
    return code;
  }

  // On a virtual display of the test's own (no window manager, no notification area): waits for
  // the window. "schedule" sets schedule 1 to "Daily at selected time" (Ctrl+1, the start kind's
  // list) and types a time a little ahead into the time field, which has the focus then: the
  // hours selected (Home, Shift+Right twice) and four digits typed, as a user who overwrites the
  // hours does. Once the preferences file holds that time and "Keep running in background", Esc
  // (the window's key for its "Standby" button) closes the window; the message that says where
  // the program went is answered, the window is gone with the program running, the schedule's
  // copy appears at its time, and a second start brings the window back and ends. Then the
  // program is ended. "plain" only closes with Esc. Every wait is for a condition (a window, a
  // line in the file, the copy), polled, with a safety net.
  int Background(const QString &then, QByteArray *out) {
    if (!xserver_.Start()) return -4;
    display_ = xserver_.Display;
    // The runtime folder where a second start finds the first, the test's own.
    QDir().mkpath(root_ + "/run");
    QFile::setPermissions(root_ + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString probe = root_ + "/background.sh";
    const QString copy = CopyPath(root_ + "/dest", root_ + "/src") + "/a.txt";
    WriteFile(root_ + "/wait.py",
              // Waits until the section of schedule 1 in the UTF-16 preferences file has the
              // start kind 3 and (if given) the next start at that millisecond of the day, and
              // the file keeps the program running in the background; prints the section.
              "import re, sys, time\n"
              "ini, ms, what = sys.argv[1], sys.argv[2], sys.argv[3]\n"
              "end = time.time() + 120\n"
              "section = ''\n"
              "while time.time() < end:\n"
              "    try:\n"
              "        text = open(ini, 'rb').read().decode('utf-16')\n"
              "    except (OSError, UnicodeError):\n"
              "        text = ''\n"
              "    m = re.search(r'\\[AutoTask0\\]([^\\[]*)', text)\n"
              "    section = m.group(1) if m else ''\n"
              "    if re.search(r'^Mode=3\\s*$', section, re.M) and \\\n"
              "            (ms == '-' or re.search(r'^BackupTime=' + ms + r'\\b', section, re.M)) and \\\n"
              "            re.search(r'^SysTray=1\\s*$', text, re.M):\n"
              "        print(what)\n"
              "        sys.exit(0)\n"
              "    time.sleep(0.05)\n"
              "print(what + ' not seen: ' + section)\n"
              "sys.exit(1)\n");
    WriteFile(probe,
              "#!/bin/sh\n"
              "ini=$1; then=$2; copy=$3; shift 3\n"
              "dir=$(dirname \"$0\")\n"
              "\"$@\" & pid=$!\n"
              "alive() { case \"$(ps -o stat= -p $pid)\" in ''|Z*) return 1;; esac; }\n"
              "shown() { xdotool search --onlyvisible --name \"$1\" 2>/dev/null | head -n 1; }\n"
              // wait N COMMAND...: polls COMMAND until it succeeds, at most N times.
              "wait_for() { n=$1; shift; until \"$@\"; do n=$((n-1)); [ $n -gt 0 ] || return 1; sleep 0.05; done; }\n"
              "window_shown() { [ -n \"$(shown 'Control Panel')\" ]; }\n"
              "window_gone() { [ -z \"$(shown 'Control Panel')\" ]; }\n"
              "window_or_end() { window_shown || ! alive; }\n"
              "finish() {\n"
              "  kill $pid 2>/dev/null; wait_for 1200 eval '! alive'\n"
              "  if alive; then echo 'still running'; kill -9 $pid; fi\n"
              "  wait $pid; echo \"exit: $?\"; exit 0\n"
              "}\n"
              "wait_for 2400 window_or_end\n"
              "w=$(shown 'Control Panel')\n"
              "if [ -z \"$w\" ]; then echo 'no window'; wait $pid; echo \"exit: $?\"; exit 0; fi\n"
              "echo 'window shown'\n"
              "xdotool windowfocus --sync \"$w\"\n"
              "if [ \"$then\" = plain ]; then\n"
              "  xdotool key Escape\n"
              "  wait_for 1200 eval '! alive'\n"
              "  if alive; then echo 'still running'; kill -9 $pid; fi\n"
              "  wait $pid; echo \"exit: $?\"; exit 0\n"
              "fi\n"
              "xdotool key ctrl+1 F4 Down Down Down Return\n"
              // The start kind is set (the field has the focus from then on).
              "python3 \"$dir/wait.py\" \"$ini\" - 'kind set' || finish\n"
              // The next minute when half a minute or more remains of this one, else the one
              // after: 30 to 90 seconds ahead, room enough to type on a loaded machine.
              "now=$(date +%s); s=$((now % 60)); ahead=1; [ $s -lt 30 ] || ahead=2\n"
              "at=$((now - s + ahead * 60))\n"
              "ms=$(( ($(date -d @$at +%-H) * 60 + $(date -d @$at +%-M)) * 60000 ))\n"
              "xdotool key Home shift+Right shift+Right\n"
              "xdotool type \"$(date -d @$at +%H%M)\"\n"
              // A typed time counts once the field is left.
              "xdotool key Tab\n"
              "python3 \"$dir/wait.py\" \"$ini\" \"$ms\" 'schedule written' || finish\n"
              "xdotool key Escape\n"
              // The message that says where the program went.
              "info_shown() { [ -n \"$(shown 'Information')\" ]; }\n"
              "if wait_for 1200 info_shown; then\n"
              "  xdotool windowfocus --sync \"$(shown 'Information')\"\n"
              "  echo 'told: Arcavel keeps running in the background'\n"
              "  xdotool key Return\n"
              "fi\n"
              "wait_for 1200 window_gone\n"
              "if alive && window_gone; then echo 'hidden and running'; fi\n"
              // The copy at the schedule's time (90 seconds at most, a tick every ten), with room
              // to spare for a loaded machine.
              "copied() { [ -e \"$copy\" ] || ! alive; }\n"
              "wait_for 6000 copied\n"
              "if [ -e \"$copy\" ]; then echo \"backup made: $(date +%s) due: $at\"; fi\n"
              // A second start hands over to the running program and ends.
              "timeout 120 \"$@\"; echo \"second start ended: $?\"\n"
              "wait_for 2400 window_or_end\n"
              "if window_shown; then echo 'window back'; fi\n"
              "finish\n");
    QFile::setPermissions(probe, QFile::permissions(probe) | QFile::ExeOwner);
    // Without "-ini:": a start with a preferences file of its own is an instance of its own,
    // which a second start would not find.
    auto p = Start({}, {probe, DefaultIni(), then, copy});
    if (!p->waitForStarted(10000)) return -1;
    // A safety net well beyond the minute and a half the schedule waits (and within the
    // test's own time limit, so that a failure shows what the script saw).
    if (!p->waitForFinished(540000)) {
      p->kill();
      p->waitForFinished();
      *out = p->readAll();
      return -2;
    }
    *out = p->readAll();
    return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -3;
  }

  void TearDown() override { xserver_.Stop(); }

  // The preferences file of a start without "-ini:".
  QString DefaultIni() const { return root_ + "/config/Arcavel6/Arcavel.ini"; }

  TAutoTask StoredSchedule(const QString &ini) {
    TPreferences again;
    again.Env.CmdTaskDir = root_;
    again.LoadSettings(ini);
    return again.AutoTasks[0];
  }

  TOwnXServer xserver_;
};

}  // namespace

TEST_F(ScheduleKept, AScheduleSetOnThePageSurvivesAKill) {
  REQUIRE_TOOL("xvfb-run");
  REQUIRE_TOOL("xdotool");
  REQUIRE_TOOL("python3");
  const QString task = Prepare(root_ + "/a.ini");
  QByteArray out;
  ASSERT_EQ(Drive(QStringLiteral("kill"), &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("window shown")) << out.toStdString();
  EXPECT_TRUE(out.contains("schedule written")) << out.toStdString();
  EXPECT_TRUE(out.contains("exit: 137")) << out.toStdString();  // killed, nothing saved at an end
  const TAutoTask stored = StoredSchedule(root_ + "/a.ini");
  EXPECT_EQ(stored.TaskPath, task);
  EXPECT_EQ(stored.BuProcess, asDailyAt);
  EXPECT_EQ(stored.WeekDay, 0x7Fu);
}

TEST_F(ScheduleKept, ClosingWithoutKeepRunningEnds) {
  REQUIRE_TOOL("Xvfb");
  REQUIRE_TOOL("xdotool");
  Prepare(DefaultIni());
  // No schedule waits and "Keep running in background" is off: Escape ends the program.
  QByteArray out;
  ASSERT_EQ(Background(QStringLiteral("plain"), &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("window shown")) << out.toStdString();
  EXPECT_FALSE(out.contains("still running")) << out.toStdString();
  EXPECT_TRUE(out.contains("exit: 0")) << out.toStdString();
}

// A user who keeps the program for its schedule: the time typed on the Schedules page is the one
// stored, the close hides the window (there is no notification area to go to, and the program
// says so), the copy is made at that time and a second start shows the window again.
TEST_F(ScheduleKept, InTheBackgroundWithoutANotificationAreaTheScheduleRunsAndASecondStartShowsTheWindow) {
  REQUIRE_TOOL("Xvfb");
  REQUIRE_TOOL("xdotool");
  REQUIRE_TOOL("python3");
  Prepare(DefaultIni());
  QByteArray out;
  ASSERT_EQ(Background(QStringLiteral("schedule"), &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("schedule written")) << out.toStdString();
  // The close told where the program went, and the window went away with the program running.
  EXPECT_TRUE(out.contains("told: Arcavel keeps running in the background")) << out.toStdString();
  EXPECT_TRUE(out.contains("hidden and running")) << out.toStdString();
  // At its time the schedule made the copy, and a second start showed the window again.
  EXPECT_TRUE(out.contains("backup made")) << out.toStdString();
  // Not before its time (the seconds when the copy was seen, and those of the time typed).
  const QRegularExpressionMatch times = QRegularExpression("backup made: (\\d+) due: (\\d+)").match(QString::fromUtf8(out));
  if (times.hasMatch()) {
    EXPECT_GE(times.captured(1).toLongLong(), times.captured(2).toLongLong()) << out.toStdString();
  }
  EXPECT_TRUE(out.contains("second start ended: 0")) << out.toStdString();
  EXPECT_TRUE(out.contains("window back")) << out.toStdString();
  EXPECT_TRUE(QFileInfo::exists(CopyPath(root_ + "/dest", root_ + "/src") + "/a.txt"));
  const TAutoTask stored = StoredSchedule(DefaultIni());
  EXPECT_EQ(stored.BuProcess, asDailyAt);
  EXPECT_GT(stored.LastTime, 0.0);  // the run is recorded
}
