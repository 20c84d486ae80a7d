// A backup run of a task with many enabled source folders (one small file each): the run's
// cost per folder must not grow with the number of folders. Goal: 1000 folders in about a
// second of set-up beyond the copies themselves; the time per folder is printed for 250 and
// 1000 folders, and their ratio (near 1 when the cost is linear, near 4 when quadratic).

#include "bench/BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

using namespace arcavel;

std::map<int, double> g_msPerFolder;

void BM_ManySources(benchmark::State &state) {
  const int folders = int(state.range(0));
  QTemporaryDir root{QDir::tempPath() + QStringLiteral("/arcavel-bench-XXXXXX")};
  bench::UseStateBelow(root.path());
  TBackupTask task = bench::OneFolderTask(root.path() + QStringLiteral("/src/0"), root.path() + QStringLiteral("/dest"), 1);
  task.Dirs.clear();
  for (int i = 0; i < folders; ++i) {
    const QString dir = root.path() + QStringLiteral("/src/%1").arg(i);
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/f.txt"));
    if (!f.open(QIODevice::WriteOnly) || f.write("x", 1) != 1) std::abort();
    TExtensionList d;
    d.SPath = d.VPath = dir;
    task.Dirs.push_back(d);
  }
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QDir(root.path() + QStringLiteral("/dest")).removeRecursively();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const TBackupOutcome o = bench::RunTask(task, root.path());
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (o.ExitCode != 0 || o.CopiedCount != folders) state.SkipWithError("backup failed");
  }
  g_msPerFolder[folders] = total / double(state.iterations()) / folders;
}
BENCHMARK(BM_ManySources)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_msPerFolder.count(250) && g_msPerFolder.count(1000))
    std::printf("ms per folder: 250 folders %.3f, 1000 folders %.3f, ratio %.2f\n", g_msPerFolder[250],
                g_msPerFolder[1000], g_msPerFolder[1000] / g_msPerFolder[250]);
  return 0;
}
