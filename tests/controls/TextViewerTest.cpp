// The text and log viewer on real files: caret placement, navigation, search, deleting a
// selection (refused while another process appends), the code-page fallback, printing to PDF
// read back with pdftotext, and "Save as zip" checked with unzip and python3 zipfile.
#include "base/Language.h"
#include "base/ProgramPaths.h"
#include "controls/TextPrint.h"
#include "controls/ListPopup.h"
#include "model/ui/TextViewer.h"
#include "tests/controls/BoxAnswerer.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Requires.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <thread>

namespace arcavel {
namespace {

using test::TBoxAnswerer;

// A viewer shown non-modally on File; freed at the end of the test.
class TViewer {
 public:
  // The viewer is a single global window reached through ShowTextDialog, so only one TViewer may
  // exist at a time. The texts passed here are the markers and tool tips which the tests below
  // expect.
  explicit TViewer(const QString &file, int line = 0, TShowDlgButtons buttons = kAllShowDlgButtons, int codePage = 0) {
    ShowTextViewer(QStringLiteral("Log"), file, QStringLiteral("Previous section"), QStringLiteral("Next section"),
                   QStringLiteral("Arcavel -"), QStringLiteral("Previous error"), QStringLiteral("Next error"),
                   QStringLiteral("  *** "), QStringLiteral("Log files|*.log|all|*.*"), kCentreOnScreen, line,
                   stShow, buttons, TPrinterSettings(), codePage);
  }
  ~TViewer() { FreeTextViewer(); }
  // Reads the global pointer on every use and keeps no copy of its own.
  TShowTextDialog *operator->() const { return ShowTextDialog; }
};

// Each line ends with a line break, so the viewer counts an eleventh, empty line after the ten
// written ones.
QString TenLines(const test::TempDir &dir) {
  QByteArray text;
  for (int i = 1; i <= 10; ++i) text += "line " + QByteArray::number(i) + "\r\n";
  const QString name = dir.file(QStringLiteral("ten.log"));
  test::WriteFile(name, text);
  return name;
}

// Block numbers start at 0, the lines shown to the user at 1.
int CaretLine() { return ShowTextDialog->Memo()->textCursor().blockNumber() + 1; }

TEST(TextViewer, LineArgumentPlacesTheCaret) {
  test::TempDir dir;
  const QString file = TenLines(dir);
  struct TCase {
    int Line;
    int Caret;
    const char *Status;
  };
  // 0 and -1 mean the end; a line up to the last one is that line (10 included).
  for (const TCase c : {TCase{0, 11, " Line: 11 of 11"}, TCase{-1, 11, " Line: 11 of 11"}, TCase{3, 3, " Line: 3 of 11"},
                        TCase{10, 10, " Line: 10 of 11"}, TCase{11, 11, " Line: 11 of 11"}}) {
    SCOPED_TRACE(c.Line);
    TViewer v(file, c.Line);
    ASSERT_TRUE(v->isVisible());
    EXPECT_EQ(CaretLine(), c.Caret);
    EXPECT_EQ(v->StatusText(1), QLatin1String(c.Status));
    // Placing the caret must not mark text, because a selection changes what Delete and Print act
    // on.
    EXPECT_FALSE(v->Memo()->textCursor().hasSelection());
  }
  TPrinterSettings prt;
  ShowTextFile(QStringLiteral("Text"), file, kCentreOnScreen, stShow, 0, prt, false, 0);
  EXPECT_EQ(CaretLine(), 1);
  FreeTextViewer();
}

TEST(TextViewer, SectionsAndErrorsAreFoundAndTheEndsReported) {
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("task.log"));
  test::WriteFile(file,
                  "Arcavel - run 1\r\n  *** error A\r\nok\r\nArcavel - run 2\r\nok\r\n  *** error B\r\nend\r\n");
  TViewer v(file, 1);
  v->NextSection();
  EXPECT_EQ(CaretLine(), 1);
  EXPECT_EQ(v->Memo()->textCursor().selectedText(), QStringLiteral("Arcavel -"));
  v->NextSection();
  EXPECT_EQ(CaretLine(), 4);
  EXPECT_TRUE(v->StatusText(2).isEmpty());
  EXPECT_EQ(v->StatusText(1), QStringLiteral(" Line: 4 of 8"));
  // Running out of headings moves the caret to the very end and reports it in the status bar, not
  // in a message box.
  v->NextSection();  // none below: the end of the text
  EXPECT_EQ(CaretLine(), 8);
  EXPECT_EQ(v->StatusText(2), QStringLiteral("No further sections!"));
  v->PrevError();
  EXPECT_EQ(CaretLine(), 6);
  v->PrevError();
  EXPECT_EQ(CaretLine(), 2);
  // A search that succeeds clears the message left by the one that failed.
  EXPECT_TRUE(v->StatusText(2).isEmpty());
  v->PrevSection();
  EXPECT_EQ(CaretLine(), 1);
  v->PrevSection();  // from the first heading: the start of the text
  EXPECT_EQ(v->Memo()->textCursor().position(), 0);
  EXPECT_EQ(v->StatusText(2), QStringLiteral("No further sections!"));
  v->NextError();
  EXPECT_EQ(CaretLine(), 2);
  // The marker stays the find text: F3 goes on downwards, Shift+F3 back.
  EXPECT_TRUE(v->FindNext(false));
  EXPECT_EQ(CaretLine(), 6);
  EXPECT_TRUE(v->FindNext(true));
  EXPECT_EQ(CaretLine(), 2);
  TBoxAnswerer boxes;
  EXPECT_FALSE(v->FindNext(true));
  EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("\"  *** \" not found!")});
}

TEST(TextViewer, FilesInEveryEncodingShowTheirText) {
  test::TempDir dir;
  struct TCase {
    const char *Name;
    QByteArray Bytes;
    QString Text;
  };
  // Samples with zero bytes give their length, the others end at the terminator. Each CR LF of a
  // file becomes a single line feed in the text shown.
  const TCase cases[] = {
      {"utf16le.log", QByteArray("\xFF\xFE" "A\0\xE4\0\r\0\n\0", 10), QStringLiteral("Aä\n")},
      {"utf16be.log", QByteArray("\xFE\xFF\0A\0\xE4\0\r\0\n", 10), QStringLiteral("Aä\n")},
      {"utf8bom.log", QByteArray("\xEF\xBB\xBF\xE2\x82\xAC\r\n"), QStringLiteral("€\n")},
      {"utf8.log", QByteArray("\xC3\xA4\r\n"), QStringLiteral("ä\n")},
      {"cp1252.log", QByteArray("\xE4\x80\r\n"), QStringLiteral("ä€\n")},
      {"zeros.log", QByteArray("A\0B\0\0", 5), QStringLiteral("AB")},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = dir.file(QLatin1String(c.Name));
    test::WriteFile(file, c.Bytes);
    TViewer v(file, 1);
    EXPECT_EQ(v->Memo()->toPlainText(), c.Text);
  }
}

TEST(TextViewer, ChosenCodePageThatDoesNotFitFallsBackToWindows1252) {
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("latin.log"));
  // The byte E4 is ä in 1252 and д in 1251. Followed by "s" it is not valid UTF-8, so one file
  // serves for all the code pages tried below.
  test::WriteFile(file, "K\xE4se\r\n");
  TViewer v(file, 1);
  EXPECT_FALSE(v->CodePageList().empty());
  EXPECT_EQ(v->CodePageList().front().CodePage, 0);
  // The pop-up list of the code-page button: a click on an entry reloads in that code page.
  v->ShowCodePageList();
  QListWidget *popup = nullptr;
  // The pop-up list is a window of its own and not a child of the viewer, so it is looked up among
  // the top-level widgets.
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *d = qobject_cast<TListSelectDialog *>(w); d && d->isVisible()) popup = d->List();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->currentRow(), 0) << "automatic is preselected";
  // The entries end with their number in brackets. If none matches, value(0) gives a null pointer,
  // which the next line catches.
  QListWidgetItem *cyrillic = popup->findItems(QStringLiteral("(1251)"), Qt::MatchEndsWith).value(0);
  ASSERT_NE(cyrillic, nullptr);
  // The entry must be scrolled into view first, or its rectangle would lie outside the viewport
  // and the click would miss it.
  popup->scrollToItem(cyrillic);
  QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualItemRect(cyrillic).center());
  EXPECT_TRUE(test::WaitFor([&] { return v->CodePage() == 1251; }));
  EXPECT_EQ(v->Memo()->toPlainText(), QStringLiteral("Kдse\n"));
  TBoxAnswerer boxes;
  // 65001 is UTF-8. The viewer reports the failure and keeps 1252 as its code page, not the one
  // asked for.
  v->CodePageSelected(65001);
  EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Invalid code page - shown as Western European (CP1252)!")});
  EXPECT_EQ(v->CodePage(), 1252);
  EXPECT_EQ(v->Memo()->toPlainText(), QStringLiteral("Käse\n"));
  v->CodePageSelected(0);
  EXPECT_EQ(v->Memo()->toPlainText(), QStringLiteral("Käse\n"));
}

// Selects whole lines, counted from 1, with their line breaks. findBlockByNumber counts from 0, so
// passing last gives the start of the line after it. That line must exist; the files here end with
// a line break, whose empty last line serves for it.
void SelectLines(int first, int last) {
  QPlainTextEdit *memo = ShowTextDialog->Memo();
  QTextCursor c(memo->document());
  c.setPosition(memo->document()->findBlockByNumber(first - 1).position());
  c.setPosition(memo->document()->findBlockByNumber(last).position(), QTextCursor::KeepAnchor);
  memo->setTextCursor(c);
}

TEST(TextViewer, DeletingASelectionRewritesTheFileAsUtf8WithMark) {
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("task.log"));
  test::WriteFile(file, "one\r\ntwo\r\nthree\r\nK\xE4se\r\n");
  // Narrow permissions, so that a rewritten file that came back with default ones would be
  // noticed.
  QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
  TViewer v(file, 1);
  SelectLines(2, 3);
  {
    // The answerer is given the replies in advance and records the text of each box. With No the
    // file must keep its bytes, including the single E4.
    TBoxAnswerer boxes({mrNo});
    v->DeleteClicked();
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Delete selected text?")});
  }
  EXPECT_EQ(test::ReadFile(file), QByteArray("one\r\ntwo\r\nthree\r\nK\xE4se\r\n"));
  {
    TBoxAnswerer boxes({mrYes});
    QTest::keyClick(v->Memo(), Qt::Key_Delete);  // Del in the text asks the same
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Delete selected text?")});
  }
  // Deleting writes the whole text anew: the mark is added and ä turns from E4 into C3 A4 although
  // its line was not selected. The CR LF line ends are kept.
  EXPECT_EQ(test::ReadFile(file), QByteArray("\xEF\xBB\xBFone\r\nK\xC3\xA4se\r\n"));
  // Qt also reports what the current user may do, in the bits 0x0F00. The mask removes them,
  // leaving owner, group and others to compare.
  EXPECT_EQ(QFile::permissions(file) & 0xF0FF, QFile::ReadOwner | QFile::WriteOwner);
  EXPECT_EQ(v->Memo()->toPlainText(), QStringLiteral("one\nKäse\n"));
  // Hidden files are listed too, so a temporary file with a leading dot would be counted.
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).size() == 1) << "no temporary file left";
  // Reopened: the remaining text.
  v->LoadText();
  EXPECT_EQ(v->Memo()->toPlainText(), QStringLiteral("one\nKäse\n"));
}

TEST(TextViewer, DeletingWhileAnotherProcessAppendsIsRefused) {
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("task.log"));
  test::WriteFile(file, "one\r\ntwo\r\nthree\r\n");
  TViewer v(file, 1);
  SelectLines(1, 1);
  // A run appends a line after the file was loaded.
  ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"),
                              {QStringLiteral("-c"), QStringLiteral("printf 'four\\r\\n' >> \"$0\""), file}),
            0);
  {
    TBoxAnswerer boxes({mrYes});
    v->DeleteClicked();
    // The check comes after the question: the first box asks, is answered with Yes, and the second
    // one refuses.
    ASSERT_EQ(boxes.Texts.size(), 2);
    EXPECT_TRUE(boxes.Texts[1].contains(QStringLiteral("changed since it was loaded"))) << boxes.Texts[1].toStdString();
  }
  // The appended line survives. Writing back the text loaded earlier would have lost "four".
  EXPECT_EQ(test::ReadFile(file), QByteArray("one\r\ntwo\r\nthree\r\nfour\r\n"));
  // The refusal does not reload by itself; the old three lines stay until LoadText is called.
  EXPECT_EQ(v->Memo()->toPlainText(), QStringLiteral("one\ntwo\nthree\n"));
  // After an update the deletion goes through.
  v->LoadText();
  // LoadText replaced the document, so the lines must be selected again.
  SelectLines(1, 1);
  TBoxAnswerer again({mrYes});
  v->DeleteClicked();
  EXPECT_EQ(again.Texts, QStringList{QStringLiteral("Delete selected text?")});
  EXPECT_EQ(test::ReadFile(file), QByteArray("\xEF\xBB\xBFtwo\r\nthree\r\nfour\r\n"));
}

TEST(TextViewer, DeletingFromALossyTextIsRefused) {
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("zeros.log"));
  const QByteArray bytes("A\0B\r\nC\r\n", 8);
  test::WriteFile(file, bytes);
  TViewer v(file, 1);
  SelectLines(2, 2);
  TBoxAnswerer boxes({mrYes});
  v->DeleteClicked();
  ASSERT_EQ(boxes.Texts.size(), 2);
  EXPECT_TRUE(boxes.Texts[1].contains(QStringLiteral("deleting would change more"))) << boxes.Texts[1].toStdString();
  EXPECT_EQ(test::ReadFile(file), bytes);
}

TEST(TextViewer, DeletingTheWholeFile) {
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("old.log"));
  test::WriteFile(file, "old\r\n");
  TViewer v(file, 1);
  {
    TBoxAnswerer boxes({mrNo});
    // With nothing selected, Delete means the whole file, and the question names it.
    v->DeleteClicked();
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Delete file \"%1\"?").arg(file)});
  }
  EXPECT_TRUE(QFile::exists(file));
  TBoxAnswerer boxes({mrYes});
  v->DeleteClicked();
  EXPECT_FALSE(QFile::exists(file));
  // The text goes with the file, so the window does not go on showing something that no longer
  // exists.
  EXPECT_TRUE(v->Memo()->toPlainText().isEmpty());
  EXPECT_TRUE(v->isVisible()) << "a non-modal viewer stays open";
}

TEST(TextViewer, MissingFileShowsAnErrorAndNoWindow) {
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("none.log"));
  // Must exist before the viewer, because the error box already appears while the viewer is being
  // opened.
  TBoxAnswerer boxes;
  {
    TViewer v(file);
    // The dialog object exists although nothing is shown, so the pointer can be used here.
    EXPECT_FALSE(v->isVisible());
  }
  EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("File: \"%1\" not found!").arg(file)});
  QPrinter printer;
  printer.setOutputFileName(dir.file(QStringLiteral("none.pdf")));
  // A missing file counts as success with nothing to print: the call returns true and no PDF is
  // made.
  EXPECT_TRUE(PrintTextFileTo(printer, file, TPrinterSettings(), 0));
  EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("none.pdf"))));
}

TEST(TextViewer, ButtonsFollowTheSetLeftToRight) {
  test::TempDir dir;
  const QString file = TenLines(dir);
  {
    // Each button is one bit of the set: 5 = 1 + 4 selects two of them. The update button and
    // Close appear although the set does not name them.
    TViewer v(file, 0, 5);  // sbOpen and sbPrint
    std::vector<QPushButton *> shown;
    // Keeps the visible buttons that sit directly on the dialog and leaves out those inside other
    // child widgets.
    for (QPushButton *b : v->findChildren<QPushButton *>())
      if (b->isVisible() && b->parent() == ShowTextDialog) shown.push_back(b);
    // findChildren does not return the buttons by position, so they are sorted by x before the
    // order is compared.
    std::sort(shown.begin(), shown.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
    ASSERT_EQ(shown.size(), 4u);  // and Close at the right
    EXPECT_EQ(shown[0], v->Button(sbOpen));
    EXPECT_EQ(shown[1], v->UpdateButton());
    EXPECT_EQ(shown[2], v->Button(sbPrint));
    EXPECT_EQ(shown[3]->text(), QStringLiteral("Close"));
    // The print button may not be enabled while no printer is installed. With a printer present
    // either state passes.
    EXPECT_FALSE(v->Button(sbPrint)->isEnabled() && QPrinterInfo::availablePrinterNames().isEmpty());
  }
  TViewer v(file, 0, kAllShowDlgButtons);
  for (TShowDlgBtn b : {sbOpen, sbErase, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage, sbExport})
    EXPECT_TRUE(v->Button(b)->isVisible()) << int(b);
  // Button gives the forward button of a pair and PrevButton the backward one. Their tips are the
  // texts passed when the viewer was opened.
  EXPECT_EQ(v->PrevButton(sbSection)->toolTip(), QStringLiteral("Previous section"));
  EXPECT_EQ(v->Button(sbError)->toolTip(), QStringLiteral("Next error"));
}

// ---- ZIP export ------------------------------------------------------------------------------

TEST(TextViewer, SaveAsZipWritesAnArchiveOtherToolsRead) {
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("task.log"));
  // 15 bytes repeated 1000 times: 15000 bytes that compress well, so deflate is worth using.
  test::WriteFile(file, QByteArray("Arcavel - run\r\n").repeated(1000));
  const QString out = dir.file(QStringLiteral("export"));
  QDir().mkpath(out);
  TViewer v(file, 1);
  v->ExportPath = out;
  QString offered;
  // Takes the place of the file dialog, notes the name it was offered and accepts it unchanged.
  v->AskSaveName = [&](QWidget *, const QString &, const QString &initial, const QString &) {
    offered = initial;
    return initial;
  };
  v->ExportClicked();
  // The offer joins the export folder with the name of the log, its ending replaced by .zip.
  EXPECT_EQ(offered, out + QStringLiteral("/task.zip"));
  const std::string zip = (out + QStringLiteral("/task.zip")).toStdString();
  std::string output;
  // unzip -t unpacks every entry in memory and compares the checksums.
  EXPECT_EQ(test::RunShell("unzip -t '" + zip + "'", &output), 0) << output;
  // The archive must hold one entry, named without its folder, with the same bytes as the file on
  // disk and stored with deflate.
  EXPECT_EQ(test::RunShell("/usr/bin/python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                           "assert z.namelist() == [\"task.log\"], z.namelist(); "
                           "assert z.read(\"task.log\") == open(sys.argv[2], \"rb\").read(); "
                           "assert z.getinfo(\"task.log\").compress_type == zipfile.ZIP_DEFLATED' '" +
                               zip + "' '" + file.toStdString() + "'",
                           &output),
            0)
      << output;
}

TEST(TextViewer, FailedZipExportIsShownAndLeavesNoArchive) {
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("task.log"));
  test::WriteFile(file, "text\r\n");
  TViewer v(file, 1);
  // The folder "missing" is never created, so the archive cannot be opened for writing.
  const QString target = dir.file(QStringLiteral("missing/task.zip"));
  v->AskSaveName = [&](QWidget *, const QString &, const QString &, const QString &) { return target; };
  TBoxAnswerer boxes;
  v->ExportClicked();
  ASSERT_EQ(boxes.Texts.size(), 1);
  EXPECT_TRUE(boxes.Texts[0].startsWith(QStringLiteral("Error creating zip archive:"))) << boxes.Texts[0].toStdString();
  EXPECT_FALSE(QFile::exists(target));

  // A folder the user may not write: refused, nothing left there.
  const QString ro = dir.file(QStringLiteral("readonly"));
  QDir().mkpath(ro);
  QFile::setPermissions(ro, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther |
                                QFile::ReadGroup | QFile::ExeGroup);
  // The other user must be able to read the log and enter the folder holding it. Otherwise the
  // export would fail at the source and say nothing about the target.
  QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadOther | QFile::ReadGroup);
  QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ExeOther | QFile::ReadOther);
  // Runs as another user because root is not held back by the missing write permission. An empty
  // string from ExportTextAsZip means success and becomes 0, so the 1 expected below stands for a
  // reported error.
  const int rc = test::RunAsNobody([&] { return ExportTextAsZip(file, ro + QStringLiteral("/task.zip")).isEmpty() ? 0 : 1; });
  EXPECT_EQ(rc, 1);
  // Hidden entries count as well, so a half-written temporary archive would be found.
  EXPECT_TRUE(QDir(ro).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// ---- printing --------------------------------------------------------------------------------

std::string PdfText(const QString &pdf) {
  std::string out;
  // The final "-" sends the text to standard output and -layout keeps the lines as they stand on
  // the page. EXPECT is used because ASSERT returns without a value and cannot be used in a
  // function that returns a string.
  EXPECT_EQ(test::RunShell("pdftotext -layout '" + pdf.toStdString() + "' -", &out), 0) << out;
  return out;
}

TEST(TextViewer, PrintingToPdfShowsHeadersPagesAndContinuations) {
  REQUIRE_TOOL("pdftotext");
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("print.log"));
  // One line for each kind of break: 12 * 18 + 3 = 219 characters with backslashes, 200 with
  // blanks and 180 with braces, each too wide for a single printed line.
  QByteArray text = "Arcavel - first run\r\n" + QByteArray("C:\\very\\long\\path\\").repeated(12) + "end\r\n" +
                    QByteArray("word ").repeated(40) + "\r\n" + QByteArray("{a}").repeated(60) + "\r\n";
  // Enough short lines to need a second page.
  for (int i = 0; i < 120; ++i) text += "entry " + QByteArray::number(i) + "\r\n";
  test::WriteFile(file, text);
  const QString pdf = dir.file(QStringLiteral("out.pdf"));
  QPrinter printer;
  // A name ending in .pdf makes QPrinter write a PDF, so the test needs no installed printer.
  printer.setOutputFileName(pdf);
  QString error;
  ASSERT_TRUE(PrintTextFileTo(printer, file, TPrinterSettings(), 0, &error)) << error.toStdString();
  const std::string out = PdfText(pdf);
  EXPECT_NE(out.find("print.log"), std::string::npos) << out;
  EXPECT_NE(out.find("Page: 1"), std::string::npos);
  EXPECT_NE(out.find("Page: 2"), std::string::npos);
  EXPECT_NE(out.find("File: " + file.toStdString()), std::string::npos);
  EXPECT_NE(out.find("* "), std::string::npos) << "a continuation line";
  // Looks for a backslash at the end of one line and the continuation mark "* " at the start of
  // the next.
  EXPECT_NE(out.find("\\\n* "), std::string::npos) << "broken after a backslash\n" << out;
  EXPECT_NE(out.find("word\n* word"), std::string::npos) << "broken after a blank";
  EXPECT_NE(out.find("}\n* {"), std::string::npos) << "broken after a brace";
  EXPECT_NE(out.find("entry 119"), std::string::npos);
  // Cancelled before the second page: aborted, nothing printed.
  const QString cancelled = dir.file(QStringLiteral("cancelled.pdf"));
  QPrinter printer3;
  printer3.setOutputFileName(cancelled);
  // The callback agrees while 0 lines are done and refuses before page two, so the job is aborted
  // after a page has already been drawn.
  EXPECT_FALSE(PrintTextLines(printer3, QStringLiteral("doc"), QStringLiteral("title"), file,
                              QString::fromLatin1(text).split(QStringLiteral("\r\n")), TPrinterSettings(), &error,
                              [](int done, int) { return done == 0; }));
  EXPECT_EQ(error, QStringLiteral("Printing cancelled"));
  // QFileInfo gives size 0 for a missing file too, so either no file or an empty one passes.
  EXPECT_FALSE(QFileInfo(cancelled).size() > 0) << "an aborted job leaves no document";
  // Margins that leave no room for a character still end.
  TPrinterSettings tiny;
  tiny.Margins = {1000, 150, 1000, 150};
  const QString pdf2 = dir.file(QStringLiteral("tiny.pdf"));
  test::WriteFile(file, "abc\r\n");
  QPrinter printer2;
  printer2.setOutputFileName(pdf2);
  ASSERT_TRUE(PrintTextFileTo(printer2, file, tiny, 0, &error)) << error.toStdString();
  const std::string out2 = PdfText(pdf2);
  // The text "abc" comes out one character a line, each continuation behind its "* ".
  EXPECT_NE(out2.find("* b"), std::string::npos) << out2;
  EXPECT_NE(out2.find("* c"), std::string::npos) << out2;
}

TEST(TextViewer, PrintTextFileWorksOnARunnersThread) {
  REQUIRE_TOOL("pdftotext");
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("run.log"));
  // The literal is split after the mark because the A of "Arcavel" is a hex digit and would be
  // read as part of the last escape.
  test::WriteFile(file, "\xEF\xBB\xBF" "Arcavel - run\r\n  *** Fehler: K\xC3\xA4se\r\n");
  const QString pdf = dir.file(QStringLiteral("run.pdf"));
  bool ok = false;
  QString error;
  // The printer is created and used on the same thread. The thread only stores its result; the
  // checks follow after the join, when ok and error can be read without a race.
  std::thread runner([&] {
    QPrinter printer;
    printer.setOutputFileName(pdf);
    ok = PrintTextFileTo(printer, file, TPrinterSettings(), 0, &error);
  });
  runner.join();
  ASSERT_TRUE(ok) << error.toStdString();
  const std::string out = PdfText(pdf);
  EXPECT_NE(out.find("*** Fehler: K\xC3\xA4se"), std::string::npos) << out;
  // Without a printer installed nothing is printed, and the caller learns why.
  if (QPrinterInfo::availablePrinterNames().isEmpty()) {
    EXPECT_FALSE(PrintTextFile(file, TPrinterSettings(), 0, &error));
    EXPECT_EQ(error, QStringLiteral("Not printed: no printer installed"));
  }
}

TEST(TextViewer, PrintButtonPrintsTheSelectedLines) {
  REQUIRE_TOOL("pdftotext");
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("sel.log"));
  test::WriteFile(file, "alpha\r\nbravo\r\ncharlie\r\ndelta\r\n");
  TViewer v(file, 1);
  const QString pdf = dir.file(QStringLiteral("sel.pdf"));
  // Takes the place of the printer dialog: it directs the output into a PDF and returns true, as
  // if the user had accepted.
  v->AskPrinter = [&](QWidget *, QPrinter &printer) {
    printer.setOutputFileName(pdf);
    return true;
  };
  SelectLines(2, 3);
  TBoxAnswerer boxes({mrYes});
  v->PrintClicked();
  EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Print selected lines?")});
  const std::string out = PdfText(pdf);
  EXPECT_EQ(out.find("alpha"), std::string::npos) << out;
  EXPECT_NE(out.find("bravo"), std::string::npos) << out;
  EXPECT_NE(out.find("charlie"), std::string::npos) << out;
  EXPECT_EQ(out.find("delta"), std::string::npos) << out;
  // rfind with position 0 can match only at the very start, so this tests that the output begins
  // with "Log".
  EXPECT_EQ(out.rfind("Log", 0), 0u) << "the caller's title heads the page";
  EXPECT_EQ(out.find("Log ["), std::string::npos);
}

TEST(TextViewer, PrinterSettingsAndViewSettingsRoundTrip) {
  test::TempDir dir;
  const QString ini = dir.file(QStringLiteral("Arcavel.ini"));
  TPrinterSettings s;
  s.PrtName = QStringLiteral("Office");
  // Four different margins, so that two sides exchanged while saving or loading would be noticed.
  s.Margins = {210, 160, 110, 170};
  s.FontName = QStringLiteral("Mono");
  s.FontSize = 9;
  s.FontStyle = kFontBold | kFontItalic;
  s.Orientation = poLandscape;
  SavePrinterSettings(ini, QStringLiteral("Printer"), s);
  EXPECT_EQ(LoadPrinterSettings(ini, QStringLiteral("Printer")), s);
  // Without a settings file the defaults come back, not the values read just before.
  EXPECT_EQ(LoadPrinterSettings(QString(), QStringLiteral("Printer")), TPrinterSettings());
  LoadPrinterSettings(ini, QStringLiteral("Printer"));  // the viewer's settings file
  const QString file = TenLines(dir);
  {
    // The first viewer must be destroyed before the second opens: its folder and size are stored
    // by then, and the second reads them back.
    TViewer v(file);
    v->ExportPath = QStringLiteral("/srv/exports");
    v->resize(940, 400);
  }
  TViewer v(file);
  EXPECT_EQ(v->ExportPath, QStringLiteral("/srv/exports"));
  EXPECT_EQ(v->width(), 940);
  // Calls with an empty path once more, so that later viewers do not go on using an ini file whose
  // folder is removed with this test.
  LoadPrinterSettings(QString(), QString());
}

TEST(TextViewer, OpenDialogSwitchesLanguageAndBack) {
  test::TempDir home;
  ::setenv("XDG_CONFIG_HOME", home.path().toUtf8().constData(), 1);
  SetProgramFolders(QString(), test::BuildDir() + QStringLiteral("/bin/"));
  // The -lang:en argument fixes the starting language, so the first check does not depend on the
  // system's settings.
  InitLanguage(home.file(QStringLiteral("cfg")), QStringLiteral("Arcavel.cfg"), {}, {QStringLiteral("-lang:en")});
  // Passes the change on to every top-level window as a LanguageChange event, on which the viewer
  // sets its texts anew.
  SetLanguageChangedHandler([] {
    for (QWidget *w : QApplication::topLevelWidgets()) {
      QEvent e(QEvent::LanguageChange);
      QCoreApplication::sendEvent(w, &e);
    }
  });
  const QString file = TenLines(home);
  {
    TViewer v(file, 0);
    EXPECT_EQ(v->Button(sbSearch)->text(), QStringLiteral("&Search"));
    ChangeLanguage(QStringLiteral("de"));
    EXPECT_EQ(v->Button(sbSearch)->text(), QStringLiteral("&Suchen"));
    // The status text is built from numbers and words, so it must be put together again and not
    // just translated once at the start.
    EXPECT_EQ(v->StatusText(1), QStringLiteral(" Zeile: 11 von 11"));
    // Going back also leaves English in place for the tests that follow, which compare English
    // texts.
    ChangeLanguage(QStringLiteral("en"));
    EXPECT_EQ(v->Button(sbSearch)->text(), QStringLiteral("&Search"));
  }
  // Removes the handler, so that later language changes in this process no longer reach it.
  SetLanguageChangedHandler({});
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace arcavel
