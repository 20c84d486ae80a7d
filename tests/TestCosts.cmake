# Seconds that the slowest test cases took in a clean test run on two cores (ctest -j2),
# read by CTest after the test programs' lists: it starts the costliest tests first, so that no
# case of minutes is left to run alone at the end. Only the order depends on these figures; a
# case missing here (new, renamed) runs in its listed place, and a case listed here that no
# longer exists is passed over. A later run in the same build folder uses its own measured times.
set(arcavel_test_costs
  MonitorBurst.AHundredThousandFilesEndAsACopyOfTheTree 121
  ScheduleKept.InTheBackgroundWithoutANotificationAreaTheScheduleRunsAndASecondStartShowsTheWindow 90
  DeepVersions.EveryVersionAndEveryFileAtEachDepth 69
  DeepVersions.EditAfterABackupOfAnOddlyDatedSourceReachesTheBackup 28
  WindowKeys.EveryKeyOfTheTableChangesWhatTheWindowShows 74
  FtpZipBackup.ZipStructuresOnEachServer 65
  FtpNamesKept.NamesThatDifferOnlyInCaseAreKeptOrRefusedByName 40
  FtpNamesKept.TheDialogsPresetFindsWhatTheBackupWroteAndARestoreMakesNothing 60
  FtpNamesKept.ThePresetOfArchivesOnAServerIsRefusedWithItsReasonAndMakesNothing 23
  FtpNamesKept.ARestoreToTheSourceBringsEachCopyBackToItsOwnName 30
  FtpNamesKept.TruncatedAndStalledTransfersAreErrors 23
  FtpNamesKept.ACleanupComparesNamesAsTheBackupGaveThem 22
  ZipRead.SlowZip64FileOver4GiB 57
  UpdateKill.AFileStandsUnderTheFinalNameAfterEveryKill 56
  UpdateKill.AnArchiveKilledWhileItIsReplacedStaysWhole 36
  RestoreCommand.ArchivesComeBackWhole 30
  WatchdogCommand.HeadlessRunCopiesChangesOnPeriodAndRequest 27
  WindowRun.JobRunsShowTheirProgressWindowAndEndWithTheirExitCode 26
  RestoreCommand.SeparateCopiesOfEveryKindComeBackWhole 24
  CleanupCommand.EachModeLeavesExactlyWhatItShould 22
  ProtectedTargets.RestoreNeverWritesOrDeletesWhereItMustNot 60
  ProtectedTargets.CleanupOfEveryModeNeverDeletesInTheRootFolder 60
  FtpJobQuestion.SigtermEndsARunThatWaitsForAServer 22
  FtpJobQuestion.RunThatMayNotAskFailsItsStartWithAndWithoutDisplay 21
  UpdateKill.AKilledArchiveRunLeavesNothingTheNextRunKeeps 21
  CleanupCommand.ComparisonFolderThatCannotBeUsedDeletesNothing 19
  CleanupFtp.ModesOnTheServerPlainAndTls 19
  VerifyFtp.ConnectionDroppedOnceIsReconnected 19
  ParallelWalk.DecidesAndReportsAsTheSequentialWalkInEveryMode 18
  FtpBackup.SeveralConnectionsUploadAsOneDoes 18
  VerifyCommand.ArchivesVerify 17
  RestoreFtp.BackupOnServerComesBackPlainGzipAndTls 17
  FtpJobQuestion.PasswordQuestionIsAWindowAndSigtermEndsTheRun 16
  RestoreCommand.CancelLeavesTheFileBeingWrittenAsItWas 14
  FtpConnectionDrop.PyftpdlibTlsKilledDuringAnUpload 14
  DestinationLock.TwoRunsOfOneTaskStartedTogetherLoseNothing 13
  VerifyCommand.SeparateCopiesOfEveryKindVerify 13
  FtpConnectionDrop.VsftpdTlsKilledDuringAnUpload 13
  ZipRead.Zip64WithMoreThan65535Entries 13
  RestoreCommand.OverwriteRules 12
  AesCryptTest.AgreesWithIndependentComputation 12
  DestinationOverlap.DestinationThatIsOrHoldsASourceIsAnInvalidTask 12
  BadTaskFiles.TwentyThousandFolderSectionsLoad 12
  VerifyCommand.DamagedGzipTrailersEndWithFourDeletedCopiesAreNotLookedFor 12
  LongNameBackup.NamesWithoutRoomForTheCopyExtension 11
  FtpConnectionDrop.VsftpdKilledDuringAnUpload 11
  WindowRun.ProgressWindowAppearsCountsDownAndEnds 11
  RestoreCommand.RunsThatCannotStartOrFinishSayWhy 11
  RestoreCommand.AQuietRunWithoutThePasswordOfEncryptedCopiesFails 11
  VerifyCommand.RunsThatCannotStartEndWithThree 11
  RunResultLine.NamesTheReasonOfAFailure 11
  ScheduleReference.AlternatingStepsAcrossRuns 11
  CleanupFtp.RefusedLoginForDeletingDeletesNothing 10
  FtpZipBackup.OldVersionsInASecurityFolderArePrunedByAge 10
  VerifyFtp.BackupOnServerVerifiesPlainAndTls 10
  ScheduleKept.ClosingWithoutKeepRunningEnds 10
)
while(arcavel_test_costs)
  list(POP_FRONT arcavel_test_costs name cost)
  set_tests_properties(${name} PROPERTIES COST ${cost})
endwhile()

# A parameterised case's CTest name carries its parameter after the GoogleTest name.
set_tests_properties(
  "Desktops/ScreenPaint.EveryWindowShowsOnTheScreen/BareXServer  # GetParam() = false"
  "Desktops/ScreenPaint.EveryWindowShowsOnTheScreen/UnderAWindowManager  # GetParam() = true"
  PROPERTIES COST 30)

# This case holds its runs on a leased file while it looks for their window under a virtual
# display. Once, started beside three other command-line runs on two cores, the restore run's
# window did not show within the 45 s the kernel lets a lease hold; alone it takes ten seconds.
# It runs alone until that is understood.
set_tests_properties(WindowRun.JobRunsShowTheirProgressWindowAndEndWithTheirExitCode PROPERTIES RUN_SERIAL TRUE)

# The cases of 20 s and more above carry the label "slow" beside their folder's, so that
# `ctest -LE slow` leaves them out of a quick run. CTest reads this file without set_property or
# get_test_property, so each case names its folder's label again.
set(arcavel_slow_tests
  watchdog MonitorBurst.AHundredThousandFilesEndAsACopyOfTheTree
  app WindowKeys.EveryKeyOfTheTableChangesWhatTheWindowShows
  app FtpZipBackup.ZipStructuresOnEachServer
  copyengine ZipRead.SlowZip64FileOver4GiB
  app UpdateKill.AFileStandsUnderTheFinalNameAfterEveryKill
  app UpdateKill.AnArchiveKilledWhileItIsReplacedStaysWhole
  app UpdateKill.AKilledArchiveRunLeavesNothingTheNextRunKeeps
  app RestoreCommand.ArchivesComeBackWhole
  app RestoreCommand.SeparateCopiesOfEveryKindComeBackWhole
  watchdog WatchdogCommand.HeadlessRunCopiesChangesOnPeriodAndRequest
  app WindowRun.JobRunsShowTheirProgressWindowAndEndWithTheirExitCode
  app CleanupCommand.EachModeLeavesExactlyWhatItShould
  app FtpJobQuestion.SigtermEndsARunThatWaitsForAServer
  app FtpJobQuestion.RunThatMayNotAskFailsItsStartWithAndWithoutDisplay
)
while(arcavel_slow_tests)
  list(POP_FRONT arcavel_slow_tests label name)
  set_tests_properties(${name} PROPERTIES LABELS "${label};slow")
endwhile()
# The watchdog's burst of 100,000 files waits as long as it sees progress (five minutes without
# any fail it). On a machine at a load of two to three times its cores it took more than the
# watchdog tests' twenty minutes in all; the case's own limit is the last safety net.
set_tests_properties(MonitorBurst.AHundredThousandFilesEndAsACopyOfTheTree PROPERTIES TIMEOUT 3600)
