// Gallery entries of the network dialogs: FTP settings (its three pages), proxy, folder picker,
// certificate confirmation, mail settings and the test mail's delivery status.
#include "controls/WindowPlacement.h"
#include "net/ui/ConfirmCertDialog.h"
#include "net/ui/FtpDialog.h"
#include "net/ui/FtpDirDialog.h"
#include "net/ui/FtpProxyDialog.h"
#include "net/ui/MailDialog.h"
#include "net/ui/MailTestDialog.h"
#include "tests/gallery/Gallery.h"

#include <QStackedWidget>
#include <QTreeWidget>

namespace arcavel {
namespace {

// Builds the network dialogs with fixed sample data and hands each one back filled and ready to
// show. The FTP dialogs and the certificate confirmation draw on one parameter set, which is made
// anew on each call, so a change there shows up in several entries. The mail entries carry their
// own values. Each entry creates its dialog, fills it through Load or ShowListing and passes
// ownership to the caller.
TFtpParams SampleFtp() {
  TFtpParams p;
  p.Host = QStringLiteral("backup.example.org");
  p.Username = QStringLiteral("anna");
  p.Password = QStringLiteral("s3cret-pass");
  p.Directory = QStringLiteral("/backups/%computername%");
  p.SecureMode = 2;
  p.Proxy = {QStringLiteral("gate.example.org"), QStringLiteral("fw"), QStringLiteral("pw"), 2121, fpcmSite};
  p.CertVerify = 2;
  p.Fingerprint = QStringLiteral("3A:5F:09:C1:7E:22:B4:90:11:AD:6C:E8:41:0F:77:D2");
  return p;
}

// The page number goes straight to Load, so the three entries below differ only in that argument:
// 0, 1 and 2. Returning dlg turns the pointer into one to QWidget and moves ownership out.
std::unique_ptr<QWidget> FtpPage(int page) {
  auto dlg = std::make_unique<TFtpDialog>();
  dlg->Load(SampleFtp(), true, page);
  return dlg;
}

ARCAVEL_GALLERY_ENTRY("ftp-settings", [] { return FtpPage(0); });
ARCAVEL_GALLERY_ENTRY("ftp-settings-advanced", [] { return FtpPage(1); });
ARCAVEL_GALLERY_ENTRY("ftp-settings-certificate", [] { return FtpPage(2); });

ARCAVEL_GALLERY_ENTRY("ftp-proxy", [] {
  auto dlg = std::make_unique<TFtpProxyDialog>();
  // Only the Proxy part of the sample is used here.
  dlg->Load(SampleFtp().Proxy, true);
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("ftp-folders", [] {
  auto dlg = std::make_unique<TFtpDirDialog>(SampleFtp(), QStringLiteral("s3cret-pass"), QString());
  // The folder names are supplied directly; one contains a space and one begins with a non-ASCII
  // letter, so the list covers both.
  dlg->ShowListing(QStringLiteral("/backups"), {QStringLiteral("laptop"), QStringLiteral("office pc"),
                                                 QStringLiteral("\u00dcbersicht")});
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("confirm-certificate", [] {
  auto dlg = std::make_unique<TConfirmCertDialog>();
  TCertificateInfo info;
  info.Server = QStringLiteral("backup.example.org");
  info.Version = 3;
  info.SerialNumber = 4660;
  info.Issuer = QStringLiteral("/C=XX/O=Example/CN=Example CA");
  // Taken from the FTP sample, so the fingerprint here and the one on the FTP settings dialog stay
  // equal.
  info.Fingerprint = SampleFtp().Fingerprint;
  info.ValidUntil = QDateTime(QDate(2027, 6, 30), QTime(12, 0), Qt::UTC);
  // The second argument is a fixed moment rather than the clock: 1 December 2026 lies 211 and a
  // half days before ValidUntil, and that distance stays the same whenever the gallery runs.
  dlg->Load(info, QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC));
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("mail-settings", [] {
  auto dlg = std::make_unique<TMailDialog>();
  TMailData d;
  d.SMTP = QStringLiteral("smtp.example.org");
  d.Port = 587;
  d.Username = QStringLiteral("backup");
  d.Password = QStringLiteral("pw");
  d.Sender = QStringLiteral("Arcavel");
  d.ReplyTo = QStringLiteral("ops@example.org");
  // Three comma-separated recipients, one plain, one starting with # and one starting with *, so
  // each form appears in the dialog.
  d.Recipients = QStringLiteral("admin@example.org,#oncall@example.org,*holiday@example.org");
  d.Subject = QStringLiteral("%taskname%: %result%");
  d.Attachments = QStringLiteral("/var/log/syslog");
  d.SecureMode = stRequired;
  d.LogMode = mmError;
  d.ZipMode = zmYes;
  dlg->Load(QStringLiteral("Verify: documents.vfj"), d, mmAlways);
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("mail-delivery-status", [] {
  auto dlg = std::make_unique<TMailTestDialog>();
  dlg->Load(QStringLiteral("Error during mail delivery (SMTP: smtp.example.org:587)\n"
                           " - Could not deliver mail to holiday@example.org!"),
            QStringLiteral("/nonexistent/ArcavelSmtp.log"), 1);
  return dlg;
});

}  // namespace
}  // namespace arcavel
