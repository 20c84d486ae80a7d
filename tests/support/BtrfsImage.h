#pragma once
// A small btrfs file system in a loop-mounted image file, and a tmpfs, for the snapshot tests.
// Both are unmounted when the object goes away; where mounts are refused (not root, no loop
// devices, no btrfs) Mounted() is false and Why() says why, so the test can skip. Without
// mkfs.btrfs (the install lists hold it) ToolMissing() is true: the test fails.

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QString>

#include <string>

namespace arcavel::test {

class TTestMount {
 public:
  TTestMount(const TTestMount &) = delete;
  TTestMount &operator=(const TTestMount &) = delete;
  ~TTestMount() {
    if (!mounted_) return;
    // Unmount anything mounted below first (a test may mount inside), then the file system.
    const std::string mnt = Quoted(mount_);
    if (RunShell("umount -R " + mnt) != 0) RunShell("umount -R -l " + mnt);
  }
  bool Mounted() const { return mounted_; }
  bool ToolMissing() const { return toolMissing_; }
  const std::string &Why() const { return why_; }
  const QString &Path() const { return mount_; }
  QString File(const QString &rel) const { return mount_ + u'/' + rel; }

  static std::string Quoted(const QString &s) { return "'" + s.toStdString() + "'"; }

  // A btrfs image of 128 MiB (the smallest mkfs.btrfs accepts comfortably), sparse.
  static TTestMount Btrfs() { return TTestMount(true); }
  static TTestMount Tmpfs() { return TTestMount(false); }
  TTestMount(TTestMount &&) = delete;

 private:
  explicit TTestMount(bool btrfs) {
    mount_ = dir_.file(QStringLiteral("mnt"));
    QDir().mkpath(mount_);
    // Tests also look at the mount as an unprivileged user.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
    std::string out;
    if (btrfs) {
      if (!HaveTool("mkfs.btrfs")) {
        why_ = "mkfs.btrfs is missing (scripts/packages-test.txt installs it)";
        toolMissing_ = true;
        return;
      }
      const std::string img = Quoted(dir_.file(QStringLiteral("fs.img")));
      if (RunShell("truncate -s 128M " + img + " && mkfs.btrfs -q " + img, &out) != 0) {
        why_ = "mkfs.btrfs failed: " + out;
        return;
      }
      mounted_ = RunShell("mount -o loop " + img + " " + Quoted(mount_), &out) == 0;
    } else {
      mounted_ = RunShell("mount -t tmpfs -o size=1m arcavel-test " + Quoted(mount_), &out) == 0;
    }
    if (!mounted_) why_ = "mounting is refused here: " + out;
  }

  TempDir dir_;
  QString mount_;
  bool mounted_ = false;
  bool toolMissing_ = false;
  std::string why_;
};

// What the shadow-copy store at the root of a file system holds (the snapshot folders).
inline QStringList SnapshotStoreEntries(const TTestMount &fs) {
  return QDir(fs.File(QStringLiteral(".arcavel-snapshots")))
      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// True when no snapshot subvolume and no store folder is left on the file system.
inline bool NoSnapshotLeft(const TTestMount &fs) {
  std::string list;
  RunShell("btrfs subvolume list " + TTestMount::Quoted(fs.Path()), &list);
  return list.find(".arcavel-snapshots") == std::string::npos &&
         !QFileInfo::exists(fs.File(QStringLiteral(".arcavel-snapshots")));
}

}  // namespace arcavel::test

// Skips the test where the mount is refused; fails it where the tool that makes it is missing.
#define REQUIRE_MOUNT(m)                            \
  if (!(m).Mounted()) {                             \
    if ((m).ToolMissing()) FAIL() << (m).Why();     \
    GTEST_SKIP() << (m).Why();                      \
  }
