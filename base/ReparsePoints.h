#pragma once
// Links in backup sources. Linux has one kind, the symbolic link: it is the system's reparse
// point (tag IO_REPARSE_TAG_SYMLINK, type rtSymbolic). A "junction" is made as a symbolic link
// to an absolute folder path, and reads back as rtSymbolic.

#include <QString>

#include <cstdint>

namespace arcavel {

enum TReparseType { rtNone, rtJunction, rtSymbolic, rtOther };

// Whether a path is a link, a folder without following one, and so on: platform/PathQueries.h.
TReparseType GetReparseType(const QString &Path);
// Attr: Path's attributes, -1 = unknown (then nothing is read and the result is false).
bool GetReparseInfo(const QString &Path, int32_t Attr, QString &Target, TReparseType &RepType);
bool GetReparseTarget(const QString &Path, int32_t Attr, QString &Target);
QString GetLinkTarget(const QString &Path);
// The final path of a link: every link on the way resolved. False for no link, a dangling
// link or a loop.
bool GetLinkFinalPath(const QString &Path, QString &FinalPath);
// The path an open descriptor refers to.
bool GetFinalPathOfHandle(int Handle, QString &FinalPath);
QString GetHandleObjectName(int Handle);
// Device paths do not exist here: an absolute path is its own drive path, anything else
// gives empty text.
QString DevicePathToDrivePath(const QString &DevicePath);

}  // namespace arcavel
