/*
 * Checks how a path is mapped to the mounted volume it lies on, and what is told about that
 * volume: type, label, serial number, name and space. The fixture tests build a small /proc, /sys
 * and /dev in a temporary folder and make it the default root of TMountTable, so the free
 * functions, which take no root, answer from it too. The remaining tests use an empty root, plain
 * text conversions, or the real machine with findmnt and QStorageInfo as the reference. As the
 * default root is shared by the whole process, it has to be reset after each fixture test.
 */
#include "base/Drives.h"
#include "platform/MountTable.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include <set>

#include <unistd.h>

namespace arcavel {
namespace {

using test::TempDir;
using test::WriteFile;

// A machine with a system disk, a USB stick (label with a blank), a USB hard disk, a DVD, an
// encrypted btrfs volume, an NFS share, the desktop's gvfs mount, a RAM disk and a /home that
// is mounted twice (the later mount hides the first).
class DrivesFixture : public ::testing::Test {
 protected:
  // The parts of the tree are joined by device number: the mount line with 8:17 leads through
  // sys/dev/block/8:17 to the folder sdb/sdb1, and from there to the flags of the disk sdb. The
  // "shared:N" field stands in some lines only, so the file system type can't be found by counting
  // fields, only by the lone dash before it.
  void SetUp() override {
    WriteFile(root.file("proc/self/mountinfo"),
              "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
              "22 21 0:5 / /proc rw,nosuid - proc proc rw\n"
              "23 21 0:30 / /tmp rw shared:5 - tmpfs tmpfs rw,size=100k\n"
              "24 21 8:17 / /media/root/MY\\040DISK rw,nosuid shared:7 - vfat /dev/sdb1 rw\n"
              "25 21 0:40 / /mnt/nas rw - nfs4 srv:/export rw,vers=4.2\n"
              "26 21 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
              "27 21 8:33 / /data rw - ext4 /dev/sdc1 rw\n"
              "28 21 0:45 /@ /srv rw - btrfs /dev/mapper/crypt rw,subvol=/@\n"
              "29 21 8:2 / /home rw - ext4 /dev/sda2 rw\n"
              "30 21 0:50 / /home rw - tmpfs tmpfs rw\n"
              "31 21 0:60 / /run/user/0/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
              "garbage line\n");
    // Link names write the blank as \x20, while the mount table above writes the same blank as
    // \040. A label is right only if each source is decoded by its own rule.
    Link("dev/disk/by-label/MY\\x20DISK", "../../sdb1");
    Link("dev/disk/by-label/USBHDD", "../../sdc1");
    Link("dev/disk/by-label/CRYPT", "../../dm-0");
    Link("dev/disk/by-label/HOME", "../../sda2");
    Link("dev/disk/by-uuid/1a2b-3c4d", "../../sdb1");
    Link("dev/disk/by-uuid/0d3c6a4e-1f2b-4c5d-9e8f-0123456789ab", "../../sda1");
    // The mount table names /dev/mapper/crypt, the label link names dm-0. This link makes both
    // lead to one device, without which /srv would have no label.
    Link("dev/mapper/crypt", "../dm-0");
    const QString sata = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/";
    const QString usb = "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/";
    // sdc gets removable = 0 just like the system disk sda. Only the usb2 part of its device path
    // tells that it hangs on the USB bus.
    const QString usb2 = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host7/target7:0:0/7:0:0:0/block/";
    Disk(sata, "sda", "0", {"sda1", "sda2"});
    Disk(usb, "sdb", "1", {"sdb1"});
    Disk(usb2, "sdc", "0", {"sdc1"});
    Disk("devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/", "sr0", "1", {});
    WriteFile(root.file("sys/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/type"), "5\n");
    Disk("devices/virtual/block/", "dm-0", "0", {});
    Link("sys/dev/block/8:1", "../../" + sata + "sda/sda1");
    Link("sys/dev/block/8:2", "../../" + sata + "sda/sda2");
    Link("sys/dev/block/8:17", "../../" + usb + "sdb/sdb1");
    Link("sys/dev/block/8:33", "../../" + usb2 + "sdc/sdc1");
    Link("sys/dev/block/11:0",
         "../../" + QString("devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/") + "sr0");
    TMountTable::SetDefaultRoot(root.path());
  }
  // The folder lives only as long as the fixture object, so the default root must not go on naming
  // it. The tests on the real machine build a TMountTable without a root and depend on this reset.
  void TearDown() override { TMountTable::SetDefaultRoot(QString()); }

  // Targets are stored as given and may name nothing: dev/sdb1 is never created in the tree. They
  // are relative, so they resolve inside the temporary folder and not in the real /dev. A failed
  // ASSERT leaves only this helper, not SetUp.
  void Link(const QString &name, const QString &target) {
    QString path = root.file(name);
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(QFile::link(target, path)) << name.toStdString();
  }
  // Partitions become folders inside the folder of their disk, so the parent of sdc1 names the
  // disk sdc. The removable flag exists only at the disk, as in the real /sys, so a lookup that
  // starts at a partition has to go up one level.
  void Disk(const QString &devPath, const QString &disk, const char *removable,
            std::initializer_list<const char *> parts) {
    QString dir = root.file("sys/" + devPath + disk);
    WriteFile(dir + "/removable", QByteArray(removable) + "\n");
    // Seen from block/sr0 the three steps up end at target1:0:0, so device leads back to the
    // folder 1:0:0:0, where SetUp writes the type file.
    if (disk.startsWith("sr")) QFile::link("../../../1:0:0:0", dir + "/device");
    for (const char *p : parts) QDir().mkpath(dir + "/" + p);
    Link("sys/block/" + disk, "../" + devPath + disk);
  }

  TempDir root;
};

// Entries keep the order of the table, hidden mounts included: index 3 is the line with id 24,
// index 7 the btrfs line with id 28. Twelve lines less the garbage one make eleven.
TEST_F(DrivesFixture, ReadsEveryMountWithEscapesDecoded) {
  TMountTable t(root.path());
  ASSERT_TRUE(t.IsValid());
  ASSERT_EQ(t.Entries().size(), 11u);  // the garbage line is skipped
  const TMountEntry &stick = t.Entries()[3];
  EXPECT_EQ(stick.MountPoint, "/media/root/MY DISK");
  EXPECT_EQ(stick.FsType, "vfat");
  EXPECT_EQ(stick.Source, "/dev/sdb1");
  EXPECT_EQ(stick.Major, 8u);
  EXPECT_EQ(stick.Minor, 17u);
  EXPECT_EQ(t.Entries()[7].Root, "/@");
}

// A path belongs to the mount point that covers it by whole folder names. Below /media/root and
// /mnt a name without a mount of its own counts as an absent medium and does not fall back to the
// system disk: /mnt/gone/x has no drive, though /media/root itself lies on the fixed disk. Without
// this a backup to an unplugged stick would seem to have a valid target on /.
TEST_F(DrivesFixture, DriveTypeAndKindOfPaths) {
  struct Case {
    const char *path;
    uint32_t type;
    int32_t kind;
  } cases[] = {
      {"/", DRIVE_FIXED, dkLocal},
      {"/etc/fstab", DRIVE_FIXED, dkLocal},
      {"/proc/1/status", DRIVE_UNKNOWN, dkUnknown},
      {"/tmp/x", DRIVE_RAMDISK, dkLocal},
      {"/home/user/Documents", DRIVE_RAMDISK, dkLocal},  // the later mount on /home wins
      {"/media/root/MY DISK", DRIVE_REMOVABLE, dkRemovable},
      {"/media/root/MY DISK/Backup/new/folder", DRIVE_REMOVABLE, dkRemovable},
      {"/media/root/MY DISKETTE/x", DRIVE_NO_ROOT_DIR, dkUnknown},  // not a path prefix
      {"/media/root/OTHER/Backup", DRIVE_NO_ROOT_DIR, dkUnknown},   // medium not mounted
      {"/media/root", DRIVE_FIXED, dkLocal},
      {"/mnt/gone/x", DRIVE_NO_ROOT_DIR, dkUnknown},
      {"/mnt/nas/backup", DRIVE_REMOTE, dkNetwork},
      {"/media/cdrom/setup", DRIVE_CDROM, dkRemovable},
      {"/data/x", DRIVE_REMOVABLE, dkRemovable},  // fixed disk on the USB bus
      {"/srv/www", DRIVE_FIXED, dkLocal},
      {"/run/user/0/gvfs/smb-share:server=nas,share=data/x", DRIVE_REMOTE, dkNetwork},
      {"relative/path", DRIVE_NO_ROOT_DIR, dkNoDrive},
      {"", DRIVE_NO_ROOT_DIR, dkNoDrive},
      {":BACKUP:/Data", DRIVE_NO_ROOT_DIR, dkNoDrive},
      {"smb://nas/share/folder", DRIVE_REMOTE, dkNetwork},
      {"sftp://user@host/home/user", DRIVE_REMOTE, dkNetwork},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetDriveTypeEx(c.path), c.type);
    EXPECT_EQ(GetDriveKind(c.path), c.kind);
  }
  // Fixed and local are different questions: the USB disk at /data is not fixed but is local, the
  // NFS share is not local.
  EXPECT_TRUE(IsFixedDrive("/srv"));
  EXPECT_FALSE(IsFixedDrive("/data"));
  EXPECT_TRUE(IsLocalDrive("/data"));
  EXPECT_FALSE(IsLocalDrive("/mnt/nas"));
}

TEST_F(DrivesFixture, LabelsUuidsAndFlags) {
  TMountTable t(root.path());
  // The results are dereferenced unchecked below, so only paths that lie on a mount may be asked
  // here. MountOf returns null when it finds none.
  auto at = [&](const char *p) { return t.MountOf(p); };
  EXPECT_EQ(t.LabelOf(*at("/media/root/MY DISK/x")), "MY DISK");
  EXPECT_EQ(t.LabelOf(*at("/srv")), "CRYPT");  // through /dev/mapper
  EXPECT_EQ(t.LabelOf(*at("/")), "");
  EXPECT_EQ(t.LabelOf(*at("/mnt/nas")), "");
  EXPECT_EQ(t.UuidOf(*at("/media/root/MY DISK")), "1a2b-3c4d");
  EXPECT_EQ(t.DeviceNameOf(*at("/data")), "sdc1");
  EXPECT_EQ(t.DiskOf("sdc1"), "sdc");
  // A whole disk is its own disk, so callers need not know whether they hold a partition name.
  EXPECT_EQ(t.DiskOf("sdc"), "sdc");
  EXPECT_TRUE(t.IsUsb(*at("/data")));
  EXPECT_TRUE(t.IsUsb(*at("/media/root/MY DISK")));
  EXPECT_FALSE(t.IsUsb(*at("/")));
  EXPECT_TRUE(t.IsOptical(*at("/media/cdrom")));
  EXPECT_FALSE(t.IsRemovable(*at("/srv")));

  QString label;
  EXPECT_TRUE(GetVolumeLabel("/media/root/MY DISK/Backup", label));
  EXPECT_EQ(label, "MY DISK");
  // A volume without a label is a success with an empty text. Only the missing medium fails, and
  // it still fills the label with a text, so a caller must test the result and not the label.
  EXPECT_TRUE(GetVolumeLabel("/etc", label));
  EXPECT_EQ(label, "");
  EXPECT_FALSE(GetVolumeLabel("/media/root/OTHER", label));
  EXPECT_EQ(label, "not available");
  EXPECT_FALSE(IsDriveReady("relative"));
  EXPECT_TRUE(IsUsbDrive("/data/x"));
  EXPECT_FALSE(IsUsbDrive("/srv"));
  // The index picks the detail: 0 the label, 1 the serial number, 2 the file system's name. An
  // index without a meaning, such as 9, gives an empty text and no error.
  EXPECT_EQ(GetVolumeInfoText("/media/root/MY DISK", 0), "MY DISK");
  EXPECT_EQ(GetVolumeInfoText("/media/root/MY DISK", 1), "1A2B-3C4D");
  EXPECT_EQ(GetVolumeInfoText("/media/root/MY DISK/sub", 2), "FAT32");
  EXPECT_EQ(GetVolumeInfoText("/", 1), "0D3C-6A4E");
  EXPECT_EQ(GetVolumeInfoText("/media/root/MY DISK", 9), "");
  EXPECT_EQ(GetVolumeInfoText("", 0), "");
  EXPECT_EQ(GetFileSystemName("/srv"), "BTRFS");
  EXPECT_EQ(GetVolumeGuidName("/media/root/MY DISK"), "/dev/disk/by-uuid/1a2b-3c4d/");
  // A network share has no link under by-uuid, so there is no such name for it.
  EXPECT_EQ(GetVolumeGuidName("/mnt/nas"), "");
  EXPECT_EQ(GetVolumeGuidName(""), "");
}

// Labels are compared without regard to case, and the answer is the mount point, not the device.
TEST_F(DrivesFixture, DrivesByLabelAndTheirFolderNames) {
  EXPECT_EQ(FindDriveByLabel("my disk"), "/media/root/MY DISK");
  EXPECT_EQ(FindDriveByLabel("crypt"), "/srv");
  // /home's first mount carries HOME but is hidden by the second one.
  EXPECT_EQ(FindDriveByLabel("HOME"), "");
  EXPECT_EQ(FindDriveByLabel("NOPE"), "");
  EXPECT_EQ(FindDriveByLabel(""), "");

  EXPECT_EQ(ExtractDrive("/media/root/MY DISK/a/b"), "/media/root/MY DISK");
  EXPECT_EQ(ExtractDrive("/etc/x"), "/");
  EXPECT_EQ(ExtractDrive("/media/root/OTHER/x"), "");
  EXPECT_EQ(ExtractDrive("x/y"), "");
  // The name shown for a drive is its label if it has one, otherwise the last part of its mount
  // point: /data gives USBHDD, /tmp/x gives tmp. The mount point / has no last part and is called
  // root.
  EXPECT_EQ(GetDriveName("/media/root/MY DISK/a"), "MY DISK");
  EXPECT_EQ(GetDriveName("/etc"), "root");
  EXPECT_EQ(GetDriveName("/tmp/x"), "tmp");
  EXPECT_EQ(GetDriveName("/mnt/nas/x"), "nas");
  EXPECT_EQ(GetDriveName("/data"), "USBHDD");

  TMountTable t(root.path());
  std::vector<QString> points;
  // Volumes leaves out two of the eleven entries, /proc and the first mount on /home, and keeps
  // the table's order.
  for (const TMountEntry *m : t.Volumes()) points.push_back(m->MountPoint);
  EXPECT_EQ(points, (std::vector<QString>{"/", "/tmp", "/media/root/MY DISK", "/mnt/nas", "/media/cdrom",
                                          "/data", "/srv", "/home", "/run/user/0/gvfs"}));
}

// Without a mount table the object stays usable: a lookup gives null and the drive type falls back
// to "no root", so callers need no check of IsValid first.
TEST(MountTable, MissingTableMeansNothingMounted) {
  TempDir empty;
  TMountTable t(empty.path());
  EXPECT_FALSE(t.IsValid());
  EXPECT_EQ(t.MountOf("/"), nullptr);
  EXPECT_EQ(t.DriveTypeOf(QString("/x")), DRIVE_NO_ROOT_DIR);
}

// An octal escape needs exactly three octal digits: \09x has a 9 and \04 is too short, so both
// stay as they are. Decoding works on bytes, as \303\244 are the two UTF-8 bytes of one letter.
TEST(MountTable, EscapeDecoding) {
  EXPECT_EQ(TMountTable::DecodeOctalEscapes("a\\040b\\134c\\011"), QByteArray("a b\\c\t"));
  EXPECT_EQ(TMountTable::DecodeOctalEscapes("bad\\09x\\04"), QByteArray("bad\\09x\\04"));
  EXPECT_EQ(TMountTable::DecodeOctalEscapes("\\303\\244"), QByteArray("\xc3\xa4"));
  EXPECT_EQ(TMountTable::DecodeHexEscapes("MY\\x20DISK\\x2f\\xzz"), QByteArray("MY DISK/\\xzz"));
}

// A serial has eight hex digits, shown as two groups of four in capitals. A FAT UUID already has
// that form, a UUID of 16 digits gives its last eight, and a long one its first eight: 0d3c6a4e
// becomes 0D3C-6A4E. Fewer than eight digits give an empty text.
TEST(Drives, SerialNumbersAndFileSystemNames) {
  EXPECT_EQ(VolumeSerialFromUuid("1a2b-3c4d"), "1A2B-3C4D");
  EXPECT_EQ(VolumeSerialFromUuid("01D9C2A3B4C5D6E7"), "B4C5-D6E7");  // NTFS: low 32 bits
  EXPECT_EQ(VolumeSerialFromUuid("0d3c6a4e-1f2b-4c5d-9e8f-0123456789ab"), "0D3C-6A4E");
  EXPECT_EQ(VolumeSerialFromUuid("12ab"), "");
  EXPECT_EQ(VolumeSerialFromUuid(""), "");
  EXPECT_EQ(FileSystemDisplayName("ntfs3"), "NTFS");
  EXPECT_EQ(FileSystemDisplayName("exfat"), "exFAT");
  EXPECT_EQ(FileSystemDisplayName("ext4"), "ext4");
  EXPECT_EQ(FileSystemDisplayName("xfs"), "xfs");
}

// Decodes findmnt's "\x20" escapes of its raw output.
QString FromFindmnt(const std::string &s) {
  // Escapes are resolved on the bytes first, so a letter of several escaped bytes is whole again
  // before it is read as UTF-8.
  return QString::fromUtf8(TMountTable::DecodeHexEscapes(QByteArray::fromStdString(s)));
}

TEST(DrivesThisMachine, MountTableAgreesWithFindmnt) {
  REQUIRE_TOOL("findmnt");
  // Other tests mount and unmount while this one runs: the table is read before and after
  // findmnt, and what findmnt saw must be in one of the two.
  std::set<QString> ours;
  auto readOurs = [&ours] {
    TMountTable t;
    ASSERT_TRUE(t.IsValid());
    for (const TMountEntry &e : t.Entries()) ours.insert(e.MountPoint);
  };
  readOurs();
  std::string out;
  ASSERT_EQ(test::RunShell("findmnt -rn -o TARGET", &out), 0);
  readOurs();
  size_t start = 0, seen = 0;
  while (start < out.size()) {
    size_t nl = out.find('\n', start);
    std::string line = out.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    start = nl == std::string::npos ? out.size() : nl + 1;
    if (line.empty()) continue;
    ++seen;
    EXPECT_TRUE(ours.count(FromFindmnt(line))) << line;
  }
  // Guards the loop above: if findmnt printed nothing, no line would be compared and the test
  // would pass without proof.
  EXPECT_GT(seen, 0u);

  // The drive of a folder is the mount point findmnt names for it.
  TempDir dir;
  out.clear();
  ASSERT_EQ(test::RunShell("findmnt -n -o TARGET --target '" + dir.path().toStdString() + "'", &out), 0);
  QString target = QString::fromStdString(out).trimmed();
  // The folders need not exist yet, so a target can be judged before it is created.
  EXPECT_EQ(ExtractDrive(dir.path() + "/not/yet/created"), target);
  EXPECT_NE(GetDriveKind(dir.path()), dkUnknown);
  EXPECT_TRUE(IsDriveReady(dir.path()));

  // A link in the path leads to the volume of its target, whether the path below it exists,
  // and asked again after its parent is known.
  out.clear();
  ASSERT_EQ(test::RunShell("findmnt -n -o TARGET --target /proc", &out), 0);
  const QString procTarget = QString::fromStdString(out).trimmed();
  // If /proc and the temporary folder shared a mount, the link checks below could not tell a
  // followed link from an ignored one.
  ASSERT_NE(procTarget, target);
  QDir().mkpath(dir.path() + "/a");
  ASSERT_EQ(::symlink("/proc", QFile::encodeName(dir.path() + "/a/to-proc").constData()), 0);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ExtractDrive(dir.path() + "/a"), target);
    EXPECT_EQ(ExtractDrive(dir.path() + "/a/to-proc/self"), procTarget);
    EXPECT_EQ(ExtractDrive(dir.path() + "/a/to-proc/not/yet"), procTarget);
    EXPECT_EQ(ExtractDrive(dir.path() + "/a/to-proc"), procTarget);
  }
}

TEST(DrivesThisMachine, SpaceMatchesTheFileSystem) {
  TempDir dir;
  QStorageInfo info(dir.path());
  int64_t size = GetDiskSize(dir.path());
  int64_t free = GetFreeDiskSpace(dir.path());
  EXPECT_EQ(size, info.bytesTotal());
  EXPECT_GT(size, 0);
  // Other programs write to the disk between the calls, so the free space can only be held to its
  // bounds, while the total size must match exactly.
  EXPECT_GE(free, 0);
  EXPECT_LE(free, size);
  // A missing path has size 0 and does not report the volume of its parent, unlike ExtractDrive,
  // which accepts folders not yet created.
  EXPECT_EQ(GetDiskSize(dir.file("missing")), 0);
  EXPECT_EQ(GetFreeDiskSpace(""), 0);
  EXPECT_EQ(GetVolumeInfoText(dir.path(), 2),
            FileSystemDisplayName(QString::fromUtf8(info.fileSystemType())));
  EXPECT_EQ(GetVolumeInfoText(dir.path(), 3), "255");
}

}  // namespace
}  // namespace arcavel
