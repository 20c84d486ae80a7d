#pragma once
// Runs the real arcavel program as a child process, with HOME and the XDG folders in a
// temporary folder, and writes the task files it runs. Shared by the command-line tests.

#include "model/Destinations.h"
#include "tests/support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sys/stat.h>

namespace arcavel::test {

class ArcavelChild : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    // The unprivileged cases run here too; sticky, as /tmp, so that root's task files here are
    // nobody else's to replace (their programs run).
    ::chmod(QFile::encodeName(root_).constData(), 01777);
  }

  // A task file with one source folder (DestMode 1: the full folder structure) and extra
  // lines for [Global] and [Dir000] ("Key=Value", CR LF added).
  QString Task(const QString &name, const QString &source, const QString &dest, int dirCount = 1,
               const QStringList &global = {}, const QStringList &dir = {}) {
    QByteArray text = "[Global]\r\nDestination=" + dest.toUtf8() + "\r\nDestMode=1\r\nLogFile=2\r\nDirCount=" +
                      QByteArray::number(dirCount) + "\r\n";
    for (const QString &line : global) text += line.toUtf8() + "\r\n";
    // BackupMode=1: every file type but the excluded ones (none); without it the folder selects
    // only the types of its include list, which is empty here.
    if (dirCount > 0) {
      text += "[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=" + source.toUtf8() + "\r\n";
      for (const QString &line : dir) text += line.toUtf8() + "\r\n";
    }
    const QString path = root_ + "/" + name + ".buj";
    WriteFile(path, text);
    return path;
  }

  // Where the program puts the copy of a source path with the full folder structure: the
  // destination plus the path below the mount point that holds the source.
  static QString CopyPath(const QString &dest, const QString &sourcePath) {
    QString d = DestinationDir(1, QString(), dest, sourcePath);
    while (d.endsWith(u'/')) d.chop(1);
    return d;
  }

  // The child, started (not waited for); prefix runs it through another program (setpriv).
  std::unique_ptr<QProcess> Start(const QStringList &args, const QStringList &prefix = {}) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root_ + "/home");
    env.insert("XDG_CONFIG_HOME", root_ + "/config");
    env.insert("XDG_STATE_HOME", root_ + "/state");
    env.insert("XDG_CACHE_HOME", root_ + "/cache");
    env.insert("XDG_RUNTIME_DIR", root_ + "/run");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    if (!display_.isEmpty()) {
      // The display of the test's own, on the platform the program picks for it.
      env.insert("DISPLAY", display_);
      env.remove("QT_QPA_PLATFORM");
    }
    if (!pathPrefix_.isEmpty()) env.insert("PATH", pathPrefix_ + u':' + env.value("PATH"));
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(root_);
    p->setProcessChannelMode(QProcess::MergedChannels);
    const QString program = program_.isEmpty() ? QStringLiteral(ARCAVEL_BIN) : program_;
    if (prefix.isEmpty())
      p->start(program, args);
    else
      p->start(prefix.first(), prefix.mid(1) + QStringList{program} + args);
    return p;
  }

  // The exit code of a started child once it ends (output in out): -1 not started, -2 still
  // running after limitMs (killed), -3 ended by a signal.
  static int Finish(QProcess &p, QByteArray *out = nullptr, int limitMs = 120000) {
    if (p.state() == QProcess::NotRunning && p.error() == QProcess::FailedToStart) return -1;
    if (!p.waitForFinished(limitMs)) {
      p.kill();
      p.waitForFinished();
      if (out) *out = p.readAll();
      return -2;
    }
    if (out) *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
  }

  int Run(const QStringList &args, QByteArray *out = nullptr, const QStringList &prefix = {}) {
    auto p = Start(args, prefix);
    if (!p->waitForStarted(10000)) return -1;
    return Finish(*p, out);
  }

  // The run's exit code; out gets its output and then its log, which is removed.
  int RunLogged(const QStringList &args, QByteArray &out) {
    const int code = Run(args, &out);
    const QString log = LogFileOf(out);
    if (!log.isEmpty()) {
      out += ReadFile(log);
      QFile::remove(log);
    }
    return code;
  }

  // Every file below folder with its contents (the backup's time stamp and run lock aside), by
  // its path below folder.
  static std::map<QString, QByteArray> CopiedFilesBelow(const QString &folder) {
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const QString rel = path.mid(folder.size() + 1);
      if (rel.endsWith(QStringLiteral("$TimeStamp.arcavelu")) || rel.endsWith(QStringLiteral(".arcavel-run.lock")))
        continue;
      out[rel] = ReadFile(path);
    }
    return out;
  }

  // The log file a run named in its last lines ("Log: <file>"), or empty.
  static QString LogFileOf(const QByteArray &out) {
    const qsizetype at = out.lastIndexOf("Log: ");
    if (at < 0) return {};
    const qsizetype end = out.indexOf('\n', at);
    return QString::fromUtf8(out.mid(at + 5, end < 0 ? -1 : end - at - 5)).trimmed();
  }

  TempDir dir_;
  QString root_;
  // An X display the child is given; empty: none.
  QString display_;
  // A folder searched first for the programs the child starts; empty: the inherited PATH.
  QString pathPrefix_;
  // The program the child runs (a companion program); empty: arcavel.
  QString program_;
};

}  // namespace arcavel::test
