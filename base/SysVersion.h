#pragma once
// The version line of the running system, as a task log header shows it: distribution (from
// os-release), kernel release and architecture.

#include <QString>

#include <map>

namespace arcavel {

struct TSysVersionInfo {
  QString SystemName;      // PRETTY_NAME of os-release ("Debian GNU/Linux 12 (bookworm)"), else NAME VERSION
  QString DistributionId;  // ID ("debian")
  QString DistributionVersion;  // VERSION_ID ("12"), empty for rolling distributions
  QString KernelRelease;        // "6.1.0-13-amd64"
  QString Architecture;         // "x86_64", "aarch64", ...
  bool Is64Bit = false;         // the kernel runs a 64-bit architecture
};

// The fields of an os-release file (KEY=value lines, values with shell quoting); empty when it
// cannot be read.
std::map<QString, QString> ReadOsRelease(const QString &path);

// Fills Info from os-release below root ("/" for this machine: /etc/os-release, else
// /usr/lib/os-release) and the running kernel; false when the kernel cannot be asked. A
// missing os-release gives the system name "Linux".
bool GetSysVersionInfo(TSysVersionInfo &info, const QString &root = QStringLiteral("/"));

// The version line of a record: "<system> (Kernel <release>, <architecture>, 64-bit Edition)".
QString FormatVersionText(const TSysVersionInfo &info);
// The version line of the running system; empty when GetSysVersionInfo fails.
QString GetWindowsVersionText();

// True when an assistive technology reports a running screen reader (the accessibility bus of
// the desktop session); false when nobody can tell.
bool IsScreenReaderActive();

}  // namespace arcavel
