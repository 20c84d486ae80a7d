// Throughput of the copy workers (plain copy, gzip variant, AES encryption) on a generated
// tree, printed beside cp, gzip -6 and openssl enc run on the same files in the same run.
//
//   bench_copy_throughput [total MiB (default 512)] [work folder (default $TMPDIR)]
//
// Every tool runs on warm data (the tree was just written): the figures compare the work each
// does per byte, not the device.

#include "copyengine/AesCrypt.h"
#include "copyengine/CopyThreads.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace arcavel;
using Clock = std::chrono::steady_clock;

namespace {

// The names are relative so that RunWorkers can join the same name to the source and to the output
// folder.
struct TTree {
  QString root;
  std::vector<QString> files;  // relative names
  int64_t bytes = 0;
};

// Files of 4 KiB to 32 MiB, half text-like (compressible), half random.
TTree MakeTree(const QString &root, int64_t totalBytes) {
  TTree tree;
  tree.root = root;
  // A fixed seed, so the same total size gives the same files in every run.
  QRandomGenerator rng(2024);
  const char *words[] = {"backup ", "archive ", "folder ", "file ", "copy ", "data ", "the ", "of ", "\n"};
  int n = 0;
  while (tree.bytes < totalBytes) {
    // 4 KiB doubled 0 to 13 times, so 4 KiB to 32 MiB with each step equally likely. The remainder
    // caps the last file, and the tree comes to exactly totalBytes.
    const int64_t size = std::min<int64_t>(totalBytes - tree.bytes, int64_t(4096) << rng.bounded(14));
    // RunWorkers makes the same eight folders, d0 to d7, in the output; change the number in both
    // places.
    const QString rel = QStringLiteral("d%1/f%2.dat").arg(n % 8).arg(n);
    QDir().mkpath(root + QStringLiteral("/d%1").arg(n % 8));
    QByteArray data;
    data.reserve(size);
    // Even files are text and odd ones random. The halves are counted in files; their shares of
    // the bytes depend on the sizes drawn.
    if (n % 2 == 0) {
      while (data.size() < size) data.append(words[rng.bounded(9)]);
      data.truncate(size);
    } else {
      data.resize(size);
      // Fills whole 4-byte steps. main asks for whole MiB and the sizes are multiples of 4096, so
      // no bytes are left over at the end.
      for (int64_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t v = rng.generate();
        std::memcpy(data.data() + i, &v, 4);
      }
    }
    FILE *f = std::fopen((root + u'/' + rel).toUtf8().constData(), "wb");
    std::fwrite(data.constData(), 1, size_t(data.size()), f);
    std::fclose(f);
    tree.files.push_back(rel);
    tree.bytes += size;
    ++n;
  }
  return tree;
}

// Copies every file with a worker that make builds from the source and target path, one after
// another, and returns the seconds. The output is cleared and its folders made before the clock
// starts; they stay afterwards, and the shell runs of gzip and openssl write into them.
template <class Make>
double RunWorkers(const TTree &tree, const QString &out, Make make) {
  QDir(out).removeRecursively();
  for (int i = 0; i < 8; ++i) QDir().mkpath(out + QStringLiteral("/d%1").arg(i));
  const auto start = Clock::now();
  for (const QString &rel : tree.files) {
    std::unique_ptr<TCopyThread> t = make(tree.root + u'/' + rel, out + u'/' + rel);
    t->Start();
    // ErrorCode is read only after this wait, and the next worker starts after it, so no two
    // copies overlap.
    t->WaitFor(std::chrono::hours(1));
    if (t->ErrorCode() != 0) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(CopyErrorText(t->ErrorCode(), rel)), qPrintable(t->SysErrorMsg()));
      // A failed copy ends the program, since a time for part of the tree could not be compared.
      std::exit(1);
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The time includes starting the shell and, for the loops over files, one tool process per file. A
// failure is reported on stderr and the program goes on.
double RunShell(const std::string &script) {
  const auto start = Clock::now();
  if (std::system(script.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", script.c_str());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Adds up file lengths through all subfolders, not the blocks taken on disk.
int64_t TreeBytes(const QString &dir) {
  int64_t total = 0;
  for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) total += fi.size();
  for (const QString &sub : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) total += TreeBytes(dir + u'/' + sub);
  return total;
}

// The rate counts bytes read, also where the output is smaller: 512 MiB in 2 s is 256 MiB/s, and
// 300 MiB written shows as 58.6%. Both in and seconds are divisors and must not be 0.
void Row(const char *what, double seconds, int64_t in, int64_t out) {
  std::printf("%-34s %8.2f s %9.1f MiB/s   out %7.1f MiB (%5.1f%%)\n", what, seconds, in / seconds / 1048576.0,
              out / 1048576.0, 100.0 * double(out) / double(in));
}

}  // namespace

int main(int argc, char **argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 512;
  QTemporaryDir work(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench-XXXXXX")
                              : QDir::tempPath() + QStringLiteral("/arcavel-bench-XXXXXX"));
  if (!work.isValid()) return 1;
  const TTree tree = MakeTree(work.path() + QStringLiteral("/src"), mib << 20);
  const QString out = work.path() + QStringLiteral("/out");
  const std::string src = tree.root.toStdString(), dst = out.toStdString();
  // The tools work per file, as the workers do.
  const std::string each = "cd '" + src + "' && find . -type f | while read -r f; do ";
  std::printf("%zu files, %.1f MiB (half compressible text, half random), buffer 1 MiB\n\n", tree.files.size(),
              tree.bytes / 1048576.0);
  const uint32_t buf = 1 << 20;
  double s = RunWorkers(tree, out, [&](const QString &a, const QString &b) {
    return std::make_unique<TFileCopyThread>(a, b, nullptr, CopyOption(coTimeStamp) | CopyOption(coAttributes), buf);
  });
  Row("plain copy (TFileCopyThread)", s, tree.bytes, TreeBytes(out));
  // cp -r makes dst the copy of src only if dst does not exist; into an existing folder it would
  // copy to dst/src. The removal is not timed.
  QDir(out).removeRecursively();
  s = RunShell("cp -r --preserve=timestamps '" + src + "' '" + dst + "' && sync -f '" + dst + "'");
  Row("cp -r (+ sync)", s, tree.bytes, TreeBytes(out));
  s = RunWorkers(tree, out, [&](const QString &a, const QString &b) {
    return std::make_unique<TFileCopyThread>(a, b + ".gz", nullptr, CopyOption(coCompress), buf);
  });
  Row("gzip variant, default level", s, tree.bytes, TreeBytes(out));
  // Needs the folders left by the worker run above. It writes the same .gz names and so replaces
  // the workers' files, which keeps TreeBytes from counting both sets.
  s = RunShell(each + "gzip -6 -c \"$f\" > '" + dst + "'/\"$f\".gz; done");
  Row("gzip -6 per file", s, tree.bytes, TreeBytes(out));
  // Both encrypting runs below hand their workers a pointer to this one object, so it has to live
  // until the last of them has finished.
  TEncryption enc(PasswordBytes(QStringLiteral("benchmark password")), 3, int(buf));
  s = RunWorkers(tree, out, [&](const QString &a, const QString &b) {
    return std::make_unique<TFileCopyThread>(a, b + ".enc", &enc, 0, buf);
  });
  Row("AES-256 encrypted file", s, tree.bytes, TreeBytes(out));
  // Like the gzip loop, this overwrites the .enc files of the worker run before it, in the folders
  // that run made.
  s = RunShell(each + "openssl enc -aes-256-ctr -pbkdf2 -iter 1000 -pass pass:x -in \"$f\" -out '" + dst +
               "'/\"$f\".enc; done");
  Row("openssl enc -aes-256-ctr per file", s, tree.bytes, TreeBytes(out));
  s = RunWorkers(tree, out, [&](const QString &a, const QString &b) {
    return std::make_unique<TFileCopyThread>(a, b + ".gze", &enc, CopyOption(coCompress), buf);
  });
  Row("gzip variant + AES-256", s, tree.bytes, TreeBytes(out));
  std::printf("\nThe workers sync every file before renaming it into place; cp is synced once at the end,\n"
              "gzip and openssl not at all.\n");
  return 0;
}
