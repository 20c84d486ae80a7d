/*
 * Works out the state of a cleanup task's settings controls as plain values, without touching a
 * widget. SubjectLayout picks captions and options from the subject, the FTP flag and the copies'
 * age switch. The other functions keep dependent choices consistent and translate the stored age
 * mode to controls and back.
 */
#include "jobs/CleanupLayout.h"

#include "platform/Translate.h"

namespace arcavel {

TSubjectLayout SubjectLayout(int subject, bool ftp, bool secAgeOn) {
  TSubjectLayout l;
  l.Recycle = !ftp;
  l.FreeSpace = !ftp;
  if (subject == csRootDirs) {
    l.TimeSlotCaption = _("Age of root directories");
    l.FilterCaption = _("Filter for directories");
    l.StartCaption = _("Show and delete") + u'\n' + _("selected directories");
    l.Types = l.Options = l.RetainEmptyDirs = l.PreserveSec = false;
    l.OptionPage = copNone;
    return l;
  }
  l.TimeSlotCaption = _("Age of files");
  l.FilterCaption = _("Filter for filenames");
  l.StartCaption = _("Show and delete") + u'\n' + _("selected files");
  if (subject == csSecCopies) {
    l.OptionPage = copSecOptions;
    l.SecGroupCaption = _("Delete security copies");
    l.SecButtonHint = _("Settings to select security copies created at backup and/or synchronization");
    // The age of the copies comes from the dates in their names.
    l.TimeSlot = !secAgeOn;
    return l;
  }
  l.OptionPage = copSync;
  l.SecGroupCaption = _("Preserve security copies");
  l.SecButtonHint = _("Settings to exclude security copies created at backup and/or synchronization");
  // The FTP engine does not preserve security copies while deleting files.
  l.PreserveSec = !ftp;
  return l;
}

void TRetainOptions::SetRetainEmptyDirs(bool on) {
  RetainEmptyDirs = on;
  // Switching off again leaves RetainEmptyRoot set and merely re-enables its control.
  if (on) RetainEmptyRoot = true;
  RootEnabled = !on;
}

bool TTypesChoice::Choose(int mode, bool loading) {
  Mode = mode == 1 || mode == 2 ? mode : 0;
  // A list mode with a blank list returns true to request one, except while loading; asked_
  // remembers this for ListDialogDone.
  asked_ = Mode != 0 && !loading && List.trimmed().isEmpty();
  return asked_;
}

// Cancelling resets the mode only if Choose had requested the list; otherwise mode and list stay
// unchanged.
void TTypesChoice::ListDialogDone(bool accepted, const QString &list) {
  if (accepted) {
    List = list;
  } else if (asked_) {
    Mode = 0;  // chose a list and then gave none
  }
  asked_ = false;
}

// Inverse of AgeModeOf for modes 0 to 6: mode 3 gives button 1, unit 2, which maps back to 3.
TAgeControls AgeControlsOf(int ageMode) {
  if (ageMode >= 1 && ageMode <= 4) return {1, ageMode - 1, 1};
  if (ageMode == 5) return {2, -1, 2};
  if (ageMode == 6) return {3, -1, 2};
  return {0, -1, 0};
}

int AgeModeOf(int button, int unit) {
  switch (button) {
    // An out-of-range unit, such as -1 for no selection, falls back to mode 1.
    case 1: return unit >= 0 && unit <= 3 ? unit + 1 : 1;
    case 2: return 5;
    case 3: return 6;
    default: return 0;
  }
}

}  // namespace arcavel
