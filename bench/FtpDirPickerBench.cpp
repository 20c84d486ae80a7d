// The FTP folder picker on a folder of 2,000 subfolders on pyftpdlib (127.0.0.1): from opening
// the dialog until its tree holds every subfolder (connect, log in, enter the folder, list it on
// the picker's worker thread, fill the tree), beside `curl -l` listing the same folder, in the
// same run, alternately. Prints the medians and the ratio (goal: 1.5 or less), and the share of
// the listing alone (our client: connect, enter, list, without the dialog).
//
//   build/bench/bench/bench_FtpDirPickerBench [ROUNDS]
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "net/ExtFtp.h"
#include "net/ui/FtpDirDialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace arcavel;

namespace {

constexpr int kFolders = 2000;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

TFtpParams Params(uint16_t port) {
  TFtpParams p;
  p.Host = QStringLiteral("127.0.0.1");
  p.Port = port;
  p.Username = QStringLiteral("anna");
  p.Password = QStringLiteral("s3cret");
  p.Directory = QStringLiteral("/many");
  return p;
}

// Seconds from opening the picker until its tree shows the folder with all its subfolders.
double OpenPicker(uint16_t port) {
  QElapsedTimer timer;
  timer.start();
  TFtpDirDialog d(Params(port), QStringLiteral("s3cret"), {});
  d.show();
  while (!(d.Idle() && d.Tree()->topLevelItemCount() == 1 && d.Tree()->topLevelItem(0)->childCount() == kFolders)) {
    if (d.Failed() || timer.elapsed() > 120000) return -1;
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  const double took = timer.nsecsElapsed() / 1e9;
  d.hide();
  return took;
}

// Our client alone: connect, enter the folder, list its folders.
double ListOurs(uint16_t port) {
  QElapsedTimer timer;
  timer.start();
  TExtFtp ftp;
  ftp.SetParams(Params(port));
  ftp.SetPassword(QStringLiteral("s3cret"));
  TDirectoryList dirs;
  if (!ftp.DoConnect(1, false) || !ftp.ChangeToDir(QStringLiteral("/many")) || !ftp.GetDirList(dirs) ||
      int(dirs.size()) != kFolders)
    return -1;
  return timer.nsecsElapsed() / 1e9;
}

double ListCurl(uint16_t port) {
  QElapsedTimer timer;
  timer.start();
  QProcess curl;
  curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-l"), QStringLiteral("--user"),
                                      QStringLiteral("anna:s3cret"),
                                      QStringLiteral("ftp://127.0.0.1:%1/many/").arg(port)});
  if (!curl.waitForFinished(120000) || curl.exitCode() != 0) return -1;
  const double took = timer.nsecsElapsed() / 1e9;
  return curl.readAllStandardOutput().count('\n') == kFolders ? took : -1;
}

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  QTemporaryDir work;
  const QString root = work.filePath(QStringLiteral("root"));
  for (int i = 0; i < kFolders; ++i) QDir().mkpath(root + QStringLiteral("/many/folder %1").arg(i, 4, 10, QChar(u'0')));

  QProcess server;
  server.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(ARCAVEL_SOURCE_DIR "/tests/net/servers/pyftpd.py"), QStringLiteral("--root"), root});
  while (!server.canReadLine() && server.waitForReadyRead(20000)) {
  }
  const auto port = static_cast<uint16_t>(server.readLine().mid(5).trimmed().toUInt());
  if (port == 0) {
    std::fprintf(stderr, "pyftpdlib did not start\n");
    return 1;
  }
  std::vector<double> picker, ours, curl;
  for (int i = 0; i < rounds; ++i) {
    const double p = OpenPicker(port), o = ListOurs(port), c = ListCurl(port);
    if (p < 0 || o < 0 || c < 0) {
      std::fprintf(stderr, "round %d failed (picker %.3f, listing %.3f, curl %.3f)\n", i + 1, p, o, c);
      return 1;
    }
    picker.push_back(p);
    ours.push_back(o);
    curl.push_back(c);
  }
  server.kill();
  server.waitForFinished(5000);
  const double p = Median(picker), o = Median(ours), c = Median(curl);
  std::printf("%d subfolders on pyftpdlib, %d rounds, median:\n", kFolders, rounds);
  std::printf("  %-44s %8.3f s\n", "picker: open until the tree is filled", p);
  std::printf("  %-44s %8.3f s\n", "our client: connect, enter, list", o);
  std::printf("  %-44s %8.3f s\n", "curl -l", c);
  std::printf("ratio picker / curl -l (goal <= 1.5): %.2f\n", p / c);
  std::printf("ratio listing / curl -l:              %.2f\n", o / c);
  return 0;
}
