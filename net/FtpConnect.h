#pragma once
// Opening the FTP connection of a task (restore, verify, cleanup runs and the backup run alike).

#include "base/UserPrompts.h"
#include "net/ExtFtp.h"

#include <memory>

namespace arcavel {

class IUserPrompts;

// Creates and connects a client for the task's settings and makes Directory the current
// remote folder (missing levels created). Asks for missing passwords; applies CertVerify
// (1: the user confirms, which a quiet run answers with No; 2: the stored fingerprint).
// An empty user logs in as "anonymous" without a password question.
// Nothing when the host is empty, a prompt was cancelled, the connection failed or
// the folder can be neither entered nor made; the client's TakeLastError then went to LastError.
std::unique_ptr<TExtFtp> ConnectFtpServer(const TFtpParams &ftpPar, IUserPrompts &prompts,
                                          QString *lastError = nullptr, const QStringList &tlsFolders = {});
// The same without entering Directory: the client stays in the folder the login gave.
std::unique_ptr<TExtFtp> ConnectFtpSession(const TFtpParams &ftpPar, IUserPrompts &prompts, QString *lastError = nullptr,
                                           const QStringList &tlsFolders = {});
// ConnectFtpSession for a run, asking as ConnectFtpServer below does.
std::unique_ptr<TExtFtp> ConnectFtpSession(const TFtpParams &ftpPar, IUserPrompts &prompts, TInteraction mode,
                                           QString *lastError = nullptr, const QStringList &tlsFolders = {});
// The same for a run: the prompts are asked only when the run's interaction mode lets it wait
// for an answer (RunMayAsk); otherwise every question gets the mode's answer without asking.
std::unique_ptr<TExtFtp> ConnectFtpServer(const TFtpParams &ftpPar, IUserPrompts &prompts, TInteraction mode,
                                          QString *lastError = nullptr, const QStringList &tlsFolders = {});

}  // namespace arcavel
