#pragma once
// Whether the file system of a folder folds the case of names, so that "Report.txt" and
// "report.txt" are one entry there (vfat, exFAT, folders with case folding on ext4 or tmpfs,
// shares of such systems). Told by the folder itself: a temporary name of the program's own is
// made there, looked up in upper case and removed again. Nothing of the user's is touched.

#include <optional>

namespace arcavel {

enum class TCaseFolding { Kept, Folded, Unknown };

// Probes the open folder DirFd; Unknown where nothing can be made there.
TCaseFolding ProbeCaseFolding(int dirFd);

// What every probe of this process answers instead (nullopt: probe). For tests, which cannot
// mount a file system that folds case on every machine.
void SetCaseFoldingForTests(std::optional<TCaseFolding> answer);

}  // namespace arcavel
