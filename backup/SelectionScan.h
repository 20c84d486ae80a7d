#pragma once
// What a source folder's selection takes, or leaves out, as a list for the editor's previews:
// one line per folder and file in the order of the walk. A line's first character tells its
// kind: "*" a folder whose files follow (with their number), "#" a folder the sub-folder
// selection leaves out (in the preview of excluded files: one it takes), " " a file with
// "name|date time|size". Folder paths are relative (".", "./sub") or full.

#include "backup/FileSelection.h"
#include "model/ExtensionList.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

namespace arcavel {

struct TPreviewLine {
  QString Text;       // with its kind as first character
  int FileCount = 0;  // "*" lines: the files listed below
};

struct TSelectionPreview {
  std::vector<TPreviewLine> Lines;
  int Files = 0;
  int64_t Bytes = 0;
};

struct TSelectionScanOptions {
  bool Excluded = false;   // list what the selection leaves out
  bool FullPaths = false;  // folder lines with full paths (previews of several folders)
  const std::atomic<bool> *Cancel = nullptr;
};

// Walks the entry's folder with its whole selection and appends to Out. False when cancelled
// (Out then holds what was found so far). An unreadable folder adds nothing.
bool ScanSelection(const TExtensionList &entry, const TSelectionContext &context, const TSelectionScanOptions &options,
                   TSelectionPreview &out);

}  // namespace arcavel
