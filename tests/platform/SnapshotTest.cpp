// Read-only btrfs snapshots on a loop-mounted image: the snapshot state through mapped paths,
// nested subvolumes and mounts, release, stale snapshots of ended owners, and "not available".

#include "platform/BtrfsSubvolume.h"
#include "platform/FileName.h"
#include "platform/Snapshot.h"
#include "tests/support/BtrfsImage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace arcavel {
namespace {

using test::ReadFile;
using test::RunShell;
using test::TTestMount;
using test::WriteFile;

// Subvolumes of the image as `btrfs subvolume list` (an independent tool) sees them.
std::string SubvolumeList(const TTestMount &m) {
  std::string out;
  RunShell("btrfs subvolume list " + TTestMount::Quoted(m.Path()), &out);
  return out;
}

QStringList StoreEntries(const QString &root) {
  return QDir(root + QStringLiteral("/.arcavel-snapshots"))
      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(Snapshot, ReadsFilesInTheirSnapshotState) {
  TTestMount fs = TTestMount::Btrfs();
  REQUIRE_MOUNT(fs);
  const QString src = fs.File(QStringLiteral("data"));
  WriteFile(src + QStringLiteral("/doc.txt"), "before");
  WriteFile(src + QStringLiteral("/gone.txt"), "kept");
  // The source is given through a symbolic link: paths in that form map as well.
  ASSERT_EQ(::symlink(FileNameToBytes(src).constData(),
                      FileNameToBytes(fs.File(QStringLiteral("link"))).constData()),
            0);
  const QString given = fs.File(QStringLiteral("link"));

  TSnapshotSource source = TVolumeSnapshot::Locate(given);
  EXPECT_EQ(source.SubvolumeRoot, fs.Path());
  EXPECT_EQ(source.ResolvedPath, src);
  auto snap = TVolumeSnapshot::Create(source);

  WriteFile(src + QStringLiteral("/doc.txt"), "after, and longer");
  WriteFile(src + QStringLiteral("/new.txt"), "new");
  ASSERT_TRUE(QFile::remove(src + QStringLiteral("/gone.txt")));

  TSnapshotPath doc = snap->MapPath(given + QStringLiteral("/doc.txt"));
  EXPECT_EQ(doc.Kind, spkSnapshot);
  EXPECT_EQ(doc.Path, snap->SnapshotRoot() + QStringLiteral("/data/doc.txt"));
  EXPECT_EQ(ReadFile(doc.Path), QByteArray("before"));
  EXPECT_EQ(ReadFile(snap->MapPath(src + QStringLiteral("/gone.txt")).Path), QByteArray("kept"));
  EXPECT_FALSE(QFileInfo::exists(snap->MapPath(src + QStringLiteral("/new.txt")).Path));
  EXPECT_EQ(snap->MapPath(src, true).Path, snap->SnapshotRoot() + QStringLiteral("/data"));

  // The snapshot is read-only.
  int fd = ::open(FileNameToBytes(doc.Path).constData(), O_WRONLY);
  EXPECT_LT(fd, 0);
  if (fd >= 0) ::close(fd);

  // Other drives are read live; the snapshot folder is never the user's data.
  TSnapshotPath other = snap->MapPath(QStringLiteral("/etc/hostname"));
  EXPECT_EQ(other.Kind, spkLive);
  EXPECT_EQ(other.Path, QStringLiteral("/etc/hostname"));
  EXPECT_EQ(snap->MapPath(snap->SnapshotRoot() + QStringLiteral("/data/doc.txt")).Kind, spkStore);
  EXPECT_TRUE(TVolumeSnapshot::IsSnapshotStore(fs.File(QStringLiteral(".arcavel-snapshots"))));
  EXPECT_FALSE(TVolumeSnapshot::IsSnapshotStore(src));

  // Only the owner may look into the snapshot folder.
  struct stat st;
  ASSERT_EQ(::stat(FileNameToBytes(fs.File(QStringLiteral(".arcavel-snapshots"))).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(Snapshot, ReportsNestedSubvolumesAndMountsAsLive) {
  TTestMount fs = TTestMount::Btrfs();
  REQUIRE_MOUNT(fs);
  const QString src = fs.File(QStringLiteral("data"));
  WriteFile(src + QStringLiteral("/plain/a.txt"), "a");
  std::string out;
  ASSERT_EQ(RunShell("btrfs subvolume create " + TTestMount::Quoted(src + QStringLiteral("/nested")), &out),
            0)
      << out;
  WriteFile(src + QStringLiteral("/nested/deep/b.txt"), "b");
  QDir().mkpath(src + QStringLiteral("/tmp"));
  const bool tmpfs = RunShell("mount -t tmpfs -o size=1m arcavel-test " +
                              TTestMount::Quoted(src + QStringLiteral("/tmp"))) == 0;
  if (tmpfs) WriteFile(src + QStringLiteral("/tmp/c.txt"), "c");

  auto snap = TVolumeSnapshot::Create(TVolumeSnapshot::Locate(src));
  // The snapshot shows the nested subvolume as an empty folder: its files would be lost.
  EXPECT_TRUE(QDir(snap->SnapshotRoot() + QStringLiteral("/data/nested")).isEmpty());

  struct Case {
    const char *rel;
    bool folder;
    TSnapshotPathKind kind;
    const char *boundary;
  } cases[] = {
      {"plain/a.txt", false, spkSnapshot, ""},
      {"nested", true, spkNested, "nested"},
      {"nested/deep/b.txt", false, spkNested, "nested"},
      {"nested/deep", true, spkNested, "nested"},
      {"tmp/c.txt", false, spkNested, "tmp"},
  };
  for (const Case &c : cases) {
    if (!tmpfs && QByteArray(c.rel).startsWith("tmp")) continue;
    SCOPED_TRACE(c.rel);
    const QString live = src + u'/' + QString::fromUtf8(c.rel);
    TSnapshotPath p = snap->MapPath(live, c.folder);
    EXPECT_EQ(p.Kind, c.kind);
    if (c.kind == spkNested) {
      EXPECT_EQ(p.Path, live);
      EXPECT_EQ(p.Boundary, src + u'/' + QString::fromUtf8(c.boundary));
      if (!c.folder) {
        EXPECT_TRUE(QFileInfo::exists(p.Path));
      }
    }
  }
}

TEST(Snapshot, ReleaseLeavesNoSnapshotBehind) {
  TTestMount fs = TTestMount::Btrfs();
  REQUIRE_MOUNT(fs);
  WriteFile(fs.File(QStringLiteral("a.txt")), "a");
  const TSnapshotSource source = TVolumeSnapshot::Locate(fs.Path());
  {
    auto first = TVolumeSnapshot::Create(source);
    auto second = TVolumeSnapshot::Create(source);  // a parallel run on the same subvolume
    EXPECT_NE(first->Id(), second->Id());
    EXPECT_NE(SubvolumeList(fs).find(".arcavel-snapshots/" + first->Id().toStdString()), std::string::npos);
    QString error;
    EXPECT_TRUE(first->Release(&error)) << error.toStdString();
    EXPECT_TRUE(first->Release(&error));  // again: nothing to do
    EXPECT_EQ(first->MapPath(fs.File(QStringLiteral("a.txt"))).Kind, spkLive);
    // The other run's snapshot stays, and so does the folder that holds it.
    EXPECT_EQ(StoreEntries(fs.Path()), QStringList{second->Id()});
  }  // the destructor releases the second one
  EXPECT_EQ(SubvolumeList(fs).find(".arcavel-snapshots"), std::string::npos) << SubvolumeList(fs);
  EXPECT_FALSE(QFileInfo::exists(fs.File(QStringLiteral(".arcavel-snapshots"))));
}

TEST(Snapshot, StaleSnapshotsOfEndedOwnersAreRemoved) {
  TTestMount fs = TTestMount::Btrfs();
  REQUIRE_MOUNT(fs);
  const TSnapshotSource source = TVolumeSnapshot::Locate(fs.Path());
  const QString live = TVolumeSnapshot::NewId();
  const QStringList parts = live.split(u'-');  // boot, pid namespace, pid, start, counter
  ASSERT_EQ(parts.size(), 5);

  // A process id that is surely gone: a child that has ended and been reaped.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);

  struct Case {
    QString id;
    bool removed;
  } cases[] = {
      {live, false},                                                                    // this process
      {QStringLiteral("ffffffff-%1-%2-%3-1").arg(parts[1], parts[2], parts[3]), true},  // earlier boot
      {QStringLiteral("%1-%2-%3-%4-1").arg(parts[0], parts[1]).arg(child).arg(parts[3]), true},  // gone
      {QStringLiteral("%1-%2-%3-1-1").arg(parts[0], parts[1], parts[2]), true},   // id reused since
      {QStringLiteral("%1-1-%2-%3-1").arg(parts[0], parts[2], parts[3]), false},  // other namespace
  };
  std::vector<std::unique_ptr<TVolumeSnapshot>> keep;
  for (const Case &c : cases) {
    auto snap = TVolumeSnapshot::Create(source, c.id);
    // Keep the object but let its snapshot outlive it, as a killed run would.
    keep.push_back(std::move(snap));
  }
  // A writable subvolume and a plain folder of our naming are not ours to delete.
  const QString store = fs.File(QStringLiteral(".arcavel-snapshots"));
  std::string out;
  ASSERT_EQ(
      RunShell("btrfs subvolume create " + TTestMount::Quoted(store + QStringLiteral("/ffffffff-1-2-3-4")),
               &out),
      0)
      << out;
  QDir().mkpath(store + QStringLiteral("/ffffffff-1-2-3-5"));

  QStringList failed;
  QStringList removed = TVolumeSnapshot::RemoveStaleSnapshots(source, &failed);
  EXPECT_TRUE(failed.isEmpty()) << failed.join(u'\n').toStdString();
  const QStringList left = StoreEntries(fs.Path());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id.toStdString());
    EXPECT_EQ(removed.contains(store + u'/' + c.id), c.removed);
    EXPECT_EQ(left.contains(c.id), !c.removed);
  }
  EXPECT_TRUE(left.contains(QStringLiteral("ffffffff-1-2-3-4")));
  EXPECT_TRUE(left.contains(QStringLiteral("ffffffff-1-2-3-5")));
  // The objects of removed snapshots release without complaint.
  for (auto &snap : keep) EXPECT_TRUE(snap->Release());
}

TEST(Snapshot, NotAvailableWithTheReason) {
  TTestMount tmp = TTestMount::Tmpfs();
  REQUIRE_MOUNT(tmp);
  try {
    TVolumeSnapshot::Locate(tmp.Path());
    ADD_FAILURE() << "tmpfs has no snapshots";
  } catch (const ESnapshotError &e) {
    EXPECT_TRUE(e.NotAvailable());
    EXPECT_TRUE(e.Message().contains(QStringLiteral("tmpfs"))) << e.what();
  }
  try {
    TVolumeSnapshot::Locate(tmp.File(QStringLiteral("missing")));
    ADD_FAILURE() << "a missing path has no subvolume";
  } catch (const ESnapshotError &e) {
    EXPECT_FALSE(e.NotAvailable());
    EXPECT_NE(e.ErrorCode(), 0u);
  }

  TTestMount fs = TTestMount::Btrfs();
  REQUIRE_MOUNT(fs);
  // Without CAP_SYS_ADMIN a snapshot could be made but never removed: not available.
  int rc = test::RunAsNobody([&] {
    try {
      TVolumeSnapshot::Locate(fs.Path());
      return 1;
    } catch (const ESnapshotError &e) {
      return e.NotAvailable() && e.Message().contains(QStringLiteral("CAP_SYS_ADMIN")) ? 0 : 2;
    }
  });
  EXPECT_EQ(rc, 0);
}

TEST(Snapshot, RefusesASnapshotFolderThatIsNotPrivate) {
  TTestMount fs = TTestMount::Btrfs();
  REQUIRE_MOUNT(fs);
  const TSnapshotSource source = TVolumeSnapshot::Locate(fs.Path());
  const QString store = fs.File(QStringLiteral(".arcavel-snapshots"));
  const QByteArray storeBytes = FileNameToBytes(store);
  struct Case {
    const char *what;
    std::function<void()> make;
  } cases[] = {
      {"symbolic link", [&] { ASSERT_EQ(::symlink("/tmp", storeBytes.constData()), 0); }},
      {"other owner",
       [&] {
         ASSERT_EQ(::mkdir(storeBytes.constData(), 0700), 0);
         ASSERT_EQ(::chown(storeBytes.constData(), 65534, 65534), 0);
       }},
      {"file", [&] { WriteFile(store, "x"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    try {
      TVolumeSnapshot::Create(source);
      ADD_FAILURE() << "created a snapshot in a foreign folder";
    } catch (const ESnapshotError &e) {
      EXPECT_TRUE(e.NotAvailable()) << e.what();
    }
    RunShell("rm -rf " + TTestMount::Quoted(store));
  }
  // A folder of ours with loose permissions is made private again and used.
  ASSERT_EQ(::mkdir(storeBytes.constData(), 0777), 0);
  ::chmod(storeBytes.constData(), 0777);
  auto snap = TVolumeSnapshot::Create(source);
  struct stat st;
  ASSERT_EQ(::stat(storeBytes.constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
}  // namespace arcavel
