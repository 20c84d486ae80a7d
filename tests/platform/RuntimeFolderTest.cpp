// The folder of the instance files: used only when it is a real folder of the user's own with
// mode 0700; what another user put in its place is neither used, followed, written nor
// chmodded, and the next choice is taken (or the reason given).
#include "platform/RuntimeFolder.h"
#include "tests/support/HostileInstanceFolder.h"
#include "tests/support/Requires.h"

#include <QSysInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace arcavel {
namespace {

// XDG_RUNTIME_DIR, TMPDIR and XDG_CACHE_HOME for one case, put back afterwards.
class TEnvCase {
 public:
  // A null runtime removes XDG_RUNTIME_DIR, while an empty but non-null one would set it to an
  // empty value. The old values are saved before the first change, since the destructor has
  // nothing else to restore from.
  TEnvCase(const QByteArray &runtime, const QString &tmp, const QString &cache) {
    for (const char *v : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"})
      saved_.push_back({v, qgetenv(v), qEnvironmentVariableIsSet(v)});
    if (runtime.isNull())
      qunsetenv("XDG_RUNTIME_DIR");
    else
      qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("TMPDIR", test::PathBytes(tmp));
    qputenv("XDG_CACHE_HOME", test::PathBytes(cache));
  }
  // A variable that was not set before is removed again rather than left behind as an empty one.
  ~TEnvCase() {
    for (const auto &s : saved_)
      if (s.set)
        qputenv(s.name, s.value);
      else
        qunsetenv(s.name);
  }

 private:
  struct Saved {
    const char *name;
    QByteArray value;
    bool set;
  };
  std::vector<Saved> saved_;
};

// Uses lstat, so a link reports its own mode and not its target's. A failed call gives -1, which
// equals no real mode; the mask 07777 keeps the sticky and set-id bits in the comparison.
int ModeOf(const QString &path) {
  struct stat st {};
  return ::lstat(test::PathBytes(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

TEST(RuntimeFolder, OwnFoldersAreUsedAndOthersAreNot) {
  // Mode 0711 lets uid 65534 pass through to the case folders below without being able to list or
  // write here.
  test::TempDir dir;
  ::chmod(test::PathBytes(dir.path()).constData(), 0711);
  // The effective uid is part of the folder's name below TMPDIR, so for uid 1000 the name is
  // arcavel-1000.
  const QString me = QString::number(::geteuid());
  const QString host = QSysInfo::machineHostName();
  test::TRootCases root("another user's folders are made by uid 65534");
  int n = 0;
  // Each case in folders of its own: TMPDIR (shared as /tmp is), the cache, a runtime folder.
  struct TCase {
    const char *name;
    // Prepares the case in tmp, cache and run; returns the XDG_RUNTIME_DIR to set (null: unset).
    std::function<QByteArray(const QString &tmp, const QString &cache, const QString &run)> prepare;
    const char *expected;  // "run", "tmp", "cache" or "" (none: refused)
    // Set where prepare acts as uid 65534, which only root can switch to.
    bool needsRoot;
  };
  // Stands for a folder that a planted link points to. It is compared with its first snapshot
  // after each case, so a write made through a link would show.
  const QString victim = dir.file("victim");
  QDir().mkpath(victim);
  ::chmod(test::PathBytes(victim).constData(), 0755);
  test::WriteFile(victim + "/passwd", "root's");
  const std::string victimBefore = test::TreeSnapshot(victim);
  const auto asNobody = [](const std::function<int()> &fn) { return test::RunAsNobody(fn); };
  const TCase cases[] = {
      {"nothing there: made below TMPDIR", [](auto &, auto &, auto &) { return QByteArray(); }, "tmp", false},
      {"own folder below TMPDIR with another mode",
       [&](const QString &tmp, auto &, auto &) {
         // The right owner with the wrong mode: the folder is still chosen, and the mode check
         // after the call expects 0755 to have become 0700.
         QDir().mkpath(tmp + "/arcavel-" + me);
         ::chmod(test::PathBytes(tmp + "/arcavel-" + me).constData(), 0755);
         return QByteArray();
       },
       "tmp", false},
      {"the session's folder, own and 0700",
       [](auto &, auto &, const QString &run) {
         QDir().mkpath(run);
         ::chmod(test::PathBytes(run).constData(), 0700);
         return test::PathBytes(run);
       },
       "run", false},
      {"the session's folder open to others (left as it is)",
       [](auto &, auto &, const QString &run) {
         // Unlike the folder below TMPDIR, this one is not tightened to 0700 but passed over, and
         // TMPDIR comes next.
         QDir().mkpath(run);
         ::chmod(test::PathBytes(run).constData(), 0755);
         return test::PathBytes(run);
       },
       "tmp", false},
      {"TMPDIR open to all without the sticky bit",
       [](const QString &tmp, auto &, auto &) {
         ::chmod(test::PathBytes(tmp).constData(), 0777);
         // Without the sticky bit any user may rename or delete entries here, so even an own
         // folder could be swapped; the cache is expected instead.
         return QByteArray();
       },
       "cache", false},
      {"another user's folder below TMPDIR",
       [&](const QString &tmp, auto &, auto &) {
         const QByteArray p = test::PathBytes(tmp + "/arcavel-" + me);
         EXPECT_EQ(asNobody([&] {
                     // The umask can take bits away from mkdir's mode, so chmod sets 0777 exactly.
                     return ::mkdir(p.constData(), 0777) == 0 && ::chmod(p.constData(), 0777) == 0 ? 0 : 1;
                   }),
                   0);
         return QByteArray();
       },
       "cache", true},
      {"another user's folder of mode 0700 below TMPDIR",
       [&](const QString &tmp, auto &, auto &) {
         // The mode is already the wanted 0700, so only the owner tells this folder from an own
         // one.
         const QByteArray p = test::PathBytes(tmp + "/arcavel-" + me);
         EXPECT_EQ(asNobody([&] { return ::mkdir(p.constData(), 0700) == 0 ? 0 : 1; }), 0);
         return QByteArray();
       },
       "cache", true},
      {"another user's file below TMPDIR",
       [&](const QString &tmp, auto &, auto &) {
         const QByteArray p = test::PathBytes(tmp + "/arcavel-" + me);
         // A failed open gives -1, and close(-1) fails too, so the one comparison covers both
         // calls.
         EXPECT_EQ(
             asNobody([&] { return ::close(::open(p.constData(), O_CREAT | O_WRONLY, 0600)) == 0 ? 0 : 1; }),
             0);
         return QByteArray();
       },
       "cache", true},
      {"another user's link below TMPDIR to a folder of root's",
       [&](const QString &tmp, auto &, auto &) {
         // The target belongs to the user running the test, so an owner check that followed the
         // link would pass; the link itself has to be noticed.
         const QByteArray p = test::PathBytes(tmp + "/arcavel-" + me), to = test::PathBytes(victim);
         EXPECT_EQ(asNobody([&] { return ::symlink(to.constData(), p.constData()); }), 0);
         return QByteArray();
       },
       "cache", true},
      {"the session's folder is another user's",
       [&](const QString &tmp, auto &, auto &) {
         // Made inside tmp because uid 65534 cannot write to the case's base folder. The run
         // folder therefore does not exist in this case.
         const QByteArray p = test::PathBytes(tmp + "/theirs");
         EXPECT_EQ(asNobody([&] { return ::mkdir(p.constData(), 0700) == 0 ? 0 : 1; }), 0);
         return p;
       },
       "tmp", true},
      {"the session's folder is another user's link to a folder of root's",
       [&](const QString &tmp, auto &, auto &) {
         const QByteArray p = test::PathBytes(tmp + "/theirs"), to = test::PathBytes(victim);
         EXPECT_EQ(asNobody([&] { return ::symlink(to.constData(), p.constData()); }), 0);
         return p;
       },
       "tmp", true},
      {"TMPDIR's name taken and no cache folder can be made",
       [&](const QString &tmp, const QString &cache, auto &) {
         const QByteArray p = test::PathBytes(tmp + "/arcavel-" + me);
         EXPECT_EQ(asNobody([&] { return ::mkdir(p.constData(), 0777) == 0 ? 0 : 1; }), 0);
         // A plain file at the cache path makes any mkdir below it fail, even for root, so no
         // choice is left.
         test::WriteFile(cache, "a file where the cache folder should be");
         return QByteArray();
       },
       "", true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && root.Leave(c.name)) continue;
    const QString base = dir.file(QString::number(++n));
    // Only tmp is made here. The cache and run paths start out missing, and a case creates them
    // when it needs them.
    const QString tmp = test::SharedFolder(base + "/tmp"), cache = base + "/cache", run = base + "/run";
    ::chmod(test::PathBytes(base).constData(), 0711);
    const QByteArray runtime = c.prepare(tmp, cache, run);
    // Taken after prepare, so it includes what the other user planted, and before the call that
    // must leave it alone.
    const std::string tmpBefore = test::TreeSnapshot(tmp);
    TRuntimeFolder folder;
    {
      // The inner scope puts the real environment back before the checks run.
      TEnvCase env(runtime, tmp, cache);
      folder = UserRuntimeFolder();
    }
    // Turns the case's word into a full path; "cache" becomes cache/arcavel/run-<host>. The empty
    // word gives an empty path, which stands for a refusal.
    const QString expected = QString::fromLatin1(c.expected) == "run"     ? run
                             : QString::fromLatin1(c.expected) == "tmp"   ? tmp + "/arcavel-" + me
                             : QString::fromLatin1(c.expected) == "cache" ? cache + "/arcavel/run-" + host
                                                                          : QString();
    EXPECT_EQ(folder.Path, expected) << folder.Problem.toStdString();
    if (!expected.isEmpty()) {
      EXPECT_EQ(ModeOf(expected), 0700);
      struct stat st {};
      // With lstat a link to a good folder would fail the S_ISDIR check below.
      ASSERT_EQ(::lstat(test::PathBytes(expected).constData(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_uid, ::geteuid());
      EXPECT_TRUE(folder.Problem.isEmpty());
    } else {
      // The reason names the folder and its owner.
      EXPECT_TRUE(folder.Problem.contains(tmp + "/arcavel-" + me)) << folder.Problem.toStdString();
      EXPECT_TRUE(folder.Problem.contains("(65534)")) << folder.Problem.toStdString();
    }
    // What another user made, and the session's folder, stay as they were (except the folder
    // made in TMPDIR when it is the one used).
    if (expected != tmp + "/arcavel-" + me) {
      EXPECT_EQ(test::TreeSnapshot(tmp), tmpBefore);
    }
    // Concerns a run folder that was offered and passed over: its 0755 must not have been changed
    // to 0700.
    if (!runtime.isNull() && expected != run && QFileInfo(run).isDir()) {
      EXPECT_NE(ModeOf(run), 0700);
    }
    EXPECT_EQ(test::TreeSnapshot(victim), victimBefore);
    // Two starts find the same folder.
    {
      // The second call meets the folder the first one made or corrected, so it covers reuse as
      // well as creation. After a refusal both paths are empty.
      TEnvCase env(runtime, tmp, cache);
      EXPECT_EQ(UserRuntimeFolder().Path, folder.Path);
    }
  }
  // Stands after the loop so that the cases which need no root have already run.
  SKIP_LEFT_OUT_CASES(root);
}

}  // namespace
}  // namespace arcavel
