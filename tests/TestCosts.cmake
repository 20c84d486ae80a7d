# Seconds that the slowest test cases took in a clean test run on two cores (ctest -j2),
# read by CTest after the test programs' lists: it starts the costliest tests first, so that no
# case of minutes is left to run alone at the end. Only the order depends on these figures; a
# case missing here (new, renamed) runs in its listed place, and a case listed here that no
# longer exists is passed over. A later run in the same build folder uses its own measured times.
set(arcavel_test_costs
  MonitorBurst.AHundredThousandFilesEndAsACopyOfTheTree 356
  WindowKeys.EveryKeyOfTheTableChangesWhatTheWindowShows 74
  FtpZipBackup.ZipStructuresOnEachServer 65
  ZipRead.SlowZip64FileOver4GiB 57
  UpdateKill.AFileStandsUnderTheFinalNameAfterEveryKill 56
  EditorShortcut.ExecLineStartsTheTaskWhateverItsName 37
  UpdateKill.AnArchiveKilledWhileItIsReplacedStaysWhole 36
  WatchdogCommand.HeadlessRunCopiesChangesOnPeriodAndRequest 33
  RestoreCommand.ArchivesComeBackWhole 30
  WindowRun.JobRunsShowTheirProgressWindowAndEndWithTheirExitCode 26
  WatchdogWindow.AFolderOfAHundredThousandFilesNeverHoldsTheWindow 25
  RestoreCommand.SeparateCopiesOfEveryKindComeBackWhole 24
  CleanupCommand.EachModeLeavesExactlyWhatItShould 22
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
  EditorOptionsRun.AttributeAndSizeGroupsAreSavedAndHonoured 16
  FtpJobQuestion.PasswordQuestionIsAWindowAndSigtermEndsTheRun 16
  WaysIn.EveryKeyOfTheTableChangesWhatTheWindowShows 14
  RestoreCommand.CancelLeavesTheFileBeingWrittenAsItWas 14
  FtpConnectionDrop.PyftpdlibTlsKilledDuringAnUpload 14
  EditorSources.RemovingAFolderDeletesItsBackupOnTheFtpServer 14
  DestinationLock.TwoRunsOfOneTaskStartedTogetherLoseNothing 13
  VerifyCommand.SeparateCopiesOfEveryKindVerify 13
  FtpConnectionDrop.VsftpdTlsKilledDuringAnUpload 13
  ZipRead.Zip64WithMoreThan65535Entries 13
  EditorOptionsRun.EncryptFilenamesIsSavedAndHidesTheNamesInTheArchive 13
  RestoreCommand.OverwriteRules 12
  AesCryptTest.AgreesWithIndependentComputation 12
  WatchdogCommand.ChangesSeenBeforeAKillAreCopiedAfterTheRestart 12
  DestinationOverlap.DestinationThatIsOrHoldsASourceIsAnInvalidTask 12
  PortavelCommand.AnswersInTheUsersLanguage 12
  EditorStart.NewRunsTheWizardWhoseTaskIsListedAndRuns 12
  EditorSources.ReplaceAndRemoveFromTheListMenu 12
  BadTaskFiles.TwentyThousandFolderSectionsLoad 12
  VerifyCommand.DamagedGzipTrailersAndDeletedCopiesEndWithFour 12
  LongNameBackup.NamesWithoutRoomForTheCopyExtension 11
  PortavelCommand.TaskFoldersFiltersAndLeftovers 11
  FtpConnectionDrop.VsftpdKilledDuringAnUpload 11
  WindowRun.ProgressWindowAppearsCountsDownAndEnds 11
  PortavelCommand.ExitCodesOfTasksThatCannotRun 11
  RestoreCommand.RunsThatCannotStartOrFinishSayWhy 11
  RestoreCommand.AQuietRunWithoutThePasswordOfEncryptedCopiesFails 11
  UpdateFlow.YesDownloadsTheCheckedPackageAndHandsItToTheInstaller 11
  JobTasksWindow.ScheduleMakesAUnitThatRunsTheRestoreTask 11
  VerifyCommand.RunsThatCannotStartEndWithThree 11
  RunResultLine.NamesTheReasonOfAFailure 11
  ScheduleReference.AlternatingStepsAcrossRuns 11
  MainWindowLanguage.WindowsKeepTheirSizeAcrossPagesAndLanguages 11
  MainMenu.EveryEntryAndNavigationButtonDoesWhatItSays 10
  CleanupFtp.RefusedLoginForDeletingDeletesNothing 10
  EditorStart.NewTaskSavedStartedAndRecorded 10
  FtpZipBackup.OldVersionsInASecurityFolderArePrunedByAge 10
  EditorSchedules.TimeScheduleAndTaskSchedulerButtons 10
  VerifyFtp.BackupOnServerVerifiesPlainAndTls 10
  ScheduleKept.ClosingWithoutANotificationAreaQuits 10
)
while(arcavel_test_costs)
  list(POP_FRONT arcavel_test_costs name cost)
  set_tests_properties(${name} PROPERTIES COST ${cost})
endwhile()
