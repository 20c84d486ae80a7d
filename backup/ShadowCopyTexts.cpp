#include "backup/ShadowCopyTexts.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

struct TStepText {
  int No;
  const char *Log;
  const char *Status;
};

// The status texts equal the log texts except where a row gives its own.
constexpr TStepText kSteps[] = {
    {vmNotInitialized, "Volume Shadow Copy could not be initialized on this system!",
     N_("Volume Shadow Copy could not be initialized on this system!")},
    {vmAddVolumes, "Add volumes to snapshot set ...", N_("Add volumes to snapshot set ...")},
    {vmCreating, "Creating the shadow copy ...", N_("Creating the shadow copy ...")},
    {vmCreated, "Shadow copy set successfully created", N_("Shadow copy set successfully created")},
    {vmQuerySet, "Querying all shadow copies with the SnapshotSetID %s ...",
     N_("Querying all shadow copies with the SnapshotSetID %s ...")},
    {vmCreateSet, "Creating shadow set {%s} ...", N_("Creating shadow set {%s} ...")},
};

const TStepText *Find(int step) {
  for (const TStepText &t : kSteps)
    if (t.No == step) return &t;
  return nullptr;
}

}  // namespace

QString VssLogText(int step) {
  const TStepText *t = Find(step);
  return t ? QString::fromUtf8(t->Log) : QString();
}

QString VssStatusText(int step) {
  const TStepText *t = Find(step);
  return t ? _(t->Status) : QString();
}

QString VssCreatingText(const QString &drive) {
  return SafeFormat(_("Creating a Volume Shadow Copy for drive %s"), {drive});
}

QString VssCreatedText(const QString &deviceName) {
  return SafeFormat(_("Volume Shadow Copy was created: %s"), {deviceName});
}

QString VssFailedText(const QString &drive) {
  return SafeFormat(_("Creating of Volume Shadow Copy for drive %s failed!"), {drive});
}

QString VssDeletingText(const QString &drive) {
  return SafeFormat(_("Deleting Volume Shadow Copy for drive %s"), {drive});
}

QString VssNestedText(const QString &folder) {
  return SafeFormat(_("Not in the Volume Shadow Copy (nested subvolume or mount), read live: %s"), {folder});
}

QString VssTimeoutText(int seconds) {
  return SafeFormat(_("The shadow copy was not created within %d seconds"), {seconds});
}

}  // namespace arcavel
