// Odd file names backed up to an FTP server (pyftpdlib on 127.0.0.1) by the real program and
// restored from it: names that are not UTF-8, two that differ in one such byte, 251 to 255
// bytes, a line break, UTF-8 beyond ASCII. Each name reaches the server byte for byte and comes
// back byte for byte, or the file is named in an error line and the run ends with errors; two
// files never end under one name. Checked against a server that keeps every byte of a name and
// against one that replaces the bytes that are no UTF-8, with and without synchronisation.

#include "tests/app/FtpNamesSupport.h"

namespace arcavel::test::ftpnames {

// The table into the server, backed up twice (plain or synchronised), then restored.
class FtpNamesRoundTrip : public FtpNames {
 protected:
  void RoundTrip(const bool keepBytes, const bool sync) {
    {
      {
        SCOPED_TRACE(std::string(keepBytes ? "server keeps bytes" : "server replaces bytes") +
                     (sync ? ", sync" : ""));
        // By their bytes: names that are no UTF-8 are out of Qt's reach.
        for (const QString &d : {server_, src_, root_ + "/out"}) fs::remove_all(FtpNamesPath(d));
        fs::create_directories(FtpNamesPath(server_));
        TFtpNamesTree expected;
        std::vector<TFtpNameCase> refused;
        for (const TFtpNameCase &c : FtpNameCases()) {
          const std::string content = std::string(c.label) + " " + std::to_string(c.rel.size());
          FtpNamesWrite(src_, c.rel, content);
          if (c.neverGoes || (c.raw && !keepBytes))
            refused.push_back(c);
          else
            expected[c.rel] = content;
        }
        // Left by an earlier run: synchronisation removes it by its own bytes (a server that
        // replaces bytes cannot be asked for such a name at all: UTF-8 there).
        if (sync)
          FtpNamesWrite(ServerCopies(), keepBytes ? "gone\xe7.txt" : "gone-\xc3\xa7.txt", "no source");
        TFtpNamesServer server(root_, server_, keepBytes);
        ASSERT_NE(server.Port, 0) << server.Process->Output().toStdString();
        const QStringList global = sync ? QStringList{"SyncMode=1"} : QStringList{};
        QByteArray out;
        EXPECT_EQ(Backup(server.Port, global, out), 4) << out.constData();
        const TFtpNamesTree onServer = FtpNamesRead(ServerCopies());
        EXPECT_EQ(FtpNamesShow(onServer), FtpNamesShow(expected)) << out.constData();
        // Nothing else on the server: no temporary, no name the server made of another.
        EXPECT_EQ(FtpNamesRead(server_).size(), onServer.size()) << out.constData();
        for (const TFtpNameCase &c : refused) {
          QString shown = FileNameForDisplay(FileNameFromBytes(c.rel.c_str(), qsizetype(c.rel.size())));
          shown.replace("\n", "\\n");
          EXPECT_TRUE(out.contains(shown.toUtf8())) << c.label << "\n" << out.constData();
        }
        // The second run finds every copy under its name: nothing copied, nothing deleted.
        out.clear();
        EXPECT_EQ(Backup(server.Port, global, out), 4) << out.constData();
        EXPECT_FALSE(out.contains("Copied: ")) << out.constData();
        if (sync) {
          EXPECT_TRUE(out.contains("No files deleted")) << out.constData();
        }
        EXPECT_EQ(FtpNamesShow(FtpNamesRead(ServerCopies())), FtpNamesShow(expected));

        out.clear();
        EXPECT_EQ(Restore(server.Port, root_ + "/out", out), 0) << out.constData();
        EXPECT_EQ(FtpNamesShow(FtpNamesRead(root_ + "/out")), FtpNamesShow(expected)) << out.constData();
      }
    }
  }
};

TEST_F(FtpNamesRoundTrip, ServerThatKeepsBytesPlain) { RoundTrip(true, false); }
TEST_F(FtpNamesRoundTrip, ServerThatKeepsBytesSynchronised) { RoundTrip(true, true); }
TEST_F(FtpNamesRoundTrip, ServerThatReplacesBytesPlain) { RoundTrip(false, false); }
TEST_F(FtpNamesRoundTrip, ServerThatReplacesBytesSynchronised) { RoundTrip(false, true); }

}  // namespace arcavel::test::ftpnames
