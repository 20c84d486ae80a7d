// The real program under a virtual display, driven by its keys: a schedule set on the Schedules
// page is in the preferences file the moment it is set, so that a SIGKILL right after it loses
// nothing; and closing the window with "Keep running in background" on, where no notification
// area could bring the window back, quits the program instead of leaving it running unseen.
#include "base/UnicodeIniFile.h"
#include "model/PreferencesFile.h"
#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include <QDir>
#include <QFile>

using namespace arcavel;
using namespace arcavel::test;

namespace {

class ScheduleKept : public ArcavelChild {
 protected:
  // Preferences with one task in the backup list and schedule 1 on that task, never started.
  QString Prepare() {
    const QString task = Task(QStringLiteral("Docs"), root_ + "/src", root_ + "/dest");
    WriteFile(root_ + "/src/a.txt", "a");
    TPreferences prefs;
    prefs.IniName = root_ + "/a.ini";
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

  TAutoTask StoredSchedule() {
    TPreferences again;
    again.Env.CmdTaskDir = root_;
    again.LoadSettings(root_ + "/a.ini");
    return again.AutoTasks[0];
  }
};

}  // namespace

TEST_F(ScheduleKept, AScheduleSetOnThePageSurvivesAKill) {
  REQUIRE_TOOL("xvfb-run");
  REQUIRE_TOOL("xdotool");
  REQUIRE_TOOL("python3");
  const QString task = Prepare();
  QByteArray out;
  ASSERT_EQ(Drive(QStringLiteral("kill"), &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("window shown")) << out.toStdString();
  EXPECT_TRUE(out.contains("schedule written")) << out.toStdString();
  EXPECT_TRUE(out.contains("exit: 137")) << out.toStdString();  // killed, nothing saved at an end
  const TAutoTask stored = StoredSchedule();
  EXPECT_EQ(stored.TaskPath, task);
  EXPECT_EQ(stored.BuProcess, asDailyAt);
  EXPECT_EQ(stored.WeekDay, 0x7Fu);
}

TEST_F(ScheduleKept, ClosingWithoutANotificationAreaQuits) {
  REQUIRE_TOOL("xvfb-run");
  REQUIRE_TOOL("xdotool");
  REQUIRE_TOOL("python3");
  Prepare();
  QByteArray out;
  ASSERT_EQ(Drive(QStringLiteral("close"), &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("schedule written")) << out.toStdString();
  // A daily schedule keeps the program in the background where it can; here nothing could
  // show its window again, so it ended.
  EXPECT_FALSE(out.contains("still running")) << out.toStdString();
  EXPECT_TRUE(out.contains("exit: 0")) << out.toStdString();
  EXPECT_EQ(StoredSchedule().BuProcess, asDailyAt);
}
