// The client of the user timers against a recording stand-in for "systemctl --user": what it
// writes, what it asks systemctl to do, and what it reads back from canned "show" output.

#include "schedule/TaskScheduler.h"
#include "tests/schedule/ScheduleFixture.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <map>

using namespace arcavel;
using arcavel::test::ScheduleZone;

namespace {

class RecordingSystemctl : public ISystemctl {
 public:
  int Run(const QStringList &args, QString *out) override {
    calls.push_back(args.join(u' '));
    if (!managerUp) return 1;
    if (args.value(0) == QStringLiteral("show")) {
      const auto it = show.find(args.value(1));
      *out = it == show.end() ? QString() : it->second;
    }
    return failing.contains(args.value(0)) ? 1 : 0;
  }
  int EnableLinger(QString *out) override {
    calls.push_back(QStringLiteral("linger"));
    *out = QStringLiteral("Access denied");
    return lingerCode;
  }
  QStringList calls;
  int lingerCode = 0;
  std::map<QString, QString> show;  // unit -> output
  QStringList failing;
  bool managerUp = true;
};

class TaskScheduler : public ScheduleZone {
 protected:
  void SetUp() override {
    ScheduleZone::SetUp();
    SetNow(At(2024, 3, 5, 9, 0));
    systemctl_ = std::make_shared<RecordingSystemctl>();
  }
  TTaskDefinition Weekly() const {
    TTaskDefinition t;
    TTaskAction &a = t.NewAction(taExec);
    a.ExecPath = QStringLiteral("/usr/bin/arcavel");
    a.ExecArguments = QStringLiteral("-force /home/anna/Arcavel/Daily.buj");
    TTaskTrigger &w = t.NewTrigger(ttWeekly);
    w.StartTime = At(2024, 3, 4, 7, 30);
    w.DaysOfWeek = 0x0A;
    TTaskTrigger &l = t.NewTrigger(ttLogon);
    l.Delay = 60;
    t.NewTrigger(ttIdle);  // kept, described, but no timer
    return t;
  }
  test::TempDir dir_;
  std::shared_ptr<RecordingSystemctl> systemctl_;
};

}  // namespace

TEST_F(TaskScheduler, RegisterListRunStopDeleteReimport) {
  const QString units = dir_.file(QStringLiteral("systemd/user"));
  TTaskScheduler client(systemctl_, units, QStringLiteral("/usr/bin/arcavel"));
  ASSERT_EQ(client.Init(), kSchedOk);
  EXPECT_EQ(client.TaskCount(), 0);

  const QString service = QStringLiteral("arcavel-Daily.service");
  systemctl_->show[service] =
      QStringLiteral("ActiveState=inactive\nExecMainStatus=2\nExecMainStartTimestamp=@1709620200\n");
  systemctl_->show[QStringLiteral("arcavel-Daily-0.timer")] =
      QStringLiteral("NextElapseUSecRealtime=@1709706600\nLastTriggerUSec=@1709620200\n");
  systemctl_->calls.clear();
  ASSERT_EQ(client.RegisterTask(QStringLiteral("Daily"), Weekly(), QStringLiteral("anna"), QStringLiteral("secret")), 0)
      << client.ErrorMessage().toStdString();
  EXPECT_TRUE(QFile::exists(units + QStringLiteral("/arcavel-Daily.service")));
  EXPECT_TRUE(QFile::exists(units + QStringLiteral("/arcavel-Daily-0.timer")));
  EXPECT_TRUE(QFile::exists(units + QStringLiteral("/arcavel-Daily-1.timer")));
  EXPECT_FALSE(QFile::exists(units + QStringLiteral("/arcavel-Daily-2.timer")));
  // The password is stored nowhere.
  for (const QString &f : QDir(units).entryList(QDir::Files)) {
    QFile file(units + u'/' + f);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("secret")) << f.toStdString();
  }
  EXPECT_EQ(systemctl_->calls.mid(0, 3),
            QStringList({"daemon-reload", "enable --now arcavel-Daily-0.timer", "enable arcavel-Daily-1.timer"}));

  // The listing: state from "show", the definition from the unit.
  ASSERT_EQ(client.TaskCount(), 1);
  const TTimerTask &t = client.Tasks()[0];
  EXPECT_EQ(t.TaskName, QStringLiteral("Daily"));
  EXPECT_EQ(t.Status, tsReady);
  EXPECT_EQ(t.LastResult, 2);
  EXPECT_EQ(t.LastRunTime, At(2024, 3, 5, 7, 30));
  EXPECT_EQ(t.NextRunTime, At(2024, 3, 6, 7, 30));
  EXPECT_EQ(t.Definition, Weekly());
  EXPECT_EQ(client.IndexOfTask(QStringLiteral("daily")), 0);

  systemctl_->calls.clear();
  EXPECT_TRUE(client.Run(0));
  EXPECT_TRUE(client.Stop(0));
  EXPECT_EQ(systemctl_->calls, QStringList({"start --no-block " + service, "stop " + service}));

  // Disabled: the definition says so, the timers follow.
  systemctl_->calls.clear();
  EXPECT_TRUE(client.SetEnabled(0, false));
  EXPECT_TRUE(systemctl_->calls.contains(QStringLiteral("disable --now arcavel-Daily-1.timer")));
  EXPECT_EQ(client.Tasks()[0].Status, tsDisabled);

  // A fresh client (another start of the program) reads the same task back.
  TTaskScheduler again(systemctl_, units, QStringLiteral("/usr/bin/arcavel"));
  ASSERT_EQ(again.Init(), kSchedOk);
  ASSERT_EQ(again.TaskCount(), 1);
  TTaskDefinition disabled = Weekly();
  disabled.Enabled = false;
  EXPECT_EQ(again.Tasks()[0].Definition, disabled);

  systemctl_->calls.clear();
  EXPECT_TRUE(again.DeleteTask(QStringLiteral("Daily")));
  EXPECT_EQ(again.TaskCount(), 0);
  EXPECT_TRUE(QDir(units).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(systemctl_->calls.contains(QStringLiteral("disable --now arcavel-Daily-0.timer")));
  EXPECT_FALSE(again.DeleteTask(QStringLiteral("Daily")));
  EXPECT_FALSE(again.ErrorMessage().isEmpty());
}

TEST_F(TaskScheduler, FailuresAndNoManager) {
  const QString units = dir_.file(QStringLiteral("units"));
  TTaskScheduler client(systemctl_, units, QStringLiteral("/usr/bin/arcavel"));
  ASSERT_EQ(client.Init(), kSchedOk);
  // A running task shows as running; a unit of the same prefix that is not ours is not listed.
  test::WriteFile(units + QStringLiteral("/arcavel-other.service"), "[Service]\nExecStart=/bin/true\n");
  systemctl_->show[QStringLiteral("arcavel-Run.service")] = QStringLiteral("ActiveState=activating\n");
  ASSERT_EQ(client.RegisterTask(QStringLiteral("Run"), Weekly()), 0);
  EXPECT_EQ(client.Tasks()[0].Status, tsRunning);
  EXPECT_EQ(client.TaskCount(), 1);
  // systemctl refusing the reload fails the registration with its message.
  systemctl_->failing << QStringLiteral("daemon-reload");
  EXPECT_EQ(client.RegisterTask(QStringLiteral("Other"), Weekly()), -1);
  EXPECT_FALSE(client.ErrorMessage().isEmpty());
  EXPECT_EQ(client.RegisterTask(QString(), Weekly()), -1);

  // No user manager: "not available", nothing is written.
  auto none = std::make_shared<RecordingSystemctl>();
  none->managerUp = false;
  TTaskScheduler absent(none, dir_.file(QStringLiteral("absent")), QStringLiteral("/usr/bin/arcavel"));
  EXPECT_EQ(absent.Init(), kSchedNotAvailable);
  EXPECT_EQ(absent.RegisterTask(QStringLiteral("X"), Weekly()), -1);
  EXPECT_FALSE(QDir(dir_.file(QStringLiteral("absent"))).exists());
}

TEST_F(TaskScheduler, RunningWhileLoggedOffAsksTheLoginManagerAndARefusalWritesNothing) {
  const QString units = dir_.file(QStringLiteral("systemd/user"));
  TTaskScheduler client(systemctl_, units, QStringLiteral("/usr/bin/arcavel"));
  ASSERT_EQ(client.Init(), kSchedOk);
  TTaskDefinition task = Weekly();
  task.LogonType = ltPassword;
  systemctl_->lingerCode = 1;
  EXPECT_EQ(client.RegisterTask(QStringLiteral("Night"), task), -1);
  EXPECT_EQ(client.ErrorCode(), kSchedAccountRefused);
  EXPECT_TRUE(client.ErrorMessage().contains(QStringLiteral("Access denied")));
  EXPECT_FALSE(QFile::exists(units + QStringLiteral("/arcavel-Night.service")));
  systemctl_->lingerCode = 0;
  systemctl_->calls.clear();
  EXPECT_GE(client.RegisterTask(QStringLiteral("Night"), task), 0);
  EXPECT_EQ(systemctl_->calls.value(0), QStringLiteral("linger"));
  // A task of the logged-on user does not ask.
  task.LogonType = ltToken;
  systemctl_->calls.clear();
  EXPECT_GE(client.RegisterTask(QStringLiteral("Night"), task), 0);
  EXPECT_FALSE(systemctl_->calls.contains(QStringLiteral("linger")));
}

// The windows pass a listed task's own name: the listing is read anew on the way, so the
// name must not be read from it afterwards (the next task would take its place).
TEST_F(TaskScheduler, ATaskDeletedOrRegisteredByItsListedNameIsTheOneMeant) {
  TTaskScheduler client(systemctl_, dir_.file(QStringLiteral("units")), QStringLiteral("/usr/bin/arcavel"));
  ASSERT_EQ(client.Init(), kSchedOk);
  ASSERT_EQ(client.RegisterTask(QStringLiteral("A"), Weekly()), 0);
  ASSERT_EQ(client.RegisterTask(QStringLiteral("B"), Weekly()), 1);
  EXPECT_EQ(client.RegisterTask(client.Tasks()[1].TaskName, client.Tasks()[1].Definition), 1);
  EXPECT_TRUE(client.DeleteTask(client.Tasks()[0].TaskName)) << client.ErrorMessage().toStdString();
  ASSERT_EQ(client.TaskCount(), 1);
  EXPECT_EQ(client.Tasks()[0].TaskName, QStringLiteral("B"));
}

// A unit is line based: a line break (or any control character) in a value the unit takes from
// the task would end its line and write directives of its own. Such a task writes no unit at all.
TEST_F(TaskScheduler, ValuesWithControlCharactersWriteNoUnit) {
  const QString units = dir_.file(QStringLiteral("systemd/user"));
  TTaskScheduler client(systemctl_, units, QStringLiteral("/usr/bin/arcavel"));
  ASSERT_EQ(client.Init(), kSchedOk);
  struct Case {
    const char *what;
    QString name;
    std::function<void(TTaskAction &)> edit;
  } cases[] = {
      {"start-in folder", QStringLiteral("Daily"),
       [](TTaskAction &a) { a.ExecWorkingDirectory = QStringLiteral("/tmp\nExecStartPre=/bin/sh -c id"); }},
      {"task name with CR LF", QStringLiteral("Daily\r\nExecStartPre=/bin/true"), [](TTaskAction &) {}},
      {"arguments", QStringLiteral("Daily"), [](TTaskAction &a) { a.ExecArguments += QStringLiteral("\x0b-x"); }},
      {"program", QStringLiteral("Daily"), [](TTaskAction &a) { a.ExecPath += QStringLiteral("\n"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TTaskDefinition task = Weekly();
    c.edit(task.Actions.front());
    systemctl_->calls.clear();
    EXPECT_EQ(client.RegisterTask(c.name, task), -1);
    EXPECT_TRUE(client.ErrorMessage().contains(QStringLiteral("control character"))) << client.ErrorMessage().toStdString();
    EXPECT_TRUE(QDir(units).entryList(QDir::Files).isEmpty()) << QDir(units).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_TRUE(systemctl_->calls.isEmpty());
  }
  // The same task without them is written.
  EXPECT_EQ(client.RegisterTask(QStringLiteral("Daily"), Weekly()), 0) << client.ErrorMessage().toStdString();
}
