#pragma once
// The volume form of paths: a path may name its disk by label as ":LABEL:/rest" (a ":" inside
// the label is doubled), which resolves through the mounted volumes, so a removable disk is
// found wherever it is mounted. The drive of a path is the mount point that holds it
// (base/Drives.h).

#include "base/Drives.h"
#include "base/UserPrompts.h"

#include <QString>

#include <cstdint>

namespace arcavel {

// The drive of a path (its mount point); empty for a relative path or a path where no medium is
// mounted.
inline QString DriveOfPath(const QString &path) { return ExtractDrive(path); }
// The path after its drive, without leading "/"; a relative path unchanged.
QString PathAfterDrive(const QString &path);

// Results of ResolveVolumePath.
enum : uint8_t { vrNotVolumeForm = 0, vrResolved = 1, vrNotAvailable = 2 };

// 0: Path is not in the volume form (unchanged); 1: resolved (Path rewritten to the mounted
// folder, Volume = the label); 2: Path is empty or the volume is not mounted. With Prompt and a
// prompts object, asks "Volume %s not found!\r\nPlease insert medium!" until Retry is no longer
// chosen.
uint8_t ResolveVolumePath(QString &path, QString &volume, bool prompt, IUserPrompts *prompts = nullptr);
// Path with the volume form resolved; unchanged when the volume is not mounted.
QString ExpandVolumePath(const QString &path, bool prompt, IUserPrompts *prompts = nullptr);
// False only when Path is empty or names a volume that is not mounted (never asks).
bool IsVolumeAvailable(const QString &path);
// The label of a path in the volume form, else empty.
QString VolumeNameOfPath(const QString &path);
// Switches between the forms: a volume-form path resolved (asking for the medium); a path on a
// local fixed or removable drive with a label in the volume form; otherwise empty (after the
// message "No volume name available for " + the drive when prompts are given).
QString MakeVolumePath(const QString &path, IUserPrompts *prompts = nullptr);
// ":" + Volume + ":" + the path after its drive when Volume is not empty and Path is on a local
// drive; else Path.
QString ReplaceDriveByVolume(const QString &path, const QString &volume);
// The label of the drive of Dest for the %volume% log placeholder: the label of a resolvable
// volume form, or of the local drive holding Dest; empty otherwise.
QString VolumeLabelForLog(const QString &dest);
// Quotes a label for the volume form (":" doubled).
QString QuoteVolumeLabel(const QString &label);

}  // namespace arcavel
