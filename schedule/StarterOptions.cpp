/*
 * Reads and writes the option text of a task that starts backup groups. ParseStarterOptions fills
 * the record from the text, BuildStarterOptions writes the options in a fixed order, and
 * StarterCommandLine puts the chosen groups in front of them. The Action numbers are the link
 * between both directions, so a new action needs a branch in each.
 */
#include "schedule/StarterOptions.h"

#include "base/ProcessExec.h"
#include "base/StrUtils.h"
#include "model/TaskTexts.h"

namespace arcavel {

TStarterOptions ParseStarterOptions(const QString &options, const QStringList &available, bool lockScreenOffered) {
  TStarterOptions o;
  for (const QString &item : SplitCommandLine(options)) {
    if (!item.startsWith(u'/') && !item.startsWith(u'-')) {
      // A group is taken only when it is available and not chosen yet; the chosen ones keep the
      // order of the text.
      for (const QString &c : available)
        if (c == item && !o.Configs.contains(c)) o.Configs << c;
      continue;
    }
    const QString name = item.mid(1);
    if (name.isEmpty()) continue;
    // The value tests below may change value, so each starts again from name.
    QString value = name;
    bool ok = false;
    if (MatchesKeyword(name, QStringLiteral("prompt"))) {
      o.Action = 1;
    } else if (value = name; MatchesKeywordValue(value, QStringLiteral("suspend"))) {
      const QString v = value.toLower();
      if (v == u"standby") o.Action = 2;
      if (v == u"hibernate") o.Action = 3;
    } else if (value = name; MatchesKeywordValue(value, QStringLiteral("end"))) {
      const QString v = value.toLower();
      if (v == u"logoff") o.Action = 4;
      if (v == u"restart") o.Action = 6;
      if (v == u"poweroff" || v == u"shutdown") o.Action = 5;
    } else if (value = name; MatchesKeywordValue(value, QStringLiteral("erractions"))) {
      o.ErrorActions = value.toInt(&ok);
      if (!ok) o.ErrorActions = 0;
    } else if (MatchesKeyword(name, QStringLiteral("term"))) {
      o.Terminate = true;
    } else if (MatchesKeyword(name, QStringLiteral("lockscreen"))) {
      // The option is recognised but has no effect where the box is not offered.
      if (lockScreenOffered) o.LockScreen = true;
    } else if (value = name; MatchesKeywordValue(value, QStringLiteral("ini"))) {
      o.IniPath = value;
    } else if (value = name; MatchesKeywordValue(value, QStringLiteral("logmode"))) {
      const int n = value.toInt(&ok);
      // Only a readable 0 turns the log off; "logmode:2" and an unreadable number both turn it on.
      o.WriteLog = ok ? n != 0 : true;
    }
  }
  return o;
}

QString BuildStarterOptions(const TStarterOptions &o) {
  QString s = QStringLiteral("-force");
  if (!o.IniPath.isEmpty()) s += CmdStringOption(QStringLiteral("ini"), o.IniPath);
  // The record knows only on and off, so a higher log mode is written back as 1.
  if (o.WriteLog) s += CmdIntOption(QStringLiteral("logmode"), 1);
  if (o.LockScreen) s += CmdSwitch(QStringLiteral("lockscreen"));
  switch (o.Action) {
    case 1: s += CmdSwitch(QStringLiteral("prompt")); break;
    case 2: s += CmdStringOption(QStringLiteral("suspend"), QStringLiteral("standby")); break;
    case 3: s += CmdStringOption(QStringLiteral("suspend"), QStringLiteral("hibernate")); break;
    case 4: s += CmdStringOption(QStringLiteral("end"), QStringLiteral("logoff")); break;
    case 5: s += CmdStringOption(QStringLiteral("end"), QStringLiteral("shutdown")); break;
    case 6: s += CmdStringOption(QStringLiteral("end"), QStringLiteral("restart")); break;
    default: break;
  }
  // Relies on the end actions being 4 and up: with standby (2) Terminate is not written.
  if (o.Action >= 4 && o.Terminate) s += CmdSwitch(QStringLiteral("term"));
  if (o.ErrorActions > 0) s += CmdIntOption(QStringLiteral("erractions"), o.ErrorActions);
  return s;
}


QString StarterCommandLine(const TStarterOptions &o) {
  QString s;
  // The blank after each group also parts the last one from the options: Daily and My docs give
  // Daily "My docs" -force.
  for (const QString &c : o.Configs) s += (c.contains(u' ') ? u'"' + c + u'"' : c) + u' ';
  return s + BuildStarterOptions(o);
}

}  // namespace arcavel
