#pragma once
// What another user (uid 65534) leaves where a program of root's looks for its instance folder:
// the folder made first, with empty lock files in it, with a fake instance listening on the
// sockets, or a link to a folder of root's. Made by forked processes of that user; needs root.

#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel::test {

enum class THostile { Premade, LockFiles, FakeInstance, Link };

inline const char *HostileName(THostile h) {
  switch (h) {
    case THostile::Premade:
      return "made first by another user";
    case THostile::LockFiles:
      return "with empty lock files of another user";
    case THostile::FakeInstance:
      return "with a fake instance of another user listening";
    case THostile::Link:
      return "a link of another user to a folder of root's";
  }
  return "";
}

// Everything below Path as "path mode owner size" lines, links not followed: what must stay
// as it was.
inline std::string TreeSnapshot(const QString &path) {
  std::string out;
  RunShell("find " + ShellQuoted(path) + " -printf '%p %m %u %s %y\\n' 2>&1 | sort", &out);
  return out;
}

// A fake instance: a python3 listener of uid 65534 on each socket, writing every connection and
// what it received to its log.
class TFakeInstance {
 public:
  ~TFakeInstance() {
    if (p_.state() != QProcess::NotRunning) {
      p_.kill();
      p_.waitForFinished();
    }
  }
  // Log: in a folder that uid 65534 may write to. True once it listens.
  bool Start(const QString &script, const QString &log, const QStringList &sockets) {
    WriteFile(script,
              "import os, select, socket, sys\n"
              "log = open(sys.argv[1], 'ab', buffering=0)\n"
              "socks = []\n"
              "for p in sys.argv[2:]:\n"
              "    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
              "    s.bind(p)\n"
              "    os.chmod(p, 0o777)\n"
              "    s.listen(8)\n"
              "    socks.append(s)\n"
              "log.write(b'listening\\n')\n"
              "while True:\n"
              "    ready, _, _ = select.select(socks, [], [])\n"
              "    for s in ready:\n"
              "        c, _ = s.accept()\n"
              "        log.write(b'connection\\n')\n"
              "        c.settimeout(2)\n"
              "        try:\n"
              "            log.write(c.recv(65536) + b'\\n')\n"
              "        except Exception:\n"
              "            pass\n"
              "        c.close()\n");
    ::chmod(PathBytes(script).constData(), 0644);
    p_.start(QStringLiteral("setpriv"),
             QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                         QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"), script, log} +
                 sockets);
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
      if (p_.state() == QProcess::NotRunning) return false;
      if (QFileInfo::exists(log) && ReadFile(log).contains("listening")) return true;
      p_.waitForFinished(50);
    }
    return false;
  }

 private:
  QProcess p_;
};

// Makes Folder (its parent open to uid 65534) as that user, in the way Kind says. Sockets: the
// names of the program's sockets (the lock files are these plus ".lock"). Target: the folder of
// root's a link points to. Fake: started for FakeInstance (its script and log go to Scratch, a
// folder uid 65534 may write to). False when a step failed.
inline bool MakeHostileFolder(const QString &folder, THostile kind, const QStringList &sockets,
                              const QString &target, TFakeInstance &fake, const QString &scratch) {
  const QByteArray path = PathBytes(folder);
  const QByteArray to = PathBytes(target);
  if (kind == THostile::Link)
    return RunAsNobody([&] { return ::symlink(to.constData(), path.constData()) == 0 ? 0 : 1; }) == 0;
  if (RunAsNobody([&] {
        return ::mkdir(path.constData(), 0777) == 0 && ::chmod(path.constData(), 0777) == 0 ? 0 : 1;
      }) != 0)
    return false;
  if (kind == THostile::LockFiles)
    for (const QString &s : sockets) {
      const QByteArray lock = PathBytes(folder + "/" + s + ".lock");
      if (RunAsNobody([&] {
            const int fd = ::open(lock.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            return fd >= 0 && ::close(fd) == 0 ? 0 : 1;
          }) != 0)
        return false;
    }
  if (kind == THostile::FakeInstance) {
    QStringList paths;
    for (const QString &s : sockets) paths << folder + "/" + s;
    return fake.Start(scratch + "/fake.py", scratch + "/fake.log", paths);
  }
  return true;
}

// A folder that uid 65534 may write to, as /tmp is (sticky, open to all).
inline QString SharedFolder(const QString &path) {
  QDir().mkpath(path);
  ::chmod(PathBytes(path).constData(), 01777);
  return path;
}

}  // namespace arcavel::test
