/*
 * Turns a date selection into a cut-off moment and removes the program's own older logs from one
 * folder. DeleteOldLogs compares each file's time with that moment and then asks IsProgramLog,
 * which may have to read the file's first line. Dates kept as numbers count days from 30 December
 * 1899, with the time of day as the fraction.
 */
#include "app/OldLogs.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>

namespace arcavel {

namespace {

// Drops the time of day: 2.75 gives 1 January 1900. Floor also rounds negative values down to the
// day they lie in.
QDate DayOf(double days) { return QDate(1899, 12, 30).addDays(qint64(std::floor(days))); }
// Counts the other way and keeps the time: 1 January 1900, 18:00 gives 2 + 64800000 / 86400000 =
// 2.75.
double DaysOf(const QDateTime &t) {
  return double(QDate(1899, 12, 30).daysTo(t.date())) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

// The first line of a log, in whichever of the program's encodings it was written.
QString FirstLine(const QString &file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  // Large logs are not read whole; a first line longer than this comes back cut.
  const QByteArray head = f.read(1024);
  QString text;
  // The byte order mark chooses the decoder and is cut off, because the header pattern must match
  // from the first character.
  if (head.startsWith("\xFF\xFE")) text = QStringDecoder(QStringDecoder::Utf16LE)(head.mid(2));
  else if (head.startsWith("\xFE\xFF")) text = QStringDecoder(QStringDecoder::Utf16BE)(head.mid(2));
  else if (head.startsWith("\xEF\xBB\xBF")) text = QString::fromUtf8(head.mid(3));
  else text = QString::fromUtf8(head);
  const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
  return end < 0 ? text : text.left(end);
}

}  // namespace

TDateSelection PresetLogDeletion(TDateSelection stored, const QDateTime &now) {
  QDateTime d;
  switch (stored.Mode) {
    case 1: d = now.addSecs(-168 * 3600); break;
    case 2: d = now.addDays(-28); break;
    case 4: d = now.addMonths(-12); break;
    default: d = now.addMonths(-6); break;
  }
  stored.Date = DaysOf(d);
  return stored;
}

QDateTime LogCutOff(const TDateSelection &sel, const QDateTime &now) {
  const int n = sel.Count;
  switch (sel.Mode) {
    // The 64-bit product cannot overflow as an int would: 30000 days are already 2592000000
    // seconds.
    case 1: return now.addSecs(-qint64(n) * 24 * 3600);
    case 2: return now.addDays(-qint64(n) * 7);
    case 3: return now.addMonths(-n);
    case 4: return now.addMonths(-12 * n);
    default: return DayOf(sel.Date).startOfDay();
  }
}

bool IsProgramLog(const QString &file, const QString &defaultLog) {
  const QString name = FileNameOfPath(file);
  for (const QString &side : {kErrorLogName, kFtpLogName, kMailLogName})
    if (name.compare(side, Qt::CaseInsensitive) == 0) return true;
  if (!defaultLog.isEmpty() && QFileInfo(file).absoluteFilePath() == QFileInfo(defaultLog).absoluteFilePath())
    return true;
  // The header of every log: program name, bitness, "(Version ...)", "[mode]", " - " action.
  static const QRegularExpression header(
      QStringLiteral("^(Arcavel|Portavel|ArcavelWatchdog)( - \\d\\d-bit)? \\(.*\\) \\[[0-9A-Fa-f]+\\] - "));
  return header.match(FirstLine(file)).hasMatch();
}

int DeleteOldLogs(const QString &dir, const QDateTime &cutOff, const QString &defaultLog) {
  int count = 0;
  const QFileInfoList all = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden);
  for (const QFileInfo &fi : all) {
    // Masks compare without case.
    if (!fi.fileName().endsWith(QStringLiteral(".log"), Qt::CaseInsensitive)) continue;
    // Skipped before the date test, since lastModified would give the time of the link's target.
    if (fi.isSymLink()) continue;
    if (!(fi.lastModified() < cutOff)) continue;
    // Comes last because it may open the file, which the cheaper tests above spare for most
    // candidates that fail them.
    if (!IsProgramLog(fi.absoluteFilePath(), defaultLog)) continue;
    if (QFile::remove(fi.absoluteFilePath())) ++count;
  }
  return count;
}

int FtpLogCodePage(const QByteArray &bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8(bytes);  // the decoding runs when the text is made
  // Plain ASCII or empty input decodes without error and so counts as UTF-8.
  return utf8.hasError() ? 850 : 65001;
}

QString DeletedLogsText(int count) {
  if (count == 0) return _("No files deleted");
  if (count == 1) return _("1 file deleted");
  return SafeFormat(_("%u files deleted"), {count});
}

}  // namespace arcavel
