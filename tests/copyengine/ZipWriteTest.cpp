/*
 * Writes archives with TZipWrite in temporary folders and checks them from two sides: TZipRead
 * must give back the same names and bytes, and outside tools such as unzip and 7z must accept the
 * result. The usual path is to add the entries, call WriteDirectory, which makes the archive
 * appear under its name, and then Verify. Several tests interrupt that path with a cancel, a
 * missing source, a full disk or a swapped folder. They expect the entries added before to survive
 * and the same writer to go on to a complete archive.
 */
#include "copyengine/SegmentFiles.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipWrite.h"
#include "tests/copyengine/ZipTestTools.h"

#include <QFileInfo>

#include <sys/mount.h>
#include <unistd.h>
#include <cstdio>

#include <thread>

namespace arcavel {
namespace {

using test::ExpectToolsAccept;
using test::MakeTree;
using test::Q;
using test::ReadBack;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Adds every folder and file of root below base, in walking order.
void AddTree(TZipWrite &zip, const QString &root, bool compress = true) {
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  QStringList paths;
  while (it.hasNext()) paths << it.next();
  // QDirIterator promises no order. Sorting puts a folder before what it holds ("sub" before
  // "sub/deeper") and gives every run the same entry numbers, which HiddenNamesNeedThePassword
  // relies on.
  paths.sort();
  for (const QString &p : paths) {
    if (QFileInfo(p).isDir())
      zip.AddDir(p);
    else
      zip.AddFile(p, compress);
  }
}


TEST(ZipWrite, ArchivesPassIndependentTools) {
  TempDir tmp;
  const QString root = tmp.file(QStringLiteral("tree"));
  const auto files = MakeTree(root);
  for (const bool compress : {true, false}) {
    const QString name = tmp.file(compress ? QStringLiteral("deflated.zip") : QStringLiteral("stored.zip"));
    {
      // The inner block destroys the writer before the tools and the reader open the archive.
      TZipWrite zip(name, root);
      AddTree(zip, root, compress);
      // Nothing appears under the archive's name before the directory is written.
      EXPECT_FALSE(QFileInfo::exists(name));
      zip.WriteDirectory();
      zip.Verify();
    }
    // Passing root adds the comparison by python3. Its script goes beside the tree, not into it,
    // so it is not counted as a file of the tree.
    ExpectToolsAccept(name, root);
    test::ExpectSameFiles(ReadBack(name, tmp.file(QStringLiteral("out-%1").arg(compress))), files);
  }
}

TEST(ZipWrite, AesArchivesForAllKeyLengthsPass7z) {
  TempDir tmp;
  const QString root = tmp.file(QStringLiteral("tree"));
  const auto files = MakeTree(root);
  // Six archives: each of the three modes with readable and with hidden names, under names of
  // their own such as aes20.zip and aes21.zip.
  for (int mode = 1; mode <= 3; ++mode) {
    for (const bool hidden : {false, true}) {
      const QString name = tmp.file(QStringLiteral("aes%1%2.zip").arg(mode).arg(hidden));
      {
        TZipWrite zip(name, root, QStringLiteral("s3cret pass"), mode);
        zip.SetEncryptNames(hidden);
        AddTree(zip, root);
        zip.WriteDirectory();
        zip.Verify();
      }
      // The inner single quotes are for the shell, which would otherwise split the password at its
      // space. With a password ExpectToolsAccept runs 7z alone, so no folder is given for a
      // comparison. Archives with hidden names are checked by our reader only.
      if (!hidden) ExpectToolsAccept(name, QString(), "'s3cret pass'");
      test::ExpectSameFiles(
          ReadBack(name, tmp.file(QStringLiteral("out%1%2").arg(mode).arg(hidden)), QStringLiteral("s3cret pass")), files);
      // Starts at a value that is none of the tested modes, so a call that leaves it untouched
      // fails. The mode must be reported even when the function returns false because the names
      // are readable.
      int keyMode = 0;
      EXPECT_EQ(ZipHasEncryptedNames(name, keyMode), hidden);
      EXPECT_EQ(keyMode, mode);
    }
  }
}

TEST(ZipWrite, HiddenNamesNeedThePassword) {
  TempDir tmp;
  const QString root = tmp.file(QStringLiteral("tree"));
  MakeTree(root);
  const QString name = tmp.file(QStringLiteral("hidden.zip"));
  {
    TZipWrite zip(name, root, QStringLiteral("pw"), 3);
    zip.SetEncryptNames(true);
    AddTree(zip, root);
    zip.WriteDirectory();
  }
  {
    // Without a password the names are the entry numbers; extracting needs the key.
    TZipRead zip(name);
    zip.ReadDirectory();
    // The index counts from 0 and the entry numbers from 1, so index 2 gives number 3, padded to
    // eight digits.
    EXPECT_EQ(zip.Filename(2), QStringLiteral("00000003"));
    TempDir out;
    try {
      zip.ExtractToFile(0, out.file(QStringLiteral("x")), false);
      FAIL() << "extracted without a key";
    } catch (const EZipError &e) {
      // A missing key and a wrong password are expected to end in the same code; only the call
      // that throws differs, ExtractToFile here and ReadDirectory below.
      EXPECT_EQ(e.ZipError(), 0x4000 | 267);
    }
  }
  {
    // A wrong password reads every entry, then reports the failed decryption.
    TZipRead zip(name, QStringLiteral("wrong"), 3);
    try {
      zip.ReadDirectory();
      FAIL() << "wrong password accepted";
    } catch (const EZipError &e) {
      EXPECT_EQ(e.ZipError(), 0x4000 | 267);
    }
    // The list stays filled although ReadDirectory threw: the 8 files of MakeTree and the folders
    // sub and sub/deeper make 10.
    EXPECT_EQ(zip.Directory().size(), size_t(10));
  }
}

TEST(ZipWrite, SplitArchiveSegmentsAndTools) {
  TempDir tmp;
  const QString src = tmp.file(QStringLiteral("src"));
  // Random data, stored, so the sizes can be foretold: 2,500,000 bytes at 1,000,000 per segment
  // fill two segments, and the rest goes into split.zip itself.
  const QByteArray big = test::TestBytes(2500000, false, 9);
  WriteFile(src + QStringLiteral("/big.bin"), big);
  const QString name = tmp.file(QStringLiteral("split.zip"));
  {
    TZipWrite zip(name, src, 1000000, QString());
    zip.AddFile(src + QStringLiteral("/big.bin"), false);
    zip.WriteDirectory();
    zip.Verify();
    // The count leaves out the last part, the one that carries the archive's own name.
    EXPECT_EQ(zip.NumberOfSegments(), 2);
  }
  EXPECT_EQ(QFileInfo(SegmentFileName(name, 0)).size(), 1000000);
  EXPECT_EQ(QFileInfo(SegmentFileName(name, 1)).size(), 1000000);
  // A split archive opens with this four-byte marker, ahead of the first entry's header.
  EXPECT_EQ(ReadFile(SegmentFileName(name, 0)).left(4), QByteArray("PK\x07\x08"));
  EXPECT_EQ(GetZipSegmentCount(name), 2);
  // The size covers all parts: split.zip plus the two full segments of 1,000,000 bytes each.
  EXPECT_EQ(GetZipArchiveSize(name), QFileInfo(name).size() + 2000000);
  {
    TZipRead zip(name);
    zip.ReadDirectory();
    ASSERT_EQ(zip.Directory().size(), 1u);
    EXPECT_EQ(zip.Directory()[0].Segment, 0);
  }
  // A missing entry makes operator[] return an empty array, which also fails. Comparing inside
  // EXPECT_TRUE keeps a failure from printing megabytes of data.
  EXPECT_TRUE(ReadBack(name, tmp.file(QStringLiteral("out")))[QStringLiteral("big.bin")] == big);
  {
    REQUIRE_TOOL("7z");
    std::string out;
    // 7z gets only the name of the last part and has to find the numbered segments beside it.
    EXPECT_EQ(test::RunShell("7z t -bd " + Q(name), &out), 0) << out;
  }

  // Many small files: headers that do not fit start a new (shorter) segment; the directory
  // spans segments.
  const QString many = tmp.file(QStringLiteral("many.zip"));
  const QString tree = tmp.file(QStringLiteral("tree"));
  const auto files = MakeTree(tree);
  {
    TZipWrite zip(many, tree, 70000, QStringLiteral("pw"), 2);
    AddTree(zip, tree);
    zip.WriteDirectory();
    zip.Verify();
    // random.bin alone has 700,000 bytes that do not shrink, which is ten times the 70,000 allowed
    // per segment.
    EXPECT_GE(zip.NumberOfSegments(), 10);
  }
  test::ExpectSameFiles(ReadBack(many, tmp.file(QStringLiteral("out-many")), QStringLiteral("pw")), files);
  {
    REQUIRE_TOOL("7z");
    std::string out;
    EXPECT_EQ(test::RunShell("7z t -bd -ppw " + Q(many), &out), 0) << out;
  }
  // Given the last part's name, the call must remove the numbered segments as well; the first and
  // the last part stand for all of them.
  ASSERT_EQ(DeleteZipArchive(many), 0u);
  EXPECT_FALSE(QFileInfo::exists(SegmentFileName(many, 0)));
  EXPECT_FALSE(QFileInfo::exists(many));
}

TEST(ZipWrite, FailedAddAcrossSegmentsLeavesAValidArchive) {
  TempDir tmp;
  const QString src = tmp.file(QStringLiteral("src"));
  WriteFile(src + QStringLiteral("/first.txt"), test::TestBytes(10000, true, 1));
  WriteFile(src + QStringLiteral("/big.bin"), test::TestBytes(3000000, false, 2));
  WriteFile(src + QStringLiteral("/last.txt"), test::TestBytes(10000, true, 3));
  const QString name = tmp.file(QStringLiteral("cut.zip"));
  {
    TZipWrite zip(name, src, 1000000, QString());
    // This entry is complete before the cancel and has to survive the rollback. It also means that
    // big.bin starts in the middle of the first segment.
    zip.AddFile(src + QStringLiteral("/first.txt"), true);
    // Cancel once the data of big.bin has moved on to a later segment.
    zip.SetOnProgress([&zip](TFileAction action, int64_t, bool) {
      if (action == acSegmentCopy) zip.Cancel();
    });
    try {
      zip.AddFile(src + QStringLiteral("/big.bin"), false);
      FAIL() << "not cancelled";
    } catch (const EZipError &e) {
      // Only the low eight bits are compared, so higher bits of the code may vary.
      EXPECT_EQ(e.ZipError() & 0xFF, 128);
    }
    // The segments begun for big.bin are gone again, and writing goes on in the one that holds
    // first.txt.
    EXPECT_EQ(zip.NumberOfSegments(), 1);
    // Left in place, the callback would cancel again at the next acSegmentCopy. The add that
    // follows also shows that a cancel ends one add and not the whole archive.
    zip.SetOnProgress(nullptr);
    zip.AddFile(src + QStringLiteral("/last.txt"), true);
    zip.WriteDirectory();
    zip.Verify();
  }
  TZipRead zip(name);
  zip.ReadDirectory();
  ASSERT_EQ(zip.Directory().size(), 2u);
  EXPECT_EQ(zip.Filename(1), QStringLiteral("last.txt"));
  // No numbered segment remains: what is left fits into cut.zip alone, so tools for unsplit
  // archives can check it.
  EXPECT_EQ(GetZipSegmentCount(name), 0);
  ExpectToolsAccept(name, QString());
}

// An archive written in a folder held open: the folder is swapped for a link to another between
// two files (whoever can write its parent can do that). Every later segment, the failed add's
// rollback, the check of the parts and their removal stay in the folder first opened; nothing
// appears in the link's target; the complete parts are handed over under their temporary names
// and read back whole once named.
TEST(ZipWrite, PartsStayInTheFolderHeldOpen) {
  TempDir tmp;
  const QString src = tmp.file(QStringLiteral("src"));
  WriteFile(src + QStringLiteral("/first.bin"), test::TestBytes(150000, false, 1));
  WriteFile(src + QStringLiteral("/second.bin"), test::TestBytes(150000, false, 2));
  const QString dir = tmp.file(QStringLiteral("out")), away = tmp.file(QStringLiteral("away"));
  const QString other = tmp.file(QStringLiteral("other"));
  QDir().mkpath(dir);
  WriteFile(other + QStringLiteral("/kept"), "other's");
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "parts handed over" : "archive abandoned");
    // Resets what the round before left behind: away holds its folder, and rename would fail on a
    // target that is not empty; dir is then a link, and QFile::remove takes the link away without
    // touching its target. In the first round both calls change nothing.
    QDir(away).removeRecursively();
    QFile::remove(dir);
    QDir().mkpath(dir);
    // Declared outside the writer's block because its descriptor is needed again for the renames
    // below. After the swap the path dir leads to other, while the descriptor still means the
    // folder now called away.
    TNoFollowFolder folder;
    ASSERT_EQ(folder.Open(dir, QString()), 0u);
    std::vector<TArchivePart> parts;
    {
      // At 65,536 bytes per part, the 150,000 stored bytes of first.bin already need three parts,
      // so segments exist before the swap and more are made after it.
      TZipWrite zip(dir + QStringLiteral("/held.zip"), src, 64 * 1024, QString(), 0, 0,
                    std::make_shared<const TFolderFd>(folder.Fd()));
      zip.AddFile(src + QStringLiteral("/first.bin"), false);
      ASSERT_EQ(::rename(QFile::encodeName(dir).constData(), QFile::encodeName(away).constData()), 0);
      ASSERT_EQ(::symlink(QFile::encodeName(other).constData(), QFile::encodeName(dir).constData()), 0);
      // A cancelled add rolls back into a segment made before the swap.
      zip.SetOnProgress([&zip](TFileAction action, int64_t, bool) {
        if (action == acSegmentCopy) zip.Cancel();
      });
      EXPECT_THROW(zip.AddFile(src + QStringLiteral("/second.bin"), false), EZipError);
      zip.SetOnProgress(nullptr);
      zip.AddFile(src + QStringLiteral("/second.bin"), false);
      if (keep) {
        zip.WriteDirectory();
        zip.Verify();
        EXPECT_TRUE(zip.Written());
        parts = zip.TakeParts();
        // Both files together hold 300,000 stored bytes; four parts take only 262,144, so four is
        // a lower bound.
        EXPECT_GE(parts.size(), 4u);
      }
    }
    EXPECT_EQ(QDir(other).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("kept")});
    const QStringList left = QDir(away).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // Covers both rounds: the finished archive leaves exactly the parts handed over, and the
    // abandoned one leaves nothing, as parts is still empty then.
    EXPECT_EQ(left.size(), qsizetype(parts.size())) << left.join(u' ').toStdString();
    if (!keep) continue;
    // The parts come in segment order. With five of them, indexes 0 to 3 become held.z01 to
    // held.z04 and the last becomes held.zip, the names the reader derives from each other.
    for (size_t i = 0; i < parts.size(); ++i) {
      // Checked before the rename: the temporary name must still stand for the very file the
      // writer recorded.
      EXPECT_TRUE(NameHolds(folder.Fd(), parts[i].Name.constData(), parts[i].Id));
      const QString to = i + 1 < parts.size() ? SegmentFileName(QStringLiteral("held.zip"), int(i)) : QStringLiteral("held.zip");
      ASSERT_EQ(::renameat(folder.Fd(), parts[i].Name.constData(), folder.Fd(), QFile::encodeName(to).constData()), 0);
    }
    // Read through away, since dir now leads to the other folder.
    const auto back = ReadBack(away + QStringLiteral("/held.zip"), tmp.file(QStringLiteral("read")));
    EXPECT_TRUE(back.at(QStringLiteral("first.bin")) == ReadFile(src + QStringLiteral("/first.bin")));
    EXPECT_TRUE(back.at(QStringLiteral("second.bin")) == ReadFile(src + QStringLiteral("/second.bin")));
    REQUIRE_TOOL("7z");
    std::string out;
    EXPECT_EQ(test::RunShell("7z t -bd " + Q(away + QStringLiteral("/held.zip")), &out), 0) << out;
  }
}

TEST(ZipWrite, FailuresKeepTheArchive) {
  TempDir tmp;
  const QString src = tmp.file(QStringLiteral("src"));
  WriteFile(src + QStringLiteral("/a.txt"), "alpha");
  const QString name = tmp.file(QStringLiteral("f.zip"));
  TZipWrite zip(name, src);
  zip.AddFile(src + QStringLiteral("/a.txt"), true);
  try {
    zip.AddFile(src + QStringLiteral("/vanished.txt"), true);
    FAIL();
  } catch (const EZipError &e) {
    EXPECT_EQ(e.ZipError(), 0x4000 | 270);
    // A source that cannot be found spoils nothing in the archive, so the flag stays off;
    // FullDiskDuringAnAdd expects it on.
    EXPECT_FALSE(zip.ErrorFlag());
  }
  // A folder entry that stays empty is taken back; an empty file is not.
  QDir().mkpath(src + QStringLiteral("/emptydir"));
  WriteFile(src + QStringLiteral("/zero.txt"), QByteArray());
  zip.AddDir(src + QStringLiteral("/emptydir"));
  EXPECT_EQ(zip.RemLastDir(), QStringLiteral("emptydir"));
  zip.AddFile(src + QStringLiteral("/zero.txt"), true);
  // The last entry is now a file, so nothing is removed and the name returned is empty.
  EXPECT_EQ(zip.RemLastDir(), QString());
  int ratio = 0;
  WriteFile(src + QStringLiteral("/text.txt"), test::TestBytes(1000, true));
  zip.AddFile(src + QStringLiteral("/text.txt"), QStringLiteral("text.txt"), ratio, true);
  // Text that shrinks gives a ratio strictly between 0 and 1000; the random bytes below gain
  // nothing from compression and give -1.
  EXPECT_GT(ratio, 0);
  EXPECT_LT(ratio, 1000);
  WriteFile(src + QStringLiteral("/rand.bin"), test::TestBytes(1000, false));
  zip.AddFile(src + QStringLiteral("/rand.bin"), QStringLiteral("rand.bin"), ratio, true);
  EXPECT_EQ(ratio, -1);
  // Names that would escape the target are not written.
  EXPECT_THROW(zip.AddFile(src + QStringLiteral("/a.txt"), QStringLiteral("../a.txt"), true), EZipError);
  zip.WriteDirectory();
  zip.Verify();
  ExpectToolsAccept(name, QString());
}

// Entries are prepared on one thread per file from a copy of the writer's settings; the writer
// itself is used by this thread alone, which adds the results in name order.
TEST(ZipWrite, PreparedEntriesFromOtherThreads) {
  TempDir tmp;
  const QString root = tmp.file(QStringLiteral("tree"));
  const auto files = MakeTree(root);
  for (const QString &password : {QString(), QStringLiteral("pw")}) {
    const QString name = tmp.file(password.isEmpty() ? QStringLiteral("par.zip") : QStringLiteral("parenc.zip"));
    // Mode 3 is passed in both rounds. With an empty password the archive must still come out
    // unencrypted, as the tools then open it without one.
    TZipWrite zip(name, root, password, 3);
    const TZipEntrySettings settings = zip.EntrySettings();
    std::vector<QString> names;
    for (const auto &[n, data] : files) names.push_back(n);
    // Sized before the first thread starts: each worker writes its own slot, and the vector must
    // not move while they run.
    std::vector<TZipPreparedEntry> prepared(names.size());
    std::vector<std::thread> workers;
    // The lambda takes i by value because the loop goes on changing it; all else is shared by
    // reference and only read, apart from the worker's own slot.
    for (size_t i = 0; i < names.size(); ++i)
      workers.emplace_back([&, i] { prepared[i] = PrepareZipEntry(settings, root + u'/' + names[i], true); });
    // All results must be finished before AddPrepared moves them out below.
    for (auto &w : workers) w.join();
    for (size_t i = 0; i < names.size(); ++i) {
      TZipSourceData data;
      ASSERT_EQ(GetZipSourceData(root + u'/' + names[i], data), 0u);
      int ratio = 0;
      zip.AddPrepared(names[i], data, std::move(prepared[i]), ratio);
    }
    zip.WriteDirectory();
    zip.Verify();
    if (password.isEmpty()) ExpectToolsAccept(name, root);
    test::ExpectSameFiles(ReadBack(name, tmp.file(QStringLiteral("out") + password), password), files);
  }
}

// A real full disk (a small tmpfs; skipped where mounts are refused): the add fails with the
// disk-full code and ErrorFlag, the archive is back where it was and still completes.
TEST(ZipWrite, FullDiskDuringAnAdd) {
  TempDir tmp;
  const QString disk = tmp.file(QStringLiteral("tiny"));
  QDir().mkpath(disk);
  if (::mount("tmpfs", disk.toUtf8().constData(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs mount";
  // Declared after tmp, so it is destroyed first: the mount is gone before the temporary folder is
  // deleted, also when an ASSERT leaves the test early. MNT_DETACH works even while files there
  // are still open.
  struct Unmount {
    QString path;
    ~Unmount() { ::umount2(path.toUtf8().constData(), MNT_DETACH); }
  } unmount{disk};
  // The sources lie outside the small mount, so only the archive uses up its 1 MB.
  const QString src = tmp.file(QStringLiteral("src"));
  WriteFile(src + QStringLiteral("/small.txt"), test::TestBytes(20000, true));
  WriteFile(src + QStringLiteral("/big.bin"), test::TestBytes(3000000, false));
  // With the limit of 300,000 three segments fit on the disk and the fourth does not, so the
  // rollback has to remove whole segments too.
  for (const int64_t maxSize : {int64_t(0), int64_t(300000)}) {
    SCOPED_TRACE(maxSize);
    const QString name = disk + QStringLiteral("/full.zip");
    {
      TZipWrite zip(name, src, maxSize, QString());
      zip.AddFile(src + QStringLiteral("/small.txt"), true);
      try {
        zip.AddFile(src + QStringLiteral("/big.bin"), false);
        FAIL() << "the disk did not fill";
      } catch (const EZipError &e) {
        EXPECT_TRUE((e.ZipError() & 0xFFF) == 263 || (e.ZipError() & 0xFFF) == 261) << e.ZipError();
        EXPECT_TRUE(zip.ErrorFlag());
      }
      // The directory needs room on the same disk, so this works only if the failed add has given
      // its space back.
      zip.WriteDirectory();
    }
    TZipRead zip(name);
    zip.ReadDirectory();
    ASSERT_EQ(zip.Directory().size(), 1u);
    ExpectToolsAccept(name, QString());
    ASSERT_EQ(DeleteZipArchive(name), 0u);
    // Hidden files count too: no temporary part may stay behind, and the next round needs the disk
    // empty.
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList());
  }
}

// The index counts from 0 and the extension from 01, with at least two digits: 8 gives z09 and 99
// gives z100. A dot in a folder's name is not taken for the start of an extension.
TEST(ZipWrite, SegmentNames) {
  EXPECT_EQ(SegmentFileName(QStringLiteral("/b/backup.zip"), 0), QStringLiteral("/b/backup.z01"));
  EXPECT_EQ(SegmentFileName(QStringLiteral("/b/backup.zip"), 8), QStringLiteral("/b/backup.z09"));
  EXPECT_EQ(SegmentFileName(QStringLiteral("/b/backup.zip"), 99), QStringLiteral("/b/backup.z100"));
  EXPECT_EQ(SegmentFileName(QStringLiteral("/b.d/backup"), 0), QStringLiteral("/b.d/backup.z01"));
  EXPECT_TRUE(IsZipFile(QStringLiteral("x.ZIP")));
  EXPECT_FALSE(IsZipFile(QStringLiteral("x.zip.gz")));
  TempDir tmp;
  // Deleting an archive that does not exist counts as success, while renaming or copying one
  // reports 2.
  EXPECT_EQ(DeleteZipArchive(tmp.file(QStringLiteral("none.zip"))), 0u);
  EXPECT_EQ(RenameZipArchive(tmp.file(QStringLiteral("none.zip")), tmp.file(QStringLiteral("b.zip"))), 2u);
  EXPECT_EQ(CopyZipArchive(tmp.file(QStringLiteral("none.zip")), tmp.file(QStringLiteral("b.zip"))), 2u);
}

}  // namespace
}  // namespace arcavel
