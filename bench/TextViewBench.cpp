// A 10 MiB Windows-1252 task log: read and decoded as the viewer does, its last error line
// found; the same in the viewer window (loaded into the text, caret at the end, "previous
// error"); beside iconv -f WINDOWS-1252 -t UTF-8 on the same file. All in one run.

#include "controls/TextDecoding.h"
#include "model/ui/TextViewer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace arcavel;

QTemporaryDir *g_dir = nullptr;
QString g_log;

const QString kErr = QStringLiteral("  *** ");

// Runs of a backup as the log holds them: a heading, copied files with umlauts in their
// names (Windows-1252, so not UTF-8), now and then an error line.
void MakeLog() {
  g_log = g_dir->filePath(QStringLiteral("task.log"));
  QByteArray data;
  data.reserve(10 * 1024 * 1024 + 4096);
  int run = 0, line = 0;
  while (data.size() < 10 * 1024 * 1024) {
    if (line % 400 == 0)
      data += "Arcavel - Backup started on 12/12/2026 at 21:00:" + QByteArray::number(run++ % 60) + "\r\n";
    data += "  Copy: /home/user/Dokumente/Gr\xF6\xDF" "e/Bericht \xFC" "ber K\xE4se " + QByteArray::number(line) +
            ".odt\r\n";
    if (line % 997 == 0) data += "  *** Error 5: Access denied - /home/user/Dokumente/privat/" + QByteArray::number(line) + "\r\n";
    ++line;
  }
  QFile f(g_log);
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) std::abort();
}

void BM_ReadDecodeFindLastError(benchmark::State &state) {
  for (auto _ : state) {
    QByteArray bytes;
    if (ReadViewerFile(g_log, bytes) != 0) state.SkipWithError("read");
    const TDecodedText text = DecodeViewerText(bytes, 0);
    const qsizetype at = text.Text.lastIndexOf(kErr);
    if (at < 0) state.SkipWithError("no error line");
    benchmark::DoNotOptimize(at);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * QFile(g_log).size());
}
BENCHMARK(BM_ReadDecodeFindLastError)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeOnly(benchmark::State &state) {
  QByteArray bytes;
  ReadViewerFile(g_log, bytes);
  for (auto _ : state) benchmark::DoNotOptimize(DecodeViewerText(bytes, 0));
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IconvTool(benchmark::State &state) {
  for (auto _ : state) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("WINDOWS-1252"), QStringLiteral("-t"),
                                      QStringLiteral("UTF-8"), g_log});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) state.SkipWithError("iconv failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * QFile(g_log).size());
}
BENCHMARK(BM_IconvTool)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window: the file loaded into the text with the caret at the end, then "previous error".
void BM_ViewerWindowLoadAndPreviousError(benchmark::State &state) {
  for (auto _ : state) {
    ShowTextViewer(QStringLiteral("Log"), g_log, QString(), QString(), QStringLiteral("Arcavel -"), QString(),
                   QString(), kErr, QString(), kCentreOnScreen, 0, stShow, kAllShowDlgButtons, TPrinterSettings(), 0);
    ShowTextDialog->PrevError();
    if (!ShowTextDialog->Memo()->textCursor().selectedText().startsWith(QStringLiteral("  ***")))
      state.SkipWithError("last error not found");
    state.PauseTiming();
    FreeTextViewer();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ViewerWindowLoadAndPreviousError)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  g_dir = &dir;
  MakeLog();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
