#pragma once
// A fixture machine for the drive and volume tests: a mount table, volume labels and removable
// flags in a temporary tree, installed as the mount table's root for the fixture's lifetime.
// The machine has the root file system, a labelled home partition, three removable disks (two
// labelled "backup1" in different case, one whose label holds a ":"), an unlabelled btrfs disk
// and a share; /media/u/USB2 is where an unplugged disk would be mounted.

#include "platform/MountTable.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace arcavel::test {

class FixtureVolumes {
 public:
  FixtureVolumes() {
    WriteFile(root_.file(QStringLiteral("proc/self/mountinfo")),
              "21 1 0:0 / / rw - ext4 /dev/sda1 rw\n"
              "22 21 0:0 / /home rw - xfs /dev/sda2 rw\n"
              "23 21 0:0 / /media/u/BACKUP1 rw - vfat /dev/sdb1 rw\n"
              "24 21 0:0 / /media/u/Copy rw - exfat /dev/sdc1 rw\n"
              "25 21 0:0 / /media/u/Stick rw - ntfs3 /dev/sdd1 rw\n"
              "26 21 0:0 / /data/disk2 rw - btrfs /dev/sde1 rw\n"
              "27 21 0:0 / /net/share rw - cifs //srv/share rw\n");
    Label("HOME", "sda2");
    Label("BACKUP1", "sdb1");
    Label("backup1", "sdc1");
    Label("A:B", "sdd1");
    Disk("sda", "0", "sda1");
    Disk("sda", "0", "sda2");
    Disk("sdb", "1", "sdb1");
    Disk("sdc", "1", "sdc1");
    Disk("sdd", "1", "sdd1");
    Disk("sde", "0", "sde1");
    TMountTable::SetDefaultRoot(root_.path());
  }
  ~FixtureVolumes() { TMountTable::SetDefaultRoot(QString()); }

 private:
  void Label(const char *label, const char *device) {
    const QString path = root_.file(QStringLiteral("dev/disk/by-label/") + QString::fromUtf8(label));
    QDir().mkpath(QFileInfo(path).path());
    QFile::link(QStringLiteral("../../") + QString::fromUtf8(device), path);
  }
  void Disk(const char *disk, const char *removable, const char *partition) {
    const QString dir = root_.file(QStringLiteral("sys/block/") + QString::fromUtf8(disk));
    WriteFile(dir + QStringLiteral("/removable"), QByteArray(removable) + '\n');
    QDir().mkpath(dir + u'/' + QString::fromUtf8(partition));
  }
  TempDir root_;
};

}  // namespace arcavel::test

// Readable QString values in test failures.
#include <ostream>
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
