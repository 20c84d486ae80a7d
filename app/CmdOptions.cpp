/*
 * Turns the argument list into start flags and run options through one keyword table.
 * MatchCmdOption finds the option of a text and cuts out its value; ScanCmdLine uses it for the
 * early flags and the expanded argument list, while ReadCmdOptions passes arguments to
 * ReadCmdOption, which fills a TCmdLineOptions. Both passes open response files with ReadCmdFile,
 * so they see the same items when given the same settings folder. Arguments apply from left to
 * right, and what depends on several options is settled after the last one.
 */
#include "app/CmdOptions.h"

#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "model/IniKeyTable.h"
#include "platform/Clock.h"
#include "platform/FileName.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QDate>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <algorithm>

namespace arcavel {

namespace {

// One row of the keyword table, read in both directions: text to option in MatchCmdOption, option
// to text in CmdOptionKeyword.
struct TKeyword {
  TCmdOption option;
  const char *keyword;
  // True: the row matches only a text with a colon after the name, so a bare abbreviation falls
  // through to a later keyword without a value.
  bool takesValue;
};

// In test order; see TCmdOption.
constexpr TKeyword kKeywords[] = {
    {TCmdOption::Portable, "portable", false},  {TCmdOption::End, "end", true},           {TCmdOption::Retard, "retard", false},
    {TCmdOption::Suspend, "suspend", true},     {TCmdOption::Sched, "sched", false},      {TCmdOption::StartApp, "startapp", true},
    {TCmdOption::Speed, "speed", true},         {TCmdOption::Ini, "ini", true},           {TCmdOption::ZipName, "zipname", true},
    {TCmdOption::TaskDir, "taskdir", true},     {TCmdOption::BackupDir, "backupdir", true}, {TCmdOption::Directory, "directory", true},
    {TCmdOption::TempDir, "tempdir", true},     {TCmdOption::Delay, "delay", true},       {TCmdOption::TimeSlot, "timeslot", true},
    {TCmdOption::Gap, "gap", true},             {TCmdOption::Status, "status", true},     {TCmdOption::Wait, "wait", true},
    {TCmdOption::XInst, "xinst", true},         {TCmdOption::Mode, "mode", true},         {TCmdOption::Lang, "lang", true},
    {TCmdOption::LogMode, "logmode", true},     {TCmdOption::LogDir, "logdir", true},     {TCmdOption::NoAction, "noaction", false},
    {TCmdOption::ErrActions, "erractions", true}, {TCmdOption::Edit, "edit", false},      {TCmdOption::Prompt, "prompt", true},
    {TCmdOption::Quiet, "quiet", false},        {TCmdOption::Hide, "hide", false},        {TCmdOption::NoSound, "nosound", false},
    {TCmdOption::NoUpdate, "noupdate", false},  {TCmdOption::Dark, "dark", false},        {TCmdOption::Stay, "stay", false},
    {TCmdOption::Disable, "disable", false},    {TCmdOption::Parallel, "parallel", false}, {TCmdOption::User, "user", true},
    {TCmdOption::Auto, "auto", false},          {TCmdOption::ShowLog, "showlog", false},  {TCmdOption::Force, "force", false},
    {TCmdOption::Clean, "clean", false},        {TCmdOption::Verify, "verify", false},    {TCmdOption::Restore, "restore", false},
    {TCmdOption::ReplDrive, "repldrive", true}, {TCmdOption::Retain, "retain", false},    {TCmdOption::Reset, "reset", false},
    {TCmdOption::Elevate, "elevate", false},
};

// Index of the first value keyword that value abbreviates, -1 for none.
int MatchValue(const QString &value, std::initializer_list<const char *> keywords) {
  // The index follows the list order and callers switch on it, so inserting a keyword shifts their
  // case labels. The first match wins: "s" for the end option gives 0 (shutdown), not 7 (standby).
  int i = 0;
  for (const char *k : keywords) {
    if (MatchesKeyword(value, QString::fromLatin1(k))) return i;
    ++i;
  }
  return -1;
}

// A number from the start of a value (leading blanks skipped, read up to the first blank).
bool ReadNumber(const QString &value, int &n) {
  // "5 min" reads as 5, but "5min" fails. A failure leaves 0 in n, so callers test the result and
  // put in their own fallback.
  const QString t = value.trimmed().section(u' ', 0, 0);
  bool ok = false;
  n = t.toInt(&ok);
  return ok;
}

QString Expand(const QString &value) { return ReplaceEnvVars(value); }

// Eight digits yyyymmdd at the front of text; false when they do not form a valid date.
bool TakeDate(QString &text, double &day) {
  if (text.size() < 8) return false;
  const QString digits = text.left(8);
  // isDigit also accepts digits of other scripts; the range test limits the date to ASCII.
  for (QChar c : digits)
    if (!c.isDigit() || c.unicode() > 127) return false;
  // Eight digits are not enough: 20240230 is no calendar day and is refused below.
  const QDate d(digits.left(4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt());
  if (!d.isValid()) return false;
  // day and text change only on success. From "20240105-20240110" the text left is "-20240110",
  // with the separator at its front.
  day = DayNumber(d);
  text.remove(0, 8);
  return true;
}

}  // namespace

// value is written only when a row matches, and emptied for a row that takes none; otherwise it
// keeps what the caller had in it.
TCmdOption MatchCmdOption(const QString &optionText, QString &value) {
  // A lone "-" would abbreviate every keyword: it selects nothing.
  if (optionText.isEmpty()) return TCmdOption::None;
  // Only the first colon separates, so a value may hold more of them: "user:a:b" yields "a:b".
  const qsizetype colon = optionText.indexOf(u':');
  for (const TKeyword &k : kKeywords) {
    const QString keyword = QString::fromLatin1(k.keyword);
    if (k.takesValue) {
      // A value row needs a name before a colon. So "d" skips directory and delay and ends at
      // dark, while "d:x" stops at directory.
      if (colon <= 0) continue;
      if (MatchesKeyword(optionText.left(colon), keyword)) {
        value = optionText.mid(colon + 1);
        return k.option;
      }
    } else if (MatchesKeyword(optionText, keyword)) {
      value.clear();
      return k.option;
    }
  }
  return TCmdOption::None;
}

// Gives the full keyword without the leading "-" or a colon. TCmdOption::None has no row and gives
// an empty string.
QString CmdOptionKeyword(TCmdOption option) {
  for (const TKeyword &k : kKeywords)
    if (k.option == option) return QString::fromLatin1(k.keyword);
  return QString();
}

TCmdLineOptions::TCmdLineOptions() {
  // The default time period: not given; yesterday to today, 06:00, one day.
  const QDate today = Clock().NowLocal().date();
  CmdTimePeriod.Mode = tmOff;
  CmdTimePeriod.TmRef = trModify;
  CmdTimePeriod.Dat1 = DayNumber(today.addDays(-1));
  CmdTimePeriod.Dat2 = DayNumber(today);
  // A fraction of a day: 0.25 x 24 hours is 06:00.
  CmdTimePeriod.DayTime = 0.25;
  CmdTimePeriod.Days = 1;
}

TTimePeriod ParseTimePeriod(const QString &value) {
  // Fields the text does not set keep the defaults computed from today, so an empty text returns
  // mode tmOff.
  TTimePeriod tp = TCmdLineOptions().CmdTimePeriod;
  QString v = value;
  if (v.isEmpty()) return tp;
  auto first = [&v] { return v.isEmpty() ? QChar() : v.at(0).toUpper(); };
  // An optional C or B picks the reference date, and the rest is read as if it stood alone: "CD7"
  // gives trCreate with tmLastDays and 7 days. The letter by itself is an error.
  if (first() == u'C' || first() == u'B') {
    tp.TmRef = first() == u'C' ? trCreate : trBoth;
    v.remove(0, 1);
    if (v.isEmpty()) {
      tp.Mode = tmError;
      return tp;
    }
  }
  const QChar c = first();
  if (c.isDigit()) {
    if (!TakeDate(v, tp.Dat1)) {
      tp.Mode = tmError;
      return tp;
    }
    // A single date covers one day: "20240105" sets both ends of the span to it.
    if (v.isEmpty()) {
      tp.Dat2 = tp.Dat1;
    } else {
      v.remove(0, 1);  // the separator
      if (!TakeDate(v, tp.Dat2)) {
        tp.Mode = tmError;
        return tp;
      }
    }
    tp.Mode = tmSpan;
    return tp;
  }
  v.remove(0, 1);
  bool ok = true;
  // The comma expressions set the mode even when the date or number cannot be read; the test of ok
  // after the switch then replaces it with tmError, as for "D" without a number.
  switch (c.unicode()) {
    case u'+': ok = TakeDate(v, tp.Dat1), tp.Mode = tmNewer; break;
    case u'-': ok = TakeDate(v, tp.Dat2), tp.Mode = tmOlder; break;
    case u'T': ok = TakeDate(v, tp.Dat1), tp.Mode = tmToday; break;
    case u'D': tp.Days = v.trimmed().toInt(&ok), tp.Mode = tmLastDays; break;
    case u'O': tp.Days = v.trimmed().toInt(&ok), tp.Mode = tmPrevDays; break;
    case u'U': tp.Mode = tmUpdate; break;
    // An unknown letter is not an error but gives tmPrompt.
    default: tp.Mode = tmPrompt; break;
  }
  if (!ok) tp.Mode = tmError;
  return tp;
}

// Reads the leading digits, then looks for M and R, in either order, in the next two characters:
// "5M" gives 300 seconds, "5MR" a random 1 to 300. A text without leading digits gives 0.
int ParseStartDelay(const QString &value) {
  qsizetype i = 0;
  int64_t n = 0;
  // The limit keeps n below 1000000000, so the multiplication by 60 cannot overflow 64 bits; the
  // min at the end brings the result into the range of int.
  while (i < value.size() && value.at(i).isDigit() && value.at(i).unicode() < 128 && n < 100000000) {
    n = n * 10 + (value.at(i).unicode() - '0');
    ++i;
  }
  const QString flags = value.mid(i, 2).toUpper();
  if (flags.contains(u'M')) n *= 60;
  // bounded returns 0 to n - 1, so adding 1 gives 1 to n. A delay of 0 skips the draw, which needs
  // a positive bound.
  if (n > 0 && flags.contains(u'R')) n = 1 + QRandomGenerator::global()->bounded(qint64(n));
  return int(std::min<int64_t>(n, INT32_MAX));
}

bool ReadCmdFile(const QString &name, const QString &settingsDir, QStringList &items) {
  items.clear();
  QString path = name;
  // A name that exists as given wins over one in the settings folder, which is tried only for
  // relative names.
  if (!EntryExists(path) && !path.startsWith(u'/') && !settingsDir.isEmpty())
    path = settingsDir + u'/' + name;
  QByteArray raw;
  // items was cleared before this, so false comes with an empty list; an empty file that can be
  // read gives true and no items.
  if (!PathIsFile(path) || ReadWholeFile(path, raw) != 0) return false;
  QString text;
  // A recognised byte order mark decides the encoding. Without one the bytes are tried as UTF-8,
  // and a single invalid sequence has the whole file decoded again as windows-1252.
  if (auto enc = QStringConverter::encodingForData(raw)) {
    text = QStringDecoder(*enc).decode(raw);
  } else {
    QStringDecoder utf8(QStringConverter::Utf8);
    text = utf8.decode(raw);
    if (utf8.hasError()) text = QStringDecoder("windows-1252").decode(raw);
  }
  // A mark left in the text would stick to the first item and hide its leading "-".
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  for (QString line : text.split(u'\n')) {
    // The cut knows no quoting, so an item cannot contain a semicolon.
    const qsizetype semi = line.indexOf(u';');
    if (semi >= 0) line.truncate(semi);
    // Trim blanks and control characters at both ends.
    qsizetype b = 0, e = line.size();
    while (b < e && line.at(b).unicode() <= 32) ++b;
    while (e > b && line.at(e - 1).unicode() <= 32) --e;
    // The trimming also removes the carriage return that splitting at line feeds leaves behind.
    line = line.mid(b, e - b);
    if (!line.isEmpty()) items << line;
  }
  return true;
}

// Applies one argument without looking at those that follow. Text without a leading "-" becomes a
// task, an empty argument is dropped, and an option that matches no keyword changes nothing.
void ReadCmdOption(TCmdLineOptions &o, const QString &arg) {
  if (!arg.startsWith(u'-')) {
    if (!arg.isEmpty()) o.CmdTasks << arg;
    return;
  }
  QString v;
  const TCmdOption opt = MatchCmdOption(arg.mid(1), v);
  int n = 0;
  switch (opt) {
    case TCmdOption::None:
    case TCmdOption::Lang:
    case TCmdOption::Elevate: break;
    case TCmdOption::Portable:
      o.IsPortable = true;
      // Only names still empty are filled, and a later ini, taskdir or logdir overwrites them, so
      // explicit names win whichever comes first.
      if (o.IniName.isEmpty()) o.IniName = QStringLiteral("%progpath%/arcavel.ini");
      if (o.DirName.isEmpty()) o.DirName = QStringLiteral("%progpath%/tasks");
      if (o.LogDir.isEmpty()) o.LogDir = QStringLiteral("%progpath%/logs");
      break;
    case TCmdOption::End:
      // The case numbers are positions in this list. The last two keywords set SuspendMode and
      // leave LogOffMode alone.
      switch (MatchValue(v, {"shutdown", "lockdown", "logoff", "hybrid", "restart", "poweroff", "idleoff",
                             "standby", "hibernate"})) {
        case 0: o.LogOffMode = dmShutdown; break;
        case 1: o.LogOffMode = dmShutdown, o.LockDown = true; break;
        case 2: o.LogOffMode = dmLogOff; break;
        case 3: o.LogOffMode = dmHybrid; break;
        case 4: o.LogOffMode = dmRestart; break;
        case 5: o.LogOffMode = dmPowerOff; break;
        case 6: o.LogOffMode = dmIdleOff; break;
        case 7: o.SuspendMode = smStandby; break;
        case 8: o.SuspendMode = smHibernate; break;
        default: break;
      }
      break;
    case TCmdOption::Retard: o.EndWait = true; break;
    case TCmdOption::Suspend:
      switch (MatchValue(v, {"standby", "hibernate"})) {
        case 0: o.SuspendMode = smStandby; break;
        case 1: o.SuspendMode = smHibernate; break;
        default: break;
      }
      break;
    case TCmdOption::Sched: o.StartOrigin = 1; break;
    case TCmdOption::StartApp: {
      const int i = MatchValue(v, {"scheduler", "tessoro", "arcavelstarter", "arcavelplaner", "arcavelmon"});
      // Position plus one: "scheduler" gives 1, the same origin as the sched option. An unknown
      // name leaves the origin as it was.
      if (i >= 0) o.StartOrigin = i + 1;
      break;
    }
    case TCmdOption::Speed:
      switch (MatchValue(v, {"fast", "slow"})) {
        case 0: o.RunPriority = rpHigher; break;
        case 1: o.RunPriority = rpLowest; break;
        default: break;
      }
      break;
    case TCmdOption::Ini: o.IniName = Expand(v); break;
    case TCmdOption::ZipName: o.AltZip = Expand(v); break;
    case TCmdOption::TaskDir: o.DirName = Expand(v); break;
    case TCmdOption::BackupDir: o.SubDir = Expand(v); break;
    case TCmdOption::Directory:
      o.SourceDir = Expand(v);
      // A source folder given directly is a backup run, so this selects the force kind and clears
      // the other kinds.
      o.StartTask = o.ProtTask = o.CleanTask = o.VerifyTask = o.RestTask = false;
      o.ForceTask = true;
      break;
    case TCmdOption::TempDir: o.TDir = Expand(v); break;
    case TCmdOption::Delay: o.StartDelay = ParseStartDelay(v); break;
    case TCmdOption::TimeSlot:
    case TCmdOption::Gap: o.CmdTimePeriod = ParseTimePeriod(v); break;
    case TCmdOption::Status:
      switch (MatchValue(v, {"normal", "behind", "ontop"})) {
        case 0: o.StatusStyle = ssNormal; break;
        case 1: o.StatusStyle = ssBehind; break;
        case 2: o.StatusStyle = ssOnTop; break;
        default: break;
      }
      break;
    // Without a readable number the option still counts as given and becomes 5, which keeps it
    // apart from the -1 of an absent option.
    case TCmdOption::Wait: o.CmdWaitTime = ReadNumber(v, n) ? n : 5; break;
    case TCmdOption::XInst: o.ArcavelInstance = ReadNumber(v, n) ? n : 0; break;
    case TCmdOption::Mode: {
      // The three keywords become 1, 2 and 3, which leaves 0 for no mode given.
      const int i = MatchValue(v, {"full", "differential", "incremental"});
      if (i >= 0) o.CmdBackupMode = i + 1;
      break;
    }
    case TCmdOption::LogMode: o.CmdLogMode = ReadNumber(v, n) ? n : 0; break;
    case TCmdOption::LogDir: o.LogDir = Expand(v); break;
    case TCmdOption::NoAction: o.AllowAction = false; break;
    case TCmdOption::ErrActions: o.NoActionOnError = ReadNumber(v, n) ? uint32_t(n) : 0; break;
    case TCmdOption::Edit: o.DoEdit = true; break;
    case TCmdOption::Prompt:
      switch (MatchValue(v, {"wait", "quiet", "error", "silent"})) {
        case 0: o.InterActiveMode = iaPrompt; break;
        case 1: o.InterActiveMode = iaQuiet; break;
        case 2: o.InterActiveMode = iaErrorPrompt; break;
        case 3: o.InterActiveMode = iaQuietError; break;
        // Unlike the other keyword lists, an unmatched value here selects a mode instead of
        // leaving the setting alone.
        default: o.InterActiveMode = iaDelay; break;
      }
      break;
    case TCmdOption::Quiet: o.InterActiveMode = iaQuiet; break;
    case TCmdOption::Hide:
      o.NoSplash = true;
      o.HideRun = true;
      break;
    case TCmdOption::NoSound: o.SoundOn = false; break;
    case TCmdOption::NoUpdate: o.UpdateCheck = false; break;
    case TCmdOption::Dark: o.UseDarkMode = true; break;
    case TCmdOption::Stay: o.StayRun = true; break;
    case TCmdOption::Disable: o.NoAutoMenu = true; break;
    case TCmdOption::Parallel: o.BuParallel = true; break;
    case TCmdOption::User: {
      // Split at the first colon only, so a password may contain colons; without one the password
      // is emptied.
      const qsizetype colon = v.indexOf(u':');
      o.User = colon < 0 ? v : v.left(colon);
      o.Pwd = colon < 0 ? QString() : v.mid(colon + 1);
      break;
    }
    case TCmdOption::Auto:
    case TCmdOption::ShowLog:
    case TCmdOption::Force:
    case TCmdOption::Clean:
    case TCmdOption::Verify:
    case TCmdOption::Restore:
      // All six flags are assigned, not just the chosen one, so the last run option wins and two
      // kinds never hold together.
      o.StartTask = opt == TCmdOption::Auto;
      o.ProtTask = opt == TCmdOption::ShowLog;
      o.ForceTask = opt == TCmdOption::Force;
      o.CleanTask = opt == TCmdOption::Clean;
      o.VerifyTask = opt == TCmdOption::Verify;
      o.RestTask = opt == TCmdOption::Restore;
      break;
    case TCmdOption::ReplDrive: o.ReplaceDrive = v; break;
    case TCmdOption::Retain: o.DelTemp = false; break;
    case TCmdOption::Reset: o.ResetForm = true; break;
  }
}

QString MissingResponseFileText(const QString &name) {
  return SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {name});
}

QStringList MissingResponseFileLines(const TCmdLineOptions &opt) {
  QStringList lines;
  // The box text breaks its lines with CR LF; a blank for each break gives one log line, such as:
  // File "x" not found!
  for (const QString &name : opt.MissingResponseFiles)
    lines << MissingResponseFileText(name).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  return lines;
}

TCmdLineOptions ReadCmdOptions(const QStringList &args, const QString &settingsDir, IUserPrompts *prompts) {
  TCmdLineOptions o;
  for (const QString &arg : args) {
    if (arg.startsWith(u'@')) {
      QStringList items;
      if (!ReadCmdFile(arg.mid(1), settingsDir, items)) {
        o.MissingResponseFiles << arg.mid(1);
        if (prompts)
          prompts->Error(MissingResponseFileText(arg.mid(1)), 0, QStringLiteral("Arcavel"));
        continue;
      }
      // Items go straight to ReadCmdOption, so a line starting with "@" inside a response file is
      // not opened but becomes a task argument.
      for (const QString &item : items) ReadCmdOption(o, item);
    } else {
      ReadCmdOption(o, arg);
    }
  }
  // Tested after the loop, because an edit option may follow the tasks and must still keep this
  // rule from hiding the splash.
  if ((!o.CmdTasks.isEmpty() || o.VerifyTask || o.CleanTask || o.RestTask || o.ForceTask) && !o.DoEdit)
    o.NoSplash = true;
  // ReadCmdOption does not set DownTask, yet GetEndAction and PerformDueEndAction go by it, so it
  // is derived here from the final LogOffMode.
  o.DownTask = o.LogOffMode != dmNone;
  return o;
}

// Parses into a throwaway options object, so abbreviations and repeats of xinst resolve as in the
// main pass. A negative number counts as 0.
int ParallelInstance(const QStringList &args) {
  TCmdLineOptions o;
  for (const QString &arg : args)
    if (!arg.startsWith(u'@')) ReadCmdOption(o, arg);  // the parent never puts it in a response file
  return std::max(0, o.ArcavelInstance);
}

TPreScan ScanCmdLine(const QStringList &args, const QString &settingsDir) {
  TPreScan r;
  // The flags add up over the arguments, unlike the run kinds of the main pass: "-force" and
  // "-auto" together set both sfBatch and sfLogon.
  auto scan = [&r](const QString &arg) {
    QString v;
    const TCmdOption opt = arg.startsWith(u'-') ? MatchCmdOption(arg.mid(1), v) : TCmdOption::None;
    // Everything but elevate is kept in its order, so a restart with these arguments does not ask
    // for elevation again.
    if (opt != TCmdOption::Elevate) r.Args << arg;
    switch (opt) {
      case TCmdOption::Force:
      case TCmdOption::Clean:
      case TCmdOption::Restore:
      case TCmdOption::Verify:
      case TCmdOption::ShowLog:
      // Counts as a batch start because ReadCmdOption makes it a force run.
      case TCmdOption::Directory: r.StartFlags |= sfBatch; break;
      case TCmdOption::Auto: r.StartFlags |= sfLogon; break;
      case TCmdOption::Edit: r.StartFlags |= sfEdit; break;
      case TCmdOption::Ini:
      case TCmdOption::Portable: r.StartFlags |= sfOwnIni; break;
      case TCmdOption::End: r.StartFlags |= sfEndAction; break;
      case TCmdOption::Elevate: r.StartFlags |= sfElevate; break;
      default: break;
    }
  };
  for (const QString &arg : args) {
    if (arg.startsWith(u'@')) {
      // The same lookup as the main pass, so a relative response file in the settings folder
      // counts here too; an unreadable one stays as given, for the main pass to report it.
      QStringList items;
      if (ReadCmdFile(arg.mid(1), settingsDir, items))
        for (const QString &item : items) scan(item);
      else
        r.Args << arg;
    } else {
      scan(arg);
    }
  }
  return r;
}

}  // namespace arcavel
