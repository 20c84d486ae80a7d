// The destination without its window: the browser's start folder, the volume form kept for a
// folder on the same medium and toggled back and forth, placeholders at the caret, "%volume%"
// only for sources on one labelled mount, and the copy buffer that follows the destination kind.

#include "base/PathUtils.h"
#include "editor/DestinationRules.h"
#include "model/Volumes.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/model/VolumeFixture.h"

#include <QDir>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(DestinationRules, VolumeFormToggledAndKept) {
  test::FixtureVolumes volumes;
  // Twice on a labelled mount gives the path back.
  const QString vol = MakeVolumePath(QStringLiteral("/home/Data"));
  EXPECT_EQ(vol, QStringLiteral(":HOME:/Data"));
  EXPECT_EQ(MakeVolumePath(vol), QStringLiteral("/home/Data"));
  // A folder chosen on the same medium keeps the volume form; elsewhere it does not.
  EXPECT_EQ(ChosenDestination(QStringLiteral(":HOME:/Data"), QStringLiteral("/home/Other")), QStringLiteral(":HOME:/Other"));
  EXPECT_EQ(ChosenDestination(QStringLiteral(":HOME:/Data"), QStringLiteral("/var/Other")), QStringLiteral("/var/Other"));
  EXPECT_EQ(ChosenDestination(QStringLiteral("/home/Data"), QStringLiteral("/home/Other")), QStringLiteral("/home/Other"));
  // A volume that is not mounted starts the browser in the documents folder.
  EXPECT_EQ(DestinationBrowseStart(QStringLiteral(":NOPE:/x"), QStringLiteral("/docs"), nullptr), QStringLiteral("/docs"));
}

TEST(DestinationRules, BrowseStartCutsAtPlaceholder) {
  test::TempDir tmp;
  QDir().mkpath(tmp.file(QStringLiteral("Save")));
  const QString docs = QStringLiteral("/docs");
  EXPECT_EQ(RemovePathDelimiters(DestinationBrowseStart(tmp.file(QStringLiteral("Save/%date%")), docs, nullptr)),
            tmp.file(QStringLiteral("Save")));
  // A folder that does not exist: its nearest existing parent.
  EXPECT_EQ(RemovePathDelimiters(DestinationBrowseStart(tmp.file(QStringLiteral("Save/a/b")), docs, nullptr)),
            tmp.file(QStringLiteral("Save")));
  EXPECT_EQ(DestinationBrowseStart(QString(), docs, nullptr), docs);
  EXPECT_EQ(DestinationBrowseStart(QStringLiteral("relative/x"), docs, nullptr), docs);
}

TEST(DestinationRules, InsertAtCaret) {
  struct Case {
    const char *text;
    int caret, length;
    const char *result;
    int after;
  } cases[] = {
      {"/data/x", 5, 0, "/data%date%/x", 11},   // in the middle
      {"/data/x", -1, 0, "/data/x%date%", 13},  // never entered: appended
      {"/data/x", 1, 4, "/%date%/x", 7},        // the selection replaced
      {"", 0, 0, "%date%", 6},
      {"ab", 9, 3, "ab%date%", 8},              // past the end: appended
  };
  for (const Case &c : cases) {
    int after = -2;
    EXPECT_EQ(InsertAtCaret(QString::fromUtf8(c.text), c.caret, c.length, QStringLiteral("%date%"), &after),
              QString::fromUtf8(c.result));
    EXPECT_EQ(after, c.after) << c.text;
  }
}

TEST(DestinationRules, VolumePlaceholderNeedsOneLabelledMount) {
  test::FixtureVolumes volumes;
  TBackupTask t;
  const QString ph = QStringLiteral("%Volume%");
  EXPECT_FALSE(VolumePlaceholderRefusal(t, ph).isEmpty());  // no source
  t.Dirs.push_back(test::Folder(QStringLiteral("/home/a")));
  t.Dirs.push_back(test::Folder(QStringLiteral("/home/b/c")));
  EXPECT_EQ(SharedSourceVolume(t), QStringLiteral("HOME"));
  EXPECT_TRUE(VolumePlaceholderRefusal(t, ph).isEmpty());
  t.Dirs.push_back(test::Folder(QStringLiteral("/var/d")));  // another mount
  EXPECT_EQ(VolumePlaceholderRefusal(t, ph),
            QStringLiteral("Placeholder for volume name is only available for source directories on same drive!"));
  EXPECT_TRUE(VolumePlaceholderRefusal(t, QStringLiteral("%date%")).isEmpty());
  // One mount without a label.
  TBackupTask u;
  u.Dirs.push_back(test::Folder(QStringLiteral("/data/disk2/a")));
  EXPECT_FALSE(VolumePlaceholderRefusal(u, ph).isEmpty());
}

TEST(DestinationRules, SecurityCopyOptionsFollowMethodAndDrives) {
  test::FixtureVolumes volumes;
  TBackupTask t;
  EXPECT_EQ(BakSecOptions(t), boDefault);
  t.DestMode = bmOneZip;
  EXPECT_EQ(BakSecOptions(t), boZip);
  t.BuFtp = true;
  EXPECT_EQ(BakSecOptions(t), boFTP);
  t.BuFtp = false;
  t.Dirs.push_back(test::Folder(QStringLiteral("/home/a")));
  t.Dirs.push_back(test::Folder(QStringLiteral("/var/d")));
  EXPECT_FALSE(SecCopiesByDrive(t));  // not copied file by file
  t.DestMode = bmDriveFolders;
  EXPECT_TRUE(SecCopiesByDrive(t));
  t.Dirs.pop_back();
  t.Dirs.push_back(test::Folder(QStringLiteral("/home/b/c")));  // the same mount
  EXPECT_FALSE(SecCopiesByDrive(t));
}

TEST(DestinationRules, BufferFollowsDestinationKind) {
  TTaskDefaults d;
  d.BufferSize = 1024 * 1024;
  d.FTPBufferSize = 64 * 1024;
  TBackupTask t;
  t.TaskBufferSize = d.BufferSize;
  EXPECT_TRUE(SwitchDestinationKind(t, true, d));
  EXPECT_EQ(t.TaskBufferSize, d.FTPBufferSize);
  EXPECT_FALSE(SwitchDestinationKind(t, true, d));
  EXPECT_TRUE(SwitchDestinationKind(t, false, d));
  EXPECT_EQ(t.TaskBufferSize, d.BufferSize);
  // A size of the user's own stays.
  t.TaskBufferSize = 256 * 1024;
  SwitchDestinationKind(t, true, d);
  EXPECT_EQ(t.TaskBufferSize, 256 * 1024);
}

}  // namespace
}  // namespace arcavel
