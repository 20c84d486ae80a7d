// The object list of a device: order, kinds, names, paths, look-ups, listing failures; the
// folder back end over a desktop mount fixture; the manager's handles; the name check.

#include "portavel/DeviceContent.h"
#include "portavel/DeviceManager.h"
#include "portavel/DeviceNames.h"
#include "portavel/FolderBackend.h"
#include "tests/portavel/ScriptedBackend.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {
namespace {

using test::TScriptedBackend;

// Small device trees, scripted in a back end or laid out as folders on disk, are read through
// TPortableDeviceContent, and its indices, look-ups, failures and file data are compared with
// fixed values. Phone() is the tree shared by the first tests: its seven entries follow the device
// object at index 0, so adding, removing or reordering an Add call shifts the expected numbers.
// Refresh() has to run before a content object is asked anything. The tests of names and of the
// manager need no tree.
std::shared_ptr<TScriptedBackend> Phone() {
  auto b = std::make_shared<TScriptedBackend>();
  b->Add(kDeviceObjectId, "s1", "Internal storage", otRoot);
  b->Add(kDeviceObjectId, "s2", "SD card", otRoot);
  b->Add("s1", "f1", "DCIM", otFolder);
  b->Add("f1", "f2", "Camera", otFolder);
  b->Add("f2", "p1", "IMG_1.jpg", otFile, "one");
  b->Add("s1", "x1", "notes.txt", otFile, "two");
  b->Add("s2", "f3", "Music", otFolder);
  return b;
}

// A whole subtree comes before the next sibling: f1 brings f2 and p1 with it, so its sibling x1
// gets index 5, not 3.
TEST(DeviceContent, ListsDepthFirstWithParentsBeforeChildren) {
  TPortableDeviceContent content(Phone());
  QStringList seen;
  EXPECT_TRUE(content.Refresh([&](int index, const QString &id) { seen << QString::number(index) + id; }));
  EXPECT_EQ(seen, (QStringList{"0DEVICE", "1s1", "2f1", "3f2", "4p1", "5x1", "6s2", "7f3"}));
  EXPECT_EQ(content.DeviceObject()->Index(), 0);
  EXPECT_EQ(content.RootCount(), 2);
  // Storages are not counted as folders: f1, f2 and f3 make three, s1 and s2 are the two roots.
  EXPECT_EQ(content.FolderCount(), 3);
  EXPECT_EQ(content.RootObjects(1)->DisplayName(), "SD card");
  EXPECT_EQ(content.RootObjects(2), nullptr);
  // The path starts at the storage and leaves the device object out, while the level counts the
  // steps below the device: s1, f1, f2, p1 make 4.
  EXPECT_EQ(content.Objects(4)->Path(), "Internal storage/DCIM/Camera/IMG_1.jpg");
  EXPECT_EQ(content.Objects(4)->Level(), 4);
  EXPECT_EQ(content.Objects(1)->ChildCount(), 2);
  // The index is passed by reference and moves to the match. From 5 the search passes x1 (a file)
  // and s2 (a root) and stops at f3, 7. The caller has to step on itself, or the same object would
  // be found again; a search without a match leaves 8, the number of objects.
  int i = 5;
  EXPECT_EQ(content.FindNextObject(otFolder, i)->ObjectID(), "f3");
  EXPECT_EQ(i, 7);
  ++i;
  EXPECT_EQ(content.FindNextObject(otFolder, i), nullptr);
  EXPECT_EQ(i, 8);
}

TEST(DeviceContent, FindsObjectsByPath) {
  TPortableDeviceContent content(Phone());
  content.Refresh();
  const struct {
    const char *path;
    const char *id;  // nullptr: not found
  } cases[] = {
      {"Internal storage", "s1"},          {"internal STORAGE/dcim/camera", "f2"}, {"SD card/Music", "f3"},
      {"Internal storage/DCIM/Gone", nullptr}, {"", nullptr}, {"/Internal storage", nullptr},
      {"Nowhere", nullptr},
  };
  // Letter case does not matter, but the path must match from its first character: a leading slash
  // finds nothing, and an empty path does not stand for the device.
  for (const auto &c : cases) {
    const TPortableDeviceObject *o = content.GetObjectByPath(c.path);
    if (!c.id)
      EXPECT_EQ(o, nullptr) << c.path;
    else
      EXPECT_TRUE(o && o->ObjectID() == c.id) << c.path;
  }
  EXPECT_EQ(content.GetObjectIndexByPath("SD card"), 6);
  // A miss is -1, because 0 is a valid index, that of the device object.
  EXPECT_EQ(content.GetObjectIndexByPath("SD card/x"), -1);
}

TEST(DeviceContent, NamesKindsAndFailedListings) {
  auto b = std::make_shared<TScriptedBackend>();
  b->Add(kDeviceObjectId, "s1", "Phone", otRoot);
  b->Add("s1", "nameless", "", otFile, "x");
  b->Add("s1", "odd", "thing", otFile, "y");
  // back() is the child added last, so this line has to stay directly behind the Add of "odd". The
  // changed content kind outweighs the otFile given there: the object is later expected as
  // otUnknown.
  b->ChildrenOf("s1").back().Content = ctContactGroup;  // not a file type
  b->Add("s1", "bad", "Locked", otFolder);
  b->FailListing("bad", 5);
  TPortableDeviceContent content(b);
  // One folder that fails makes the whole result false, yet the listing is kept: the objects and
  // the recorded error are still read below.
  EXPECT_FALSE(content.Refresh());
  // The empty name reads as the object's id with ".data" behind it.
  EXPECT_EQ(content.GetObjectByID("nameless")->DisplayName(), "nameless.data");
  EXPECT_EQ(content.GetObjectByID("odd")->ObjectType(), otUnknown);
  ASSERT_EQ(content.ErrorObjects().size(), 1u);
  EXPECT_EQ(content.ErrorObjects()[0].ObjectId, "bad");
  EXPECT_EQ(content.ErrorObjects()[0].ErrorCode, 5u);
  // Listed before its failure, the folder stays without children.
  EXPECT_EQ(content.GetObjectByID("bad")->ChildCount(), 0);
  // No reported time reads as now.
  EXPECT_LE(std::abs(content.GetObjectByID("odd")->LastWriteTime().secsTo(QDateTime::currentDateTimeUtc())), 5);
}

TEST(DeviceContent, FileDataCarriesNameSizeUtcTimeAndStream) {
  auto b = std::make_shared<TScriptedBackend>();
  b->Add(kDeviceObjectId, "s1", "Phone", otRoot);
  // Given in UTC, so the expected ticks do not depend on the time zone of the machine running the
  // test.
  const QDateTime t(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC);
  b->Add("s1", "p", "a.jpg", otFile, "hello", t);
  TPortableDeviceContent content(b);
  content.Refresh();
  TFileData data;
  ASSERT_EQ(content.GetObjectByID("p")->GetFileData(data, true), 0u);
  EXPECT_EQ(data.FileName, "a.jpg");
  EXPECT_EQ(data.FileSize, 5);
  EXPECT_EQ(data.TimeStamps.LastWriteTime, DateTimeToTicks(t));
  ASSERT_TRUE(data.StreamData.FileStream);
  char buf[8] = {};
  // Eight bytes are asked for and five come back: a short read reports what was there.
  EXPECT_EQ(data.StreamData.FileStream->Read(buf, 8), 5);
  // The same data is used again on purpose: the stream left from the file must be gone once a
  // storage has filled it.
  EXPECT_EQ(content.GetObjectByID("s1")->GetFileData(data, true), 0u);
  EXPECT_FALSE(data.StreamData.FileStream);
}

// Only the exact names "." and ".." are refused, so "..hidden" passes. The NUL is appended as a
// QChar because a plain literal would end at it.
TEST(DeviceNames, OnlyPlainNamesBecomePathParts) {
  const struct {
    QString name;
    bool safe;
  } cases[] = {{"IMG.jpg", true}, {"..hidden", true}, {"", false}, {".", false}, {"..", false},
               {"a/b", false},     {"/", false},       {QString("a") + QChar(0) + "b", false}, {"a\\b", false}};
  for (const auto &c : cases) EXPECT_EQ(IsSafeDeviceName(c.name), c.safe) << c.name.toStdString();
  // A mounted folder's names are the kernel's: anything but "/", NUL, "", "." and "..".
  const struct {
    QString name;
    // The expected answers without and with the second argument set to true. The 256 letters are
    // one more than the 255 bytes a Linux file name may have, so even the looser check refuses
    // them.
    bool device, local;
  } local[] = {{"two\nlines", false, true}, {"tab\tand\x7f", false, true}, {"a\\b", false, true},
               {"", false, false},           {"..", false, false},          {"a/b", false, false},
               {QString("a") + QChar(0), false, false}, {QString(256, u'x'), false, false}};
  for (const auto &c : local) {
    EXPECT_EQ(IsSafeDeviceName(c.name), c.device) << c.name.toStdString();
    EXPECT_EQ(IsSafeDeviceName(c.name, true), c.local) << c.name.toStdString();
  }
  // Here a name is repaired instead of refused: the slash turns into "_", and "..", which would
  // lead to the parent folder, becomes a single "_".
  EXPECT_EQ(DeviceNameAsPathPart("My/Phone"), "My_Phone");
  EXPECT_EQ(DeviceNameAsPathPart(".."), "_");
}

class FolderDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    gvfs_ = dir_.path() + "/run/gvfs";
    phone_ = gvfs_ + "/mtp:host=Test_Phone";
    test::WriteFile(phone_ + "/Internal storage/DCIM/a.jpg", "jpeg data");
    test::WriteFile(phone_ + "/SD card/Music/song.mp3", "mp3 data");
    // Lies beside the mount, so its content can be reached from the phone only by following one of
    // the links made below.
    test::WriteFile(dir_.path() + "/outside/secret.txt", "secret");
    // A neighbour without the "mtp:host=" form of name; the list must leave it out.
    QDir().mkpath(gvfs_ + "/not-a-device");
    ::symlink(QFile::encodeName(dir_.path() + "/outside").constData(),
              QFile::encodeName(phone_ + "/Internal storage/escape").constData());
    ::symlink(QFile::encodeName(dir_.path() + "/outside/secret.txt").constData(),
              QFile::encodeName(phone_ + "/Internal storage/secret.txt").constData());
  }
  test::TempDir dir_;
  QString gvfs_, phone_;
};

TEST_F(FolderDevice, ListsMountsAsDevicesAndNeverFollowsLinks) {
  // The media folder is not created, so this also shows that a missing folder adds no device and
  // does not spoil the list.
  TFolderDeviceSource source(gvfs_, QStringList{dir_.path() + "/media"});
  const auto list = source.List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].FriendlyName, "Test Phone");
  QString error;
  auto backend = source.Open(list[0].Id, error);
  ASSERT_TRUE(backend);
  TPortableDeviceContent content(backend);
  EXPECT_TRUE(content.Refresh());
  EXPECT_EQ(content.RootCount(), 2);
  EXPECT_EQ(content.GetObjectByPath("Internal storage/escape"), nullptr);
  EXPECT_EQ(content.GetObjectByPath("Internal storage")->ChildCount(), 1);  // DCIM only
  const TPortableDeviceObject *jpg = content.GetObjectByPath("Internal storage/DCIM")->Children(0);
  ASSERT_TRUE(jpg);
  // The file holds plain text, so image and Exif cannot have been derived from its bytes.
  EXPECT_EQ(jpg->ContentType(), ctImage);
  EXPECT_EQ(jpg->ObjectFormat(), ofExif);
  EXPECT_EQ(jpg->Size(), 9);
  TFileData data;
  ASSERT_EQ(jpg->GetFileData(data, true), 0u);
  QByteArray got(16, 0);
  // Cut to the count read, 9 of 16; the zero bytes left over would make the comparison fail.
  got.truncate(data.StreamData.FileStream->Read(got.data(), 16));
  EXPECT_EQ(got, "jpeg data");
  // An id that walks through a link is refused although the file behind it exists.
  std::shared_ptr<TStream> s;
  uint32_t size = 0;
  // The first id passes through a linked folder, the second names a link itself; each must fail.
  EXPECT_NE(backend->OpenRead("Internal storage/escape/secret.txt", s, size), 0u);
  EXPECT_NE(backend->OpenRead("Internal storage/secret.txt", s, size), 0u);
}

TEST(DeviceManager, HandsOutSharedHandlesAndFindsByName) {
  auto sources = std::vector<std::unique_ptr<IDeviceSource>>();
  auto src = std::make_unique<test::TScriptedSource>();
  // Kept to read the counter after ownership has moved to the manager; valid only as long as the
  // manager lives.
  test::TScriptedSource *s = src.get();
  src->Add("id1", std::make_shared<TScriptedBackend>("Camera"));
  src->Add("id2", std::make_shared<TScriptedBackend>("Phone"));
  src->Add("id3", std::make_shared<TScriptedBackend>("phone"));
  sources.push_back(std::move(src));
  TPortableDeviceManager manager(std::move(sources));
  EXPECT_EQ(s->Opened, 0);  // listing opens nothing
  ASSERT_EQ(manager.DeviceCount(), 3);
  // Both "Phone" and "phone" match without regard to case; the earlier one, id2, wins.
  auto d = manager.GetDeviceByName("PHONE");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->DeviceID(), "id2");
  manager.Refresh();
  // Holding d across the refresh is what keeps the device open; the counter staying at 1 shows
  // that it was not opened a second time.
  EXPECT_EQ(manager.GetDevice(1), d);  // still open: the same handle
  EXPECT_EQ(s->Opened, 1);
  EXPECT_EQ(manager.GetDeviceByName("Tablet"), nullptr);
  EXPECT_EQ(manager.GetDevice(3), nullptr);
  // A number without a text gives an empty string, not an error.
  EXPECT_EQ(DeviceTypeText(7), "");
  EXPECT_EQ(PowerSourceText(0), "Battery");
}

}  // namespace
}  // namespace arcavel
