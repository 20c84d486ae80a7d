/*
 * Judges the outcome of a backup's external programs and whether the second one runs. ErrorLevel
 * is read in two ways, as a threshold by PreProgramExitVerdict and as bits by the other two
 * checks, so a record must go to the functions of its own side.
 */
#include "model/ExternalProg.h"


namespace arcavel {

void ResetExternalProg(TExternalProg &prog, int32_t errorLevel) {
  prog.Command.clear();
  prog.Wait = 0;
  prog.ErrorLevel = errorLevel;
}

TExitCodeVerdict PreProgramExitVerdict(const TExternalProg &pre, int exitCode) {
  if (exitCode == 0) return TExitCodeVerdict::Success;
  // A level below 1 would make success an error; 1 is the smallest the dialog offers.
  const int level = pre.ErrorLevel < 1 ? 1 : pre.ErrorLevel;
  // With level 5, codes 1 to 4 are accepted and 5 fails. A negative code is an error at every
  // level.
  return (exitCode > 0 && exitCode < level) ? TExitCodeVerdict::Accepted : TExitCodeVerdict::Error;
}

TExitCodeVerdict PostProgramExitVerdict(const TExternalProg &post, int exitCode) {
  if (exitCode == 0) return TExitCodeVerdict::Success;
  return (post.ErrorLevel & epIgnoreExitCode) ? TExitCodeVerdict::Accepted : TExitCodeVerdict::Error;
}

bool PostProgramRuns(const TExternalProg &post, bool cancelledByUser, bool hadErrors, bool nothingCopied) {
  if (!IsExternalProgEnabled(post)) return false;
  if (cancelledByUser && (post.ErrorLevel & epSkipIfCancelled)) return false;
  if (hadErrors && (post.ErrorLevel & epSkipIfErrors)) return false;
  if (nothingCopied && (post.ErrorLevel & epSkipIfNothingCopied)) return false;
  return true;
}

}  // namespace arcavel
