/*
 * Converts start options between the record of the settings page and the program's command line.
 * BuildStartOptions writes options in a fixed order, ParseStartOptions reads them back in whatever
 * order they come, and StartArguments splits the built text into a list and adds the task files.
 * Options the parser does not know travel through UserOptions, so they survive a round trip.
 */
#include "schedule/StartOptions.h"

#include "base/PathUtils.h"
#include "base/ProcessExec.h"
#include "base/StrUtils.h"

namespace arcavel {

namespace {

// The position is the Prompt value. Building and parsing both index this table, so the order must
// stay.
const char *const kPrompt[] = {"wait", "delay", "quiet", "error", "silent"};

// "-name" or "-name:value"; quoted as one argument when it holds a blank.
QString Option(const QString &name, const QString &value = {}) {
  // A null value writes the bare name; a value that is empty but not null would still write the
  // colon.
  const QString item = u'-' + name + (value.isNull() ? QString() : u':' + value);
  return u' ' + QuoteArgument(item);
}

}  // namespace

QString BuildStartOptions(const TSchedStartOptions &o, bool withIni) {
  QString s;
  switch (o.Kind) {
    case akRestore: s += Option(QStringLiteral("restore")); break;
    case akCleanup: s += Option(QStringLiteral("clean")); break;
    case akVerify: s += Option(QStringLiteral("verify")); break;
    case akSchedule:
    case akStarter: s += u' '; break;
    case akBackup:
    case akTessoro:
      s += Option(QStringLiteral("force")) + Option(QStringLiteral("startapp"), QStringLiteral("scheduler"));
      break;
  }
  if (o.Hide) s += Option(QStringLiteral("hide"));
  if (o.Parallel) s += Option(QStringLiteral("parallel"));
  // The range check also guards the table index; a Prompt outside 0 to 4 writes no option.
  if (o.Prompt >= 0 && o.Prompt <= 4) s += Option(QStringLiteral("prompt"), QLatin1String(kPrompt[o.Prompt]));
  // The time matters only for the prompts that close by themselves, so "-wait:5" is left out for
  // the others.
  if (o.Prompt == 1 || o.Prompt == 3) s += Option(QStringLiteral("wait"), QString::number(o.Wait));
  if (o.ErrActions > 0) s += Option(QStringLiteral("erractions"), QString::number(o.ErrActions));
  if (o.Priority == 1) s += Option(QStringLiteral("speed"), QStringLiteral("slow"));
  if (o.Priority == 2) s += Option(QStringLiteral("speed"), QStringLiteral("fast"));
  if (withIni && !o.IniFile.isEmpty()) s += Option(QStringLiteral("ini"), o.IniFile);
  if (o.LogMode > 0) s += Option(QStringLiteral("logmode"), QString::number(o.LogMode));
  // Row 0 is a filler that lets EndAction be the index: 4 gives "-end:shutdown". The check below
  // keeps the index within 1 to 5.
  static const char *const kEnd[][2] = {{"", ""},           {"suspend", "standby"}, {"suspend", "hibernate"},
                                        {"end", "logoff"},  {"end", "shutdown"},    {"end", "restart"}};
  if (o.EndAction >= 1 && o.EndAction <= 5)
    s += Option(QLatin1String(kEnd[o.EndAction][0]), QLatin1String(kEnd[o.EndAction][1]));
  // Appended without quoting, because the parser has already quoted each item it put there.
  if (!o.UserOptions.isEmpty()) s += u' ' + o.UserOptions;
  return s;
}

QStringList StartArguments(const TSchedStartOptions &o, bool withIni) {
  // Splitting undoes the quotes that Option added, so every option is one list element. The task
  // files are added after the split, and a blank in a path therefore cannot break it apart.
  return SplitCommandLine(BuildStartOptions(o, withIni)) + o.Tasks;
}

TSchedStartOptions ParseStartOptions(const QString &args, const QString &taskFolder) {
  TSchedStartOptions o;
  QStringList user;
  for (const QString &item : SplitCommandLine(args)) {
    if (!item.startsWith(u'-')) {
      // A task file: relative to the task folder when it lies in it.
      const QString folder = AddPathDelimiter(taskFolder);
      // With the folder "/home/u/tasks", the item "/home/u/tasks/a.x" is kept as "a.x"; a file
      // elsewhere keeps its full path.
      o.Tasks << (!taskFolder.isEmpty() && item.startsWith(folder) ? item.mid(folder.size()) : item);
      continue;
    }
    QString t = item.mid(1);
    // A lone "-" names no option and is dropped.
    if (t.isEmpty()) continue;
    // Gives def when the text is not a whole number, so "-wait:abc" yields 5 seconds.
    const auto number = [](const QString &v, int def) {
      bool ok = false;
      const int n = v.toInt(&ok);
      return ok ? n : def;
    };
    if (MatchesKeywordValue(t, QStringLiteral("end"))) {
      if (MatchesKeyword(t, QStringLiteral("logoff"))) o.EndAction = 3;
      else if (MatchesKeyword(t, QStringLiteral("restart"))) o.EndAction = 5;
      else if (MatchesKeyword(t, QStringLiteral("poweroff")) || MatchesKeyword(t, QStringLiteral("shutdown")))
        o.EndAction = 4;
    } else if (MatchesKeywordValue(t, QStringLiteral("suspend"))) {
      if (MatchesKeyword(t, QStringLiteral("standby"))) o.EndAction = 1;
      else if (MatchesKeyword(t, QStringLiteral("hibernate"))) o.EndAction = 2;
    } else if (MatchesKeywordValue(t, QStringLiteral("erractions"))) {
      o.ErrActions = number(t, 0);
    } else if (MatchesKeywordValue(t, QStringLiteral("speed"))) {
      if (MatchesKeyword(t, QStringLiteral("fast"))) o.Priority = 2;
      else if (MatchesKeyword(t, QStringLiteral("slow"))) o.Priority = 1;
    } else if (MatchesKeywordValue(t, QStringLiteral("ini"))) {
      o.IniFile = t;
    } else if (MatchesKeywordValue(t, QStringLiteral("wait"))) {
      o.Wait = number(t, 5);
    } else if (MatchesKeywordValue(t, QStringLiteral("logmode"))) {
      o.LogMode = number(t, 0);
    } else if (MatchesKeywordValue(t, QStringLiteral("prompt"))) {
      // An unknown word leaves Prompt as it was.
      for (int i = 0; i < 5; ++i)
        if (MatchesKeyword(t, QLatin1String(kPrompt[i]))) {
          o.Prompt = i;
          break;
        }
    } else if (MatchesKeyword(t, QStringLiteral("quiet"))) {
      // The short form of "-prompt:quiet"; BuildStartOptions writes the long one.
      o.Prompt = 2;
    } else if (MatchesKeyword(t, QStringLiteral("hide"))) {
      o.Hide = true;
    } else if (MatchesKeyword(t, QStringLiteral("parallel"))) {
      o.Parallel = true;
    } else if (MatchesKeyword(t, QStringLiteral("force"))) {
      if (o.Kind != akTessoro) o.Kind = akBackup;
    } else if (MatchesKeyword(t, QStringLiteral("clean"))) {
      // Of several kinds in one text the last one wins: "-clean -verify" gives akVerify.
      o.Kind = akCleanup;
    } else if (MatchesKeyword(t, QStringLiteral("restore"))) {
      o.Kind = akRestore;
    } else if (MatchesKeyword(t, QStringLiteral("verify"))) {
      o.Kind = akVerify;
    } else if (MatchesKeyword(t, QStringLiteral("mode"))) {
      o.Kind = akSchedule;
    } else if (MatchesKeyword(t, QStringLiteral("sched")) || MatchesKeywordValue(t, QStringLiteral("startapp"))) {
      // dropped: written again by BuildStartOptions
    } else {
      // The item is stored with its dash and quoted again, so that a later split yields the same
      // single item.
      user << QuoteArgument(item);
    }
  }
  o.UserOptions = user.join(u' ');
  return o;
}

}  // namespace arcavel
