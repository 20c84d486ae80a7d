#pragma once
// The system's file attributes on Linux:
//   read-only      = the owner has no write bit (setting it removes every write bit, clearing
//                    it gives the owner the write bit back);
//   hidden         = the name begins with "." (cannot be set or cleared: that is a rename);
//   system         = never;
//   directory      = a folder;
//   reparse point  = a symbolic link (reported when the link itself is asked for);
//   archive        = the per-user archive-state store (platform/ArchiveState.h);
//   normal         = none of the above.

#include "platform/FileStat.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace arcavel {

enum : uint32_t {
  faReadOnly = 0x00000001,
  faHidden = 0x00000002,
  faSysFile = 0x00000004,
  faVolumeID = 0x00000008,
  faDirectory = 0x00000010,
  faArchive = 0x00000020,
  faNormal = 0x00000080,
  faTemporary = 0x00000100,
  faSymLink = 0x00000400,
  faReparsePoint = 0x00000400,
  faCompressed = 0x00000800,
  faOffline = 0x00001000,
  faNotContentIndexed = 0x00002000,
  faEncrypted = 0x00004000,
  faAnyFile = 0x000001FF,
  // The bits a caller may set (the rest are ignored).
  faSettable = 0x000031A7,
  INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF,
};

// Reparse tags reported for links (symbolic links are the only kind Linux has).
enum : uint32_t {
  IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003,
  IO_REPARSE_TAG_SYMLINK = 0xA000000C,
};

// "." and ".." and the empty name are not hidden.
bool IsHiddenName(const char *name, qsizetype len);

// The attributes that stat values and the name give, without the archive bit.
uint32_t AttributesWithoutArchive(const char *name, qsizetype len, const TFileStat &st);

// The attributes of a path, archive bit included; INVALID_FILE_ATTRIBUTES when it cannot be
// read (error receives the code). st receives the values read when given.
uint32_t FileGetAttributes(const QString &path, bool followLink, uint32_t *error = nullptr,
                           TFileStat *st = nullptr);

// Writes the settable bits (attr & faSettable): read-only and archive take effect, hidden
// and system are ignored. 0 or an error code.
uint32_t FileSetAttributes(const QString &path, uint32_t attr, bool followLink);
// The same for the open file fd (path: its name, for the archive state): the permission bits
// change through the descriptor only.
uint32_t FileSetAttributesFd(int fd, const QString &path, uint32_t attr);

// The reparse tag of stat values: IO_REPARSE_TAG_SYMLINK for a link, else 0.
inline uint32_t ReparseTagOf(const TFileStat &st) { return st.IsLink() ? uint32_t(IO_REPARSE_TAG_SYMLINK) : 0u; }

}  // namespace arcavel
