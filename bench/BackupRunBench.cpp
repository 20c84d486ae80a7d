// A backup run of a generated tree of 50,000 files into a local folder: the full copy and the
// re-run that finds nothing changed, beside `cp -a` and `rsync -a` over the same tree in the
// same process run. The ratios are printed at the end.

#include "bench/BenchSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using namespace arcavel;

// 500 folders of 100 files give the 50,000 that the tree, the copy check and the item rate all
// rely on.
constexpr int kDirs = 500;
constexpr int kFilesPerDir = 100;

// Owns the temporary folder that holds the source, the destination, the state store and the logs.
// root is declared first, so it exists before the constructor body builds paths below it, and its
// destructor removes the whole tree.
struct Fixture {
  QTemporaryDir root{QDir::tempPath() + QStringLiteral("/arcavel-bench-XXXXXX")};
  QString src, dest;
  Fixture() {
    bench::UseStateBelow(root.path());
    src = root.path() + QStringLiteral("/src");
    dest = root.path() + QStringLiteral("/dest");
    // Files of 0 to 16 KiB, some larger ones, in 500 folders two levels deep.
    QByteArray data(1 << 20, 'x');
    for (int i = 0; i < data.size(); ++i) data[i] = char((i * 7919) >> 3);
    for (int d = 0; d < kDirs; ++d) {
      // Twenty folders share a parent: d = 45 gives d2/sub45, and 500 folders need 25 parents.
      const QString dir = src + QStringLiteral("/d%1/sub%2").arg(d / 20).arg(d);
      QDir().mkpath(dir);
      for (int f = 0; f < kFilesPerDir; ++f) {
        // Files 0, 25, 50 and 75 of each folder get 256 KiB, 2,000 files or 500 MiB in all. The
        // others follow the formula: d = 1, f = 1 gives 131 + 977 = 1108 bytes. Sizes stay below
        // the 1 MiB buffer they are written from.
        const int size = (f % 25 == 0) ? 256 * 1024 : ((d * 131 + f * 977) % 16384);
        QFile file(dir + QStringLiteral("/file%1.dat").arg(f));
        if (!file.open(QIODevice::WriteOnly) || file.write(data.constData(), size) != size) std::abort();
      }
    }
  }
  void Clear(const QString &dir) { QDir(dir).removeRecursively(); }
  static QString Q(const QString &p) { return u'\'' + p + u'\''; }
};

// The tree is built on first use. Each benchmark first calls this before its timed part, so
// building is not measured.
Fixture &F() {
  static Fixture f;
  return f;
}

std::map<std::string, double> g_ms;  // mean milliseconds per benchmark

TBackupOutcome RunBackup(const QString &dest) {
  return bench::RunTask(bench::OneFolderTask(F().src, dest, 2), F().root.path());
}

template <typename Fn>
void Timed(benchmark::State &state, const char *name, Fn fn, const std::function<void()> &before = {}) {
  double total = 0;
  for (auto _ : state) {
    if (before) {
      // Clearing the old destination and flushing pending writes stay outside both clocks;
      // otherwise the disk work of one iteration would slow the next.
      state.PauseTiming();
      before();
      ::sync();
      state.ResumeTiming();
    }
    const auto t0 = std::chrono::steady_clock::now();
    fn(state);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  // The mean is kept under the name because main needs it for the ratios after the library has
  // finished.
  g_ms[name] = total / double(state.iterations());
  state.SetItemsProcessed(state.iterations() * kDirs * kFilesPerDir);
}

void BM_ArcavelFull(benchmark::State &state) {
  Timed(state, "arcavel full", [](benchmark::State &s) {
    TBackupOutcome o = RunBackup(F().dest);
    // The count is checked too, since a run that copied too little would look fast.
    if (o.ExitCode != 0 || o.CopiedCount != kDirs * kFilesPerDir) s.SkipWithError("backup failed");
  }, [] { F().Clear(F().dest); });
}
BENCHMARK(BM_ArcavelFull)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CpA(benchmark::State &state) {
  // The destination must be gone first: into an existing folder cp would create dest/src instead
  // of dest.
  Timed(state, "cp -a", [](benchmark::State &s) {
    if (std::system(("cp -a " + Fixture::Q(F().src) + " " + Fixture::Q(F().dest)).toUtf8().constData()) != 0) s.SkipWithError("cp failed");
  }, [] { F().Clear(F().dest); });
}
BENCHMARK(BM_CpA)->Unit(benchmark::kMillisecond)->Iterations(3);

// cp -a with the durability every Arcavel copy has (each file flushed before its rename):
// the copied tree synced to the disk.
void BM_CpASynced(benchmark::State &state) {
  Timed(state, "cp -a + sync", [](benchmark::State &s) {
    if (std::system(("cp -a " + Fixture::Q(F().src) + " " + Fixture::Q(F().dest) + " && sync -f " + Fixture::Q(F().dest))
                        .toUtf8()
                        .constData()) != 0)
      s.SkipWithError("cp failed");
  }, [] { F().Clear(F().dest); });
}
BENCHMARK(BM_CpASynced)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RsyncFull(benchmark::State &state) {
  // The slash after the source makes rsync copy the folder's contents, so the layout matches that
  // of cp.
  Timed(state, "rsync -a full", [](benchmark::State &s) {
    if (std::system(("rsync -a " + Fixture::Q(F().src + "/") + " " + Fixture::Q(F().dest + "/")).toUtf8().constData()) != 0)
      s.SkipWithError("rsync failed");
  }, [] { F().Clear(F().dest); });
}
BENCHMARK(BM_RsyncFull)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ArcavelNoChange(benchmark::State &state) {
  // This untimed run fills the destination. Timed gets no step to clear it, so every iteration
  // meets an up-to-date copy.
  F().Clear(F().dest);
  RunBackup(F().dest);
  Timed(state, "arcavel no change", [](benchmark::State &s) {
    TBackupOutcome o = RunBackup(F().dest);
    if (o.ExitCode != 0 || o.CopiedCount != 0) s.SkipWithError("re-run copied files");
  });
}
BENCHMARK(BM_ArcavelNoChange)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RsyncNoChange(benchmark::State &state) {
  F().Clear(F().dest);
  if (std::system(("rsync -a " + Fixture::Q(F().src + "/") + " " + Fixture::Q(F().dest + "/")).toUtf8().constData()) != 0) std::abort();
  Timed(state, "rsync -a no change", [](benchmark::State &s) {
    if (std::system(("rsync -a " + Fixture::Q(F().src + "/") + " " + Fixture::Q(F().dest + "/")).toUtf8().constData()) != 0)
      s.SkipWithError("rsync failed");
  });
}
BENCHMARK(BM_RsyncNoChange)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto ratio = [](const char *a, const char *b) {
    // A benchmark left out by a filter has no entry, and its ratio is skipped. The names must
    // match those given to Timed; 1300 ms against 1000 ms prints 1.30.
    if (g_ms.count(a) && g_ms.count(b) && g_ms[b] > 0)
      std::printf("%-20s / %-20s = %.2f\n", a, b, g_ms[a] / g_ms[b]);
  };
  std::printf("\nRatios (goal: full copy within 1.3 of cp -a, no-change run below rsync -a):\n");
  ratio("arcavel full", "cp -a");
  ratio("arcavel full", "cp -a + sync");
  ratio("arcavel full", "rsync -a full");
  ratio("arcavel no change", "rsync -a no change");
  return 0;
}
