#pragma once
// The link-information file left in the place of a linked folder that a backup does not follow:
// "<name>.arcavellink", UTF-8 with byte-order mark, three CR LF lines: "# Junction", the link's
// target, and the kind of link as a number (1 junction, 2 symbolic link, 3 other, 0 unknown).

#include <QByteArray>
#include <QString>

namespace arcavel {

// The bytes of the file.
QByteArray JunctionInfoBytes(const QString &target, int repType);
// The file name for the destination path the link folder would have had: its extension
// replaced by "arcavellink".
QString JunctionInfoName(const QString &destPath);
// Writes the file beside destPath's place (its folder must exist), replacing an older one;
// through a temporary name. 0 or the error code.
uint32_t WriteJunctionInfo(const QString &destPath, const QString &target, int repType);
// The same in the open folder dirFd (destPath's folder, reached without following links): a
// folder that another user swaps for a link meanwhile gets the file, not the link's target.
uint32_t WriteJunctionInfoIn(int dirFd, const QString &destPath, const QString &target, int repType);

class TExtFtp;
// The same file on an FTP server: destPath is the remote path (absolute) the link folder would
// have had; its folder is made where missing. Written under a temporary name and renamed over
// an older one. False when it could not be written.
bool WriteFtpJunctionInfo(TExtFtp &ftp, const QString &destPath, const QString &target, int repType);

}  // namespace arcavel
