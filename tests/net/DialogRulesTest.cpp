// The rules behind the FTP and mail dialogs, as tables.
#include "net/FtpSettingsRules.h"
#include "net/MailSettingsRules.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Calls the rules behind the dialogs directly, with no window and no server. Most checks are
// tables whose rows hold the inputs and the expected result, and many print the input on failure
// so that the row can be found. The FTP tests go from single fields through the proxy to folder
// paths. The mail tests go from the stored recipient list through the checks before an OK to a
// prepared test message and its result texts. The tests share no state, so each can be run alone.
TEST(FtpDialogRules, FieldsAndStoredValues) {
  EXPECT_EQ(PasswordMask(QStringLiteral("123456789012")), QString(12, QChar(0x25CF)));
  EXPECT_EQ(PasswordMask({}), QString());
  // Backslashes turn into slashes, while the blank inside the name and the separator at the end
  // stay.
  EXPECT_EQ(NormalizeFtpDir(QStringLiteral("\\backup\\pc 1\\")), QStringLiteral("/backup/pc 1/"));

  struct Port { int oldMode, newMode, port, expected; };
  // From mode 0 to 3 the port 21 becomes 990, and back again. A port of one's own such as 2121
  // survives the step from 0 to 1, but entering mode 0 gives 21 even from 4000. Leaving mode 3 for
  // 2 keeps 990.
  for (const Port &c : {Port{0, 3, 21, 990}, Port{3, 0, 990, 21}, Port{0, 1, 2121, 2121}, Port{3, 2, 990, 990},
                        Port{2, 2, 4000, 4000}, Port{1, 0, 4000, 21}}) {
    EXPECT_EQ(FtpPortForSecureMode(c.oldMode, c.newMode, c.port), c.expected) << c.oldMode << "->" << c.newMode;
  }
  // An empty number field, read as 0, means the standard port.
  EXPECT_EQ(FtpPortFromField(0), 21);
  EXPECT_EQ(FtpPortFromField(2121), 2121);

  // A half-hour zone survives an OK that did not touch the hours.
  EXPECT_EQ(OffsetHours(-330), -5);
  // The minutes are cut towards zero: 330 / 60 gives 5, and -330 gives -5 and not -6.
  EXPECT_EQ(OffsetHours(330), 5);
  // The last argument tells whether the hours were edited. Untouched, the stored -330 is returned
  // as it was; edited, the hours count and -4 * 60 gives -240, so the half hour is lost.
  EXPECT_EQ(StoredTimeOffset(-330, -5, false), -330);
  EXPECT_EQ(StoredTimeOffset(-330, -4, true), -240);

  struct Case { bool backup, upper, lower; TTextChange expected; };
  for (const Case &c : {Case{true, true, false, tcUpper}, Case{true, false, true, tcLower}, Case{true, false, false, tcNone},
                        // Hidden for other tasks: the value they were loaded with stays.
                        Case{false, true, false, tcUpper}, Case{false, false, true, tcLower},
                        Case{false, false, false, tcNone}}) {
    EXPECT_EQ(CaseModeFromBoxes(c.backup, c.upper, c.lower), c.expected);
  }

  const QStringList history{QStringLiteral("newest.example.org"), QStringLiteral("older.example.org")};
  // The history has its newest entry first. It only fills an empty field, and with no history
  // either the result is empty.
  EXPECT_EQ(ValueOrNewestHistory({}, history), history.first());
  EXPECT_EQ(ValueOrNewestHistory(QStringLiteral("typed"), history), QStringLiteral("typed"));
  EXPECT_EQ(ValueOrNewestHistory({}, {}), QString());

  EXPECT_EQ(CheckFtpSettings({}, QStringLiteral("u")).Field, fcServer);
  EXPECT_EQ(CheckFtpSettings({}, QStringLiteral("u")).Message, QStringLiteral("Please specify an FTP server!"));
  // A user name of blanks alone counts as missing.
  EXPECT_EQ(CheckFtpSettings(QStringLiteral("h"), QStringLiteral(" ")).Message, QStringLiteral("Please specify a user name!"));
  EXPECT_EQ(CheckFtpSettings(QStringLiteral("h"), QStringLiteral("u")).Field, fcNone);
}

TEST(FtpDialogRules, Proxy) {
  TFtpProxyParams p;
  p.Server = QStringLiteral("gate");
  p.Port = 2121;
  p.Username = QStringLiteral("fw");
  p.Password = QStringLiteral("pw");
  p.Mode = fpcmSite;
  const TFtpProxyParams off = ProxyOnOk(p, false);
  EXPECT_EQ(off.Mode, fpcmNone);  // switched off, the rest is kept for the next time
  EXPECT_EQ(off.Server, p.Server);
  EXPECT_EQ(off.Password, p.Password);
  EXPECT_EQ(off.Port, 2121);
  EXPECT_EQ(ProxyOnOk(p, true).Mode, fpcmSite);
  // The display is empty while the proxy is off, although its server and port are still stored.
  EXPECT_EQ(ProxyDisplay(p, true), QStringLiteral("gate:2121"));
  EXPECT_EQ(ProxyDisplay(p, false), QString());

  EXPECT_EQ(ProxyMethodIndex(0), 0);
  // The index lies one below the mode, 5 giving 4, but mode 0 is held at index 0 and does not
  // become -1.
  EXPECT_EQ(ProxyMethodIndex(5), 4);
  EXPECT_EQ(ProxyModeOfIndex(0), fpcmUserSite);

  struct Port { const char *text; std::optional<int> expected; };
  // Both ends of the range, 0 and 65535, are valid and blanks around the number are ignored. Bad
  // or empty text gives nullopt, so it cannot be mistaken for an entered 0.
  for (const Port &c : {Port{"70000", std::nullopt}, Port{"-1", std::nullopt}, Port{"abc", std::nullopt},
                        Port{"", std::nullopt}, Port{"0", 0}, Port{"65535", 65535}, Port{" 2121 ", 2121}}) {
    EXPECT_EQ(ParseProxyPort(QString::fromLatin1(c.text)), c.expected) << c.text;
  }
}

TEST(FtpDialogRules, FolderPickerPaths) {
  // A folder without a leading slash gets one, and a lone "/" is not doubled. The colons of an
  // IPv6 address need the brackets, or the port could not be told apart.
  EXPECT_EQ(FtpRootUrl(0, QStringLiteral("srv"), 21, false, QStringLiteral("data")), QStringLiteral("ftp://srv:21/data"));
  EXPECT_EQ(FtpRootUrl(3, QStringLiteral("::1"), 990, true, QStringLiteral("/")), QStringLiteral("ftps://[::1]:990/"));

  struct Up { const char *root, *parent; };
  // The root is its own parent, so going up repeatedly stops there. A separator at the end does
  // not count as a level: "/a/b/" leads to "/a" and not to "/a/b". A relative name has "/" above
  // it.
  for (const Up &c : {Up{"/", "/"}, Up{"/a/b/", "/a"}, Up{"/a", "/"}, Up{"a", "/"}, Up{"/a\\b", "/a"}, Up{"", "/"}}) {
    EXPECT_EQ(FtpParentDir(QString::fromLatin1(c.root)), QString::fromLatin1(c.parent)) << c.root;
  }
  EXPECT_EQ(FtpNodePath({QStringLiteral("/data"), QStringLiteral("x"), QStringLiteral("y")}), QStringLiteral("/data/x/y"));
  // The root already ends in a slash; joining blindly would give "//x".
  EXPECT_EQ(FtpNodePath({QStringLiteral("/"), QStringLiteral("x")}), QStringLiteral("/x"));
  EXPECT_EQ(FtpNodePath({QStringLiteral("/")}), QStringLiteral("/"));
  EXPECT_EQ(FtpNodePath({}), QString());

  // Every level repeats the path up to it, the top one first. A relative path gets no "/" level,
  // and a separator at the end adds no empty one.
  EXPECT_EQ(FtpDirLevels(QStringLiteral("/a/b")), (QStringList{"/", "/a", "/a/b"}));
  EXPECT_EQ(FtpDirLevels(QStringLiteral("a\\b/")), (QStringList{"a", "a/b"}));
  EXPECT_EQ(FtpDirLevels({}), QStringList());
}

TEST(MailDialogRules, RecipientsRoundTripWithTheirStates) {
  // The state is kept as a character before the address: "#" for errors only, "*" for disabled,
  // none for the normal case.
  const QString stored = QStringLiteral("a@example.org,#b@example.org,*c@example.org");
  const std::vector<TMailRecipient> list = ParseRecipients(stored);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1], (TMailRecipient{QStringLiteral("b@example.org"), rsOnError}));
  EXPECT_EQ(list[2].State, rsDisabled);
  // Joining must give back the stored text exactly, so that loading and saving does not alter a
  // task.
  EXPECT_EQ(JoinRecipients(list), stored);

  struct Refused { const char *address; bool refused; };
  // The comma separates the stored recipients, so "a@x,b@y" would come back as two. Tab and line
  // break are refused too, but the blank in "Name <a@x>" is allowed.
  for (const Refused &c : {Refused{"a@example.org", false}, Refused{"a@x,b@y", true}, Refused{"a@x\tb", true},
                           Refused{"a@x\nb", true}, Refused{"", true}, Refused{"Name <a@x>", false}}) {
    EXPECT_EQ(!RecipientRefusal(QString::fromLatin1(c.address)).isEmpty(), c.refused) << c.address;
  }
}

TEST(MailDialogRules, ChecksAttachmentsAndZipKey) {
  struct Check { const char *server, *user; int recipients; const char *sender, *reply; TMailCheckField field; };
  // A sender without an address, such as "Arcavel", needs a valid reply address: "r@x" passes,
  // "nobody" does not. With "a@x" as sender the reply address may be empty.
  for (const Check &c : {Check{"", "u", 1, "a@x", "", mcServer}, Check{"s", "", 1, "a@x", "", mcUser},
                         Check{"s", "u", 0, "a@x", "", mcRecipients}, Check{"s", "u", 1, "Arcavel", "r@x", mcNone},
                         Check{"s", "u", 1, "Arcavel", "nobody", mcReplyTo}, Check{"s", "u", 1, "a@x", "", mcNone}}) {
    EXPECT_EQ(CheckMailSettings(QString::fromLatin1(c.server), QString::fromLatin1(c.user), c.recipients,
                                QString::fromLatin1(c.sender), QString::fromLatin1(c.reply))
                  .Field,
              c.field);
  }
  EXPECT_EQ(CheckMailSettings(QStringLiteral("s"), QStringLiteral("u"), 1, QStringLiteral("x"), QStringLiteral("y")).Message,
            QStringLiteral("Please specify a valid reply address!"));

  // Already attached plus newly chosen may reach 10 but not pass it: 9 + 1 fits, 10 + 1 does not.
  EXPECT_TRUE(AttachmentsFit(9, 1));
  EXPECT_FALSE(AttachmentsFit(10, 1));
  EXPECT_FALSE(AttachmentsFit(8, 3));  // a selection of three at eight would lose the eleventh
  EXPECT_EQ(AttachmentLimitText(), QStringLiteral("The maximum number of attachments is 10!"));

  EXPECT_EQ(ZipModeAfterKeyDialog(zmNo, false, {}), zmNo);  // cancelled without a key: back
  EXPECT_EQ(ZipModeAfterKeyDialog(zmYes, false, {}), zmYes);
  EXPECT_EQ(ZipModeAfterKeyDialog(zmNo, true, {}), zmEncrypt);
  // A key that was there before keeps the encryption on, even when the dialog was cancelled.
  EXPECT_EQ(ZipModeAfterKeyDialog(zmYes, false, QStringLiteral("old key")), zmEncrypt);

  EXPECT_EQ(MailPortForSecureMode(stImplicit), 465);
  EXPECT_EQ(MailPortForSecureMode(stRequired), 25);
}

TEST(MailDialogRules, TestMessageAndOutcome) {
  TMailData d;
  d.SMTP = QStringLiteral("smtp.example.org");
  d.Port = 587;
  d.Username = QStringLiteral("me");
  d.Password = QStringLiteral("pw");
  d.Sender = QStringLiteral("Backup PC");
  d.ReplyTo = QStringLiteral("ops@example.org");
  d.Recipients = QStringLiteral("a@example.org,*off@example.org,#err@example.org");
  d.SecureMode = stRequired;
  TmMailer m;
  // Left from an earlier mail: preparing the test message has to remove it, or it would be sent
  // along.
  m.Attachments << QStringLiteral("/left/over.txt");
  PrepareTestMail(m, d, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)), QStringLiteral("/logs/ArcavelSmtp.log"));
  EXPECT_TRUE(m.Subject.startsWith(QStringLiteral("Arcavel: Mail delivery test on "))) << m.Subject.toStdString();
  ASSERT_EQ(m.Recipients.size(), 3u);  // every state, without its character
  EXPECT_EQ(m.Recipients[1].Address, QStringLiteral("off@example.org"));
  EXPECT_EQ(m.Recipients[2].Address, QStringLiteral("err@example.org"));
  // The sender is a mere name here, so the reply address supplies the address part. When the
  // sender is an address itself, as checked below, it is used and the name becomes "Arcavel".
  EXPECT_EQ(m.From, (TMailAddress{QStringLiteral("Backup PC"), QStringLiteral("ops@example.org")}));
  EXPECT_EQ(m.Host, d.SMTP);
  EXPECT_EQ(m.Port, 587);
  EXPECT_EQ(m.SecureTransfer, stRequired);
  EXPECT_EQ(m.HeloName, QStringLiteral("Arcavel"));
  EXPECT_TRUE(m.WriteLogFile);
  EXPECT_EQ(m.Logname, QStringLiteral("/logs/ArcavelSmtp.log"));
  EXPECT_TRUE(m.Attachments.isEmpty());
  ASSERT_EQ(m.Body.size(), 1);
  EXPECT_TRUE(m.Body[0].startsWith(QStringLiteral("This is a test mail from ")));
  EXPECT_EQ(MailSenderAddress(QStringLiteral("me@example.org"), QStringLiteral("r@x")),
            (TMailAddress{QStringLiteral("Arcavel"), QStringLiteral("me@example.org")}));

  // The first line names server and port, then each error gets a line of its own. A failed
  // recipient's address is put into a sentence, while the server's reply is passed on as it is.
  EXPECT_EQ(TestMailFailureText(QStringLiteral("h"), 25,
                                {{seFailedRecipient, QStringLiteral("bad@x")}, {seSmtp, QStringLiteral("550 no")}}),
            QStringLiteral("Error during mail delivery (SMTP: h:25)\n - Could not deliver mail to bad@x!\n - 550 no"));
  EXPECT_EQ(TestMailSuccessText({{QString(), QStringLiteral("a@x")}, {QString(), QStringLiteral("b@y")}}),
            QStringLiteral("Mail notifications were sent to:\na@x, b@y"));
}

}  // namespace
}  // namespace arcavel
