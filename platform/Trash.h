#pragma once
// The user's freedesktop trash, reached through folder handles only. A file goes to the trash
// by renameat() from the handle of the folder that holds it into the trash's files/ folder, its
// record written beside it in info/ (created exclusively, never through a link) first: no path
// string of the file is resolved again, so a folder on the way that another user swaps for a link
// cannot send someone else's file to the trash.
//
// Which trash: the home trash ($XDG_DATA_HOME/Trash, made 0700 when missing) when the file lies
// on its file system; else the trash at the top of the file's own mount, found by going up ".."
// from the file's folder handle while the device stays the same: "$top/.Trash/$uid" when
// "$top/.Trash" is a real folder with the sticky bit, else "$top/.Trash-$uid" (made 0700). Each
// trash folder must be a real folder of the running user's (not a link) on the file's device;
// where none is, the file stays and Put() says why. Trash folders are opened once per object
// and kept open.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace arcavel {

class TTrash {
 public:
  TTrash() = default;
  ~TTrash();
  TTrash(const TTrash &) = delete;
  TTrash &operator=(const TTrash &) = delete;

  // Moves the entry name (a file, a link as itself, or a folder with what it holds) of the open
  // folder dirFd, which lies on
  // device dev, into the trash; path is its full path, recorded (as its bytes) as where it came
  // from. 0, or ERROR_NOT_SAME_DEVICE (no trash of the user's on that file system) or the failing call's
  // error; the entry then stays where it is.
  uint32_t Put(int dirFd, const QByteArray &name, const QString &path, uint64_t dev);

  // The home trash's folder (for tests and messages): $XDG_DATA_HOME/Trash.
  static QString HomeTrash();

 private:
  struct TCan {
    uint64_t Dev = 0;
    int Files = -1, Info = -1;
    uint32_t Error = 0;  // why this device has no trash (then Files and Info are -1)
  };
  // The trash of device dev (opened at first use); dirFd: a folder on it, to find its mount's top.
  const TCan &CanOf(int dirFd, uint64_t dev);
  bool homeTried_ = false;
  std::vector<TCan> cans_;
  uint32_t counter_ = 0;
};

}  // namespace arcavel
