#pragma once
// The FTP connection settings of a task (sections "Ftp" and "Proxy" of every task kind) and
// their display texts.

#include "base/StrUtils.h"
#include "model/BackupTask.h"

#include <QString>

#include <cstdint>

namespace arcavel {

class TUnicodeIniFile;

// Gateway logins (stored ordinals): 0 none, 1 USER user@host, 2 SITE host, 3 OPEN host,
// 4 USER user@proxyuser@host, 5 transparent (proxy login, then the server's), 6 USER
// user@host proxyuser with ACCT.
enum TFtpProxyType : int32_t {
  fpcmNone, fpcmUserSite, fpcmSite, fpcmOpen, fpcmUserPass, fpcmTransparent, fpcmUserHostFireWallID
};

struct TFtpProxyParams {
  QString Server;
  QString Username;
  QString Password;
  int32_t Port = 2121;
  int32_t Mode = fpcmNone;
};

struct TFtpParams {
  QString Caption;
  QString Host;
  QString Username;
  QString Directory;
  QString InvalidChars;
  QString Fingerprint;
  QString Password;
  int32_t Port = 21;
  int32_t SecureMode = 0;  // 0 none, 1 TLS when offered, 2 TLS required, 3 implicit TLS
  int32_t TimeOffset = 0;  // minutes
  int32_t ConnTimeout = 60000;
  int32_t ConnAttempts = 1;
  int32_t ResponseTimeOut = 60000;
  int32_t CertVerify = 0;  // 0 none, 1 the user confirms, 2 compare with Fingerprint
  int32_t KeepAlive = 0;
  int32_t KeepAliveCmd = 0;
  bool UseTimeOffset = false;
  bool Quotes = false;
  bool Passive = true;
  bool UseHost = false;
  bool WriteLog = false;
  bool ForceUtf8 = false;
  bool UseIPv6 = false;
  bool UseExts = false;
  bool UseOpts = false;
  TTextChange CaseMode = tcNone;
  TFtpProxyParams Proxy;
};

// Every field to its default (Caption untouched); TimeOffset becomes the local UTC offset.
void InitFtpParams(TFtpParams &ftpPar);
// From the task's key lists; the record is not reset first.
void ReadFtpParams(const TIniValues &ftp, const TIniValues &proxy, TFtpParams &ftpPar);
// Into the task's key lists: Ftp is replaced as a whole, Proxy key by key.
void WriteFtpParams(const TFtpParams &ftpPar, TIniValues &ftp, TIniValues &proxy);
// The same on an open task file (section Section, and always "Proxy").
void ReadFtpParams(const TUnicodeIniFile &iniFile, const QString &section, TFtpParams &ftpPar);
void WriteFtpParams(TUnicodeIniFile &iniFile, const QString &section, const TFtpParams &ftpPar);
// From a task file by name; a missing file gives the defaults.
void LoadFtpParams(TFtpParams &ftpPar, const QString &taskFile);

QString FtpDirUrl(const TFtpParams &ftpPar, const QString &dir);
QString FtpServerUrl(const TFtpParams &ftpPar);

}  // namespace arcavel
