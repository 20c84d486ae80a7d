#pragma once
// The one FTP and FTPS client of the system. One client serves one thread at a time (a copy
// thread borrows it); AbortTransfer and Cancel may come from any thread. No exception leaves
// a public operation except the socket layer's own for FtpChangeDir, which callers wrap.
//
// Retries: an operation reconnects at most kMaxReconnects times after a lost connection
// (cancel checked between); a reconnect counts only once the session is back in its folder.
// Replies 5xx are never retried; 4xx of an upload once, after the data; 452/552, or a second
// refusal, mean the server refused to store the file.
//
// Errors: operations return false (or an empty result) and keep the reason; TakeLastError()
// reads and clears it.
//
// Errors in net/: ENetError and EFtpReplyError stay inside a connection. The rule for callers:
// bool, then the FTP client's TakeLastError() (reads and clears); HTTP and mail calls fill `QString &error`.

#include "net/FtpListing.h"
#include "net/FtpParams.h"
#include "net/LineChannel.h"
#include "platform/Streams.h"

#include <QDateTime>
#include <QHash>
#include "base/UserPrompts.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace arcavel {

enum TFtpEncoding : uint8_t { feASCII, fe8Bit, feUtf8 };

// Result codes of the transfers (copy-engine codes).
inline constexpr int kFtpOk = 0;
inline constexpr int kFtpUserBreak = 128;
inline constexpr int kFtpCreate = 257;
inline constexpr int kFtpOpen = 258;
inline constexpr int kFtpRead = 280;
inline constexpr int kFtpWrite = 281;
inline constexpr int kFtpConnect = 282;
inline constexpr int kFtpClosed = 283;
inline constexpr int kFtpDataConnection = 284;
inline constexpr int kFtpTimeout = 285;

inline constexpr int kMaxReconnects = 5;
// Folder levels a walk of a server's tree goes down at most: a server can make a folder that
// holds itself, and no backup comes near this depth.
inline constexpr int kMaxFtpDepth = 100;
// A path below the start of a walk names more levels than that.
inline bool FtpTooDeep(const QString &relPath) { return !relPath.isEmpty() && relPath.count(u'/') + 1 > kMaxFtpDepth; }
// The error text of a walk that stops there.
QString FtpTooDeepText(const QString &path);

class TExtFtp;
// With a case change the server's names are not the local ones: each name the client's change
// gives a local entry of Folder leads back to that entry. Several local names can give one
// (names that differ only in case); the backup gives the name to one of them by the rule of
// NamesThatMeet, and so does this. several, when given, receives each such server name with
// all the local names it stands for, that one first.
QHash<QString, QString> LocalNamesByServerName(const TExtFtp &ftp, const QString &folder,
                                               QHash<QString, QStringList> *several = nullptr);

// A reply the operation did not expect.
class EFtpReplyError : public Exception {
 public:
  explicit EFtpReplyError(TNetReply reply)
      : Exception(reply.Text()), reply_(std::move(reply)) {}
  const TNetReply &Reply() const { return reply_; }

 private:
  TNetReply reply_;
};

// "ab:cd:.." serial text as a 32-bit number; 0 when it does not fit.
int SerialNumberToInt(const QString &serial);

class TExtFtp {
 public:
  using TConfirmPeerCert = std::function<bool(const TCertificateInfo &)>;
  // Bytes moved so far by the transfer under way (Sending: an upload); called on the
  // transferring thread after every block.
  using TWorkEvent = std::function<void(bool sending, int64_t count)>;
  using TWasCanceled = std::function<bool()>;

  // TLS files are looked for in TlsFolders (DefaultTlsFileFolders() when empty).
  explicit TExtFtp(QStringList tlsFolders = {});
  ~TExtFtp();
  TExtFtp(const TExtFtp &) = delete;
  TExtFtp &operator=(const TExtFtp &) = delete;

  // --- settings
  void SetParams(const TFtpParams &ftpPar);
  void SetPassword(const QString &password) { password_ = password; }
  void SetProxy(const TFtpProxyParams &proxy) { proxy_ = proxy; }
  void SetOnConfirmCert(TConfirmPeerCert confirm) { confirmCert_ = std::move(confirm); }
  void SetLogname(const QString &name) { logname_ = name; }
  const QString &Logname() const { return logname_; }
  void SetWriteLogFile(bool on);
  void SetTempDir(const QString &dir);
  const QString &TempDir() const { return tempDir_; }
  bool CanUseTls() const { return canUseTls_; }
  void SetVerifyPeerMode(int mode) { verifyPeerMode_ = mode; }
  // TCP keep-alive on the control connection while a transfer runs (the control connection
  // is silent then, and routers drop idle connections).
  void SetUseKeepAlive(bool on) { useKeepAlive_ = on; }
  void SetOnWork(TWorkEvent onWork) { onWork_ = std::move(onWork); }
  const QString &Host() const { return host_; }
  uint16_t Port() const { return port_; }
  const QString &Username() const { return user_; }
  const TFtpProxyParams &Proxy() const { return proxy_; }

  // --- session
  bool DoConnect(int nRepeat, bool verify);
  bool ReConnect(const QString &dir, bool check, bool updateList);
  bool Connected() const;
  void Disconnect();
  // Reading gives "Reported error: " + the first error since the last read, or "Last FTP
  // response: " + LastResponseString, and clears the error.
  QString TakeLastError();
  void SetLastError(const QString &text);
  QString LastResponseString() const;
  int LastResponseCode() const { return lastReply_.Code; }
  QString ServerName() const;
  const QString &Fingerprint() const { return fingerprint_; }
  const TCertificateInfo &CertInfo() const { return certInfo_; }
  QString CapabilitiesString() const { return features_.join(u','); }
  // The text lines of the server's welcome (its 220 reply) of the current session.
  const QStringList &WelcomeLines() const { return welcome_; }
  // The server's answer to STAT: code 211, 212, 213 or 500; code 0 when it gave another one or
  // the connection failed.
  TNetReply StatusQuery();
  bool IsSecure() const;
  QString TlsVersion() const;
  TFtpEncoding Encoding() const { return encoding_; }
  const QString &RemoteDir() const { return loginDir_; }
  const QString &CurrentDir() const { return currentDir_; }
  const QString &ChangeDirResponse() const { return changeDirResponse_; }
  // True when the last transfer failed because the server refused to store the file.
  bool StorageRefused() const { return storageRefused_; }

  // --- names
  QString ModifyName(const QString &name) const;
  QString RetrieveName(const QString &name) const;
  QString MakeQuotedPath(const QString &name) const;
  // Why Name (a name or a path) cannot go to the server and come back the same; empty when it
  // can. A line break or other control character never goes; a session in Windows-1252 takes
  // only what the code page holds; bytes that are no UTF-8 go only to a server that keeps them.
  QString NameProblem(const QString &name);
  // The server keeps names that are not UTF-8 byte for byte (asked once per session, with a
  // folder made and removed in the current folder).
  bool RawNamesKept();
  // What another session to the same server found out, so that it need not ask.
  void SetRawNamesKept(std::optional<bool> kept) { rawNamesKept_ = kept; }
  std::optional<bool> KnownRawNamesKept() const { return rawNamesKept_; }

  // --- folders and files
  bool GetFileList(TFileList &list);
  bool GetFileList() { return GetFileList(fileList_); }
  bool GetDirList(TDirectoryList &list);
  const TFileList &FileList() const { return fileList_; }
  bool FtpFileExists(const QString &name);
  bool FtpDirExists(const QString &name);
  int64_t GetSize(const QString &name) const;
  void FtpChangeDir(const QString &name);  // throws
  bool ChangeToDir(const QString &name);
  bool ChangeOneDirUp();
  int ChangeToNewDir(const QString &name);
  // missing: the caller knows the folder is not there yet (its parent was made just now).
  bool ForceDir(const QString &name, bool missing = false);
  // The last ForceDir made the folder it entered (so it holds nothing yet).
  bool ForceDirCreated() const { return createdLast_; }
  // The folders (whole paths) the last ForceDir made by their whole paths.
  const QStringList &ForceDirMade() const { return madeDirs_; }
  bool ForceDirUp();
  bool SetRemoteDir(const QString &dir);
  bool ReadCurrentDir(QString &dir);
  QString GetCurrentDir();
  bool DeleteDir(const QString &name);
  bool DeleteFile(const QString &name, bool initListing);
  int DeleteExistingFile(const QString &name);
  int DeleteMatchingFiles(const QString &mask);
  bool RenameFile(const QString &oldName, const QString &newName, bool initListing);
  bool DeleteTree(const QString &name, bool delRoot, int &fCount);
  // Removes the empty folders below Name (and Name itself with DelRoot), counting them in
  // DCount; False once WasCanceled answers True.
  bool DeleteEmptyDirs(const QString &name, bool delRoot, int &dCount, const TWasCanceled &wasCanceled = {});
  // The number of files in Name and below it; 0 when Name cannot be entered or listed.
  int DirFiles(const QString &name);
  void InvalidateListing() { validListing_ = false; }

  // --- transfers and times
  int Flush(TStream &source, const QString &destFile);
  int Fill(const QString &sourceFile, TStream &dest);
  int CopyFile(const QString &sourceFile, const QString &destFile);
  void AbortTransfer() { aborted_.store(true); }
  // Ends the wait under way at once (any thread); later operations fail until ResetCancel.
  void Cancel();
  void ResetCancel();
  bool Cancelled() const;
  QDateTime GetModTime(const QString &name, bool asGmt);
  QDateTime GetTimeStamp(const QString &name, bool asGmt);
  // 0 no usable remote time, 1 remote older, 2 the same within Delta seconds, 3 remote newer.
  int CheckTimeStamp(const QString &name, const QDateTime &tm, int delta, bool asGmt);
  bool SetTimeStamp(const QString &name, const QDateTime &time, bool useGmt);

 private:
  struct TData;
  // settings
  QStringList tlsFolders_;
  bool canUseTls_ = false;
  QString host_, user_, password_;
  uint16_t port_ = 21;
  int secureMode_ = 0;
  bool passive_ = true, useExts_ = false, useHost_ = false, useOpts_ = false, forceUtf8_ = false, useIPv6_ = false;
  bool quotes_ = false, useKeepAlive_ = false;
  TTextChange caseMode_ = tcNone;
  QString replaceChars_;
  int timeOffset_ = 0;
  int connTimeout_ = 60000, responseTimeout_ = 60000;
  // The server said nothing for a whole time-out: the session counts as lost, and no reconnect
  // is tried until the next DoConnect.
  bool silent_ = false;
  int walkDepth_ = 0;  // levels the walk under way (DirFiles, DeleteTree, DeleteEmptyDirs) went down
  // Enters one more level of a walk; false (and the error text) beyond kMaxFtpDepth.
  bool DeeperWalk(const QString &name);
  int verifyPeerMode_ = 0;
  QString peerFingerprint_;
  int tlsMin_ = kTls12, tlsMax_ = 0;
  TFtpProxyParams proxy_;
  TConfirmPeerCert confirmCert_;
  TWorkEvent onWork_;
  QString logname_, tempDir_;
  bool writeLog_ = false;
  // session
  std::shared_ptr<TNetCancel> cancel_;
  std::shared_ptr<TTlsContext> tls_;
  std::unique_ptr<TTlsChannel> control_;
  std::unique_ptr<TLineChannel> lines_;
  // The session the next data connection resumes: servers may take each TLS 1.3 ticket once.
  TTlsSession dataSession_;
  TNetReply lastReply_;
  QStringList features_;
  QString greeting_;
  QStringList welcome_;
  // The server's offset from UTC in minutes, when it told us with SITE ZONE.
  std::optional<int> serverZone_;
  QString fingerprint_, acceptedFingerprint_;
  TCertificateInfo certInfo_;
  bool verifying_ = false;
  TFtpEncoding encoding_ = fe8Bit;
  std::optional<bool> rawNamesKept_;
  QString loginDir_, currentDir_, changeDirResponse_;
  QString error_;
  int dCount_ = 0;
  bool createdLast_ = false;
  QStringList madeDirs_;
  // The folder a reply to CWD or MKD names, empty when it names none.
  QString DirOfReply() const;
  bool validListing_ = false;
  std::vector<TFtpFileInfo> listing_;
  TFileList fileList_;
  std::atomic<bool> aborted_{false};
  bool storageRefused_ = false;
  std::unique_ptr<QFile> logFile_;
  std::mutex logMutex_;

  void Log(const QString &prefix, const QString &text);
  void LogError(const QString &text) { Log(QStringLiteral("Stat"), QStringLiteral("*** ") + text); }
  void LogReconnect();
  bool PauseBeforeRetry();
  void ConnectOnce();
  void Login();
  bool DecideCertificate(const TPeerCertificate &cert);
  TNetReply Send(const QString &command);
  TNetReply Expect(const QString &command, std::initializer_list<int> codes);
  TNetReply ReadReply();
  bool HasFeature(const QString &name) const;
  std::unique_ptr<TTlsChannel> OpenData();
  void StartDataTls(TTlsChannel &data);
  void CloseData(TTlsChannel &data);
  QByteArray ReadListingData(bool mlsd);
  // A listing of the current folder read now, with local names; unsafe names dropped. Throws.
  std::vector<TFtpFileInfo> FreshListing();
  // Enters Name (nothing when empty) for a walk of its tree; back where it was when it fails.
  bool EnterTree(const QString &name);
  void AskServerZone();
  bool ReportsUtc() const;
  bool ReadListing();
  // The retry scheme: Attempt throws; a connection loss (and with Timeouts a time-out)
  // leads to a reconnect, at most kMaxReconnects times.
  bool Retrying(const std::function<void()> &attempt, bool updateList, bool timeouts);
  int Transfer(bool upload, TStream &stream, const QString &name);
  // The size the server gives for Remote (a quoted, mapped name of the current folder): SIZE
  // where announced, else its listing; -1 when it tells none.
  int64_t ServerSize(const QString &remote);
  void RecordError(const std::exception &e);
  const TFtpFileInfo *Find(const TFileList &list, const QString &name) const;
};

}  // namespace arcavel
