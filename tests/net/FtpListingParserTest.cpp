// Listing, reply and name parsing of the FTP client on captured server output, and the
// "/" path functions.

#include "net/FtpListing.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace arcavel {
namespace {

// The fixed "now" passed to each listing parse below in place of the system clock. A listing line
// without a year gets its year from it, so the expected dates hold whenever the tests run; moving
// it means working those dates out again.
const QDateTime kNow(QDate(2026, 12, 12), QTime(12, 0), Qt::UTC);

// The fields compared as a whole. Times are left out and checked one by one on ParseListing's own
// result.
struct Entry {
  QString name;
  int64_t size;
  bool dir, link;
};

// Order is kept as ParseListing returns it, since ExpectEntries pairs the two lists by index.
std::vector<Entry> Entries(const QString &text, TListingForm form) {
  std::vector<Entry> out;
  for (const TFtpFileInfo &e : ParseListing(text, form, kNow)) out.push_back({e.FileName, e.Size, e.IsDir, e.IsLink});
  return out;
}

// The size check leaves this helper before the loop could index past the shorter list. It does not
// end the calling test, which goes on to its next statement.
void ExpectEntries(const std::vector<Entry> &got, const std::vector<Entry> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << i;
    EXPECT_EQ(got[i].size, want[i].size) << i;
    EXPECT_EQ(got[i].dir, want[i].dir) << i;
    EXPECT_EQ(got[i].link, want[i].link) << i;
  }
}

TEST(FtpListingParser, MachineListingOfPyftpdlib) {
  // Nine lines go in and four entries come out. The cdir and pdir lines, the name holding a "/",
  // the ".." that claims to be a file and the line without a type are dropped, while an unreadable
  // modify value costs an entry only its time.
  const QString text = QStringLiteral(
      "type=cdir;perm=elcmpf;unique=803g2;modify=20261211101010; .\r\n"
      "type=pdir;perm=elcmpf;unique=801g2;modify=20261211101010; ..\r\n"
      "type=file;size=65537;perm=radfw;unique=803g1b;modify=20260329003000; f65537.bin\r\n"
      "type=dir;perm=elcmpf;unique=804g2;modify=20261211101010; sub folder\r\n"
      "type=OS.unix=slink:/etc;modify=20261211101010; link\r\n"
      "type=file;size=3;modify=20261211101010; a/b\r\n"
      "type=file;size=3;modify=20261211101010; ..\r\n"
      "type=file;size=3;modify=bad; no-time\r\n"
      "size=3; untyped\r\n");
  ExpectEntries(Entries(text, lfMlsd), {{"f65537.bin", 65537, false, false},
                                        {"sub folder", 0, true, false},
                                        {"link", 0, false, true},
                                        {"no-time", 3, false, false}});
  const auto entries = ParseListing(text, lfMlsd, kNow);
  // Dropped lines leave no gaps, so index 0 is f65537.bin and index 3 is no-time. The modify value
  // is read as UTC: 20260329003000 is 00:30 UTC.
  EXPECT_EQ(entries[0].ModifiedDateGMT, QDateTime(QDate(2026, 3, 29), QTime(0, 30), Qt::UTC));
  EXPECT_FALSE(entries[3].ModifiedDateGMT.isValid());
}

TEST(FtpListingParser, UnixAndDosListings) {
  // The "total" line, "." and the line with a blank name give no entry. The no-group line has one
  // column less, so the size cannot be taken from a fixed column, and the link's name ends before
  // " -> ".
  const QString unixText = QStringLiteral(
      "total 12\n"
      "drwxr-xr-x    2 1000     1000         4096 Dec 11 10:10 backup\n"
      "-rw-r--r--    1 ftp      ftp      20971520 Mar 05  2025 big file.bin\n"
      "-rw-r--r--    1 owner           7 Dec 13 09:00 no-group\n"
      "lrwxrwxrwx    1 root     root            4 Jan  1 00:00 etc -> /etc\n"
      "drwxr-xr-x    2 root     root         4096 Jan  1 00:00 .\n"
      "-rw-r--r--    1 root     root            1 Jan  1 00:00 \n");
  ExpectEntries(Entries(unixText, lfList), {{"backup", 4096, true, false},
                                            {"big file.bin", 20971520, false, false},
                                            {"no-group", 7, false, false},
                                            {"etc", 4, false, true}});
  const auto entries = ParseListing(unixText, lfList, kNow);
  // A line that names its year keeps it. The others show a clock time instead and get the year
  // from kNow, so "Jan 1 00:00" is the January eleven months back, not the next one.
  EXPECT_EQ(entries[1].ModifiedDate.date(), QDate(2025, 3, 5));
  EXPECT_EQ(entries[2].ModifiedDate.date(), QDate(2026, 12, 13));  // a day ahead is this year
  EXPECT_EQ(entries[3].ModifiedDate.date(), QDate(2026, 1, 1));

  // Here <DIR> stands where the size would be, so a folder reads as size 0, unlike the 4096 of the
  // Unix form. Two-digit and four-digit years both have to be accepted.
  const QString dosText = QStringLiteral(
      "12-11-26  10:10AM       <DIR>          backup\r\n"
      "03-05-2025  11:30PM             123456 report 2025.pdf\r\n"
      "12-11-26  12:00AM                  5 midnight\r\n"
      "12-11-26  12:00AM                  5 ..\r\n");
  ExpectEntries(Entries(dosText, lfList), {{"backup", 0, true, false},
                                           {"report 2025.pdf", 123456, false, false},
                                           {"midnight", 5, false, false}});
  const auto dos = ParseListing(dosText, lfList, kNow);
  // 11:30PM gains twelve hours, while 12:00AM becomes hour 0 and not hour 12.
  EXPECT_EQ(dos[1].ModifiedDate.time(), QTime(23, 30));
  EXPECT_EQ(dos[2].ModifiedDate.time(), QTime(0, 0));
}

TEST(FtpListingParser, RepliesAndTimes) {
  // The last two numbers are the high and low byte of the port: 195 * 256 + 80 = 50000. A number
  // above 255 voids the whole reply, and 0 means that no port was found.
  EXPECT_EQ(ParsePasvPort(QStringLiteral("Entering Passive Mode (10,0,0,1,195,80).")), 195 * 256 + 80);
  EXPECT_EQ(ParsePasvPort(QStringLiteral("Entering Passive Mode (10,0,0,1,300,80).")), 0);
  EXPECT_EQ(ParsePasvPort(QStringLiteral("no address")), 0);
  // The port must follow three bars and fit in 16 bits, so 99999 and the form with two bars both
  // give 0.
  EXPECT_EQ(ParseEpsvPort(QStringLiteral("Entering Extended Passive Mode (|||6446|)")), 6446);
  EXPECT_EQ(ParseEpsvPort(QStringLiteral("(|||99999|)")), 0);
  EXPECT_EQ(ParseEpsvPort(QStringLiteral("(||6446|)")), 0);
  // A doubled quote inside the path stands for one quote, and text after the closing quote is
  // ignored. Without a closing quote there is no path.
  EXPECT_EQ(ParseQuotedPath(QStringLiteral("\"/a \"\"b\"\"\" is current")), QStringLiteral("/a \"b\""));
  EXPECT_EQ(ParseQuotedPath(QStringLiteral("\"/open")), QString());
  EXPECT_EQ(ParseFtpTime(QStringLiteral("20260329013000")), QDateTime(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC));
  EXPECT_EQ(ParseFtpTime(QStringLiteral("20260329013000.5")).time().msec(), 500);
  // In turn: nothing at all, 13 digits instead of 14, month 13, a tail that is not a fraction, and
  // 14 letters.
  for (const char *bad : {"", "2026032901300", "20261329013000", "20260329013000x", "abcdefghijklmn"}) {
    EXPECT_FALSE(ParseFtpTime(QString::fromLatin1(bad)).isValid()) << bad;
  }
  // At 03:30 on that day Berlin is already on summer time, two hours ahead of UTC, hence 01:30.
  EXPECT_EQ(FormatFtpTime(QDateTime(QDate(2026, 3, 29), QTime(3, 30), QTimeZone("Europe/Berlin"))),
            QStringLiteral("20260329013000"));
}

TEST(FtpNames, OnlyReplacedCharactersAreDecoded) {
  const QString chars = QStringLiteral(":*");
  // Each listed character becomes "%" and four hex digits. A "%" already in the name is not
  // escaped itself, so decoding has to tell the two apart.
  EXPECT_EQ(EscapeFtpChars(QStringLiteral("a:b*c%d"), chars), QStringLiteral("a%003Ab%002Ac%d"));
  struct Case {
    const char *remote, *local;
  };
  // Only a code whose character is in the set is decoded. "%002F" would put a "/" into the name
  // and stays as it is, as do the NUL code, codes cut short and codes that are not hex.
  for (const Case &c : {Case{"a%003Ab", "a:b"}, Case{"a%002Fb", "a%002Fb"}, Case{"a%0000b", "a%0000b"},
                        Case{"100%", "100%"}, Case{"%003", "%003"}, Case{"%zz3A", "%zz3A"}}) {
    EXPECT_EQ(UnescapeFtpChars(QString::fromLatin1(c.remote), chars), QString::fromLatin1(c.local)) << c.remote;
  }
  EXPECT_EQ(UnescapeFtpChars(QStringLiteral("a%003Ab"), QString()), QStringLiteral("a%003Ab"));
  for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                             QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("..\\..\\x"),
                             QStringLiteral("a\nb")}) {
    EXPECT_FALSE(IsSafeListedName(bad));
  }
  // Three dots are an ordinary name, so the check has to compare the whole name with "." and ".."
  // and not just look at how it starts.
  EXPECT_TRUE(IsSafeListedName(QStringLiteral("...")));
}

TEST(FtpPaths, FunctionsOfSlashPaths) {
  EXPECT_EQ(ExtractFtpParentDir(QStringLiteral("/a")), QString());
  EXPECT_EQ(ExtractFtpParentDir(QStringLiteral("a/b/c")), QStringLiteral("a/b"));
  // Joining to an empty folder must not add a "/", which would turn a relative name into one below
  // the root. AddFtpDelimiter leaves an empty path alone for the same result.
  EXPECT_EQ(JoinFtpPath(QString(), QStringLiteral("n")), QStringLiteral("n"));
  EXPECT_EQ(JoinFtpPath(QStringLiteral("/d"), QStringLiteral("n")), QStringLiteral("/d/n"));
  EXPECT_EQ(AddLeadingFtpDelimiter(QString()), QStringLiteral("/"));
  EXPECT_EQ(AddFtpDelimiter(QString()), QString());
  EXPECT_EQ(AddFtpDelimiter(QStringLiteral("/a")), QStringLiteral("/a/"));
  EXPECT_EQ(RemoveFtpDelimiter(QStringLiteral("/a/")), QStringLiteral("/a"));
  EXPECT_EQ(MakeFtpPath(QStringLiteral("a\\b")), QStringLiteral("a/b"));
  EXPECT_EQ(ExtractFtpName(QStringLiteral("/"), QStringLiteral("/a/b.txt")), QStringLiteral("b.txt"));
  struct Case {
    const char *base, *path, *relative;
  };
  // The base is compared without regard to case and must end at a folder border, so "/backup2/x"
  // is not below "/backup". An empty result stands both for "not below" and for "the base itself".
  for (const Case &c : {Case{"/Backup", "/backup/x/y", "/x/y"}, Case{"/backup", "/backup2/x", ""},
                        Case{"/backup/", "/backup/x", "/x"}, Case{"/backup", "/backup", ""},
                        Case{"/a", "/b/a", ""}, Case{"\\a", "/a/b", "/b"}}) {
    EXPECT_EQ(ExtractRelativeFtpPath(QString::fromLatin1(c.base), QString::fromLatin1(c.path)), QString::fromLatin1(c.relative))
        << c.base << " " << c.path;
  }
}

}  // namespace
}  // namespace arcavel
