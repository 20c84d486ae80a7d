# Seconds that the costliest CTest entries (a suite's cases together, or a slow case alone,
# tests/CaseEntries.cmake) took in a clean test run on two cores, read by CTest after the test
# programs' lists: it starts the costliest first, so that no entry of minutes is left to run alone
# at the end. Only the order depends on these figures; an entry missing here (new, renamed) runs
# in its listed place. CTest would pass over a name here that no entry has: EveryCaseRunsInOneEntry
# fails on it instead. A later run in the same build folder uses its own measured times.
set(arcavel_test_costs
  watchdog/MonitorBurst.AHundredThousandFilesEndAsACopyOfTheTree 206
  copyengine/ZipRead.SlowZip64FileOver4GiB 82
  app/ScheduleKept.InTheBackgroundWithoutANotificationAreaTheScheduleRunsAndASecondStartShowsTheWindow 61
  app/UpdateKill.AFileStandsUnderTheFinalNameAfterEveryKill 45
  app/FtpBackup 43
  PackageInstall 42
  app/FtpConnectionDrop 29
  watchdog/WatchdogCommand.HeadlessRunCopiesChangesOnPeriodAndRequest 26
  app/FtpJobQuestion 25
  app/RestoreCommand 23
  app/FtpZipBackup.ZipStructuresOnEachServer 23
  app/FtpNamesKept 21
  app/CleanupCommand 21
  net/FtpSilentServer 20
  app/UpdateKill 20
  app/FtpZipBackup 20
  net/UpdateServerTest 19
  app/VerifyFtp 17
  app/Templates/SecCopyNaming 17
  app/Forms/CopyDrivingSpeed 16
  app/Steps/SyncSteps 15
  app/Repositories/CleanupSteps 15
  mainwin/EditorBoxes 14
  app/Forms/VersionNameForms 14
  net/FtpSession 13
  backup/BackupRun 13
  app/WindowKeys.EveryKeyOfTheTableChangesWhatTheWindowShows 13
  runwin/ScheduledCloseStart 12
  copyengine/ZipRead 11
  backup/ParallelWalk.DecidesAndReportsAsTheSequentialWalkInEveryMode 11
  backup/ZipDestTest 10
  app/Desktops/ScreenPaint.EveryWindowShowsOnTheScreen/UnderAWindowManager 10
  app/CleanupFtp 10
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
