// Decoding of the files the viewer shows, and the page layout of printing, without windows.
#include "controls/TextDecoding.h"
#include "controls/TextPrint.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace arcavel {
namespace {

// Takes the length explicitly because many of the samples contain zero bytes, where a QByteArray
// built from the bare pointer would stop.
QByteArray B(const char *s, size_t n) { return QByteArray(s, qsizetype(n)); }

// One sample and what decoding it must give. CodePage 0 asks for automatic detection. Lossy means
// that the text no longer stands for every byte, Failed that the chosen code page was not usable.
struct TDecodeCase {
  const char *Name;
  QByteArray Bytes;
  int CodePage;
  QString Text;
  bool Lossy;
  bool Failed;
};

TEST(TextDecoding, MarksUtf8Windows1252ZerosAndChosenCodePages) {
  // The literals are split after "\xFE" because a following A is a hex digit and would be taken
  // into the escape. The cut sample has 5 bytes: the mark, a whole A and half a character, which
  // becomes U+FFFD and makes the result lossy.
  const std::vector<TDecodeCase> cases = {
      {"UTF-16 LE with mark keeps its zero bytes", B("\xFF\xFE" "A\0\xE4\0\xAC\x20", 8), 0, QStringLiteral("Aä€"), false, false},
      {"UTF-16 BE with mark", B("\xFE\xFF\0A\0\xE4\x20\xAC", 8), 0, QStringLiteral("Aä€"), false, false},
      {"UTF-16 LE with a cut last character", B("\xFF\xFE" "A\0B", 5), 0, QStringLiteral("A\uFFFD"), true, false},
      {"UTF-8 with mark", B("\xEF\xBB\xBF\xC3\xA4\xE2\x82\xAC", 8), 0, QStringLiteral("ä€"), false, false},
      {"UTF-8 without mark", B("a\xC3\xA4", 3), 0, QStringLiteral("aä"), false, false},
      {"Windows-1252 without mark", B("\x80 \xE4\x81", 4), 0, QStringLiteral("€ ä\u0081"), false, false},
      {"zero bytes of an 8-bit text are dropped", B("A\0B\0\0", 5), 0, QStringLiteral("AB"), true, false},
      {"chosen 1251", B("\xC0\xE1", 2), 1251, QStringLiteral("Аб"), false, false},
      {"chosen 437", B("\x81\x9B", 2), 437, QStringLiteral("ü¢"), false, false},
      {"chosen ISO-8859-15", B("\xA4", 1), 28605, QStringLiteral("€"), false, false},
      {"chosen UTF-16 LE without mark keeps zeros", B("A\0B\0", 4), 1200, QStringLiteral("AB"), false, false},
      {"chosen UTF-16 BE skips its mark", B("\xFE\xFF\0A", 4), 1201, QStringLiteral("A"), false, false},
      {"chosen UTF-8 skips its mark", B("\xEF\xBB\xBF\xC3\xA4", 5), 65001, QStringLiteral("ä"), false, false},
      {"chosen 1252 maps every byte", B("\x81\x80", 2), 1252, QStringLiteral("\u0081€"), false, false},
      {"chosen UTF-8 that does not fit falls back", B("\xE4x", 2), 65001, QStringLiteral("äx"), false, true},
      {"chosen UTF-16 with an odd count falls back", B("ABC", 3), 1200, QStringLiteral("ABC"), false, true},
      {"unknown code page falls back", B("\xE4", 1), 12345, QStringLiteral("ä"), false, true},
  };
  for (const TDecodeCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TDecodedText r = DecodeViewerText(c.Bytes, c.CodePage);
    EXPECT_EQ(r.Text, c.Text);
    EXPECT_EQ(r.Lossy, c.Lossy);
    EXPECT_EQ(r.CodePageFailed, c.Failed);
    // After a failure the code page really used is reported, not the one asked for. Automatic
    // detection reports 0 and not the encoding it found.
    EXPECT_EQ(r.CodePage, c.Failed ? kAnsiCodePage : c.CodePage);
  }
}

TEST(TextDecoding, CodePageListOffersTheSystemsEncodingsAfterAutomatic) {
  std::vector<TCodePageItem> list;
  ASSERT_TRUE(GetCodePageList(list, QStringLiteral("Automatic")));
  ASSERT_GT(list.size(), 10u);
  EXPECT_EQ(list.front().Text, QStringLiteral("Automatic"));
  EXPECT_EQ(list.front().CodePage, 0);
  std::vector<int> numbers;
  // Entry 0 is the automatic one; it has no number in its text and stands outside the sorting, so
  // the checks start at 1.
  for (size_t i = 1; i < list.size(); ++i) {
    numbers.push_back(list[i].CodePage);
    EXPECT_TRUE(list[i].Text.endsWith(QStringLiteral(" - (%1)").arg(list[i].CodePage))) << list[i].Text.toStdString();
    // Entry 1 has only the automatic entry before it, which need not sort below it; neighbours are
    // compared from entry 2 on.
    if (i > 1) {
      EXPECT_LE(QString::compare(list[i - 1].Text, list[i].Text, Qt::CaseInsensitive), 0);
    }
  }
  for (int cp : {437, 850, 1250, 1252, 1258, 28591, 28605, 65001, 1200, 1201})
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), cp), numbers.end()) << cp;
}

TEST(TextDecoding, ReadingStampsTheBytesAndRefusesHugeFiles) {
  test::TempDir dir;
  const QString name = dir.file(QStringLiteral("log.txt"));
  test::WriteFile(name, "one\r\ntwo\r\n");
  QByteArray bytes;
  TFileStamp stamp;
  // The result is 0 on success and an error number otherwise: 2 for a missing file, 8 for one that
  // is too large.
  ASSERT_EQ(ReadViewerFile(name, bytes, &stamp), 0u);
  EXPECT_EQ(bytes, QByteArray("one\r\ntwo\r\n"));
  // The size counts the bytes on disk with both line ends: 3 + 2 + 3 + 2 = 10.
  EXPECT_EQ(stamp.Size, 10);
  TFileStamp again;
  ASSERT_TRUE(GetFileStamp(name, again));
  // A stamp taken separately from an untouched file equals the one taken while reading, which is
  // what lets a later change be noticed.
  EXPECT_EQ(again, stamp);
  EXPECT_EQ(ReadViewerFile(dir.file(QStringLiteral("missing")), bytes), 2u);
  // A sparse file just over 2 GiB: refused without reading it.
  const QString huge = dir.file(QStringLiteral("huge.log"));
  const int fd = ::open(huge.toUtf8().constData(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Sets the length without writing data, so the test needs hardly any disk space. 2147483648 is
  // 2^31, one more than a signed 32-bit number can hold.
  ASSERT_EQ(::ftruncate(fd, off_t(2147483648LL)), 0);
  ::close(fd);
  EXPECT_EQ(ReadViewerFile(huge, bytes), 8u);
  EXPECT_TRUE(bytes.isEmpty());
}

// ---- page layout -----------------------------------------------------------------------------

// Every character is 10 units wide.
double CharWidth(const QString &t) { return 10.0 * double(t.size()); }

TEST(PrintLayout, PartsBreakAfterBlankBackslashAndBraceElseByCharacters) {
  // Rest is the text still to print and Left what must remain of it after Part has been taken.
  // Prefix is printed in front of the part and uses up width too.
  struct TCase {
    const char *Rest;
    const char *Prefix;
    double Width;
    const char *Part;
    const char *Left;
  };
  // A part must stay below the width, not just reach it: at 10 units a character, "aaaa bbbb " is
  // exactly 100 wide and does not fit, so the break falls after "aaaa ". Likewise a width of 50
  // takes 4 characters, or 2 behind the prefix "* ".
  const TCase cases[] = {
      {"aaaa bbbb cccc", "", 100, "aaaa ", "bbbb cccc"},
      {"aa bb cc dd", "", 100, "aa bb cc ", "dd"},
      {"C:\\Users\\me\\file", "", 100, "C:\\Users\\", "me\\file"},
      {"{a}{b}{c}{d}", "", 100, "{a}{b}{c}", "{d}"},
      {"abcdefghijklmnop", "", 50, "abcd", "efghijklmnop"},
      {"abcdefgh", "* ", 50, "ab", "cdefgh"},
      {"abcd efgh", "* ", 20, "a", "bcd efgh"},  // nothing fits behind "* ": one character anyway
      {"abc", "", -100, "a", "bc"},               // margins beyond the page
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Rest);
    QString rest = QString::fromLatin1(c.Rest);
    // BuildPrintPart returns the part and removes it from rest, so part and remainder together
    // give the whole text. It takes at least one character, without which a loop over the rest
    // would never end.
    EXPECT_EQ(BuildPrintPart(QString::fromLatin1(c.Prefix), rest, c.Width, CharWidth), QString::fromLatin1(c.Part));
    EXPECT_EQ(rest, QString::fromLatin1(c.Left));
  }
}

// Records the layout in memory, one list of items per page, so that positions and texts can be
// checked without a printer.
class TCollect : public TPrintSink {
 public:
  struct TPage {
    std::vector<TPrintItem> Items;
  };
  std::vector<TPage> Pages;
  void NewPage(int number) override {
    // Pages are numbered from 1 without gaps.
    EXPECT_EQ(number, int(Pages.size()) + 1);
    Pages.emplace_back();
  }
  // Relies on NewPage having come first: with no page yet, back() on the empty vector would be
  // undefined.
  void Draw(const TPrintItem &item) override { Pages.back().Items.push_back(item); }
  // Returns the body texts of a page and leaves out headers and rules. The page index starts at 0,
  // and at() throws if the page does not exist.
  std::vector<QString> Texts(size_t page) const {
    std::vector<QString> out;
    for (const TPrintItem &i : Pages.at(page).Items)
      if (i.Kind == TPrintItemKind::Text) out.push_back(i.Text);
    return out;
  }
};

TEST(PrintLayout, HeaderOnEveryPageContinuationsAndPageBreaks) {
  TPrintJob job;
  job.Title = QStringLiteral("Task log");
  job.TextName = QStringLiteral("/home/user/logs/backup.log");
  job.PageWidth = 600;  // usable width 600 - 100 - 100 = 400: up to 39 characters
  job.PageHeight = 600;
  job.Settings.Margins = {100, 100, 100, 100};
  job.Settings.FontSize = 10;  // line height 35, a printed line takes 38
  const QStringList lines = {QStringLiteral("short line"), QString(),
                             QStringLiteral("a long line with words that go over the right margin of the page"),
                             QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("last"),
                             QStringLiteral("end")};
  TCollect sink;
  const int pages = LayoutPrintedText(job, lines, CharWidth, sink);
  ASSERT_EQ(pages, 2);
  ASSERT_EQ(sink.Pages.size(), 2u);
  for (size_t p = 0; p < 2; ++p) {
    const auto &items = sink.Pages[p].Items;
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items[0].Kind, TPrintItemKind::HeaderLeft);
    EXPECT_EQ(items[0].Text, job.Title);
    // The heading steps down by the 38 of a printed line: 100, 138, and the rule at 176. The text
    // starts 20 units below it, at 196.
    EXPECT_EQ(items[0].Y, 100);
    EXPECT_EQ(items[1].Kind, TPrintItemKind::HeaderRight);
    EXPECT_EQ(items[1].Text, QStringLiteral("Page: %1").arg(p + 1));
    // The right edge of the usable area: 600 - 100.
    EXPECT_EQ(items[1].Right, 500);
    EXPECT_EQ(items[2].Text, QStringLiteral("File: /home/user/logs/backup.log"));
    EXPECT_EQ(items[2].Y, 138);
    EXPECT_EQ(items[3].Kind, TPrintItemKind::Rule);
    EXPECT_EQ(items[3].Y, 176);
    EXPECT_EQ(items[4].Y, 196);  // 2 mm below the rule
  }
  // Bottom limit 500: text lines at 196, 234, ... 462; the 9th goes to the next page.
  const std::vector<QString> first = sink.Texts(0);
  // Seven texts for eight lines: the empty one draws nothing but takes up its 38 units. The long
  // line breaks after "over ", 36 characters; with "the " it would have 40 and reach the full 400.
  const std::vector<QString> expected = {QStringLiteral("short line"),
                                         QStringLiteral("a long line with words that go over "),
                                         QStringLiteral("* the right margin of the page"),
                                         QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"),
                                         QStringLiteral("last")};
  EXPECT_EQ(first, expected);
  EXPECT_EQ(sink.Texts(1), std::vector<QString>{QStringLiteral("end")});
}

TEST(PrintLayout, ProgressBeforeEachPageCanCancel) {
  TPrintJob job;
  job.PageHeight = 600;
  job.Settings.Margins = {100, 100, 100, 100};  // 8 lines a page
  QStringList lines;
  for (int i = 0; i < 20; ++i) lines << QStringLiteral("line %1").arg(i);
  std::vector<std::pair<int, int>> calls;
  TCollect all;
  // The callback gets the number of lines finished and the total before each page. 20 lines at 8 a
  // page make pages of 8, 8 and 4, so the calls come at 0, 8 and 16.
  EXPECT_EQ(LayoutPrintedText(job, lines, CharWidth, all, [&](int done, int total) {
              calls.emplace_back(done, total);
              return true;
            }),
            3);
  const std::vector<std::pair<int, int>> expected = {{0, 20}, {8, 20}, {16, 20}};
  EXPECT_EQ(calls, expected);
  TCollect part;
  // The first call, with 0 done, lets page one through. The second, with 8, returns false: the
  // layout gives -1 and page two is never started.
  EXPECT_EQ(LayoutPrintedText(job, lines, CharWidth, part, [](int done, int) { return done < 8; }), -1);
  EXPECT_EQ(part.Pages.size(), 1u);
}

TEST(PrintLayout, TinyMarginsStillEnd) {
  TPrintJob job;
  job.Settings.Margins = {1000, 100, 1000, 100};  // usable width 0
  job.PageWidth = 2000;
  job.PageHeight = 2900;
  TCollect sink;
  const int pages = LayoutPrintedText(job, {QStringLiteral("abc def")}, CharWidth, sink);
  EXPECT_EQ(pages, 1);
  // One character a line, seven in all. Every line after the first carries "* ", so the blank
  // between the words appears as "*  ".
  const std::vector<QString> expected = {QStringLiteral("a"), QStringLiteral("* b"), QStringLiteral("* c"),
                                         QStringLiteral("*  "), QStringLiteral("* d"), QStringLiteral("* e"),
                                         QStringLiteral("* f")};
  EXPECT_EQ(sink.Texts(0), expected);
}

}  // namespace
}  // namespace arcavel
