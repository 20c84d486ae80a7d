#include "tests/support/TestSupport.h"

#include "platform/FileName.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <gtest/gtest.h>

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

// What a process of its own gave each case before its suite shared one: fresh state folders, and
// the environment, working folder and file mode mask as the case found them.
class TCaseIsolation : public ::testing::EmptyTestEventListener {
 public:
  explicit TCaseIsolation(QString base) : base_(std::move(base)) {}

  void OnTestStart(const ::testing::TestInfo &) override {
    env_.clear();
    for (char **e = environ; *e; ++e) env_.emplace_back(*e);
    cwd_ = QDir::currentPath();
    mask_ = umask(022);
    umask(mask_);
    QTemporaryDir state(base_ + QStringLiteral("/arcavel-xdg-XXXXXX"));
    state.setAutoRemove(false);
    UseOwnStateFolders(state);
    if (state.isValid()) folders_.push_back(state.path());
  }

  void OnTestEnd(const ::testing::TestInfo &) override {
    QDir::setCurrent(cwd_);
    umask(mask_);
    RestoreEnvironment();
  }

  // The folders stay until every case has run: a suite may keep what one case made for the
  // next (a backup made once for a table of cases).
  void OnTestProgramEnd(const ::testing::UnitTest &) override {
    for (const QString &folder : folders_) RemoveTree(folder);
  }

 private:
  void RestoreEnvironment() {
    std::vector<std::string> added;
    for (char **e = environ; *e; ++e) {
      const std::string entry(*e);
      if (std::find(env_.begin(), env_.end(), entry) == env_.end()) added.push_back(entry.substr(0, entry.find('=')));
    }
    for (const std::string &name : added) unsetenv(name.c_str());
    for (const std::string &entry : env_) {
      const size_t eq = entry.find('=');
      const char *now = getenv(entry.substr(0, eq).c_str());
      if (!now || entry.compare(eq + 1, std::string::npos, now) != 0)
        setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
  }

  QString base_;
  std::vector<std::string> env_;
  QString cwd_;
  mode_t mask_ = 022;
  std::vector<QString> folders_;
};

}  // namespace

void IsolateEachCase(const QString &base) {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TCaseIsolation(base));
}

int ReportSkippedRun(int result) {
  const ::testing::UnitTest *run = ::testing::UnitTest::GetInstance();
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
