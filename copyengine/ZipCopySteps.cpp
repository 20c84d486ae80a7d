// The single-file zip copy steps of the workers (write, verify, extract one entry). They
// belong to the archive layer, which replaces this file with the real steps; until then a
// worker asked for a single-file zip copy reports an unsupported format instead of writing
// anything.

#include "copyengine/CopyThread.h"
#include "platform/Translate.h"

namespace arcavel {

int32_t TCopyThread::WriteSingleZip(bool) {
  FSysErrMsg = _("Single-file zip copies are not available in this build");
  return ceUnsupported;
}

int32_t TCopyThread::VerifySingleZip() {
  FSysErrMsg = _("Single-file zip copies are not available in this build");
  return ceUnsupported;
}

int32_t TCopyThread::UnzipStream(TStream &, TStream &) {
  FSysErrMsg = _("Single-file zip copies are not available in this build");
  return ceUnsupported;
}

}  // namespace arcavel
