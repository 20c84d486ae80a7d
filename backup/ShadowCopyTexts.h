#pragma once
// Texts of the shadow copies of a backup run: the numbered step messages of a shadow-copy
// session (a fixed English text for the session log, a translated one for the progress
// window) and the lines the run writes into the task log and the report mail.

#include <QString>

namespace arcavel {

// The steps a session reports (only those a snapshot without writers passes through).
enum TVssStepMessage : int {
  vmNotInitialized = 0,  // "Volume Shadow Copy could not be initialized on this system!"
  vmAddVolumes = 12,     // "Add volumes to snapshot set ..."
  vmCreating = 14,       // "Creating the shadow copy ..."
  vmCreated = 15,        // "Shadow copy set successfully created"
  vmQuerySet = 17,       // "Querying all shadow copies with the SnapshotSetID %s ..."
  vmCreateSet = 18,      // "Creating shadow set {%s} ..."
};

// The session log's text of a step (untranslated); empty for an unknown number.
QString VssLogText(int step);
// The status text of a step (translated); empty for an unknown number.
QString VssStatusText(int step);

// Lines of the run ("  ### " and "  *** " are put in front by the caller).
QString VssCreatingText(const QString &drive);      // "Creating a Volume Shadow Copy for drive %s"
QString VssCreatedText(const QString &deviceName);  // "Volume Shadow Copy was created: %s"
QString VssFailedText(const QString &drive);        // "Creating of Volume Shadow Copy for drive %s failed!"
QString VssDeletingText(const QString &drive);      // "Deleting Volume Shadow Copy for drive %s"
// A folder below the shadowed source that the snapshot does not hold (a nested subvolume or a
// mount): its files are read live.
QString VssNestedText(const QString &folder);
// The snapshot was not made within the time allowed.
QString VssTimeoutText(int seconds);

// Prefix of the shadow-copy lines in the task log.
inline const QString kVssLinePrefix = QStringLiteral("  ### ");
inline const QString kVssErrorPrefix = QStringLiteral("  *** ");

}  // namespace arcavel
