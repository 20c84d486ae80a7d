#pragma once
// What the FtpNames tests share: a pyftpdlib server that keeps the bytes of every name, or
// one that replaces those that are no UTF-8; file trees read and written by their bytes; a
// fixture that backs a folder up to the server and restores it.

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"

#include "model/StoredPassword.h"
#include "platform/FileName.h"
#include "platform/FileNameDisplay.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace arcavel::test {
// Named, not unnamed: the test files that share these are compiled together.
namespace ftpnames {

namespace fs = std::filesystem;

// The test's server: pyftpd.py, either as pyftpdlib comes ("replace": bytes that are no UTF-8
// become U+FFFD) or set to keep the bytes of every name.
inline constexpr char kFtpNamesWrapper[] = R"(import asynchat, runpy, sys
import pyftpdlib.handlers as handlers
mode, script = sys.argv[1], sys.argv[2]
if mode == "keep":
    handlers.FTPHandler.unicode_errors = "surrogateescape"
    def push(self, s):
        asynchat.async_chat.push(self, s.encode("utf8", "surrogateescape"))
    handlers.FTPHandler.push = push
sys.argv = [script] + sys.argv[3:]
runpy.run_path(script, run_name="__main__")
)";

struct TFtpNamesServer {
  // Extra: further options of pyftpd.py (a lying server, anonymous logins).
  TFtpNamesServer(const QString &scratch, const QString &root, bool keepBytes, const QStringList &extra = {}) {
    const QString wrapper = scratch + "/ftpnames-server.py";
    WriteFile(wrapper, kFtpNamesWrapper);
    Process = std::make_unique<TServerProcess>(
        QStringLiteral("/usr/bin/python3"), QStringList{wrapper, keepBytes ? "keep" : "replace",
                                                        NetServerScripts() + "/pyftpd.py", "--root", root} +
                                                extra);
    Port = Process->ReadPort();
  }
  std::unique_ptr<TServerProcess> Process;
  uint16_t Port = 0;
};

using TFtpNamesTree = std::map<std::string, std::string>;  // relative path (bytes) -> content

inline fs::path FtpNamesPath(const QString &path) { return fs::path(FileNameToBytes(path).toStdString()); }

inline void FtpNamesWrite(const QString &root, const std::string &rel, const std::string &content) {
  const fs::path p = FtpNamesPath(root) / rel;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Every file below root by its bytes, the destination's time-stamp file left out.
inline TFtpNamesTree FtpNamesRead(const QString &root) {
  TFtpNamesTree out;
  const fs::path r = FtpNamesPath(root);
  if (!fs::exists(r)) return out;
  for (const auto &e : fs::recursive_directory_iterator(r)) {
    if (!e.is_regular_file() || e.path().filename().native().starts_with("$TimeStamp")) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[fs::relative(e.path(), r).native()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

inline std::string FtpNamesShow(const TFtpNamesTree &tree) {
  std::string out;
  for (const auto &[name, content] : tree)
    out += FileNameForDisplay(FileNameFromBytes(name.c_str(), qsizetype(name.size()))).toStdString() + " = " +
           content + "\n";
  return out;
}

struct TFtpNameCase {
  const char *label;
  std::string rel;
  bool raw;        // bytes that are no UTF-8 in the name or its folder
  bool neverGoes;  // no server takes it
};

inline std::vector<TFtpNameCase> FtpNameCases() {
  std::vector<TFtpNameCase> cases = {
      {"latin1 e9", "a\xe9.txt", true, false},
      {"latin1 e8 (differs in that byte)", "a\xe8.txt", true, false},
      {"utf8",
       "gr\xc3\xbc\xc3\x9f"
       "e-\xe6\x97\xa5.txt",
       false, false},
      {"folder e9", "d\xe9/in.txt", true, false},
      {"folder e8", "d\xe8/in.txt", true, false},
      {"line break", "line\nbreak.txt", false, true},
      {"plain", "plain.txt", false, false},
  };
  for (int n = 251; n <= 255; ++n)
    cases.push_back({"long", std::string(size_t(n - 4), 'n') + ".txt", false, false});
  return cases;
}

class FtpNames : public ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    src_ = root_ + "/src";
    server_ = root_ + "/server";
    QDir().mkpath(src_);
    QDir().mkpath(server_);
  }

  QByteArray FtpSection(uint16_t port, const QString &dir, int changeNames = 0) {
    return "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) + "\r\nUsername=anna\r\nPassword=" +
           BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("s3cret")).toUtf8() +
           "\r\nSubDir=" + dir.toUtf8() + "\r\nChangeNames=" + QByteArray::number(changeNames) +
           "\r\nRetry=1\r\nConnTimeout=5000\r\nTimeout=10000\r\nLogFile=1\r\n";
  }

  int Backup(uint16_t port, const QStringList &global, QByteArray &out, int changeNames = 0) {
    QStringList g{"FtpBackup=1", "CopyTimeout=0"};
    g += global;
    const QString task = Task("names", src_, "/backup", 1, g);
    WriteFile(task, ReadFile(task).replace("LogFile=2\r\n", "LogFile=3\r\n") +
                        FtpSection(port, "/backup", changeNames));
    const int code = Run({task, "-force", "-prompt:quiet"}, &out);
    const QString log = LogFileOf(out);
    if (!log.isEmpty() && QFileInfo::exists(log)) out += ReadFile(log);
    if (!log.isEmpty()) QFile::remove(log);
    return code;
  }

  int Restore(uint16_t port, const QString &dest, QByteArray &out) {
    const QString rsj = root_ + "/r.rsj";
    WriteFile(rsj, "[Restore]\r\nFtpBackup=1\r\nLogFile=3\r\nLogName=" + (root_ + "/r.log").toUtf8() +
                       "\r\nDestDir=" + dest.toUtf8() + "\r\nOverwrite=0\r\n" +
                       FtpSection(port, RemoteDir()));
    QFile::remove(root_ + "/r.log");
    const int code = Run({rsj, "-restore", "-quiet"}, &out);
    if (QFileInfo::exists(root_ + "/r.log")) out += ReadFile(root_ + "/r.log");
    return code;
  }

  QString RemoteDir() const { return CopyPath("/backup", src_); }
  QString ServerCopies() const { return server_ + RemoteDir(); }

  QString src_, server_;
};

}  // namespace ftpnames
}  // namespace arcavel::test
