# Seconds that the costliest CTest entries (a suite's cases together, or a slow case alone,
# tests/CaseEntries.cmake) took in a clean test run on two cores, read by CTest after the test
# programs' lists: it starts the costliest first, so that no entry of minutes is left to run alone
# at the end. Only the order depends on these figures; an entry missing here (new, renamed) runs
# in its listed place. CTest would pass over a name here that no entry has: EveryCaseRunsInOneEntry
# fails on it instead. A later run in the same build folder uses its own measured times.
set(arcavel_test_costs
  watchdog/MonitorBurst.AHundredThousandFilesEndAsACopyOfTheTree 335
  app/ScheduleKept.InTheBackgroundWithoutANotificationAreaTheScheduleRunsAndASecondStartShowsTheWindow 104
  app/RestoreCommand 87
  app/ProtectedTargets.CleanupOfEveryModeNeverDeletesInTheRootFolder 79
  app/ProtectedTargets.RestoreNeverWritesOrDeletesWhereItMustNot 78
  app/Steps/SyncSteps 78
  app/Forms/VersionNameForms 70
  app/Templates/SecCopyNaming 68
  app/Repositories/CleanupSteps 66
  app/FtpBackup 58
  app/CleanupCommand 57
  copyengine/ZipRead.SlowZip64FileOver4GiB 56
  app/FtpZipBackup.ZipStructuresOnEachServer 47
  app/FtpConnectionDrop 46
  app/CompareStepsCommand 43
  app/WindowKeys.EveryKeyOfTheTableChangesWhatTheWindowShows 42
  app/FtpJobQuestion 41
  app/FtpNamesKept 40
  mainwin/EditorBoxes 40
  backup/ParallelWalk.DecidesAndReportsAsTheSequentialWalkInEveryMode 39
  net/UpdateServerTest 38
  app/UpdateKill.AFileStandsUnderTheFinalNameAfterEveryKill 35
  app/WalkerSelection 35
  app/VerifyCommand 35
  app/FtpZipBackup 34
  app/FtpSync 32
  backup/BackupRun 30
  app/RestoreSteps 29
  net/FtpSession 28
  app/FtpNamesKept.TheDialogsPresetFindsWhatTheBackupWroteAndARestoreMakesNothing 28
  app/VerifyFtp 28
  app/UpdateKill 27
  backup/ZipDestTest 27
  copyengine/ZipRead 27
  watchdog/WatchdogCommand.HeadlessRunCopiesChangesOnPeriodAndRequest 27
  app/VerifySteps 26
  app/RestoreFtp 26
  app/CleanupFtp 24
  app/Desktops/ScreenPaint.EveryWindowShowsOnTheScreen/UnderAWindowManager 23
  net/MailDeliveryTest 23
  app/DeepVersions 23
  mainwin/WaysIn 22
  mainwin/MainWindow 22
  app/RunFrame 21
  net/FtpSilentServer 21
  app/WindowRun 21
  editor_ui/TaskEditor 21
  app/CleanupFtp.ModesOnTheServerPlainAndTls 21
  watchdog_ui/WatchdogWindow 21
  copyengine/ZipWrite 20
  app/Desktops/ScreenPaint 20
  mainwin/JobTasksWindow 19
  app/Forms/CopyDrivingSpeed 19
  copyengine/AesCryptTest 18
  mainwin/EditorSources 18
  app/Stored/RestoreSuffixForms 16
  app/BadTaskFiles 14
  app/DestinationLock 14
  app/InstanceFolder 14
  mainwin/EditorOptionsRun 13
  runwin/ScheduledCloseStart 13
  mainwin/EditorStart 13
  model/StoredPassword 13
  backup/SourceDeletion 12
  app/FtpNamesRoundTrip 12
  app/Moments/LeftoverZipKill 12
  portavel/PortavelCommand 12
  controls/TextViewer 11
  copyengine/ZipPieceDeflate 11
  app/ReportMailChild 10
  watchdog/WatchdogCommand 10
  runwin/ProgressWindowRun 10
  app/CommandLine 10
)
while(arcavel_test_costs)
  list(POP_FRONT arcavel_test_costs name cost)
  set_tests_properties(${name} PROPERTIES COST ${cost})
endwhile()

# This case holds its runs on a leased file while it looks for their window under a virtual
# display. Once, started beside three other command-line runs on two cores, the restore run's
# window did not show within the 45 s the kernel lets a lease hold; alone it takes ten seconds.
# It runs alone until that is understood.
set_tests_properties(app/WindowRun.JobRunsShowTheirProgressWindowAndEndWithTheirExitCode PROPERTIES RUN_SERIAL TRUE)

# The watchdog's burst of 100,000 files waits as long as it sees progress (five minutes without
# any fail it). On a machine at a load of two to three times its cores it took more than the
# watchdog tests' twenty minutes in all; the case's own limit is the last safety net.
set_tests_properties(watchdog/MonitorBurst.AHundredThousandFilesEndAsACopyOfTheTree PROPERTIES TIMEOUT 3600)
