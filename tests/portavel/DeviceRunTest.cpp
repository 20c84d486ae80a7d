// The device copy run over a scripted device: the tree it writes, compression, the overwrite
// rules, time slot and filter, and the faults: hostile names, a link at the destination, a
// stream that ends early, an unusable destination.

#include "backup/RunControl.h"
#include "base/NumUtils.h"
#include "platform/OwnTemporaries.h"
#include "portavel/DeviceRun.h"
#include "portavel/FolderBackend.h"
#include "portavel/DeviceWindowRules.h"
#include "portavel/PortavelStart.h"
#include "tests/portavel/ScriptedBackend.h"
#include "tests/portavel/TreeFiles.h"
#include "tests/support/FolderSwap.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UserStateEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {
namespace {

using test::MTime;
using test::Tree;
using test::TScriptedBackend;

const QDateTime kOld(QDate(2024, 1, 10), QTime(8, 0, 0), Qt::UTC);
const QDateTime kNew(QDate(2024, 6, 1), QTime(12, 30, 15), Qt::UTC);

class DeviceRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = std::make_shared<TScriptedBackend>("Test Phone");
    backend_->Add(kDeviceObjectId, "s1", "Internal storage", otRoot);
    backend_->Add("s1", "dcim", "DCIM", otFolder);
    backend_->Add("dcim", "cam", "Camera", otFolder);
    backend_->Add("cam", "img1", "IMG_1.jpg", otFile, QByteArray(5000, 'j'), kOld);
    backend_->Add("cam", "note", "note.txt", otFile, "some text to compress, some text", kNew);
    backend_->Add("s1", "empty", "Empty", otFolder);
    dest_ = dir_.path() + "/backup";
    task_.Destination = dest_ + "/%device%";
  }

  int Run(std::vector<QString> ids = {"s1"}) {
    if (!device_) {
      device_ = std::make_shared<TPortableDevice>("dev", backend_);
      device_->Content().Refresh();
    }
    log_.clear();
    TDeviceRunHost host;
    host.Log = [this](const QString &t, int indent) { log_ << QString(indent, u' ') + t; };
    host.CopyWritten = copyWritten_;
    TDeviceRun run(device_, task_, std::move(host));
    run.SetToday(QDate(2024, 6, 2));
    std::vector<int> folders;
    for (const QString &id : ids) folders.push_back(device_->Content().GetObjectByID(id)->Index());
    return run.StartBackup(folders);
  }
  QString Out(const QString &rel) const { return dest_ + "/Test Phone/Internal storage/" + rel; }

  test::TempDir dir_;
  QTemporaryDir state_;
  test::TUserStateEnv env_{state_.path()};
  std::shared_ptr<TScriptedBackend> backend_;
  std::shared_ptr<TPortableDevice> device_;
  TDeviceTask task_;
  QString dest_;
  QStringList log_;
  std::function<void(const QString &temp)> copyWritten_;
};

TEST_F(DeviceRunTest, CopiesTheTreeWithDeviceTimesAndLogsIt) {
  ASSERT_EQ(Run(), dxOk) << log_.join('\n').toStdString();
  EXPECT_EQ(Tree(dest_), (QStringList{"Test Phone/Internal storage/DCIM/Camera/IMG_1.jpg",
                                      "Test Phone/Internal storage/DCIM/Camera/note.txt"}));
  EXPECT_TRUE(QFileInfo(Out("Empty")).isDir());  // every folder reached is made
  EXPECT_EQ(MTime(Out("DCIM/Camera/IMG_1.jpg")), kOld);
  EXPECT_EQ(MTime(Out("DCIM/Camera/note.txt")), kNew);
  EXPECT_EQ(test::ReadFile(Out("DCIM/Camera/IMG_1.jpg")), QByteArray(5000, 'j'));
  EXPECT_TRUE(log_.contains("  Destination directory: " + dest_ + "/Test Phone/Internal storage"));
  EXPECT_TRUE(log_.contains("  Subdirectory: Internal storage/DCIM/Camera"));
  EXPECT_TRUE(log_.contains("    + Copied: IMG_1.jpg"));
  EXPECT_EQ(log_.last(), "  2 files copied");
}

TEST_F(DeviceRunTest, CompressesAsGzipOrZipExceptNoCompressionTypes) {
  task_.Compress = true;
  ASSERT_EQ(Run(), dxOk);
  // jpg is a no-compression type: copied plainly.
  EXPECT_EQ(Tree(Out("DCIM/Camera")), (QStringList{"IMG_1.jpg", "note.txt.gz"}));
  const std::string gz = QFile::encodeName(Out("DCIM/Camera/note.txt.gz")).toStdString();
  ASSERT_TRUE(test::HaveTool("gzip"));
  EXPECT_EQ(test::RunShell("gzip -t '" + gz + "'"), 0);
  std::string out;
  out.clear();
  ASSERT_EQ(test::RunShell("/usr/bin/python3 -c 'import gzip,sys; f=gzip.open(sys.argv[1]); d=f.read(); "
                           "print(f.name if False else \"\", end=\"\"); sys.stdout.write(d.decode())' '" + gz + "'",
                           &out),
            0);
  EXPECT_EQ(out, "some text to compress, some text");
  out.clear();
  ASSERT_EQ(test::RunShell("/usr/bin/python3 -c 'import sys; b=open(sys.argv[1],\"rb\").read(); p=10; f=b[3]; "
                           "p = p+2+b[10]+256*b[11] if f & 4 else p; assert f & 8; "
                           "sys.stdout.write(b[p:b.index(0,p)].decode())' '" + gz + "'", &out),
            0);
  EXPECT_EQ(out, "note.txt");  // the header names the device file

  task_.CompressAsZip = true;
  QDir(dest_).removeRecursively();
  ASSERT_EQ(Run(), dxOk);
  EXPECT_EQ(Tree(Out("DCIM/Camera")), (QStringList{"IMG_1.jpg.zip", "note.txt.zip"}));
  ASSERT_TRUE(test::HaveTool("unzip"));
  const std::string zip = QFile::encodeName(Out("DCIM/Camera/IMG_1.jpg.zip")).toStdString();
  out.clear();
  ASSERT_EQ(test::RunShell("unzip -Z1 '" + zip + "'", &out), 0);
  EXPECT_EQ(out, "IMG_1.jpg\n");
  out.clear();
  ASSERT_EQ(test::RunShell("unzip -p '" + zip + "' | wc -c", &out), 0);
  EXPECT_EQ(QByteArray::fromStdString(out).trimmed(), "5000");
  // The excluded type is stored, not deflated.
  out.clear();
  ASSERT_EQ(test::RunShell("unzip -v '" + zip + "'", &out), 0);
  EXPECT_NE(out.find("Stored"), std::string::npos) << out;
}

TEST_F(DeviceRunTest, OverwriteRulesDecideOnTheSecondRun) {
  ASSERT_EQ(Run(), dxOk);
  // The device's image changes and gets newer; the note stays.
  backend_->SetData("img1", QByteArray(5000, 'k'));
  backend_->ChildrenOf("cam")[0].Modified = kNew;
  device_.reset();
  const struct {
    TOverwriteRule rule;
    QByteArray image;
    const char *imageLine;
    const char *noteLine;
  } cases[] = {
      {TOverwriteRule::owNone, QByteArray(5000, 'j'), "    - Skipped: IMG_1.jpg", "    - Skipped: note.txt"},
      {TOverwriteRule::owOlder, QByteArray(5000, 'k'), "    + Updated: IMG_1.jpg", "    - Skipped: note.txt"},
      {TOverwriteRule::owAll, QByteArray(5000, 'k'), "    + Updated: IMG_1.jpg", "    + Updated: note.txt"},
  };
  for (const auto &c : cases) {
    task_.Overwrite = c.rule;
    ASSERT_EQ(Run(), dxOk);
    EXPECT_EQ(test::ReadFile(Out("DCIM/Camera/IMG_1.jpg")), c.image) << int(c.rule);
    EXPECT_TRUE(log_.contains(c.imageLine)) << int(c.rule) << log_.join('\n').toStdString();
    EXPECT_TRUE(log_.contains(c.noteLine)) << int(c.rule);
  }
}

TEST_F(DeviceRunTest, TimeSlotAndFilterSelectFiles) {
  const double jun2 = double(QDate(1899, 12, 30).daysTo(QDate(2024, 6, 2)));
  const struct {
    TTimeMode mode;
    double dat1, dat2, dayTime;
    int days;
    bool regular;
    TFilterMode filterMode;
    const char *filter;
    QStringList files;
  } cases[] = {
      {tmAll, 0, 0, 0, 7, false, fmOff, "*", {"IMG_1.jpg", "note.txt"}},
      {tmNewer, jun2 - 30, 0, 0, 7, false, fmOff, "*", {"note.txt"}},
      {tmOlder, 0, jun2 - 30, 0, 7, false, fmOff, "*", {"IMG_1.jpg"}},
      {tmSpan, jun2 - 1, jun2 - 1, 0, 7, false, fmOff, "*", {"note.txt"}},  // the whole end day counts
      {tmLastDays, 0, 0, 0, 7, false, fmOff, "*", {"note.txt"}},
      {tmPrevDays, 0, 0, 0, 7, false, fmOff, "*", {"IMG_1.jpg"}},
      {tmAll, 0, 0, 0, 7, false, fmInclude, "*.jpg", {"IMG_1.jpg"}},
      {tmAll, 0, 0, 0, 7, false, fmExclude, "*.jpg", {"note.txt"}},
      {tmAll, 0, 0, 0, 7, true, fmInclude, "^no", {"note.txt"}},
  };
  for (const auto &c : cases) {
    QDir(dest_).removeRecursively();
    task_.Period = {c.mode, trModify, c.days, c.dayTime, c.dat1, c.dat2};
    task_.FilterRegular = c.regular;
    task_.FilterMode = c.filterMode;
    task_.Filter = c.filter;
    ASSERT_EQ(Run(), dxOk);
    EXPECT_EQ(Tree(Out("DCIM/Camera")), c.files) << int(c.mode) << " " << c.filter;
  }
  // "Today from" 06:00: 05:59 UTC of today is not taken.
  EXPECT_FALSE(InTimeSlot({tmToday, trModify, 1, 0.25, 0, 0}, QDateTime(QDate(2024, 6, 2), QTime(5, 59), Qt::UTC),
                          QDate(2024, 6, 2)));
  EXPECT_TRUE(InTimeSlot({tmToday, trModify, 1, 0.25, 0, 0}, QDateTime(QDate(2024, 6, 2), QTime(6, 0), Qt::UTC),
                         QDate(2024, 6, 2)));
}

TEST_F(DeviceRunTest, HostileNamesWriteNothingOutsideTheDestination) {
  backend_->Add("cam", "up", "..", otFile, "evil", kNew);
  backend_->Add("cam", "abs", "../../escaped.txt", otFile, "evil", kNew);
  backend_->Add("cam", "nul", QString("a") + QChar(0) + "b", otFile, "evil", kNew);
  backend_->Add("dcim", "dotdir", "..", otFolder);
  backend_->Add("dotdir", "deep", "deep.txt", otFile, "evil", kNew);
  backend_->Add("dcim", "slashdir", "x/../../..", otFolder);
  backend_->Add("slashdir", "deep2", "deep2.txt", otFile, "evil", kNew);
  EXPECT_EQ(Run(), dxErrors);
  EXPECT_EQ(Tree(dir_.path()), (QStringList{"backup/Test Phone/Internal storage/DCIM/Camera/IMG_1.jpg",
                                            "backup/Test Phone/Internal storage/DCIM/Camera/note.txt"}));
  EXPECT_EQ(log_.filter("  *** ").size(), 5) << log_.join('\n').toStdString();
}

TEST_F(DeviceRunTest, ALinkAtTheDestinationIsNotFollowed) {
  const QString outside = dir_.path() + "/outside";
  QDir().mkpath(outside);
  QDir().mkpath(Out("DCIM"));
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(Out("DCIM/Camera")).constData()), 0);
  EXPECT_EQ(Run(), dxErrors);
  EXPECT_TRUE(QDir(outside).isEmpty());
  EXPECT_TRUE(log_.filter("Symbolic link").size() == 1) << log_.join('\n').toStdString();
}

// As root: the destination belongs to another user, who replaces it with a link to a folder of
// root's before the run. Nothing is written there; the line names the link and its owner.
TEST_F(DeviceRunTest, ADestinationReplacedByAnotherUsersLinkIsRefused) {
  SKIP_UNLESS_ROOT("the destination belongs to another user");
  ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
  test::FolderSwap swap;
  swap.Prepare(dir_.path() + "/victim", dir_.path() + "/user/backup", 3);
  swap.Swap();
  task_.Destination = swap.Folder;
  EXPECT_EQ(Run(), dxErrors);
  swap.ExpectVictimUntouched();
  EXPECT_EQ(log_.filter(QStringLiteral("Symbolic link \"%1\" of user").arg(swap.Folder)).size(), 1)
      << log_.join('\n').toStdString();
}

// As root: the copies' folder belongs to another user, who puts a link to a file of root's in
// the place of each copy once its data is written. The copy's time and attributes go through
// the copy itself: root's file keeps its bits, time and content; the link keeps the name it
// took, the copy fails and the run says which.
TEST_F(DeviceRunTest, ACopySwappedForALinkWhileWrittenChangesNoFileOfRoots) {
  SKIP_UNLESS_ROOT("the copies' folder belongs to another user");
  ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
  const QString secret = dir_.path() + "/victim/secret";
  test::WriteFile(secret, "root's secret");
  const QByteArray target = QFile::encodeName(secret);
  ASSERT_EQ(::chmod(target.constData(), 0600), 0);
  const struct timespec old[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, target.constData(), old, 0), 0);
  QDir().mkpath(Out("DCIM/Camera"));
  ASSERT_EQ(::chown(QFile::encodeName(Out("DCIM/Camera")).constData(), 65534, 65534), 0);
  int swaps = 0;
  copyWritten_ = [&](const QString &copy) {
    const QByteArray folder = QFile::encodeName(QFileInfo(copy).path());
    ++swaps;
    // (The link put in place of the first copy is still there: it is not the run's to remove.)
    EXPECT_GE(test::SwapOwnTemporariesForLinks(folder, target), 1);
  };
  EXPECT_EQ(Run(), dxErrors) << log_.join('\n').toStdString();
  EXPECT_EQ(swaps, 2);
  const QString log = log_.join('\n');
  for (const char *name : {"IMG_1.jpg", "note.txt"}) {
    EXPECT_TRUE(log.contains(QString("Error copying \"Internal storage/DCIM/Camera/") + name))
        << name << "\n" << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Out(QString("DCIM/Camera/") + name))) << name;
  }
  EXPECT_TRUE(log.contains("Another file took the name of the file being written")) << log.toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(target.constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mtim.tv_sec, 946684800);
  EXPECT_EQ(test::ReadFile(secret), "root's secret");
}

// As root, another user's files on a folder device (a card in a reader): each copy is theirs
// with the file's own bits, as a backup's copy is; none is open to more users than its file,
// none is a set-ID file of root's.
TEST_F(DeviceRunTest, CopiesOfAFolderDeviceKeepTheirFilesOwnerAndBits) {
  SKIP_UNLESS_ROOT("files of another user");
  const QString card = dir_.path() + "/card";
  const struct {
    const char *name;
    mode_t mode;
  } rows[] = {{"private.txt", 0600}, {"group.txt", 0640}, {"tool", 04755}, {"gtool", 02750}, {"script.sh", 0755}};
  for (const auto &r : rows) {
    const QByteArray path = QFile::encodeName(card + "/DCIM/" + r.name);
    test::WriteFile(QFile::decodeName(path), r.name);
    ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.constData(), r.mode), 0);
  }
  device_ = std::make_shared<TPortableDevice>("card", std::make_shared<TFolderBackend>(card, fdVolume, "Card"));
  device_->Content().Refresh();
  ASSERT_EQ(Run({"."}), dxOk) << log_.join('\n').toStdString();
  for (const auto &r : rows) {
    QString copy;
    QDirIterator it(dest_, {r.name}, QDir::Files | QDir::System, QDirIterator::Subdirectories);
    if (it.hasNext()) copy = it.next();
    ASSERT_FALSE(copy.isEmpty()) << r.name << "\n" << test::Tree(dest_).join('\n').toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(copy).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, r.mode) << r.name << " " << std::oct << st.st_mode;
    EXPECT_EQ(st.st_uid, 65534u) << r.name;
    EXPECT_EQ(st.st_gid, 65534u) << r.name;
    EXPECT_EQ(test::ReadFile(copy), QByteArray(r.name));
  }
}

TEST_F(DeviceRunTest, AShortReadKeepsThePreviousCopyAndTheNextRunRepairsIt) {
  ASSERT_EQ(Run(), dxOk);
  backend_->SetData("img1", QByteArray(5000, 'n'));
  backend_->ChildrenOf("cam")[0].Modified = kNew;
  backend_->CutStream("img1", 1000);
  device_.reset();
  EXPECT_EQ(Run(), dxErrors);
  EXPECT_EQ(test::ReadFile(Out("DCIM/Camera/IMG_1.jpg")), QByteArray(5000, 'j'));
  EXPECT_EQ(MTime(Out("DCIM/Camera/IMG_1.jpg")), kOld);  // no device time on a failed copy
  EXPECT_EQ(Tree(Out("DCIM/Camera")), (QStringList{"IMG_1.jpg", "note.txt"}));  // no temporary left
  for (bool compress : {true}) {
    task_.Compress = compress;
    task_.NoCompTypes.clear();
    EXPECT_EQ(Run(), dxErrors);
    EXPECT_FALSE(QFileInfo::exists(Out("DCIM/Camera/IMG_1.jpg.gz")));
    task_.Compress = false;
  }
  backend_->CutStream("img1", -1);
  ASSERT_EQ(Run(), dxOk);
  EXPECT_EQ(test::ReadFile(Out("DCIM/Camera/IMG_1.jpg")), QByteArray(5000, 'n'));
  EXPECT_EQ(MTime(Out("DCIM/Camera/IMG_1.jpg")), kNew);
}

TEST_F(DeviceRunTest, AnEmptyOrRelativeDestinationIsRefused) {
  for (const char *dest : {"", "  ", "relative/%device%"}) {
    task_.Destination = dest;
    EXPECT_EQ(Run(), dxInvalidTask) << dest;
  }
  EXPECT_TRUE(Tree(dir_.path()).isEmpty());
  EXPECT_FALSE(QFileInfo::exists("relative"));
}

TEST_F(DeviceRunTest, LaunchedRunEndsWithItsCodeAndStopsAtTheControlsCancel) {
  Run();  // opens the device
  TRunLauncher launcher;
  const std::vector<int> folders{device_->Content().GetObjectByID("s1")->Index()};
  QDir(dest_).removeRecursively();
  auto run = std::make_shared<TDeviceRun>(device_, task_, TDeviceRunHost{});
  const TRunEnd end = LaunchDeviceRun(launcher, run, folders, "/tasks/phone.dbj")->End().get();
  EXPECT_EQ(end.ExitCode, dxOk);
  EXPECT_EQ(end.StatusText, "2 files copied");
  EXPECT_EQ(Tree(dest_).size(), 2);

  // A cancel through the run's control (the progress window's button) ends it before a file.
  QDir(dest_).removeRecursively();
  auto control = std::make_shared<TRunControl>();
  control->Cancel(true);
  auto cancelled = std::make_shared<TDeviceRun>(device_, task_, TDeviceRunHost{});
  const TRunEnd stopped = LaunchDeviceRun(launcher, cancelled, folders, "/tasks/phone.dbj", control)->End().get();
  EXPECT_EQ(stopped.ExitCode, dxCancelled);
  EXPECT_TRUE(Tree(dest_).isEmpty());
}

TEST(DeviceWindowRules, IconsSortAndTimeSlotControls) {
  EXPECT_EQ(ContentTypeImage(ctImage), 7);
  EXPECT_EQ(ContentTypeImage(ctMediaCast), 16);
  EXPECT_EQ(ContentTypeImage(ctFolder), 0);
  EXPECT_STREQ(kContentIcons[ContentTypeImage(ctAudio)], "audio");
  const std::pair<uint32_t, int> battery[] = {{100, 3}, {76, 3}, {75, 2}, {51, 2}, {50, 1}, {26, 1}, {25, 0}, {0, 0}};
  for (const auto &[level, image] : battery) EXPECT_EQ(BatteryImage(level), image) << level;
  // Another column starts descending for date and size, ascending for the name; the same
  // column again turns round.
  EXPECT_EQ(NextSortState(0, fcDate), fcDate | kSortDescending);
  EXPECT_EQ(NextSortState(fcDate | kSortDescending, fcDate), fcDate);
  EXPECT_EQ(NextSortState(fcDate, fcName), fcName);
  EXPECT_EQ(NextSortState(fcName, fcSize), fcSize | kSortDescending);
  EXPECT_EQ(CompareSizeText(SizeToStr(2048), SizeToStr(900)), 1);
  EXPECT_EQ(CompareSizeText("x", "0"), 0);
  EXPECT_TRUE(TimeSlotControls(tmSpan).FromToLabels);
  EXPECT_TRUE(TimeSlotControls(tmToday).FromTime);
  EXPECT_FALSE(TimeSlotControls(tmAll).FromDate);
  // The save question: Yes saves, No marks saved (1 without a task name), Cancel stops.
  EXPECT_TRUE(SaveAnswer(mrYes, true).Save);
  EXPECT_EQ(SaveAnswer(mrNo, true).Result, 0);
  EXPECT_EQ(SaveAnswer(mrNo, false).Result, 1);
  EXPECT_TRUE(SaveAnswer(mrNo, true).MarkSaved);
  EXPECT_EQ(SaveAnswer(mrCancel, true).Result, 2);
}

TEST(DeviceRules, TimesInTheDaylightSavingGapMoveForward) {
  const QTimeZone berlin("Europe/Berlin");
  ASSERT_TRUE(berlin.isValid());
  const struct {
    QDate date;
    QTime time;
    QDateTime utc;
  } cases[] = {
      {QDate(2024, 1, 5), QTime(12, 0), QDateTime(QDate(2024, 1, 5), QTime(11, 0), Qt::UTC)},
      {QDate(2024, 7, 5), QTime(12, 0), QDateTime(QDate(2024, 7, 5), QTime(10, 0), Qt::UTC)},
      // 02:30 on 31 March does not exist: it reads as 03:30 summer time.
      {QDate(2024, 3, 31), QTime(2, 30), QDateTime(QDate(2024, 3, 31), QTime(1, 30), Qt::UTC)},
      // 02:30 on 27 October exists twice: daylight time.
      {QDate(2024, 10, 27), QTime(2, 30), QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC)},
  };
  for (const auto &c : cases) EXPECT_EQ(DeviceLocalToUtc(c.date, c.time, berlin), c.utc) << c.date.toString().toStdString();
}

// A device whose clock runs ahead: its files are copied on the first run, again only when their
// content or time changed (also to a time before the copy's, once the clock was put right), and
// never only because their date is still ahead; the copy is dated with the present. Beside it
// files dated before 1980 and in the present, over four runs with "existing files when older".
TEST_F(DeviceRunTest, FilesDatedAheadAreCopiedWhenTheyChangeAndNeverForTheirDate) {
  enum TDate { kAhead, kBefore1980, kPresent };
  enum TChange { kUnchanged, kContent, kTime };
  const char *const dates[] = {"ahead", "before1980", "present"};
  const char *const changes[] = {"unchanged", "content", "time"};
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const auto first = [&](int d) {
    return d == kAhead ? now.addDays(3) : d == kBefore1980 ? QDateTime(QDate(1975, 6, 1), QTime(12, 0, 0), Qt::UTC)
                                                           : now.addSecs(-3600);
  };
  const auto name = [&](int d, int c) { return QString("%1-%2.txt").arg(dates[d], changes[c]); };
  // Two versions of the same size: only the bytes tell them apart.
  const auto content = [&](int d, int c, int v) { return "version " + QByteArray::number(v) + " of " + name(d, c).toUtf8(); };
  backend_->Add("s1", "times", "Times", otFolder);
  std::map<QString, size_t> index;
  for (int d : {kAhead, kBefore1980, kPresent})
    for (int c : {kUnchanged, kContent, kTime}) {
      index[name(d, c)] = backend_->ChildrenOf("times").size();
      backend_->Add("times", name(d, c), name(d, c), otFile, content(d, c, 0), first(d));
    }
  task_.Overwrite = TOverwriteRule::owOlder;
  const int expected[] = {9, 6, 0, 0};
  for (int run = 0; run < 4; ++run) {
    if (run == 1) {
      for (int d : {kAhead, kBefore1980, kPresent}) {
        TDeviceEntry &e = backend_->ChildrenOf("times")[index[name(d, kContent)]];
        backend_->SetData(e.Id, content(d, kContent, 1));
        // The camera's clock was put right before the edit: its time lies before the first.
        e.Modified = d == kBefore1980 ? first(d).addSecs(7200) : QDateTime::currentDateTimeUtc();
        backend_->ChildrenOf("times")[index[name(d, kTime)]].Modified = first(d).addSecs(d == kPresent ? 1800 : 3600);
      }
      device_.reset();
    }
    ASSERT_EQ(Run({"times"}), dxOk) << log_.join('\n').toStdString();
    EXPECT_EQ(log_.filter(QRegularExpression(R"(^    \+ (Copied|Updated): )")).size(), expected[run])
        << "run " << run + 1 << "\n" << log_.join('\n').toStdString();
  }
  for (int d : {kAhead, kBefore1980, kPresent})
    for (int c : {kUnchanged, kContent, kTime}) {
      const QString out = Out("Times/" + name(d, c));
      EXPECT_EQ(test::ReadFile(out), content(d, c, c == kContent ? 1 : 0)) << name(d, c).toStdString();
      // Never a date ahead on the copy.
      EXPECT_LE(MTime(out), QDateTime::currentDateTimeUtc().addSecs(60)) << name(d, c).toStdString();
    }
}

}  // namespace
}  // namespace arcavel
