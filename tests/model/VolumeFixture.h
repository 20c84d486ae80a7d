#pragma once
// A fixed mount table for the drive and volume tests, installed for its lifetime.

#include "model/Volumes.h"

#include <map>

namespace arcavel::test {

class FixtureVolumes : public IVolumeSource {
 public:
  FixtureVolumes() { SetVolumeSource(this); }
  ~FixtureVolumes() override { SetVolumeSource(nullptr); }

  std::vector<TVolumeInfo> Mounted() const override { return mounted; }
  QStringList ExpectedMountPoints() const override { return expected; }
  bool DiskSpace(const QString &path, int64_t &freeBytes, int64_t &totalBytes) const override {
    TVolumeInfo v;
    if (!VolumeOfPath(path, v) && path != QStringLiteral(".")) return false;
    freeBytes = 3 * 1024 * 1024;
    totalBytes = 10 * 1024 * 1024;
    return true;
  }

  void Add(const QString &mountPoint, const QString &label, const QString &fsType, bool removable = false,
           bool network = false) {
    mounted.push_back(TVolumeInfo{mountPoint, QStringLiteral("/dev/fixture"), label, fsType, removable, network});
  }

  std::vector<TVolumeInfo> mounted;
  QStringList expected;
};

// The usual table: the root file system, a home partition, two removable disks (one labelled
// twice), a share and an expected but unplugged disk.
inline void FillStandardMounts(FixtureVolumes &v) {
  v.Add(QStringLiteral("/"), QString(), QStringLiteral("ext4"));
  v.Add(QStringLiteral("/home"), QStringLiteral("HOME"), QStringLiteral("xfs"));
  v.Add(QStringLiteral("/media/u/BACKUP1"), QStringLiteral("BACKUP1"), QStringLiteral("vfat"), true);
  v.Add(QStringLiteral("/media/u/Copy"), QStringLiteral("backup1"), QStringLiteral("exfat"), true);
  v.Add(QStringLiteral("/media/u/Stick"), QStringLiteral("A:B"), QStringLiteral("ntfs3"), true);
  v.Add(QStringLiteral("/mnt/disk2"), QString(), QStringLiteral("btrfs"));
  v.Add(QStringLiteral("/net/share"), QString(), QStringLiteral("cifs"), false, true);
  v.expected << QStringLiteral("/media/u/USB2") << QStringLiteral("/media/u/BACKUP1");
}

}  // namespace arcavel::test
