#pragma once
// Printing a text with a page header: the layout (lines broken to the page width after a blank,
// "\" or "}", continuation lines beginning with "* ", a header with title, page number, file
// name and a rule on every page) is computed apart from the device, with a width callback, so
// it is tested without a printer. PrintTextFile uses no widgets: a run may print its log on its
// own thread.

#include "base/PrinterSettings.h"

#include <QString>
#include <QStringList>

#include <functional>

class QPrinter;

namespace arcavel {

// Lengths of the layout are in tenths of a millimetre.
struct TPrintJob {
  QString Title;     // first header line, left; "Page: n" stands right
  QString TextName;  // the file shown in the header's "File: " line
  TPrinterSettings Settings;
  int PageWidth = 2000;
  int PageHeight = 2900;
};

// Line height of a font size in points: Round (size x 3.53) tenths of a millimetre.
int PrintLineHeight(int fontSize);

enum class TPrintItemKind { Text, HeaderLeft, HeaderRight, Rule };

struct TPrintItem {
  TPrintItemKind Kind = TPrintItemKind::Text;
  int X = 0, Y = 0;
  int Right = 0;  // HeaderRight: the right edge it is aligned to; Rule: its end
  QString Text;
};

// Where the layout goes: a printer, or a list in tests.
class TPrintSink {
 public:
  virtual ~TPrintSink() = default;
  // Called before the items of each page, from 1 on.
  virtual void NewPage(int number) = 0;
  virtual void Draw(const TPrintItem &item) = 0;
};

// Width of a text in the body font, in tenths of a millimetre.
using TTextWidth = std::function<double(const QString &text)>;

// Moves the front of Rest that fits behind Prefix in less than Width into the result: whole
// pieces up to a blank, "\" or "}" while they fit, else as many single characters as fit, and
// always at least one character of a non-empty Rest, so that printing ends whatever the width.
QString BuildPrintPart(const QString &prefix, QString &rest, double width, const TTextWidth &textWidth);

// Called before each page with the lines done and their total; false cancels the print.
using TPrintProgress = std::function<bool(int done, int total)>;

// Lays out Lines page by page into Sink; returns the number of pages (0: nothing to print),
// negative when Progress cancelled (after that many pages).
int LayoutPrintedText(const TPrintJob &job, const QStringList &lines, const TTextWidth &textWidth, TPrintSink &sink,
                      const TPrintProgress &progress = nullptr);

// Prints Lines on a printer that is set up (name or output file) as the print job DocName, with
// Title in the page headers; the printer's orientation follows the settings. False with *Error
// on a failure.
// A cancelled print is aborted (nothing reaches the printer) and gives false with
// "Printing cancelled".
bool PrintTextLines(QPrinter &printer, const QString &docName, const QString &title, const QString &textName,
                    const QStringList &lines, const TPrinterSettings &settings, QString *error = nullptr,
                    const TPrintProgress &progress = nullptr);

// Prints a whole file (decoded as the viewer decodes it, CodePage 0 = automatic) with its name
// as title, on the printer PrtName names (empty or not installed: the default printer). A file
// that does not exist prints nothing and gives true. False with *Error when nothing could be
// printed: no printer, no display (a headless run), a file that cannot be read.
bool PrintTextFile(const QString &fileName, const TPrinterSettings &settings, int codePage, QString *error = nullptr);
// The same on a given printer (a PDF file in tests).
bool PrintTextFileTo(QPrinter &printer, const QString &fileName, const TPrinterSettings &settings, int codePage,
                     QString *error = nullptr);

// Selects the printer PrtName (empty or not installed: the system's default) on Printer;
// returns the name selected, empty when no printer is installed.
QString SelectPrinter(QPrinter &printer, const QString &prtName);

}  // namespace arcavel
