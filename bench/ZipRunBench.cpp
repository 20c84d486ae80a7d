// A backup run into one zip archive (all files of the task in one archive) of a generated tree,
// beside `zip -r -6` and `7z a -tzip -mx5` over the same tree in the same process run. Times,
// archive sizes and ratios are printed at the end.

#include "bench/BenchSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace {

using namespace arcavel;

// 40 folders of 60 files give 2400 files, the count that BM_ArcavelZipRun requires of a run and
// that Timed reports as items.
constexpr int kDirs = 40;
constexpr int kFilesPerDir = 60;

// Holds the source tree and the destination that all contenders share. Source and destination lie
// side by side under root, so no archive is written into the tree being packed.
struct Fixture {
  QTemporaryDir root{QDir::tempPath() + QStringLiteral("/arcavel-bench-XXXXXX")};
  QString src, dest;
  Fixture() {
    bench::UseStateBelow(root.path());
    src = root.path() + QStringLiteral("/src");
    dest = root.path() + QStringLiteral("/dest");
    // Text-like data (words of a small vocabulary) that deflates to about a third, and some
    // noise that does not deflate at all.
    QRandomGenerator rng(42);
    static const char *words[] = {"backup ", "archive ", "folder ", "the ", "of ", "file ", "data\n", "copy ",
                                  "2024-05-01 ", "error ", "run ", "volume ", "entry ", "size ", "12345 ", "zip "};
    QByteArray text;
    while (text.size() < (4 << 20)) text += words[rng.bounded(16)];
    QByteArray noise(1 << 20, Qt::Uninitialized);
    // fillRange counts 32-bit values, not bytes: 1,048,576 bytes are 262,144 values.
    rng.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    for (int d = 0; d < kDirs; ++d) {
      // Eight folders share a parent, so d = 39 becomes d4/sub39.
      const QString dir = src + QStringLiteral("/d%1/sub%2").arg(d / 8).arg(d);
      QDir().mkpath(dir);
      for (int f = 0; f < kFilesPerDir; ++f) {
        QFile file(dir + QStringLiteral("/file%1.dat").arg(f));
        if (!file.open(QIODevice::WriteOnly)) std::abort();
        // Files 7, 27 and 47 of each folder, 120 in all, hold the same noise. Zip deflates each
        // entry by itself, so the repetition does not make the archive smaller.
        if (f % 20 == 7) {
          if (file.write(noise.constData(), 256 * 1024) != 256 * 1024) std::abort();
          continue;
        }
        // Files 0, 10, up to 50 of each folder get 2 MiB, the others less than 200 KiB.
        const int size = (f % 10 == 0) ? (2 << 20) : int(rng.bounded(200 * 1024));
        // A random slice of the text. The text has at least 4 MiB and a slice at most 2 MiB, so
        // the bound stays positive and the slice ends inside the text.
        const int at = int(rng.bounded(text.size() - size));
        if (file.write(text.constData() + at, size) != size) std::abort();
      }
    }
  }
  // Quotes a path for the shell; the path must not hold a single quote.
  static std::string Q(const QString &p) { return ('\'' + p + '\'').toStdString(); }
};

// Builds the fixture on first use. Each benchmark calls this for its archive path before Timed
// starts its loop, so generating the tree is not measured.
Fixture &F() {
  static Fixture f;
  return f;
}

std::map<std::string, double> g_ms;      // mean milliseconds per contender
std::map<std::string, int64_t> g_size;   // archive size per contender

TBackupOutcome RunBackup() {
  TBackupTask task = bench::OneFolderTask(F().src, F().dest, 4);
  // Must fit the Backup.zip path that BM_ArcavelZipRun hands to Timed, where the archive's size is
  // read.
  task.UserZipName = QStringLiteral("Backup");
  return bench::RunTask(task, F().root.path());
}

// Runs fn in the benchmark's loop and also keeps its own clock, because main needs the means for
// its ratios after the library has printed its table. The name is the key into both maps and has
// to match the text main passes to ratio.
void Timed(benchmark::State &state, const char *name, const QString &archive,
           const std::function<bool()> &fn) {
  double total = 0;
  for (auto _ : state) {
    // Unmeasured: each run starts with an empty destination, and sync writes out what earlier runs
    // left in the cache, so that one contender does not pay for another's data.
    state.PauseTiming();
    QDir(F().dest).removeRecursively();
    QDir().mkpath(F().dest);
    ::sync();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    if (!fn()) state.SkipWithError("run failed");
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  g_ms[name] = total / double(state.iterations());
  // The destination is emptied only before a run, so the last run's archive is still there. A
  // missing file gives 0, which ratio checks for.
  g_size[name] = QFileInfo(archive).size();
  state.SetItemsProcessed(state.iterations() * kDirs * kFilesPerDir);
}

void BM_ArcavelZipRun(benchmark::State &state) {
  Timed(state, "arcavel zip run", F().dest + QStringLiteral("/Backup.zip"), [] {
    const TBackupOutcome o = RunBackup();
    return o.ExitCode == 0 && o.CopiedCount == kDirs * kFilesPerDir;
  });
}
BENCHMARK(BM_ArcavelZipRun)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZipR6(benchmark::State &state) {
  const QString out = F().dest + QStringLiteral("/tool.zip");
  Timed(state, "zip -r -6", out, [out] {
    return std::system(("cd " + Fixture::Q(F().src) + " && zip -q -r -6 " + Fixture::Q(out) + " .").c_str()) == 0;
  });
}
BENCHMARK(BM_ZipR6)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_7zMx5(benchmark::State &state) {
  const QString out = F().dest + QStringLiteral("/tool7.zip");
  Timed(state, "7z a -tzip -mx5", out, [out] {
    return std::system(("7z a -bd -tzip -mx5 " + Fixture::Q(out) + " " + Fixture::Q(F().src + "/.") + " >/dev/null").c_str()) == 0;
  });
}
BENCHMARK(BM_7zMx5)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-18s %10s %14s\n", "contender", "ms", "bytes");
  // The map is sorted by name, so the rows do not follow the order of the runs.
  for (const auto &[name, ms] : g_ms) std::printf("%-18s %10.0f %14lld\n", name.c_str(), ms, (long long)g_size[name]);
  auto ratio = [](const char *a, const char *b) {
    // The counts are checked first because a filter may have left a contender out, and operator[]
    // would add it with 0. The quotient is first by second: 900 ms against 1200 ms prints 0.75, so
    // below 1 means that the first is faster or smaller.
    if (g_ms.count(a) && g_ms.count(b) && g_ms[b] > 0 && g_size[b] > 0)
      std::printf("%-16s / %-16s time %.2f  size %.3f\n", a, b, g_ms[a] / g_ms[b], double(g_size[a]) / double(g_size[b]));
  };
  std::printf("\nRatios (goal: time below 1 against both at a similar size):\n");
  ratio("arcavel zip run", "zip -r -6");
  ratio("arcavel zip run", "7z a -tzip -mx5");
  return 0;
}
