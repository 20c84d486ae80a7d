#pragma once
// The rules of the FTP settings, proxy and folder-picker dialogs, free of widgets: what a field
// shows, what OK stores, which port a security mode brings, and the folder paths the picker
// walks. The dialogs in net/ui only wire these to their controls.

#include "net/FtpParams.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace arcavel {

// One U+25CF per character: how a password field shows a password it never reveals.
QString PasswordMask(const QString &password);

// The remote folder as stored: every "\" becomes "/".
QString NormalizeFtpDir(const QString &dir);

// The port after the security mode changed from oldMode to newMode: "None" brings 21,
// "Always (implicit)" 990, the explicit modes keep the port; an unchanged mode keeps it too.
int FtpPortForSecureMode(int oldMode, int newMode, int port);
// A port field left at 0 means the standard port.
inline int FtpPortFromField(int value) { return value == 0 ? 21 : value; }

// The whole hours of an offset in minutes (truncated toward zero).
inline int OffsetHours(int minutes) { return minutes / 60; }
// The offset OK stores: the original minutes unless the user changed the hours shown (a
// -330-minute offset survives an OK that did not touch it).
int StoredTimeOffset(int originalMinutes, int shownHours, bool hoursChanged);

// CaseMode from the two boxes (hidden for tasks other than backups, which keep the value they
// were loaded with).
TTextChange CaseModeFromBoxes(bool backup, bool upper, bool lower);

// The field's value, or the newest history entry when the value is empty.
QString ValueOrNewestHistory(const QString &value, const QStringList &history);

// Why OK may not close the settings dialog (empty: it may), and which field is at fault.
enum TFtpCheckField { fcNone, fcServer, fcUser };
struct TFtpSettingsCheck {
  TFtpCheckField Field = fcNone;
  QString Message;
};
TFtpSettingsCheck CheckFtpSettings(const QString &host, const QString &user);

// The proxy record OK stores: Mode 0 when the proxy box is off, the other fields kept.
TFtpProxyParams ProxyOnOk(TFtpProxyParams proxy, bool useProxy);
// "server:port" when the proxy is on and has a server, else empty.
QString ProxyDisplay(const TFtpProxyParams &proxy, bool useProxy);

// The proxy dialog: the method row of a mode (a record without proxy opens on the first one)
// and the mode of a row; an ordinal the dialog does not offer opens on the first one too.
inline int ProxyMethodIndex(int mode) { return mode >= fpcmUserSite && mode <= fpcmUserHostFireWallID ? mode - 1 : 0; }
inline int ProxyModeOfIndex(int index) { return index + 1; }
// A proxy port text: a whole number from 0 to 65535, else nothing.
std::optional<int> ParseProxyPort(const QString &text);

// The folder picker.
// "ftp://host:port/dir" ("ftps" for a secure mode above 0, the host in brackets with IPv6).
QString FtpRootUrl(int secureMode, const QString &host, int port, bool ipv6, const QString &dir);
// The folder above Root ("/a/b/" gives "/a", "/" stays "/").
QString FtpParentDir(const QString &root);
// The path of a tree node from its texts, root first ("/data", "x", "y" give "/data/x/y").
QString FtpNodePath(const QStringList &texts);
// The levels of a folder path from the top ("/a/b" gives "/", "/a", "/a/b"; "a/b" gives "a",
// "a/b"): the picker opens at the deepest one that exists, creating nothing.
QStringList FtpDirLevels(const QString &dir);

}  // namespace arcavel
