// The temporary name an upload to an FTP server goes to before it takes its own: short enough
// for names of up to 255 bytes, one of its own for each name, and what a killed run left under
// it is removed by the next run.

#include "tests/app/FtpNamesSupport.h"

#include "backup/FtpDest.h"

namespace arcavel::test::ftpnames {

TEST_F(FtpNames, TemporaryNamesFitAndTheLeftoversOfAKilledRunGo) {
  struct TCase {
    std::string name;
  };
  std::vector<TCase> cases;
  for (int n : {250, 251, 252, 255}) cases.push_back({std::string(size_t(n - 4), 't') + ".txt"});
  // Two names of 255 bytes that differ in their last byte before the extension.
  cases.push_back({std::string(250, 'u') + "\xe9.txt"});
  cases.push_back({std::string(250, 'u') + "\xe8.txt"});
  QStringList temporaries;
  for (const TCase &c : cases) {
    const QString name = FileNameFromBytes(c.name.c_str(), qsizetype(c.name.size()));
    for (const bool exists : {false, true}) {
      const QString t = FtpTemporaryName(name, exists);
      EXPECT_LE(FileNameToBytes(t).size(), 255) << c.name.size();
      // ".tmp" for a replacement, ".~tmp" for a new file: a short name where 255 bytes would not hold it.
      EXPECT_EQ(t.startsWith(".~arcavel-"), c.name.size() + (exists ? 4 : 5) > 255) << t.toStdString();
      EXPECT_FALSE(temporaries.contains(t)) << t.toStdString();
      temporaries << t;
    }
    FtpNamesWrite(src_, c.name, "new " + std::to_string(c.name.size()));
    // What a run killed during the upload left on the server.
    const QString leftover = FtpTemporaryName(name, false);
    FtpNamesWrite(ServerCopies(), FileNameToBytes(leftover).toStdString(), "partial");
  }
  TFtpNamesServer server(root_, server_, true);
  ASSERT_NE(server.Port, 0);
  QByteArray out;
  ASSERT_EQ(Backup(server.Port, {}, out), 0) << out.constData();
  TFtpNamesTree expected;
  for (const TCase &c : cases) expected[c.name] = "new " + std::to_string(c.name.size());
  EXPECT_EQ(FtpNamesShow(FtpNamesRead(ServerCopies())), FtpNamesShow(expected)) << out.constData();
  // Replaced by a newer source: the upload goes to the other temporary name and takes the place.
  for (const TCase &c : cases) {
    FtpNamesWrite(src_, c.name, "newer " + std::to_string(c.name.size()));
    expected[c.name] = "newer " + std::to_string(c.name.size());
    const fs::path p = FtpNamesPath(src_) / c.name;
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::hours(1));
  }
  out.clear();
  ASSERT_EQ(Backup(server.Port, {}, out), 0) << out.constData();
  EXPECT_EQ(FtpNamesShow(FtpNamesRead(ServerCopies())), FtpNamesShow(expected)) << out.constData();
}

}  // namespace arcavel::test::ftpnames
