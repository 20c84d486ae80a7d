// The directory walk the backup engine does over a tree of 50,000 files: listing with
// attributes (archive bit included) through FindFirst/FindNext, clearing the archive bit of
// every file, and the walk once the tree's records are loaded. `find` over the same tree is
// measured in the same run for comparison.

#include "bench/BenchSupport.h"
#include "platform/ArchiveState.h"
#include "platform/DirectorySearch.h"
#include "platform/FileAttributes.h"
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

// The product, 50,000, is also the number of archived files the clearing benchmark expects.
constexpr int kDirs = 500;
constexpr int kFilesPerDir = 100;

// Files hold just four bytes, as the walks read names and attributes and not contents. The state
// store is moved below root before anything is created, so the user's own records are not touched.
struct Tree {
  QTemporaryDir root{QDir::tempPath() + QStringLiteral("/arcavel-bench-XXXXXX")};
  Tree() {
    bench::UseStateBelow(root.path());
    for (int d = 0; d < kDirs; ++d) {
      // Ten folders share a parent: d = 123 gives tree/d12/sub123.
      const QString dir = root.path() + QStringLiteral("/tree/d%1/sub").arg(d / 10) + QString::number(d);
      QDir().mkpath(dir);
      for (int f = 0; f < kFilesPerDir; ++f) {
        const QByteArray name = FileNameToBytes(dir + QStringLiteral("/file%1.dat").arg(f));
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) {
          if (::write(fd, "data", 4) != 4) std::abort();
          ::close(fd);
        }
      }
    }
  }
  QString path() const { return root.path() + QStringLiteral("/tree"); }
};

Tree &TheTree() {
  static Tree tree;
  return tree;
}

// Walks like the backup engine: subfolders, then files with their attributes.
int64_t Walk(const QString &dir, int64_t &archived, bool clear) {
  int64_t files = 0;
  // The search record is local, so each level of the recursion keeps its own place while a
  // subfolder is walked.
  TSearchRec rec;
  for (uint32_t code = FindFirst(dir + QStringLiteral("/*.*"), faAnyFile, rec); code == 0; code = FindNext(rec)) {
    if (rec.Attr & faDirectory) {
      // Without this test the walk would enter the same folder again and never end.
      if (rec.Name != u"." && rec.Name != u"..") files += Walk(dir + u'/' + rec.Name, archived, clear);
      continue;
    }
    ++files;
    if (rec.Attr & faArchive) {
      ++archived;
      // The stat data from the listing is handed on with the path.
      if (clear)
        TArchiveStateStore::Default().Clear(FileNameToBytes(dir + u'/' + rec.Name), rec.FindData.Stat);
    }
  }
  FindClose(rec);
  return files;
}

void BM_WalkWithAttributes(benchmark::State &state) {
  Tree &tree = TheTree();
  for (auto _ : state) {
    int64_t archived = 0;
    benchmark::DoNotOptimize(Walk(tree.path(), archived, false));
  }
  state.SetItemsProcessed(state.iterations() * kDirs * kFilesPerDir);
}
BENCHMARK(BM_WalkWithAttributes)->Unit(benchmark::kMillisecond);

void BM_WalkClearingArchiveBits(benchmark::State &state) {
  Tree &tree = TheTree();
  for (auto _ : state) {
    // The pass before cleared the bits, and the check below wants all 50,000 set again, so the
    // store is reset outside the timing.
    state.PauseTiming();
    TArchiveStateStore::ReopenDefault();
    ::unlink(FileNameToBytes(TArchiveStateStore::DefaultDatabasePath()).constData());
    state.ResumeTiming();
    int64_t archived = 0;
    Walk(tree.path(), archived, true);
    // Flushing is part of the measured time, so the cost of storing the records counts as well.
    TArchiveStateStore::Default().Flush();
    if (archived != kDirs * kFilesPerDir) state.SkipWithError("not every file was archived");
  }
  state.SetItemsProcessed(state.iterations() * kDirs * kFilesPerDir);
}
BENCHMARK(BM_WalkClearingArchiveBits)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WalkLoadedTreeAllCleared(benchmark::State &state) {
  Tree &tree = TheTree();
  int64_t archived = 0;
  // One untimed walk clears every bit and flushes, which is the state each iteration then loads.
  Walk(tree.path(), archived, true);
  TArchiveStateStore::Default().Flush();
  for (auto _ : state) {
    // Reopening inside the loop makes each iteration load the records anew instead of using those
    // already in memory.
    TArchiveStateStore::ReopenDefault();
    TArchiveStateStore::Default().LoadTree(FileNameToBytes(tree.path()));
    archived = 0;
    Walk(tree.path(), archived, false);
    // A bit still set here means that a cleared record was not found after the reopening.
    if (archived != 0) state.SkipWithError("cleared files reported as changed");
  }
  state.SetItemsProcessed(state.iterations() * kDirs * kFilesPerDir);
}
BENCHMARK(BM_WalkLoadedTreeAllCleared)->Unit(benchmark::kMillisecond);

void BM_FindToolForComparison(benchmark::State &state) {
  Tree &tree = TheTree();
  // Size, modification time and mode make find read each file's metadata, as our walk does, and
  // not just the names. The doubled backslash leaves the newline escape for find to interpret.
  const std::string cmd = "find '" + tree.path().toStdString() + "' -printf '%s %T@ %m\\n' > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("find failed");
  state.SetItemsProcessed(state.iterations() * kDirs * kFilesPerDir);
}
BENCHMARK(BM_FindToolForComparison)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
