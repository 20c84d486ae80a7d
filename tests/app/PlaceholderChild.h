#pragma once
// The real program run on tasks whose settings hold placeholders, with HOME, the XDG folders,
// the locale and one environment variable of each test's own, and the values the placeholders
// should take worked out from the calendar. Shared by the placeholder command tests.

#include "base/Drives.h"
#include "tests/app/ArcavelChild.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace arcavel::test {

inline QString PhUserName() {
  const passwd *pw = ::getpwuid(::geteuid());
  return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

inline QString PhHostName() {
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  const QString name = QString::fromLocal8Bit(buf);
  return name.left(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
}

inline QString PhPad(int v, int digits) { return QString::number(v).rightJustified(digits, u'0'); }

// The values of the date and time placeholders at a moment (C locale), worked out here from
// the calendar rather than by the program's routine.
inline QString PhDateValue(const QString &ph, const QDateTime &t) {
  const QDate d = t.date();
  const QLocale c = QLocale::c();
  int isoYear = 0;
  const int week = d.weekNumber(&isoYear);
  const QDate thursday = d.addDays(4 - d.dayOfWeek());
  if (ph == u"date") return d.toString(u"yyyy-MM-dd");
  if (ph == u"yaw") return PhPad(isoYear, 4) + u'-' + PhPad(week, 2);
  if (ph == u"yam") return d.toString(u"yyyy-MM");
  if (ph == u"dow") return c.dayName(d.dayOfWeek(), QLocale::ShortFormat);
  if (ph == u"ldow") return c.dayName(d.dayOfWeek(), QLocale::LongFormat);
  if (ph == u"dnw") return QString::number(d.dayOfWeek());
  if (ph == u"day") return PhPad(d.dayOfYear(), 3);
  if (ph == u"week") return PhPad(week, 2);
  if (ph == u"dom") return PhPad(d.day(), 2);
  if (ph == u"wom") return QString::number((thursday.day() - 1) / 7 + 1);
  if (ph == u"month") return PhPad(d.month(), 2);
  if (ph == u"lmonth") return c.monthName(d.month(), QLocale::LongFormat);
  if (ph == u"year") return PhPad(d.year(), 4);
  if (ph == u"time") return t.time().toString(u"HHmmss");
  if (ph == u"hour") return PhPad(t.time().hour(), 2);
  if (ph == u"minute") return PhPad(t.time().minute(), 2);
  if (ph == u"d#7") return QString::number((d.dayOfYear() - 1) % 7 + 1);
  if (ph == u"w#2") return QString::number((week - 1) % 2 + 1);
  if (ph == u"m#12") return PhPad((d.month() - 1) % 12 + 1, 2);
  if (ph == u"y#4") return QString::number((d.year() - 1) % 4 + 1);
  ADD_FAILURE() << "no value for " << ph.toStdString();
  return {};
}

// A pattern with placeholders and, in braces, the names whose values the run gives them
// ("{date}" for "%date%"); fixed values come from Fixed, time values from the moment.
inline QString PhExpected(const QString &pattern, const QDateTime &t, const std::map<QString, QString> &fixed) {
  QString out;
  static const QRegularExpression brace(QStringLiteral("\\{([^}]*)\\}"));
  qsizetype pos = 0;
  for (auto it = brace.globalMatch(pattern); it.hasNext();) {
    const auto m = it.next();
    out += pattern.mid(pos, m.capturedStart() - pos);
    const QString key = m.captured(1);
    const auto f = fixed.find(key);
    out += f != fixed.end() ? f->second : PhDateValue(key, t);
    pos = m.capturedEnd();
  }
  return out + pattern.mid(pos);
}

// "{date}_{user}" as the run's text "%date%_%user%".
inline QString PhWritten(const QString &pattern) {
  QString s = pattern;
  return s.replace(u'{', u'%').replace(u'}', u'%');
}

class PlaceholderChild : public ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    home_ = root_ + "/home";
    // The user's folders by the XDG rules, under names that differ from the fallbacks.
    WriteFile(root_ + "/config/user-dirs.dirs",
              "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
              "XDG_PUBLICSHARE_DIR=\"$HOME/Geteilt\"\n");
    fixed_ = {{"user", PhUserName()},      {"computer", PhHostName()}, {"username", PhUserName()},
              {"computername", PhHostName()}, {"evar(ARCAVEL_PH_SHELF)", "shelf"}, {"mode", "Updt"},
              {"v#3", "1"}};
    QString label;
    fixed_["volume"] = GetVolumeLabel(root_, label) ? label.trimmed() : QString();
  }

  // The program with this test's HOME, XDG folders, C locale and variable ARCAVEL_PH_SHELF.
  int RunPh(const QStringList &args, QByteArray *out) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home_);
    env.insert("XDG_CONFIG_HOME", root_ + "/config");
    env.insert("XDG_DATA_HOME", root_ + "/data");
    env.insert("XDG_STATE_HOME", root_ + "/state");
    env.insert("XDG_CACHE_HOME", root_ + "/cache");
    env.insert("XDG_RUNTIME_DIR", root_ + "/run");
    env.insert("TMPDIR", root_ + "/tmp");
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("LANG", "C.UTF-8");
    env.insert("ARCAVEL_PH_SHELF", "shelf");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    QDir().mkpath(root_ + "/tmp");
    QDir().mkpath(root_ + "/run");
    ::chmod(QFile::encodeName(root_ + "/run").constData(), 0700);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(root_);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ARCAVEL_BIN), args);
    if (!p.waitForStarted(10000)) return -1;
    return Finish(p, out);
  }

  // A task file: Global lines, then one [DirNNN] section per source folder.
  QString PhTask(const QString &name, const QStringList &global, const QStringList &sources) {
    QByteArray text = "[Global]\r\nLogFile=2\r\nDirCount=" + QByteArray::number(sources.size()) + "\r\n";
    for (const QString &line : global) text += line.toUtf8() + "\r\n";
    for (int i = 0; i < sources.size(); ++i)
      text += "[Dir" + QByteArray::number(i).rightJustified(3, '0') + "]\r\nEnabled=1\r\nBackupMode=1\r\nSource=" +
              sources.at(i).toUtf8() + "\r\n";
    const QString path = root_ + "/" + name + ".buj";
    WriteFile(path, text);
    return path;
  }

  // Runs a task and keeps the moments before and after; the exit code.
  int RunTimed(const QString &task, QByteArray *out) {
    before_ = QDateTime::currentDateTime();
    const int rc = RunPh({task, "-force"}, out);
    after_ = QDateTime::currentDateTime();
    return rc;
  }

  // Whether a path made from the pattern at some second of the last run exists.
  QString FoundAtRunTime(const std::function<QString(const QDateTime &)> &pathAt) const {
    for (QDateTime t = before_.addSecs(-1); t <= after_.addSecs(1); t = t.addSecs(1))
      if (QFile::exists(pathAt(t))) return pathAt(t);
    return {};
  }

  QString home_;
  std::map<QString, QString> fixed_;
  QDateTime before_, after_;
};

}  // namespace arcavel::test
