// Names the FTP client changes on their way to the server (the task's case change): two local
// names that become one there are never one file on the server.

#include "tests/app/FtpNamesSupport.h"

namespace arcavel::test::ftpnames {

// Names the server is told in lower case: "A.txt" and "a.txt" would be one file there. The one
// the change leaves as it is keeps its copy; the other is named in an error.
TEST_F(FtpNames, TwoNamesThatTheCaseChangeMakesOneAreNeverOneFile) {
  FtpNamesWrite(src_, "A.txt", "upper");
  FtpNamesWrite(src_, "a.txt", "lower");
  FtpNamesWrite(src_, "b.txt", "other");
  TFtpNamesServer server(root_, server_, true);
  ASSERT_NE(server.Port, 0);
  QByteArray out;
  EXPECT_EQ(Backup(server.Port, {}, out, 1), 4) << out.constData();
  // The whole remote path goes in lower case.
  const TFtpNamesTree onServer = FtpNamesRead(server_ + RemoteDir().toLower());
  ASSERT_EQ(onServer.size(), 2u) << FtpNamesShow(onServer);
  ASSERT_TRUE(onServer.count("a.txt")) << FtpNamesShow(onServer);
  EXPECT_EQ(onServer.at("b.txt"), "other");
  // The name the server is told stays with the file that has it already; the other is named.
  EXPECT_EQ(onServer.at("a.txt"), "lower");
  EXPECT_TRUE(out.contains("File cannot be stored under its name at the destination: \"A.txt\"")) << out.constData();
  // The next run finds the copy it made and refuses the other again.
  out.clear();
  EXPECT_EQ(Backup(server.Port, {}, out, 1), 4) << out.constData();
  EXPECT_FALSE(out.contains("Copied: ")) << out.constData();
}

}  // namespace arcavel::test::ftpnames
