# Cases that run as CTest entries of their own, <folder>/<Suite>.<Case>, instead of within their
# suite's process (cmake/SuiteTests.cmake reads this file when CTest lists the test programs).
#
# The cases of 20 s and more in a clean 2-core run, with the labels "<folder>;slow", so that no
# suite waits minutes for one case and `ctest -LE slow` leaves them out of a quick run, and the
# case that must run alone (tests/TestCosts.cmake).
set(arcavel_slow_cases
  watchdog MonitorBurst.AHundredThousandFilesEndAsACopyOfTheTree
  app ScheduleKept.InTheBackgroundWithoutANotificationAreaTheScheduleRunsAndASecondStartShowsTheWindow
  app ProtectedTargets.CleanupOfEveryModeNeverDeletesInTheRootFolder
  app ProtectedTargets.RestoreNeverWritesOrDeletesWhereItMustNot
  copyengine ZipRead.SlowZip64FileOver4GiB
  app FtpZipBackup.ZipStructuresOnEachServer
  app WindowKeys.EveryKeyOfTheTableChangesWhatTheWindowShows
  backup ParallelWalk.DecidesAndReportsAsTheSequentialWalkInEveryMode
  app UpdateKill.AFileStandsUnderTheFinalNameAfterEveryKill
  app FtpNamesKept.TheDialogsPresetFindsWhatTheBackupWroteAndARestoreMakesNothing
  watchdog WatchdogCommand.HeadlessRunCopiesChangesOnPeriodAndRequest
  app Desktops/ScreenPaint.EveryWindowShowsOnTheScreen/UnderAWindowManager
  app CleanupFtp.ModesOnTheServerPlainAndTls
  app WindowRun.JobRunsShowTheirProgressWindowAndEndWithTheirExitCode
  app EmptiedSource.NothingIsDeletedWhereTheDestinationHeldFiles
  app EmptiedSource.EveryStructureAndTheModesOfTheCommandLine
  app FutureTimes.CopiedOnlyWhenSomethingChangedAndEveryVersionKept
  app FutureTimes.DeviceCopiesOnlyWhatChanged
  app FutureTimes.RestoredOnceWithTheTimeOfItsCopy
  app RootOverOtherUser.LogInASharedFolder
  app ProcessedNames.FtpThreeRunsSynchronised
  app BadTaskFiles.TwentyThousandFolderSectionsLoad
)

# Suites whose every case is an entry (and a process) of its own: each case starts a session bus
# of its own, and Qt connects a process to the session bus once.
set(arcavel_case_by_case_suites
  base FakeLogind
  backup KeepAwakeRun
)
