/*
 * Breaks text lines into pages and draws them on a printer. PrintTextFile picks a printer and
 * hands over to PrintTextFileTo, which loads, decodes and splits the file for PrintTextLines. That
 * sets up the page and runs LayoutPrintedText, which works in tenths of a millimetre and knows the
 * device only through a width callback and a sink. TPrinterSink serves as both, so measuring and
 * drawing share one font and one scale. The painter must have begun on the printer before the
 * layout draws, and a negative page count makes PrintTextLines abort the job.
 */
#include "controls/TextPrint.h"

#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "controls/TextDecoding.h"
#include "controls/TextMeasure.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cmath>

namespace arcavel {

namespace {

QString Text(const char *msgid) { return TranslateIn("dialogs-svg", msgid); }

bool IsBreak(QChar c) { return c == u' ' || c == u'\\' || c == u'}'; }

// One character, a surrogate pair kept whole.
qsizetype CharLength(const QString &s) {
  // An empty string also gives 1, so callers test for that first.
  return s.size() >= 2 && s.at(0).isHighSurrogate() && s.at(1).isLowSurrogate() ? 2 : 1;
}

}  // namespace

// Size 10 gives 35.3, rounded to 35, which is 3.5 mm.
int PrintLineHeight(int fontSize) { return int(std::lround(fontSize * 3.53)); }

// Takes pieces from the front of the rest, each with its break character, until the next one would
// reach the width. The tail behind the last break character is not tried as a piece:
// LayoutPrintedText calls this only when prefix and rest together are too wide, so the tail could
// not fit behind the pieces before it.
QString BuildPrintPart(const QString &prefix, QString &rest, double width, const TTextWidth &textWidth) {
  QString part;
  auto fillByCharacters = [&] {
    while (!rest.isEmpty()) {
      const qsizetype n = CharLength(rest);
      // Reaching the width exactly counts as too wide, here and for whole pieces, matching the
      // ">=" that makes LayoutPrintedText break a line.
      if (textWidth(prefix + part + rest.left(n)) >= width) break;
      part += rest.left(n);
      rest.remove(0, n);
    }
    // Nothing fits: one character goes anyway, or the line would never end.
    if (part.isEmpty() && !rest.isEmpty()) {
      const qsizetype n = CharLength(rest);
      part = rest.left(n);
      rest.remove(0, n);
    }
  };
  for (;;) {
    qsizetype b = -1;
    for (qsizetype i = 0; i < rest.size(); ++i)
      if (IsBreak(rest.at(i))) {
        b = i;
        break;
      }
    if (b >= 0) {
      const QString token = rest.left(b + 1);
      if (textWidth(prefix + part + token) < width) {
        part += token;
        rest.remove(0, b + 1);
        continue;
      }
    }
    // A piece is cut into characters only when it stands first on the line and is too long for it.
    // Otherwise the line ends here and the piece starts the next one.
    if (part.isEmpty()) fillByCharacters();
    return part;
  }
}

int LayoutPrintedText(const TPrintJob &job, const QStringList &lines, const TTextWidth &textWidth, TPrintSink &sink,
                      const TPrintProgress &progress) {
  const TPrintMargins &m = job.Settings.Margins;
  const int h = PrintLineHeight(job.Settings.FontSize);
  const int bottom = job.PageHeight - m.Bottom;
  const int right = job.PageWidth - m.Right;
  const double w = right - m.Left;
  int y = m.Top;
  int page = 0;
  const QString file = Text(N_("File: "));
  int done = 0;
  bool cancelled = false;
  auto pageStep = [&] {
    // Page 0 means none is open yet, so the first line opens page 1 wherever y stands. Later a new
    // page starts once y has reached the bottom margin.
    if (page > 0 && y < bottom) return;
    // Asked only between pages, with the count of lines completely laid out; a line still being
    // broken is not in it yet.
    if (progress && !progress(done, int(lines.size()))) {
      cancelled = true;
      return;
    }
    ++page;
    y = m.Top;
    sink.NewPage(page);
    sink.Draw({TPrintItemKind::HeaderLeft, m.Left, y, 0, job.Title});
    sink.Draw({TPrintItemKind::HeaderRight, m.Left, y, right, SafeFormat(Text(N_("Page: %u")), {page})});
    // The header moves y down by two line heights with their gaps and 20 below the rule: at size
    // 10 that is 38 + 38 + 20 = 96 units, or 9.6 mm.
    y += h + 3;
    sink.Draw({TPrintItemKind::HeaderLeft, m.Left, y, 0, file + ShortenPath(job.TextName, 80 - int(file.size()))});
    y += h + 3;
    sink.Draw({TPrintItemKind::Rule, m.Left, y, right, QString()});
    y += 20;
  };
  for (const QString &line : lines) {
    QString rest = line;
    QString prefix;
    pageStep();
    if (cancelled) return -page;
    // Each round draws one part and shortens the rest. The prefix is measured along with it, so
    // continuation lines hold less text. The page is checked after each part, since one long line
    // may run over several pages.
    while (!rest.isEmpty() && textWidth(prefix + rest) >= w) {
      const QString part = BuildPrintPart(prefix, rest, w, textWidth);
      sink.Draw({TPrintItemKind::Text, m.Left, y, 0, prefix + part});
      prefix = QStringLiteral("* ");
      y += h + 3;
      if (rest.isEmpty()) break;  // the last character went into a part of its own
      pageStep();
      if (cancelled) return -page;
    }
    // An empty source line has neither rest nor prefix: nothing is drawn, but it takes up its
    // height. When the loop has used up the rest, the prefix is set and the height already
    // counted.
    if (!rest.isEmpty() || prefix.isEmpty()) {
      if (!rest.isEmpty()) sink.Draw({TPrintItemKind::Text, m.Left, y, 0, prefix + rest});
      y += h + 3;
    }
    ++done;
  }
  return page;
}

namespace {

// Draws the layout on a printer; layout units (0.1 mm) become device pixels here, and the
// fonts are measured at device size, so the breaks match what is printed.
class TPrinterSink : public TPrintSink {
 public:
  TPrinterSink(QPrinter &printer, QPainter &painter, const TPrinterSettings &s) : printer_(printer), painter_(painter) {
    // Device pixels per layout unit, as an inch has 254 tenths of a millimetre: 600 dpi gives
    // about 2.36, so a line height of 35 becomes a font of 83 pixels.
    scale_ = printer.resolution() / 254.0;
    const int h = PrintLineHeight(s.FontSize);
    body_ = QFont(s.FontName);
    body_.setStyleHint(QFont::TypeWriter);
    body_.setPixelSize(std::max(1, int(std::lround(h * scale_))));
    body_.setBold(s.FontStyle & kFontBold);
    body_.setItalic(s.FontStyle & kFontItalic);
    body_.setUnderline(s.FontStyle & kFontUnderline);
    body_.setStrikeOut(s.FontStyle & kFontStrikeOut);
    // Copied after the styles are set, so the header differs from the body only in being bold.
    header_ = body_;
    header_.setBold(true);
  }
  // Divided by the scale, because the layout compares widths in its own units.
  double Width(const QString &text) const { return QFontMetricsF(body_, &printer_).horizontalAdvance(text) / scale_; }
  void NewPage(int number) override {
    // Beginning the painter has already opened the first page; a newPage call for it would leave a
    // blank sheet in front.
    if (number > 1) printer_.newPage();
  }
  void Draw(const TPrintItem &item) override {
    const double x = item.X * scale_, y = item.Y * scale_;
    switch (item.Kind) {
      case TPrintItemKind::Text:
        painter_.setFont(body_);
        // drawText takes the baseline, while the layout gives the top of the line; the ascent
        // makes up the difference.
        painter_.drawText(QPointF(x, y + QFontMetricsF(body_, &printer_).ascent()), item.Text);
        break;
      case TPrintItemKind::HeaderLeft:
        painter_.setFont(header_);
        painter_.drawText(QPointF(x, y + QFontMetricsF(header_, &printer_).ascent()), item.Text);
        break;
      case TPrintItemKind::HeaderRight: {
        painter_.setFont(header_);
        const QFontMetricsF fm(header_, &printer_);
        painter_.drawText(QPointF(item.Right * scale_ - fm.horizontalAdvance(item.Text), y + fm.ascent()), item.Text);
        break;
      }
      case TPrintItemKind::Rule:
        // The rule is 0.2 mm thick, but at least one pixel on coarse devices.
        painter_.setPen(QPen(Qt::black, std::max(1.0, 2 * scale_)));
        painter_.drawLine(QPointF(x, y), QPointF(item.Right * scale_, y));
        break;
    }
  }

 private:
  // Both are borrowed and must outlive the sink.
  QPrinter &printer_;
  QPainter &painter_;
  QFont body_, header_;
  double scale_ = 1;
};

// Returns false so that callers can set the message and leave in one statement; a null error
// pointer drops the message.
bool Fail(QString *error, const QString &text) {
  if (error) *error = text;
  return false;
}

}  // namespace

QString SelectPrinter(QPrinter &printer, const QString &prtName) {
  const QStringList names = QPrinterInfo::availablePrinterNames();
  if (names.isEmpty()) return {};
  QString name = names.contains(prtName) ? prtName : QPrinterInfo::defaultPrinterName();
  // The system may have printers but no default one; then the first in the list serves.
  if (name.isEmpty()) name = names.first();
  printer.setPrinterName(name);
  return printer.printerName();
}

bool PrintTextLines(QPrinter &printer, const QString &docName, const QString &title, const QString &textName,
                    const QStringList &lines, const TPrinterSettings &settings, QString *error,
                    const TPrintProgress &progress) {
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return Fail(error, Text(N_("Not printed: printing needs the desktop")));
  // Set before the page rectangle is read, so that width and height are those of the turned page,
  // and before the painter begins.
  printer.setPageOrientation(settings.Orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer.setDocName(docName);
  TPrintJob job{title, textName, settings};
  const QRectF page = printer.pageRect(QPrinter::Millimeter);
  // Millimetres become tenths: a printable width of 190 mm gives 1900. A device that reports no
  // size gets the defaults of TPrintJob.
  job.PageWidth = page.width() > 0 ? int(page.width() * 10) : 2000;
  job.PageHeight = page.height() > 0 ? int(page.height() * 10) : 2900;
  QPainter painter;
  if (!painter.begin(&printer)) return Fail(error, Text(N_("The printer could not be started")));
  TPrinterSink sink(printer, painter, settings);
  painter.setBackground(Qt::white);
  painter.setPen(Qt::black);
  const int pages = LayoutPrintedText(job, lines, [&sink](const QString &t) { return sink.Width(t); }, sink, progress);
  if (pages < 0) {
    // Aborted while the painter is still active, since ending it would complete the job.
    printer.abort();
    painter.end();
    // Printing into a file: a cancelled job leaves no half document behind.
    if (!printer.outputFileName().isEmpty()) QFile::remove(printer.outputFileName());
    return Fail(error, Text(N_("Printing cancelled")));
  }
  painter.end();
  return true;
}

bool PrintTextFileTo(QPrinter &printer, const QString &fileName, const TPrinterSettings &settings, int codePage,
                     QString *error) {
  if (!PathIsFile(fileName)) return true;
  QByteArray bytes;
  if (const uint32_t rc = ReadViewerFile(fileName, bytes)) {
    return Fail(error, SafeFormat(Text(N_("Error loading file: \"%s\"")), {fileName}) + QStringLiteral(" - ") +
                           SystemErrorMessage(rc));
  }
  const TDecodedText text = DecodeViewerText(bytes, codePage);
  // An empty file splits into one empty line, which is removed below; the layout then draws
  // nothing, not even a header.
  QStringList lines = SplitLines(text.Text);
  if (lines.size() > 0 && lines.last().isEmpty()) lines.removeLast();  // a final line break ends the last line
  const QString name = FileNameOfPath(fileName);
  return PrintTextLines(printer, name, name, fileName, lines, settings, error);
}

bool PrintTextFile(const QString &fileName, const TPrinterSettings &settings, int codePage, QString *error) {
  // Tested first, so a missing file counts as done even without a display or a printer.
  if (!PathIsFile(fileName)) return true;
  // PrintTextLines tests this too, but a QPrinter is made before that and already needs the GUI
  // application.
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return Fail(error, Text(N_("Not printed: printing needs the desktop")));
  QPrinter printer(QPrinter::HighResolution);
  if (SelectPrinter(printer, settings.PrtName).isEmpty()) return Fail(error, Text(N_("Not printed: no printer installed")));
  return PrintTextFileTo(printer, fileName, settings, codePage, error);
}

}  // namespace arcavel
