/*
 * Supplies the translated texts for snapshot steps and for the run's log and mail lines. Step
 * texts come from a table and keep their placeholder, which the session fills in; the other
 * functions return finished lines.
 */
#include "backup/ShadowCopyTexts.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

struct TStepText {
  int No;
  const char *Text;
};

// N_ only marks the texts for translation; VssStepText translates them at each call. The numbers
// have gaps, so rows are found by No, and their order does not matter.
constexpr TStepText kSteps[] = {
    {snNotInitialized, N_("Snapshots could not be set up on this system!")},
    {snAddVolumes, N_("Adding subvolumes to the snapshot set ...")},
    {snCreating, N_("Creating the snapshot ...")},
    {snCreated, N_("Snapshot set successfully created")},
    {snQuerySet, N_("Querying all snapshots of the set %s ...")},
    {snCreateSet, N_("Creating snapshot set {%s} ...")},
};

// Null for a number without a row, such as 13, which VssStepText turns into an empty text.
const TStepText *Find(int step) {
  for (const TStepText &t : kSteps)
    if (t.No == step) return &t;
  return nullptr;
}

}  // namespace

QString VssStepText(int step) {
  const TStepText *t = Find(step);
  return t ? _(t->Text) : QString();
}

QString VssCreatingText(const QString &drive) {
  return SafeFormat(_("Creating a snapshot of %s"), {drive});
}

QString VssCreatedText(const QString &deviceName) {
  return SafeFormat(_("Snapshot was created: %s"), {deviceName});
}

QString VssFailedText(const QString &drive) {
  return SafeFormat(_("Creating the snapshot of %s failed!"), {drive});
}

QString VssDeletingText(const QString &drive) {
  return SafeFormat(_("Deleting the snapshot of %s"), {drive});
}

QString VssNestedText(const QString &folder) {
  return SafeFormat(_("Not in the snapshot (nested subvolume or mount), read live: %s"), {folder});
}

// The seconds are the limit that was set, not the time measured.
QString VssTimeoutText(int seconds) {
  return SafeFormat(_("The snapshot was not created within %d seconds"), {seconds});
}

}  // namespace arcavel
