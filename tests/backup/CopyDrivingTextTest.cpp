// The result line of a copied file, and the error line of a copy that failed.
#include "backup/CopyPipeline.h"
#include "backup/EngineText.h"
#include "copyengine/CopyErrors.h"

#include <gtest/gtest.h>

using namespace arcavel;

// The detail follows the closing quote and a blank, and that blank stays when the detail is empty,
// so the expected texts without one end in a space.
TEST(CopyDrivingText, CopiedLineSaysWhetherTheCopyWasVerified) {
  struct {
    bool Verified;
    const char *Detail, *Text;
  } cases[] = {{false, "", "Copied: \"sub/a.txt\" "},
               {false, "(U)", "Copied: \"sub/a.txt\" (U)"},
               {true, "", "Copied and verified: \"sub/a.txt\" "},
               {true, "(A,U)", "Copied and verified: \"sub/a.txt\" (A,U)"}};
  for (const auto &c : cases)
    EXPECT_EQ(CopiedText(QStringLiteral("sub/a.txt"), QString::fromLatin1(c.Detail), c.Verified).toStdString(), c.Text);
}

// The failure names the source where reading failed and the file written where writing did.
TEST(CopyDrivingText, FailureNamesTheSideThatFailed) {
  // Both names are set so that each row shows which one was picked: Rel for opening, reading and a
  // user break, TempPath for creating and writing.
  TCopyProps p;
  p.Rel = QStringLiteral("sub/a.txt");
  p.TempPath = QStringLiteral("/dest/sub/.arcavel-0001.tmp");
  struct {
    // A code joins the stage and the cause with a bitwise or. The stage gives the ending in
    // brackets, so eaGzip | ceRead ends in (-> gzip), while the ecError row has no such ending.
    int32_t Code;
    const char *Text;
  } cases[] = {{eaCopy | ceOpen, "Error - Could not open file: \"sub/a.txt\" (-> Copy)"},
               {eaGzip | ceRead, "Error - Could not read from file: \"sub/a.txt\" (-> gzip)"},
               {eaCopy | ceCreate, "Error - Could not create file: \"/dest/sub/.arcavel-0001.tmp\" (-> Copy)"},
               {eaEncrypt | ceWrite, "Error - Could not write to file: \"/dest/sub/.arcavel-0001.tmp\" (-> Encrypt)"},
               {eaCopy | ceUserBreak, "Terminated by user: \"sub/a.txt\" (-> Copy)"},
               {ecError | 0x11, "Error - Timeout error on copying file: \"sub/a.txt\""}};
  for (const auto &c : cases)
    EXPECT_EQ(CopyFailureText(p, {TCopyResult::Failed, c.Code}).toStdString(), c.Text) << c.Code;
}
