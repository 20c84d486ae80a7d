#pragma once
// Texts of the snapshots of a backup run: the numbered step messages of a snapshot session (for
// its snapshot log and the progress window) and the lines the run writes into the task log and
// the report mail, all in the user's language.

#include <QString>

namespace arcavel {

// The steps a session reports (only those a snapshot without writers passes through).
enum TSnapshotStepMessage : int {
  snNotInitialized = 0,  // "Snapshots could not be set up on this system!"
  snAddVolumes = 12,     // "Adding subvolumes to the snapshot set ..."
  snCreating = 14,       // "Creating the snapshot ..."
  snCreated = 15,        // "Snapshot set successfully created"
  snQuerySet = 17,       // "Querying all snapshots of the set %s ..."
  snCreateSet = 18,      // "Creating snapshot set {%s} ..."
};

// The text of a step, for the snapshot log and the progress window; empty for an unknown number.
QString VssStepText(int step);

// Lines of the run ("  ### " and "  *** " are put in front by the caller).
QString VssCreatingText(const QString &drive);      // "Creating a snapshot of %s"
QString VssCreatedText(const QString &deviceName);  // "Snapshot was created: %s"
QString VssFailedText(const QString &drive);        // "Creating the snapshot of %s failed!"
QString VssDeletingText(const QString &drive);      // "Deleting the snapshot of %s"
// A folder below the shadowed source that the snapshot does not hold (a nested subvolume or a
// mount): its files are read live.
QString VssNestedText(const QString &folder);
// The snapshot was not made within the time allowed.
QString VssTimeoutText(int seconds);

// Prefix of the snapshot lines in the task log.
inline const QString kVssLinePrefix = QStringLiteral("  ### ");
inline const QString kVssErrorPrefix = QStringLiteral("  *** ");

}  // namespace arcavel
