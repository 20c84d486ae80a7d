// Folders whose names are not UTF-8 are backed up by the real program under their own bytes,
// with their files, in plain and in compressed copies.

#include "platform/FileName.h"
#include "tests/app/ArcavelChild.h"
#include "tests/support/RawNames.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace arcavel;

namespace {


// Adds nothing to the base fixture; it gives the test a suite name of its own.
class UndecodableFolderNames : public test::ArcavelChild {};

}  // namespace

TEST_F(UndecodableFolderNames, FolderAndItsFilesKeepTheirBytes) {
  const QByteArray src = FileNameToBytes(root_ + "/src");
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. Each hex escape must end before a
  // character that is no hex digit, such as '/', or the compiler would read that character into
  // the escape.
  const QByteArray folder = src + "/d\xff\xfe", deeper = folder + "/sub\xfe";
  const std::string q = "'" + folder.toStdString() + "'";
  // Creating the deeper folder with -p creates its parent too. The single quotes hold only while
  // the root path contains none.
  ASSERT_EQ(test::RunShell("mkdir -p '" + deeper.toStdString() + "' && printf inside > " + q +
                           "/f.txt && printf deeper > '" + deeper.toStdString() + "/g.txt'"),
            0);
  // Each pass has its own destination, so the gzip run finds no plain copies.
  for (const bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    const QString dest = root_ + (gzip ? "/dest-gz" : "/dest");
    const QString task = Task(gzip ? "gz" : "plain", root_ + "/src", dest, 1,
                              gzip ? QStringList{"Compress=1"} : QStringList{});
    QByteArray out;
    ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    const QByteArray copy = FileNameToBytes(CopyPath(dest, root_ + "/src"));
    const struct {
      QByteArray rel, content;
    } files[] = {{"/d\xff\xfe/f.txt", "inside"}, {"/d\xff\xfe/sub\xfe/g.txt", "deeper"}};
    for (const auto &f : files) {
      if (!gzip) {
        EXPECT_EQ(test::ReadRaw(copy + f.rel), f.content) << out.constData();
        continue;
      }
      std::string text;
      // gzip also exits non-zero when no file has this exact name.
      EXPECT_EQ(test::RunShell("gzip -dc '" + (copy + f.rel + ".gz").toStdString() + "'", &text), 0) << out.constData();
      EXPECT_EQ(text, f.content.toStdString());
    }
    // No second folder under a replaced name.
    std::string listing;
    // od prints bytes in octal: 357 277 275 is EF BF BD, U+FFFD in UTF-8. Without a match grep
    // prints 0 but exits with 1, so only the output is compared.
    test::RunShell("ls '" + copy.toStdString() + "' | od -c | grep -c '357 277 275'", &listing);
    EXPECT_EQ(listing, "0\n");
  }
}
