#pragma once
// What the cleanup dialog shows for the chosen subject and repository, and how its options
// depend on each other, without any window: the dialog (jobs/ui) applies these rules, tests
// check them as tables.

#include "jobs/CleanupTask.h"

#include <QString>

namespace arcavel {

// The option page beside the synchronisation: comparison settings, or the age of security copies.
enum TCleanupOptionPage : int { copNone = 0, copSync = 1, copSecOptions = 2 };

struct TSubjectLayout {
  QString TimeSlotCaption;   // "Age of files", "Age of root directories"
  QString FilterCaption;     // "Filter for filenames", "Filter for directories"
  QString StartCaption;      // "Show and delete" + line break + "selected files"/"selected directories"
  bool TimeSlot = true;      // the age group
  bool Types = true;         // the types group
  bool Options = true;       // the option pages (synchronisation, security copies)
  bool RetainEmptyDirs = true;
  bool PreserveSec = true;   // the group of security copies to preserve / to select
  bool Recycle = true;       // "Use Trash" (local repositories only)
  bool FreeSpace = true;     // the free-space mode (local repositories only)
  int OptionPage = copSync;
  QString SecGroupCaption;   // "Preserve security copies" / "Delete security copies"
  QString SecButtonHint;
};

// The layout of a subject (csFiles, csRootDirs, csSecCopies) on a local or FTP repository;
// SecAgeOn: "Delete security copies older than" is checked (the age group then is hidden).
TSubjectLayout SubjectLayout(int subject, bool ftp, bool secAgeOn);

// The check boxes "Retain empty directories" and "Retain empty root directories".
struct TRetainOptions {
  bool RetainEmptyDirs = false;
  bool RetainEmptyRoot = false;
  bool RootEnabled = true;
  // Retaining empty folders retains the empty root folders too; unticking it leaves the
  // second box as it is and enables it again.
  void SetRetainEmptyDirs(bool on);
};

// The types choice: "Only these" or "All except" with no types listed asks for the list at
// once (unless a task file is being read); a list dialog cancelled then goes back to "All".
struct TTypesChoice {
  int Mode = 0;  // 0 all, 1 only these, 2 all except
  QString List;
  bool ListEnabled() const { return Mode != 0; }
  // The mode a click chose; true when the list dialog is to open now.
  bool Choose(int mode, bool loading);
  // The list dialog's answer (Accepted false: cancelled).
  void ListDialogDone(bool accepted, const QString &list);

 private:
  bool asked_ = false;
};

// The age controls of an age mode: the radio button (0 all, 1 older, 2 before, 3 since), the
// unit item of "older than" (0 days .. 3 years, -1 none) and whether the period or the date
// page shows (0 none, 1 period, 2 date).
struct TAgeControls {
  int Button = 0;
  int Unit = -1;
  int Page = 0;
};
TAgeControls AgeControlsOf(int ageMode);
// The age mode a radio button (0..3) and unit item choose.
int AgeModeOf(int button, int unit);

}  // namespace arcavel
