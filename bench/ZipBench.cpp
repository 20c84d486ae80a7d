// Archive of a generated tree at deflate level 6, written by our writer (one thread, and with
// the entry data deflated on several threads), beside zip -r -6, 7z a -tzip -mx5 and python3
// zipfile; extraction by our reader beside unzip and 7z x. All in one run on the same data.

#include "copyengine/ZipRead.h"
#include "copyengine/ZipWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <future>
#include <thread>

namespace {

using namespace arcavel;

// Set in main before MakeTree and the benchmarks, which all build their paths from it; the folder
// itself lives on main's stack.
QTemporaryDir *g_dir = nullptr;
QString g_tree;
// Uncompressed size of the tree, summed by MakeTree. Writing and extracting both report their rate
// against it, so the rates do not depend on how small an archive came out.
int64_t g_bytes = 0;

// Quotes a path for the shell. Nothing inside is escaped, so the path must not hold a single
// quote.
QString Q(const QString &s) { return u'\'' + s + u'\''; }

// 400 files, 80 MB: text-like (compressible) and random (incompressible) ones of mixed sizes.
void MakeTree() {
  g_tree = g_dir->filePath(QStringLiteral("tree"));
  // The fixed seed gives the same sizes and contents in every run, so results of separate runs can
  // be compared.
  QRandomGenerator gen(42);
  const char *words[] = {"alpha ", "beta ", "gamma ", "delta ", "backup ", "archive ", "file ", "data\n"};
  for (int i = 0; i < 400; ++i) {
    const QString dir = g_tree + QStringLiteral("/d%1/s%2").arg(i % 10).arg(i % 3);
    QDir().mkpath(dir);
    // Files 0, 50, up to 350 get 4,000,000 bytes, the others 0 to 399,999. Of the eight large
    // ones, 0, 100, 200 and 300 are also multiples of 4 and so random; the other four are text.
    const qsizetype size = i % 50 == 0 ? 4000000 : qsizetype(gen.bounded(400000));
    QByteArray data;
    data.reserve(size);
    if (i % 4 == 0) {
      data.resize(size);
      for (auto &c : data) c = char(gen.generate());
    } else {
      while (data.size() < size) data += words[gen.bounded(8)];
      // The last word may run past the wanted size, so the surplus is cut off.
      data.truncate(size);
    }
    QFile f(dir + QStringLiteral("/f%1.dat").arg(i));
    f.open(QIODevice::WriteOnly);
    f.write(data);
    g_bytes += data.size();
  }
}

QStringList TreeFiles() {
  QStringList files;
  QDirIterator it(g_tree, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  // The iterator promises no order; sorting makes both of our writers add the same entries in the
  // same order.
  files.sort();
  return files;
}

void Shell(benchmark::State &state, const QString &cmd) {
  const QByteArray c = cmd.toUtf8();
  // A status other than 0 marks the benchmark as failed and ends its loop, so a tool that is not
  // installed shows as an error and not as a very fast run.
  if (std::system(c.constData()) != 0) state.SkipWithError("an outside tool failed");
}

// Times an outside tool's command line, run again and again; what it writes (an archive file
// or a folder) is removed before each run.
void ToolRuns(benchmark::State &state, const QString &out, const QString &command) {
  for (auto _ : state) {
    // Depending on whether out is a file or a folder, one of these two calls does the work. An
    // archive left in place would be updated by zip and 7z instead of written anew. The removal
    // counts in the measured time, as it does in BM_OurExtract.
    QFile::remove(out);
    QDir(out).removeRecursively();
    Shell(state, command);
  }
  state.SetBytesProcessed(state.iterations() * g_bytes);
}

void BM_OurWriter(benchmark::State &state) {
  const QStringList files = TreeFiles();
  const QString out = g_dir->filePath(QStringLiteral("ours.zip"));
  for (auto _ : state) {
    TZipWrite zip(out, g_tree);
    for (const QString &f : files) zip.AddFile(f, true);
    // A zip file ends with its central directory, which lists the entries before it, so this comes
    // after the last AddFile.
    zip.WriteDirectory();
  }
  state.SetBytesProcessed(state.iterations() * g_bytes);
}

// Entry data deflated on worker threads, appended in order.
void BM_OurWriterParallel(benchmark::State &state) {
  const QStringList files = TreeFiles();
  const QString out = g_dir->filePath(QStringLiteral("ours-par.zip"));
  // Between 2 and 4 workers. hardware_concurrency may return 0 when the number is unknown, and
  // that too gives 2.
  const unsigned workers = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
  for (auto _ : state) {
    TZipWrite zip(out, g_tree);
    // The workers hold a reference to this, so it must stay declared before pending. Locals are
    // destroyed in reverse order, and the destructor of a future from std::async waits for its
    // thread; no worker can then outlive the settings.
    const TZipEntrySettings settings = zip.EntrySettings();
    std::vector<std::future<TZipPreparedEntry>> pending;
    size_t next = 0;
    auto launch = [&] {
      // The file name is copied into the task on the calling thread, because next moves on right
      // after the launch.
      pending.push_back(std::async(std::launch::async, [&settings, f = files[qsizetype(next)]] {
        return PrepareZipEntry(settings, f, true);
      }));
      ++next;
    };
    // Fills the window of running tasks. From then on each result taken starts one more: with 4
    // workers files 0 to 3 start here, and taking entry 0 starts file 4. So pending[i] exists when
    // the loop below reaches it, and no more than the workers' number of finished entries wait in
    // memory.
    for (unsigned i = 0; i < workers && next < size_t(files.size()); ++i) launch();
    for (size_t i = 0; i < size_t(files.size()); ++i) {
      // Waits for entry i even if later ones are ready, which keeps the archive in the order of
      // files.
      TZipPreparedEntry entry = pending[i].get();
      if (next < size_t(files.size())) launch();
      TZipSourceData data;
      GetZipSourceData(files[qsizetype(i)], data);
      int ratio = 0;
      // The entry name is the path below the tree: the + 1 also drops the slash, leaving for
      // example d0/s0/f0.dat.
      zip.AddPrepared(files[qsizetype(i)].mid(g_tree.size() + 1), data, std::move(entry), ratio);
    }
    zip.WriteDirectory();
  }
  state.SetBytesProcessed(state.iterations() * g_bytes);
}

void BM_InfoZip(benchmark::State &state) {
  const QString out = g_dir->filePath(QStringLiteral("infozip.zip"));
  ToolRuns(state, out, QStringLiteral("cd ") + Q(g_tree) + QStringLiteral(" && zip -q -r -6 ") + Q(out) + QStringLiteral(" ."));
}

void BM_7z(benchmark::State &state) {
  const QString out = g_dir->filePath(QStringLiteral("7z.zip"));
  ToolRuns(state, out,
           QStringLiteral("cd ") + Q(g_tree) + QStringLiteral(" && 7z a -bd -tzip -mx5 ") + Q(out) + QStringLiteral(" . >/dev/null"));
}

void BM_Python(benchmark::State &state) {
  const QString out = g_dir->filePath(QStringLiteral("py.zip"));
  // The script goes to the shell between double quotes, so it may use only single quotes itself
  // and nothing that the shell expands there, such as a dollar sign.
  const QString script = QStringLiteral(
      "import os,sys,zipfile\n"
      "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED,compresslevel=6) as z:\n"
      " for d,_,fs in os.walk('.'):\n"
      "  for f in sorted(fs): z.write(os.path.join(d,f))\n");
  ToolRuns(state, out,
           QStringLiteral("cd ") + Q(g_tree) + QStringLiteral(" && /usr/bin/python3 -c \"") + script + QStringLiteral("\" ") + Q(out));
}

void BM_OurExtract(benchmark::State &state) {
  // The archive that BM_InfoZip leaves behind. All three extractors read it, so they work on the
  // same input, and BM_InfoZip must have run before them in this process.
  const QString archive = g_dir->filePath(QStringLiteral("infozip.zip"));
  const QString out = g_dir->filePath(QStringLiteral("x-ours"));
  for (auto _ : state) {
    QDir(out).removeRecursively();
    TZipRead zip(archive);
    zip.ReadDirectory();
    for (int i = 0; i < int(zip.Directory().size()); ++i) {
      const TPkHeader &h = zip.Directory()[size_t(i)];
      const QString dest = out + u'/' + h.Name;
      if (h.Folder) {
        QDir().mkpath(dest);
        continue;
      }
      // A file's parent folder is made here as well, so extraction does not rely on a folder entry
      // coming first.
      QDir().mkpath(QFileInfo(dest).absolutePath());
      zip.ExtractToFile(i, dest, false);
    }
  }
  state.SetBytesProcessed(state.iterations() * g_bytes);
}

void BM_UnzipExtract(benchmark::State &state) {
  const QString archive = g_dir->filePath(QStringLiteral("infozip.zip"));
  const QString out = g_dir->filePath(QStringLiteral("x-unzip"));
  ToolRuns(state, out, QStringLiteral("unzip -q -o ") + Q(archive) + QStringLiteral(" -d ") + Q(out));
}

void BM_7zExtract(benchmark::State &state) {
  const QString archive = g_dir->filePath(QStringLiteral("infozip.zip"));
  const QString out = g_dir->filePath(QStringLiteral("x-7z"));
  // 7z takes the output folder joined to -o, without a space.
  ToolRuns(state, out, QStringLiteral("7z x -bd -y -o") + Q(out) + u' ' + Q(archive) + QStringLiteral(" >/dev/null"));
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  g_dir = &dir;
  MakeTree();
  const auto unit = benchmark::kMillisecond;
  // The order matters: the zip entry below writes the archive that the extract entries read, so a
  // filter that leaves it out leaves them without input. Real time is used because child processes
  // and worker threads do much of the work, which the main thread's CPU time would not show.
  benchmark::RegisterBenchmark("write/arcavel", BM_OurWriter)->Unit(unit)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("write/arcavel-parallel", BM_OurWriterParallel)->Unit(unit)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("write/zip -r -6", BM_InfoZip)->Unit(unit)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("write/7z -tzip -mx5", BM_7z)->Unit(unit)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("write/python3 zipfile", BM_Python)->Unit(unit)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("extract/arcavel", BM_OurExtract)->Unit(unit)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("extract/unzip", BM_UnzipExtract)->Unit(unit)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("extract/7z x", BM_7zExtract)->Unit(unit)->UseRealTime()->Iterations(3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
