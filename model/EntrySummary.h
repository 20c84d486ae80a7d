#pragma once
// The short text that tells how a source folder is selected: time slot, file-name filter,
// attributes and sizes, sub-folder marks and the type mode, e.g. " [all]" or
// " [-2] [not older than 3 days, only *.doc] [I]". The editor shows it beside each folder and
// the task log writes the same text.

#include "model/ExtensionList.h"

#include <QString>

namespace arcavel {

// Fit shortens a long file-name filter for a list line; without it the whole filter is given
// (an individual-files folder's list of names cut at 75 characters).
QString EntrySummary(const TExtensionList &entry, bool fit);

// "No files", "1 file totaling %s" or "%u files totaling %s" of the folder's last scan.
QString EntryCountText(const TExtensionList &entry);

}  // namespace arcavel
