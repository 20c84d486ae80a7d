#pragma once
// Helpers shared by the tests of every folder.

#include "platform/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <string>

class QTemporaryDir;

namespace arcavel::test {

// A fresh folder below the system's temporary folder, removed with everything in it when the
// object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const QString &path() const { return path_; }
  QString file(const QString &name) const { return path_ + u'/' + name; }

 private:
  QString path_;
};

// Writes bytes to a file (parent folders created); throws std::runtime_error on failure.
void WriteFile(const QString &path, const QByteArray &data);

// Points HOME, every XDG_* user folder and TMPDIR into State, so a test run never depends on,
// or writes into, the real home of whoever runs it. Called by every test program's main().
void UseOwnStateFolders(const QTemporaryDir &state);
// The file below Folder whose name matches Filter (a wildcard), the one nearest to Folder first and
// then by path: the same answer whatever order the file system lists the names in. Empty when
// none matches.
QString FindNearest(const QString &folder, const QString &filter);
// Removes a folder with everything in it, write bits or not, at any depth; a leftover is harmless.
void RemoveTree(const QString &path);
// Gives every test case fresh state folders (as UseOwnStateFolders, in a folder below Base, the
// temporary folder the program was started with) and puts back the environment, working folder
// and file mode mask it found: the cases of a suite share one process. Called by every test
// program's main().
void IsolateEachCase(const QString &base);
// Returns Result; first prints "Every case of this run skipped itself" when every case that ran
// skipped itself (CTest then shows the entry as skipped, and only then).
int ReportSkippedRun(int result);
// The whole content of a file; throws std::runtime_error when it cannot be read.
QByteArray ReadFile(const QString &path);
// A path as the file system's bytes, for the system calls a test makes itself.
QByteArray PathBytes(const QString &path);
// A file's modification time in whole seconds (-1 when it cannot be read), and setting it (both
// times; a failure fails the test).
int64_t Mtime(const QString &path);
void SetMtime(const QString &path, int64_t sec);
// A word for the shell: the text in single quotes, each quote of its own kept.
std::string ShellQuoted(const QString &s);

// True when a program is on the PATH.
bool HaveTool(const char *name);

// Runs a shell command line (for independent tools in format tests); returns its exit status
// and stores what it printed (stdout and stderr) in output when given.
int RunShell(const std::string &command, std::string *output = nullptr);

// Runs fn in a child process as the unprivileged user 65534 (group 65534, no supplementary
// groups), as `setpriv --reuid=65534 --regid=65534 --clear-groups` would, and returns what fn
// returned (0..255), or -1 when the child failed or overstayed 60 s. Tests run as root, so
// permission-denied cases need this.
int RunAsNobody(const std::function<int()> &fn);

// The source folder of the project (for fixtures).
QString SourceDir();
// The build tree of the running test executable (build/<config>/tests/test_x -> build/<config>).
QString BuildDir();

// A clock standing at a set instant, installed for its lifetime.
class FixedClock : public IClock {
 public:
  explicit FixedClock(const QDateTime &utc);
  ~FixedClock() override;
  QDateTime NowUtc() const override { return now_; }
  void Set(const QDateTime &utc) { now_ = utc; }

 private:
  QDateTime now_;
};

}  // namespace arcavel::test
