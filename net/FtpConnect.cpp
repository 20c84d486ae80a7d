#include "net/FtpConnect.h"

#include "base/SafeFormat.h"
#include "base/UserPrompts.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

// The one place the FTP client asks the user anything.
bool AskUser(IUserPrompts &prompts, const QString &text, QString *password) {
  // False covers both a dismissed dialog and an OK without a password; *password is then left as
  // it was. An empty password that was entered still counts as an answer.
  const TPromptAnswer answer = prompts.InputPassword(_("FTP connection"), text);
  if (answer.Result != mrOk || !answer.Password) return false;
  *password = *answer.Password;
  return true;
}

// ServerLine: the first line ("... server: %s:%u"), marked for translation by the caller.
QString PasswordPrompt(const char *serverLine, const QString &host, int port, const QString &user) {
  // The lines are translated and joined before formatting, so a translation must keep %s, %u, %s
  // in this order. The cast makes the port match %u.
  return SafeFormat(Translate(serverLine) + u'\n' + _("for user: %s") + u'\n' + _("requires a password!"),
                    {host, unsigned(port), user});
}

}  // namespace

std::unique_ptr<TExtFtp> ConnectFtpServer(const TFtpParams &ftpPar, IUserPrompts &prompts, QString *lastError,
                                          const QStringList &tlsFolders) {
  std::unique_ptr<TExtFtp> ftp = ConnectFtpSession(ftpPar, prompts, lastError, tlsFolders);
  if (ftp && !ftp->SetRemoteDir(ftpPar.Directory)) {
    // The error lives in the client, so it is fetched before the return destroys it.
    if (lastError) *lastError = ftp->TakeLastError();
    return nullptr;
  }
  return ftp;
}

// lastError is written only when connecting fails. With an empty host or a declined password
// prompt the result is null and lastError keeps its old value.
std::unique_ptr<TExtFtp> ConnectFtpSession(const TFtpParams &ftpPar, IUserPrompts &prompts, QString *lastError,
                                           const QStringList &tlsFolders) {
  if (ftpPar.Host.isEmpty()) return nullptr;
  // No user name is an anonymous login: nobody is asked for its password.
  const bool anonymous = ftpPar.Username.isEmpty();
  TFtpParams par = ftpPar;
  if (anonymous) par.Username = QStringLiteral("anonymous");
  auto ftp = std::make_unique<TExtFtp>(tlsFolders);
  ftp->SetTempDir(GetTempDir());
  const QString logDir = GetLogDir();
  // Adds a slash only where needed: "/var/log" and "/var/log/" both give
  // "/var/log/ArcavelFtp.log", and an empty folder gives the bare file name.
  ftp->SetLogname((logDir.endsWith(u'/') || logDir.isEmpty() ? logDir : logDir + u'/') + QStringLiteral("ArcavelFtp.log"));
  ftp->SetParams(par);
  QString password = ftpPar.Password;
  if (password.isEmpty() && !anonymous &&
      !AskUser(prompts,
               PasswordPrompt(N_("Connection to FTP server: %s:%u"), ftpPar.Host,
                              ftpPar.Port, ftpPar.Username),
               &password)) {
    return nullptr;
  }
  if (ftpPar.Proxy.Mode != fpcmNone) {
    // A typed proxy password goes into this copy, not into ftpPar, so another call with the same
    // parameters asks again.
    TFtpProxyParams proxy = ftpPar.Proxy;
    if (proxy.Password.isEmpty() &&
        !AskUser(prompts,
                 PasswordPrompt(N_("Connection to FTP proxy server: %s:%u"),
                                proxy.Server, proxy.Port, proxy.Username),
                 &proxy.Password)) {
      return nullptr;
    }
    ftp->SetProxy(proxy);
  }
  ftp->SetPassword(password);
  ftp->SetOnConfirmCert([&prompts](const TCertificateInfo &info) {
    return prompts.ConfirmCertificate(
        info, _("Server certificate") + QStringLiteral("\n") + info.Server + QStringLiteral("\n") + info.Issuer +
                  QStringLiteral("\n") + info.Fingerprint + QStringLiteral("\n") +
                  info.ValidUntil.toString(Qt::ISODate) + QStringLiteral("\n\n") + _("Accept this certificate?"));
  });
  if (!ftp->DoConnect(ftpPar.ConnAttempts, true)) {
    if (lastError) *lastError = ftp->TakeLastError();
    return nullptr;
  }
  // The prompt must not outlive this call: later certificates only compare with the accepted one.
  ftp->SetOnConfirmCert({});
  return ftp;
}

std::unique_ptr<TExtFtp> ConnectFtpServer(const TFtpParams &ftpPar, IUserPrompts &prompts, TInteraction mode,
                                          QString *lastError, const QStringList &tlsFolders) {
  if (RunMayAsk(mode)) return ConnectFtpServer(ftpPar, prompts, lastError, tlsFolders);
  THeadlessPrompts quiet(mode);
  return ConnectFtpServer(ftpPar, quiet, lastError, tlsFolders);
}

std::unique_ptr<TExtFtp> ConnectFtpSession(const TFtpParams &ftpPar, IUserPrompts &prompts, TInteraction mode,
                                           QString *lastError, const QStringList &tlsFolders) {
  if (RunMayAsk(mode)) return ConnectFtpSession(ftpPar, prompts, lastError, tlsFolders);
  // A local object is enough here, because the connected client no longer holds the certificate
  // callback that refers to it.
  THeadlessPrompts quiet(mode);
  return ConnectFtpSession(ftpPar, quiet, lastError, tlsFolders);
}

}  // namespace arcavel
