// The editor's preview scan (ScanSelection) over a tree of 50,000 files, beside
// `find -printf '%s'` over the same tree in the same run. Goal: within twice find's time.

#include "backup/SelectionScan.h"
#include "bench/BenchSupport.h"
#include "platform/FileName.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace arcavel;

// Writes the files in its constructor: 500 folders of 100 files, the 50000 that BM_ScanSelection
// expects. Ten folders share a parent, so d = 123 becomes tree/d12/sub123. The temporary folder
// goes when the object is destroyed.
struct Tree {
  QTemporaryDir root{QDir::tempPath() + QStringLiteral("/arcavel-bench-XXXXXX")};
  Tree() {
    bench::UseStateBelow(root.path());
    for (int d = 0; d < 500; ++d) {
      const QString dir = root.path() + QStringLiteral("/tree/d%1/sub").arg(d / 10) + QString::number(d);
      QDir().mkpath(dir);
      for (int f = 0; f < 100; ++f) {
        const QByteArray name = FileNameToBytes(dir + QStringLiteral("/file%1.dat").arg(f));
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0 || ::write(fd, "data", 4) != 4) std::abort();
        ::close(fd);
      }
    }
  }
  QString path() const { return root.path() + QStringLiteral("/tree"); }
};

// The tree is built on the first call and then shared. Both benchmarks call this before their
// loop, so building it is not timed, whichever of them runs first.
Tree &TheTree() {
  static Tree tree;
  return tree;
}

void BM_ScanSelection(benchmark::State &state) {
  TExtensionList entry;
  entry.SPath = entry.VPath = TheTree().path();
  for (auto _ : state) {
    TSelectionPreview p;
    ScanSelection(entry, TSelectionContext{}, {}, p);
    if (p.Files != 50000) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_ScanSelection)->Unit(benchmark::kMillisecond);

void BM_FindPrintf(benchmark::State &state) {
  // The doubled backslash leaves \n for find itself to turn into a line end.
  const std::string cmd = "find '" + TheTree().path().toStdString() + "' -type f -printf '%s\\n' > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("find failed");
}
// find works in a child process, so the wall time is the figure to compare with the scan, not the
// CPU time.
BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
