// The editor's "Start backup" and a run from the command line or a schedule read a task file
// that lacks keys with the same defaults: the preferences' values for new tasks.

#include "backup/BackupEngine.h"
#include "backup/RunStarter.h"
#include "editor/EditSession.h"
#include "editor/TaskDefaults.h"
#include "model/PreferencesFile.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/TestSupport.h"

#include "base/UserPrompts.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(TaskDefaultsEditor, EditorStartAndCommandLineReadTheSameDefaults) {
  TempDir dir;
  const QString ini = dir.file(QStringLiteral("Arcavel.ini"));
  WriteFile(ini,
            "[Config]\r\nBakPrefix=old_\r\nBakSuffix=prev\r\nSyncPrefix=x_\r\nSyncSuffix=gone\r\nNoCompress=txt\r\n"
            "CompPref=2\r\nDriveId=Disk-?\r\nProtocol=0x3\r\nBufferSize=131072\r\n");
  TPreferences prefs;
  prefs.Env.DefaultDriveId = TTaskDefaults().DefDriveId;
  SetDefaultSettings(prefs.Settings, dir.file(QStringLiteral("tasks")), prefs.Env.DefaultDriveId);
  prefs.LoadSettings(ini);

  const QString src = dir.file(QStringLiteral("src"));
  WriteFile(src + QStringLiteral("/a.txt"), "a");
  const QString task = dir.file(QStringLiteral("bare.buj"));
  WriteFile(task, ("[Global]\r\nDestination=" + dir.file(QStringLiteral("dest")) +
                   "\r\nDestMode=1\r\nBakFiles=1\r\nBakSecMode=1\r\nDirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\n"
                   "Source=" + src + "\r\n")
                      .toUtf8());

  // The editor: the task opened and started as the program window starts it.
  TScriptedPrompts prompts;
  test::ScriptedEditorDialogs dialogs;
  TEditSession session(prompts, dialogs, TaskDefaultsOf(prefs));
  QString error;
  ASSERT_TRUE(session.Open(task, &error)) << error.toStdString();
  prompts.PushResult(mrYes);
  TBackupTask started;
  ASSERT_TRUE(session.PrepareStart(started));

  // The command line and the schedules: the run's own reader with the engine's settings.
  const TEngineSettings engine = EngineSettingsFromPreferences(prefs, ini, false, -1);
  TBackupRequest request;
  request.TaskPath = task;
  TBackupTask read;
  ASSERT_TRUE(TaskFileLoader(nullptr, engine.TaskDefaults)(request, read, error)) << error.toStdString();

  for (const TBackupTask *t : {&started, &read}) {
    SCOPED_TRACE(t == &started ? "editor" : "command line");
    EXPECT_EQ(t->BakSec.DirPrefix, QStringLiteral("old_"));
    EXPECT_EQ(t->BakSec.DirSuffix, QStringLiteral("prev"));  // the copy folder is "old_prev"
    EXPECT_EQ(t->BakSec.FileSuffix, QStringLiteral("prev"));
    EXPECT_EQ(t->BakSec.MaxHist, 1);
    EXPECT_EQ(t->SyncSec.DirPrefix, QStringLiteral("x_"));
    EXPECT_EQ(t->SyncSec.DirSuffix, QStringLiteral("x_"));
    EXPECT_EQ(t->SyncSec.FileSuffix, QStringLiteral("gone"));
    EXPECT_TRUE(t->Compress);
    EXPECT_TRUE(t->NoCompTypes.contains(QStringLiteral("txt")));
    EXPECT_TRUE(t->NoCompTypes.contains(QStringLiteral("zip")));
    EXPECT_EQ(t->DriveId, QStringLiteral("Disk-?"));
    EXPECT_EQ(t->TaskProtMode, 3);
    EXPECT_EQ(t->TaskBufferSize, 131072);
  }
  EXPECT_EQ(started.BakSec, read.BakSec);
  EXPECT_EQ(started.SyncSec, read.SyncSec);
  EXPECT_EQ(started.NoCompTypes, read.NoCompTypes);
}

}  // namespace
}  // namespace arcavel
