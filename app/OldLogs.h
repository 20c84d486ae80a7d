#pragma once
// Deleting old log files: the cut-off moment of a date selection, and the deletion itself,
// which takes only the program's own logs from the log folder (the log folder may be a folder
// that other programs write their ".log" files into too).

#include "model/BuConsts.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace arcavel {

// The side logs of the log folder.
inline const QString kErrorLogName = QStringLiteral("ArcavelErrors.log");
inline const QString kFtpLogName = QStringLiteral("ArcavelFtp.log");
inline const QString kMailLogName = QStringLiteral("ArcavelSmtp.log");

// The selection offered by the date dialog: the stored one with Date preset from its Mode
// (1 a week ago, 2 four weeks, 3 six months, 4 twelve months, otherwise six months).
TDateSelection PresetLogDeletion(TDateSelection stored, const QDateTime &now);
// The moment before which logs go: Mode 1 Count days (24-hour steps), 2 Count weeks,
// 3 Count months, 4 Count years before Now; otherwise the start of the day Date.
QDateTime LogCutOff(const TDateSelection &sel, const QDateTime &now);

// True when File is one of the program's logs: a side log, the default log, or a file whose
// first line is the header the program's logs begin with.
bool IsProgramLog(const QString &file, const QString &defaultLog);

// Deletes the program's ".log" files directly in Dir whose time of last change lies before
// CutOff (a file exactly at the cut-off stays). Returns the number deleted; files that cannot
// be deleted are not counted.
int DeleteOldLogs(const QString &dir, const QDateTime &cutOff, const QString &defaultLog);

// The code page the FTP log is shown in: UTF-8 (65001) when its bytes are valid UTF-8, else
// the 8-bit encoding of FTP servers' replies, code page 850.
int FtpLogCodePage(const QByteArray &bytes);

// "No files deleted", "1 file deleted", "%u files deleted".
QString DeletedLogsText(int count);

}  // namespace arcavel
