#include "tests/support/TestSupport.h"

#include "base/NetworkConnections.h"
#include "model/Placeholders.h"
#include "model/StoredPasswords.h"
#include "platform/Clock.h"
#include "platform/FileName.h"
#include "platform/MountTable.h"
#include "platform/StagingFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <cstring>
#include <thread>
#include <vector>
#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <gtest/gtest.h>

// Defined in the model library, which not every test program links: a program without it has
// no such seam to leave set.
namespace arcavel {
[[gnu::weak]] const IStoredPasswordCipher *StoredPasswordCipher();
[[gnu::weak]] void SetStoredPasswordCipher(const IStoredPasswordCipher *cipher);
[[gnu::weak]] const TPlaceholderSystem &PlaceholderSystem();
[[gnu::weak]] void SetPlaceholderSystem(const TPlaceholderSystem *system);
}  // namespace arcavel

namespace arcavel::test {

QString BuildDir() {
  return QDir::cleanPath(QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).dir().absolutePath() +
                         QStringLiteral("/.."));
}

void UseOwnStateFolders(const QTemporaryDir &state) {
  if (!state.isValid()) return;
  // Other users (tests that drop to an unprivileged account) must reach the temporary folders
  // below; the runtime folder stays private, as a session's is.
  QFile::setPermissions(state.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ExeGroup | QFileDevice::ExeOther);
  const struct {
    const char *var;
    const char *sub;
  } folders[] = {{"HOME", "home"},           {"XDG_CONFIG_HOME", "home/.config"},
                 {"XDG_DATA_HOME", "home/.local/share"}, {"XDG_STATE_HOME", "state"},
                 {"XDG_CACHE_HOME", "cache"},  {"XDG_RUNTIME_DIR", "runtime"},
                 {"TMPDIR", "tmp"}};
  for (const auto &f : folders) {
    const QString path = state.path() + u'/' + QString::fromLatin1(f.sub);
    QDir().mkpath(path);
    setenv(f.var, path.toUtf8().constData(), 1);
  }
  QFile::setPermissions(state.path() + QStringLiteral("/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // The temporary folder is shared like /tmp: sticky and open to every user.
  chmod((state.path() + QStringLiteral("/tmp")).toUtf8().constData(), 01777);
  chmod((state.path() + QStringLiteral("/home")).toUtf8().constData(), 0755);
  // Whatever the desktop session exported must not lead a test to the account's real folders.
  // A bus that is not there: without an address the bus library would start one itself, by a
  // fork that can hang in a program of many threads (a test that needs a bus starts its own).
  setenv("DBUS_SESSION_BUS_ADDRESS",
         ("unix:path=" + state.path() + QStringLiteral("/runtime/no-session-bus")).toUtf8().constData(), 1);
}

TempDir::TempDir() {
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/arcavel-test-XXXXXX"));
  dir.setAutoRemove(false);
  if (!dir.isValid()) throw std::runtime_error("cannot create a temporary folder");
  path_ = dir.path();
}

TempDir::~TempDir() { RemoveTree(path_); }

QString FindNearest(const QString &folder, const QString &filter) {
  QString found;
  qsizetype depth = 0;
  QDirIterator it(folder, {filter}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const qsizetype d = path.count(u'/');
    if (found.isEmpty() || d < depth || (d == depth && path < found)) {
      found = path;
      depth = d;
    }
  }
  return found;
}

void RemoveTree(const QString &path) {
  // Make everything writable first so that tests that removed write bits clean up too. The tools
  // take any depth and any name, which a walk by full paths would not.
  std::string cmd = "chmod -R u+rwx '" + path.toStdString() + "' 2>/dev/null; rm -rf '" + path.toStdString() + "'";
  if (std::system(cmd.c_str()) != 0) {
    // nothing more to do: a leftover temporary folder is harmless
  }
}

namespace {

// The seams through which a test puts the program on a fixed clock, a staging folder, a mount
// table, a mounter, a cipher or placeholder values of its own: process-wide, so one that a case
// leaves set reaches the next case of its suite.
struct TSeams {
  const IClock *clock = nullptr;
  QString staging;
  QString mountRoot;
  const INetworkMounter *mounter = nullptr;
  const IStoredPasswordCipher *cipher = nullptr;
  const TPlaceholderSystem *placeholders = nullptr;

  static TSeams Now() {
    TSeams s;
    s.clock = &Clock();
    s.staging = StagingBase();
    s.mountRoot = TMountTable::DefaultRoot();
    s.mounter = &NetworkMounter();
    if (&StoredPasswordCipher != nullptr) s.cipher = StoredPasswordCipher();
    if (&PlaceholderSystem != nullptr) s.placeholders = &PlaceholderSystem();
    return s;
  }

  // The names of the seams that differ from Then.
  std::string Differences(const TSeams &then) const {
    std::string out;
    const auto add = [&out](bool differs, const char *what) {
      if (differs) out += (out.empty() ? "" : ", ") + std::string(what);
    };
    add(clock != then.clock, "the clock (SetClock)");
    add(staging != then.staging, "the staging base (SetStagingBase)");
    add(mountRoot != then.mountRoot, "the mount table's root (TMountTable::SetDefaultRoot)");
    add(mounter != then.mounter, "the network mounter (SetNetworkMounter)");
    add(cipher != then.cipher, "the stored-password cipher (SetStoredPasswordCipher)");
    add(placeholders != then.placeholders, "the placeholder system (SetPlaceholderSystem)");
    return out;
  }

  // Puts back what the program had before any case ran.
  static void Restore(const TSeams &defaults) {
    SetClock(nullptr);
    SetStagingBase(QString());
    TMountTable::SetDefaultRoot(defaults.mountRoot);
    SetNetworkMounter(nullptr);
    if (&SetStoredPasswordCipher != nullptr) SetStoredPasswordCipher(defaults.cipher);
    if (&SetPlaceholderSystem != nullptr) SetPlaceholderSystem(nullptr);
  }
};

// The arguments this process was started with (InitGoogleTest takes its own out of argv).
std::vector<std::string> OwnArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

// Ends the processes this one started (a hung case's servers and programs), by their ids.
void EndOwnChildren() {
  DIR *proc = ::opendir("/proc");
  if (!proc) return;
  const pid_t self = ::getpid();
  while (const dirent *e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == self) ::kill(pid, SIGKILL);
  }
  ::closedir(proc);
}

// What the watchdog's thread shares with the cases' thread.
struct TWatch {
  int limit = 0;  // seconds; 0: no watchdog
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<std::string> env;  // as the running case found it
  std::string current;           // the running case, empty between cases
  std::chrono::steady_clock::time_point deadline;
  std::vector<std::string> done;
  bool ended = false;

  // Waits for the running case's limit; a case that outstays it ends the process, which starts
  // again on the cases not yet run.
  static void Run(const std::shared_ptr<TWatch> &self) {
    TWatch &w = *self;
    std::unique_lock lock(w.mutex);
    while (!w.ended) {
      if (w.current.empty()) {
        w.wake.wait(lock);
        continue;
      }
      const std::string watched = w.current;
      w.wake.wait_until(lock, w.deadline);
      if (w.current == watched && std::chrono::steady_clock::now() >= w.deadline) w.RunTheRestAgain();
    }
  }

  [[noreturn]] void RunTheRestAgain() {
    std::fprintf(stdout,
                 "\n[   HUNG   ] %s did not end within its limit of %d s (ARCAVEL_CASE_LIMIT): it fails, and the "
                 "process starts again on the cases not yet run\n",
                 current.c_str(), limit);
    std::fflush(nullptr);
    EndOwnChildren();
    std::string filter = ::testing::GTEST_FLAG(filter);
    std::string excluded = current;
    for (const std::string &name : done) excluded += ":" + name;
    filter += (filter.find('-') == std::string::npos ? "-" : ":") + excluded;
    std::vector<std::string> args;
    for (const std::string &arg : OwnArguments())
      if (arg.rfind("--gtest_filter=", 0) != 0) args.push_back(arg);
    if (args.empty()) args.emplace_back("test");
    args.push_back("--gtest_filter=" + filter);
    // The environment the hung case found, with the names of the hung cases so far.
    std::vector<std::string> newEnv;
    std::string hungSoFar = current;
    for (const std::string &entry : env) {
      if (entry.rfind("ARCAVEL_HUNG_CASES=", 0) == 0)
        hungSoFar = entry.substr(sizeof("ARCAVEL_HUNG_CASES=") - 1) + ":" + current;
      else if (entry.rfind("GTEST_FILTER=", 0) != 0)
        newEnv.push_back(entry);
    }
    newEnv.push_back("ARCAVEL_HUNG_CASES=" + hungSoFar);
    std::vector<char *> argv, envp;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : newEnv) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve("/proc/self/exe", argv.data(), envp.data());
    std::fprintf(stderr, "cannot start the test program again: %s\n", std::strerror(errno));
    std::_Exit(1);
  }

};

// What a process of its own gave each case before its suite shared one: fresh state folders, and
// the environment, working folder and file mode mask as the case found them. Beside that, what
// one process a case cannot give by itself:
// - each case (and each suite) ends with the seams as it found them (TSeams), or fails, naming
//   them; they are put back for the next case;
// - a case that does not end within ARCAVEL_CASE_LIMIT seconds (set by the CTest entries) ends
//   there: it fails, named, and the process starts again on the cases not yet run, so the rest
//   of its suite still runs and reports (ARCAVEL_HUNG_CASES carries the hung cases' names);
// - a case that skipped itself is written, with its reason, to the file ARCAVEL_SKIPPED_LOG
//   names (scripts/check-skips.py counts them against tests/AllowedSkips.txt).
class TCaseIsolation : public ::testing::EmptyTestEventListener {
 public:
  explicit TCaseIsolation(QString base) : base_(std::move(base)), defaults_(TSeams::Now()) {
    watch_->limit = qEnvironmentVariableIntValue("ARCAVEL_CASE_LIMIT");
    skippedLog_ = qgetenv("ARCAVEL_SKIPPED_LOG").toStdString();
    if (watch_->limit > 0) std::thread([watch = watch_] { TWatch::Run(watch); }).detach();
  }

  void OnTestStart(const ::testing::TestInfo &info) override {
    {
      std::lock_guard lock(watch_->mutex);
      watch_->env.clear();
      for (char **e = environ; *e; ++e) watch_->env.emplace_back(*e);
      watch_->current = std::string(info.test_suite_name()) + "." + info.name();
      watch_->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(watch_->limit);
    }
    watch_->wake.notify_all();
    cwd_ = QDir::currentPath();
    mask_ = umask(022);
    umask(mask_);
    atStart_ = TSeams::Now();
    QTemporaryDir state(base_ + QStringLiteral("/arcavel-xdg-XXXXXX"));
    state.setAutoRemove(false);
    UseOwnStateFolders(state);
    if (state.isValid()) folders_.push_back(state.path());
  }

  // Called before GoogleTest's own printer (listeners end in reverse order), so a failure added
  // here is the case's and shows in its result.
  void OnTestEnd(const ::testing::TestInfo &info) override {
    QDir::setCurrent(cwd_);
    umask(mask_);
    RestoreEnvironment();
    const TSeams now = TSeams::Now();
    const std::string left = now.Differences(atStart_);
    if (!left.empty()) {
      ADD_FAILURE() << "The case left set what it found at its default: " << left
                    << ". Put it back at the end of the case (the fixture's TearDown or a guard object).";
      TSeams::Restore(defaults_);
    }
    if (!skippedLog_.empty() && info.result()->Skipped()) LogSkip(info);
    std::lock_guard lock(watch_->mutex);
    watch_->done.push_back(watch_->current);
    watch_->current.clear();
  }

  void OnTestSuiteEnd(const ::testing::TestSuite &suite) override {
    const std::string left = TSeams::Now().Differences(defaults_);
    if (left.empty()) return;
    ADD_FAILURE() << "The suite " << suite.name() << " left set what it found at its default: " << left
                  << ". Put it back in TearDownTestSuite.";
    TSeams::Restore(defaults_);
  }

  // The folders stay until every case has run: a suite may keep what one case made for the
  // next (a backup made once for a table of cases).
  void OnTestProgramEnd(const ::testing::UnitTest &) override {
    {
      std::lock_guard lock(watch_->mutex);
      watch_->ended = true;
    }
    watch_->wake.notify_all();
    for (const QString &folder : folders_) RemoveTree(folder);
  }

 private:
  void RestoreEnvironment() {
    const std::vector<std::string> env = [this] {
      std::lock_guard lock(watch_->mutex);
      return watch_->env;
    }();
    std::vector<std::string> added;
    for (char **e = environ; *e; ++e) {
      const std::string entry(*e);
      if (std::find(env.begin(), env.end(), entry) == env.end()) added.push_back(entry.substr(0, entry.find('=')));
    }
    for (const std::string &name : added) unsetenv(name.c_str());
    for (const std::string &entry : env) {
      const size_t eq = entry.find('=');
      const char *now = getenv(entry.substr(0, eq).c_str());
      if (!now || entry.compare(eq + 1, std::string::npos, now) != 0)
        setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
  }

  // One line a skipped case, "<Suite>.<Case><tab><reason>", written at once (O_APPEND), as the
  // entries of a run write into the same file side by side.
  void LogSkip(const ::testing::TestInfo &info) const {
    std::string reason;
    const ::testing::TestResult &result = *info.result();
    for (int i = 0; i < result.total_part_count(); ++i) {
      if (!result.GetTestPartResult(i).skipped()) continue;
      reason = result.GetTestPartResult(i).message();
      break;
    }
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    std::replace(reason.begin(), reason.end(), '\t', ' ');
    const std::string line = std::string(info.test_suite_name()) + "." + info.name() + "\t" + reason + "\n";
    const int fd = ::open(skippedLog_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      // the count then misses this case; CI's check of the log fails on a short file anyway
    }
    ::close(fd);
  }

    QString base_;
  TSeams defaults_, atStart_;
  std::string skippedLog_;
  QString cwd_;
  mode_t mask_ = 022;
  std::vector<QString> folders_;
  // Shared with the watchdog's thread, which may outlive this object at the process's exit.
  std::shared_ptr<TWatch> watch_ = std::make_shared<TWatch>();
};

}  // namespace

void IsolateEachCase(const QString &base) {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TCaseIsolation(base));
}

int ReportSkippedRun(int result) {
  const ::testing::UnitTest *run = ::testing::UnitTest::GetInstance();
  QByteArray hung = qgetenv("ARCAVEL_HUNG_CASES");
  if (!hung.isEmpty()) {
    std::printf("These cases did not end within their limit and failed: %s\n", hung.replace(':', ", ").constData());
    return 1;
  }
  if (run->test_to_run_count() > 0 && run->skipped_test_count() == run->test_to_run_count())
    std::printf("Every case of this run skipped itself\n");
  return result;
}

void WriteFile(const QString &path, const QByteArray &data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray ReadFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  return f.readAll();
}

bool HaveTool(const char *name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

int RunShell(const std::string &command, std::string *output) {
  std::string full = command + " 2>&1";
  FILE *p = popen(full.c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
    if (output) output->append(buf.data(), n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QString SourceDir() {
  const char *env = std::getenv("ARCAVEL_SOURCE_DIR");
  return env ? QString::fromUtf8(env) : QStringLiteral(ARCAVEL_TEST_SOURCE_DIR);
}

FixedClock::FixedClock(const QDateTime &utc) : now_(utc) { SetClock(this); }
FixedClock::~FixedClock() { SetClock(nullptr); }

int RunAsNobody(const std::function<int()> &fn) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(254);
    int rc = 255;
    try {
      rc = fn();
    } catch (...) {
      rc = 253;
    }
    ::_exit(rc & 0xFF);
  }
  for (int i = 0; i < 6000; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

QByteArray PathBytes(const QString &path) { return FileNameToBytes(path); }

int64_t Mtime(const QString &path) {
  struct stat st;
  return ::stat(PathBytes(path).constData(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

void SetMtime(const QString &path, int64_t sec) {
  const struct timespec t[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, PathBytes(path).constData(), t, 0), 0) << path.toStdString();
}

std::string ShellQuoted(const QString &s) {
  std::string out = "'";
  for (const char c : s.toStdString()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace arcavel::test
