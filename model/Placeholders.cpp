#include "model/Placeholders.h"

#include "base/ProgramPaths.h"
#include "base/ShellServices.h"
#include "base/SystemFunctions.h"
#include "model/BuConsts.h"
#include "model/Destinations.h"
#include "model/Volumes.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QStandardPaths>


#include <atomic>

namespace arcavel {

namespace {

std::atomic<const TPlaceholderSystem *> g_system{nullptr};

QString Pad(int value, int digits) { return QString::number(value).rightJustified(digits, u'0'); }

// The folders of the path and system groups on Linux: the user's own ones by the XDG rules
// (under HOME), the shared ones by the file-system hierarchy. Linux keeps no separate 32-bit
// program tree, so the "(x86)" forms name the same folders as the plain ones. Favourites are
// no folder on Linux: a null text leaves that placeholder as written.
QString SystemFolder(const QString &name) {
  auto std = [](QStandardPaths::StandardLocation l) { return QStandardPaths::writableLocation(l); };
  if (name == u"perspath") return GetDocumentsPath();
  if (name == u"apppath" || name == u"appdata") return GetAppDataPath();
  if (name == u"localappdata") return std(QStandardPaths::GenericDataLocation);
  if (name == u"profile" || name == u"userprofile") return GetUserProfileDir();
  if (name == u"desktop") return GetDesktopDir();
  if (name == u"public") return GetPublicDir();
  if (name == u"progfiles" || name == u"programfiles" || name == u"programfiles(x86)") return GetProgramFilesPath();
  if (name == u"commonprogramfiles" || name == u"commonprogramfiles(x86)") return QStringLiteral("/usr/lib");
  if (name == u"allusersprofile" || name == u"programdata") return QStringLiteral("/var/lib");
  if (name == u"progpath") {
    QString folder = ProgramFolder();
    while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    return folder;
  }
  if (name == u"sysdir") return QStringLiteral("/usr/bin");
  return {};  // favourites and anything else the system does not know
}

const TPlaceholderSystem &DefaultSystemRef() {
  static const TPlaceholderSystem s = DefaultPlaceholderSystem();
  return s;
}

QString NoSlashHome(QString home) {
  while (home.size() > 1 && home.endsWith(u'/')) home.chop(1);
  return home == u"/" ? QString() : home;
}

QString Strip(const char16_t *name) {
  QString n = QString::fromUtf16(name);
  return n.mid(1, n.size() - 2);
}

QDateTime Now() { return Clock().NowLocal(); }

QString YearAndWeek(const QDate &d) {
  int isoYear = 0;
  const int week = d.weekNumber(&isoYear);
  return Pad(isoYear, 4) + u'-' + Pad(week, 2);
}

QString DateValue(int index, const QDate &d) {
  const TPlaceholderSystem &sys = PlaceholderSystem();
  switch (index) {
    case 0: return d.toString(u"yyyy-MM-dd");
    case 1: return YearAndWeek(d);
    case 2: return QLocale().dayName(d.dayOfWeek(), QLocale::ShortFormat).remove(u'.');
    case 3: return QLocale().dayName(d.dayOfWeek(), QLocale::LongFormat).remove(u'.');
    case 4: return QString::number(d.dayOfWeek());
    case 5: return Pad(d.dayOfYear(), 3);
    case 6: return Pad(d.weekNumber(), 2);
    case 7: return Pad(d.day(), 2);
    case 8: return QString::number(IsoWeekOfMonth(d));
    case 9: return Pad(d.month(), 2);
    case 10: return QLocale().monthName(d.month(), QLocale::LongFormat).remove(u'.');
    case 11: return Pad(d.year(), 4);
    case 12: return sys.UserName ? sys.UserName() : QString();
    case 13: return sys.ComputerName ? sys.ComputerName() : QString();
  }
  return {};
}

bool Contains(const QString &text, const char16_t *name) {
  return text.contains(QString::fromUtf16(name), Qt::CaseInsensitive);
}

}  // namespace

TPlaceholderSystem DefaultPlaceholderSystem() {
  TPlaceholderSystem s;
  s.UserName = GetCurrentUserName;
  s.ComputerName = GetComputerNameStr;
  s.Folder = SystemFolder;
  s.EnvVar = [](const QString &name) { return qEnvironmentVariable(name.toLocal8Bit().constData()); };
  return s;
}

const TPlaceholderSystem &PlaceholderSystem() {
  const TPlaceholderSystem *s = g_system.load();
  return s ? *s : DefaultSystemRef();
}

void SetPlaceholderSystem(const TPlaceholderSystem *system) { g_system.store(system); }

QString ReplaceText(const QString &text, const QString &name, const QString &value) {
  if (name.isEmpty()) return text;
  QString out = text;
  out.replace(name, value, Qt::CaseInsensitive);
  return out;
}

int IsoWeekOfMonth(const QDate &date) {
  // The Thursday of the date's week decides the month the week belongs to.
  const QDate thursday = date.addDays(4 - date.dayOfWeek());
  return (thursday.day() - 1) / 7 + 1;
}

QString ReplaceDatePlaceholders(const QString &text, int count) {
  QString s = text;
  const QDateTime now = Now();
  const QDate today = now.date();
  for (size_t i = 0; i < kDatePlaceholders.size(); ++i) {
    if (Contains(s, kDatePlaceholders[i]))
      s = ReplaceText(s, QString::fromUtf16(kDatePlaceholders[i]), DateValue(int(i), today));
  }
  if (count > 0) {
    for (int k = 3; k <= 7; ++k) {
      const QString head = QString::fromUtf16(kTimePlaceholders[k]).left(3);  // "%d#" ...
      const qsizetype p = s.indexOf(head, 0, Qt::CaseInsensitive);
      if (p < 0) continue;
      const qsizetype q = s.indexOf(u'%', p + 1);
      QString value;
      qsizetype end;  // last position of the form as written
      if (q > p + 3) {
        end = q;
        bool ok = false;
        const int n = s.mid(p + 3, q - p - 3).toInt(&ok);
        if (ok && n >= 1) {
          int x = 0;
          switch (k) {
            case 3: x = today.dayOfYear(); break;
            case 4: x = today.weekNumber(); break;
            case 5: x = today.month(); break;
            case 6: x = today.year(); break;
            default: x = count; break;
          }
          const int digits = n >= 100 ? 3 : n >= 10 ? 2 : 1;
          value = Pad((x - 1) % n + 1, digits);
        }
      } else if (q >= 0) {
        end = q;  // "%d#%": no cycle length
      } else {
        continue;  // not closed: not a placeholder
      }
      s = ReplaceText(s, s.mid(p, end - p + 1), value);
    }
  }
  for (size_t i = 0; i < kTimePlaceholders.size(); ++i) {
    if (!Contains(s, kTimePlaceholders[i])) continue;
    const TPlaceholderSystem &sys = PlaceholderSystem();
    QString value;
    switch (i) {
      case 0: value = now.time().toString(u"HHmmss"); break;
      case 1: value = Pad(now.time().hour(), 2); break;
      case 2: value = Pad(now.time().minute(), 2); break;
      case 8: value = sys.UserName ? sys.UserName() : QString(); break;
      case 9: value = sys.ComputerName ? sys.ComputerName() : QString(); break;
      default: break;  // the literal cyclic patterns, %volume% and %mode% go
    }
    s = ReplaceText(s, QString::fromUtf16(kTimePlaceholders[i]), value);
  }
  return s;
}

QString ReplacePathPlaceholders(const QString &text) {
  if (text.isEmpty()) return text;
  const TPlaceholderSystem &sys = PlaceholderSystem();
  QString s = text;
  auto replaceGroup = [&](const auto &table) {
    for (const char16_t *name : table) {
      if (!Contains(s, name)) continue;
      const QString key = Strip(name);
      QString value;
      // %user% and %computer% name the user and the computer here too: a folder such as
      // /srv/backup/%user% must not put every user's files into one.
      if (key == u"username" || key == u"user") {
        value = sys.UserName ? sys.UserName() : QString();
      } else if (key == u"computername" || key == u"computer") {
        value = sys.ComputerName ? sys.ComputerName() : QString();
      } else {
        value = sys.Folder ? sys.Folder(key) : QString();
        // A folder the system has no meaning for stays as written, so that a path holding it
        // is reported by that name rather than silently losing a level.
        if (value.isNull()) continue;
      }
      s = ReplaceText(s, QString::fromUtf16(name), value);
    }
  };
  replaceGroup(kPathPlaceholders);
  replaceGroup(kSystemPlaceholders);
  // A leading "~" names the home folder, as in every Linux path a user types; "~name" and a
  // "~" inside a path stay as written.
  if ((s == u"~" || s.startsWith(u"~/")) && sys.Folder) {
    const QString home = sys.Folder(QStringLiteral("profile"));
    if (!home.isEmpty()) {
      s = NoSlashHome(home) + s.mid(1);
      if (s.isEmpty()) s = QStringLiteral("/");
    }
  }
  return s;
}

QString ReplaceEnvVarForms(const QString &text) {
  const TPlaceholderSystem &sys = PlaceholderSystem();
  QString s = text;
  // Walk the pieces enclosed by two "%" in the text as given; the search goes on behind each
  // closing sign.
  qsizetype pos = 0;
  while (true) {
    const qsizetype a = text.indexOf(u'%', pos);
    if (a < 0) break;
    const qsizetype b = text.indexOf(u'%', a + 1);
    if (b < 0) break;
    const QString piece = text.mid(a, b - a + 1);
    pos = b + 1;
    if (!piece.startsWith(u"%evar", Qt::CaseInsensitive)) continue;
    const QString inner = piece.mid(1, piece.size() - 2);
    const qsizetype open = inner.indexOf(u'(');
    if (open < 0) continue;
    const qsizetype close = inner.indexOf(u')', open + 1);
    if (close < 0) continue;
    const QString name = inner.mid(open + 1, close - open - 1);
    const QString value = sys.EnvVar ? sys.EnvVar(name) : QString();
    if (!value.isEmpty()) s = ReplaceText(s, piece, value);
  }
  return s;
}

QString ReplaceNamePlaceholders(const QString &text, const QString &volume, int count) {
  const QString s = ReplaceEnvVarForms(ReplaceText(text, QStringLiteral("%volume%"), volume));
  return ReplaceDatePlaceholders(s, count);
}

// A drive's or volume's name as part of a log file's name: the drive "/" is "root", and a
// label never adds a folder to the name ("/" and a name of dots become "_").
static QString NameInLogName(QString name) {
  name.replace(u'/', u'_');
  if (!name.isEmpty() && name.count(u'.') == name.size()) name = QStringLiteral("_");
  return name;
}

QString ReplaceLogPlaceholders(const QString &text, const QString &dest) {
  QString s = text;
  const QDateTime now = Now();
  const QDate today = now.date();
  const TPlaceholderSystem &sys = PlaceholderSystem();
  for (size_t i = 0; i < std::size(kLogPlaceholders); ++i) {
    if (!Contains(s, kLogPlaceholders[i])) continue;
    QString value;
    switch (i) {
      case 0: value = today.toString(u"yyyy-MM-dd"); break;
      case 1: value = now.time().toString(u"HHmmss"); break;
      case 2: value = YearAndWeek(today); break;
      case 3: value = today.toString(u"yyyy-MM"); break;
      case 4: value = Pad(today.year(), 4); break;
      case 5: value = sys.UserName ? sys.UserName() : QString(); break;
      case 6: value = sys.ComputerName ? sys.ComputerName() : QString(); break;
      case 7: value = dest; break;
      case 8: value = NameInLogName(DriveNameOf(DriveOfPath(ExpandVolumePath(dest, false)))); break;
      case 9: value = NameInLogName(VolumeLabelForLog(dest)); break;
    }
    s = ReplaceText(s, QString::fromUtf16(kLogPlaceholders[i]), value);
  }
  return s;
}

QString ExpandEnvVars(const QString &text) {
  const TPlaceholderSystem &sys = PlaceholderSystem();
  QString out;
  qsizetype pos = 0;
  while (true) {
    const qsizetype a = text.indexOf(u'%', pos);
    if (a < 0) {
      out += text.mid(pos);
      break;
    }
    out += text.mid(pos, a - pos);
    const qsizetype b = text.indexOf(u'%', a + 1);
    if (b < 0) {
      out += text.mid(a);
      break;
    }
    const QString name = text.mid(a + 1, b - a - 1);
    const QString value = (sys.EnvVar && !name.isEmpty()) ? sys.EnvVar(name) : QString();
    out += value.isEmpty() ? text.mid(a, b - a + 1) : value;
    pos = b + 1;
  }
  return out;
}

QString PathBeforePlaceholder(const QString &path) {
  if (!path.contains(u'%')) return path;
  QString out;
  for (const QString &part : path.split(u'/')) {
    if (part.contains(u'%')) break;
    out += part + u'/';
  }
  return out;
}

bool HasPlaceholders(const QString &text) {
  for (const char16_t *name : kDatePlaceholders)
    if (Contains(text, name)) return true;
  for (int i : {0, 1, 2, 8, 9, 10, 11})
    if (Contains(text, kTimePlaceholders[i])) return true;
  for (int i = 3; i <= 7; ++i)
    if (text.contains(QString::fromUtf16(kTimePlaceholders[i]).left(3), Qt::CaseInsensitive)) return true;
  return false;
}

}  // namespace arcavel
