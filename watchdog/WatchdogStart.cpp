/*
 * Starts the watchdog and carries its state between the disk and the monitor controller. Paths are
 * worked out first, then the settings fill the controller, and the journal adds the files that
 * became pending after the last save. Saving goes the other way and empties the journal once the
 * settings file is written. The run without a display ties these together around an event loop,
 * holding a local socket so that only one watchdog works at a time. The last functions manage the
 * entry that starts the program with the desktop session.
 */
#include "watchdog/WatchdogStart.h"

#include "backup/RunLauncher.h"
#include "base/LocalRequest.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "base/StrUtils.h"
#include "base/UnicodeIniFile.h"
#include "model/DataPaths.h"
#include "model/Destinations.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"
#include "watchdog/PendingJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace arcavel {

namespace {

const QString kBuiltInNoCompress = QStringLiteral(
    "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,otp,ots,ott,pdf,png,"
    "pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx");

}  // namespace

TWatchdogOptions ParseWatchdogArgs(const QStringList &args) {
  TWatchdogOptions o;
  for (const QString &arg : args) {
    // Arguments without a leading dash are passed over, and lower case makes "-Force" the same as
    // "-force".
    if (!arg.startsWith(u'-')) continue;
    const QString key = arg.mid(1).toLower();
    if (MatchesKeyword(key, QStringLiteral("hide")))
      o.Hide = true;
    else if (MatchesKeyword(key, QStringLiteral("dark")))
      o.Dark = true;
    else if (MatchesKeyword(key, QStringLiteral("force")))
      o.Force = true;
  }
  return o;
}

QString DefaultNoCompressList(const QString &userList) {
  // The user's extensions add to the built-in ones and never replace them: "iso" gives
  // "iso,7z,ace,..." before sorting.
  return SortCommaText(userList.isEmpty() ? kBuiltInNoCompress : userList + u',' + kBuiltInNoCompress);
}

TWatchdogPaths WatchdogPaths() {
  TWatchdogPaths p;
  GetDataPaths(p.AppPath, p.UserPath);
  p.SettingsFolder = CompanionSettingsFolder(p.AppPath, ProgramFolder());
  // Joined without a separator, so SettingsFolder has to end with one.
  p.IniName = p.SettingsFolder + kWatchdogIniName;
  // A first start in a folder the user chose takes the file of the default folder.
  const QString fallback = AddPathDelimiter(p.AppPath) + kWatchdogIniName;
  if (!QFileInfo::exists(p.IniName) && QFileInfo::exists(fallback) && fallback != p.IniName)
    QFile::copy(fallback, p.IniName);
  // Runs after the copy above, so a file taken from the default folder is already in place by
  // then.
  MigrateOldSettings(ParentDir(p.AppPath), p.IniName);
  p.JobDir = p.UserPath + QStringLiteral("Arcavel/");
  p.ArcavelPath = GetMainProgramPath(ProgramFolder());
  p.Defaults.DriveId = DriveIdText();
  const QString mainIni = p.SettingsFolder + QStringLiteral("Arcavel.ini");
  if (QFileInfo::exists(mainIni)) {
    TUnicodeIniFile ini(mainIni, true, false);
    // The present value serves as the default, so a main settings file without this key keeps
    // DriveIdText's result.
    p.Defaults.DriveId = ini.ReadString(QStringLiteral("Config"), QStringLiteral("DriveId"), p.Defaults.DriveId);
    p.Defaults.NoCompress = DefaultNoCompressList(ini.ReadString(QStringLiteral("Config"), QStringLiteral("NoCompress"), {}));
    p.LogDir = ini.ReadString(QStringLiteral("Config"), QStringLiteral("ProtDir"), QString());
  }
  // A log folder that is not set, or is not there now, gives way to the settings folder.
  if (p.LogDir.isEmpty() || !QFileInfo(p.LogDir).isDir()) p.LogDir = p.SettingsFolder;
  return p;
}

// Fills the controller in a fixed order: the entries first, because the journal's records are
// matched against them, then the journal, then the general options. The returned config holds the
// values the controller does not keep, and SaveWatchdogSettings needs it back.
TWatchdogConfig LoadWatchdogSettings(TMonitorController &ctl, const TWatchdogPaths &paths) {
  TWatchdogSettings s = ReadWatchdogSettings(paths.IniName, paths.JobDir);
  for (TMonitorRecord &m : s.Monitors) {
    TMonTask t(m.BackupTask, m.Directory);
    t.RetainBak = m.RetainBak;
    // A task file that is missing now (a medium not mounted yet) keeps its entry and its
    // pending files; the entry is invalid until the file is back and the entry checked again.
    t.MonStatus = !QFileInfo(m.BackupTask).isFile() ? mtInvalid : m.Enabled ? mtEnabled : mtDisabled;
    for (const QString &f : m.Files) t.FileList.Add(f);
    ctl.AddEntry(std::move(t));
  }
  // Files made pending after the last save, by a watchdog that was killed before its next one.
  ctl.Journal = std::make_shared<TPendingJournal>(TPendingJournal::DefaultPath());
  for (const TPendingJournal::TRecord &r : ctl.Journal->Read())
    for (int i = 0; i < ctl.Count(); ++i) {
      TMonTask &t = ctl.Entry(i).Task;
      // Task and folder must both match, since two entries may share one of them. Disabled entries
      // take no files from the journal.
      if (t.MonStatus != mtDisabled && t.BuTask == r.Task && t.Dir == r.Dir) t.FileList.Add(r.Name);
    }
  ctl.SetInterval(s.Config.Interval);
  ctl.WriteLog = s.Config.WriteLog;
  ctl.LogDir = paths.LogDir;
  ctl.Defaults = paths.Defaults;
  return s.Config;
}

bool SaveWatchdogSettings(TMonitorController &ctl, const TWatchdogConfig &config, const QString &iniName,
                          QString *error) {
  TWatchdogSettings s;
  s.Config = config;
  // The controller's interval and log option win over those in config, as they may have changed
  // since loading.
  s.Config.Interval = ctl.Interval();
  s.Config.WriteLog = ctl.WriteLog;
  for (int i = 0; i < ctl.Count(); ++i) {
    const TMonEntry &e = ctl.Entry(i);
    TMonitorRecord m{e.Task.BuTask, e.Task.Dir, e.Task.RetainBak, e.Task.MonStatus != mtDisabled, {}};
    // Works on a copy, so adding the files being copied right now leaves the entry's own list
    // alone. They are saved as pending because their copy is not finished; if the program ends
    // first, the next start takes them up again.
    TMatchList files = e.Task.FileList;
    for (const QString &f : e.InFlight) files.Add(f);
    m.Files = files.Items();
    s.Monitors.push_back(std::move(m));
  }
  if (!WriteWatchdogSettings(iniName, s, error)) return false;
  // Cleared only after a successful write. On a failed one the journal is still the only place on
  // disk that holds the newer pending names.
  if (ctl.Journal) ctl.Journal->Clear();
  return true;
}

qint32 ServeWatchdogRequest(TMonitorController &ctl, qint32 code, const QString &text) {
  if (code != kWatchdogRequest) return 0;
  // Spacing and case do not matter: "  Force   1 " is taken as "force 1". A result of 0 means the
  // request was not understood, 1 that a pass was requested.
  const QString t = text.simplified().toLower();
  if (t == u"force 1")
    ctl.RequestPass(true);
  else if (t == u"force 0")
    ctl.RequestPass(false);
  else
    return 0;
  return 1;
}

// Returns 2 when -force is missing or monitoring cannot start, 1 when the socket cannot be taken,
// and 0 after a normal end.
int RunWatchdogHeadless(const QStringList &args, const std::function<void(std::function<void()>)> &setCancelHandler) {
  InitProgramLanguage(args);
  const auto out = [](const QString &text) {
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
  };
  const TWatchdogOptions options = ParseWatchdogArgs(args);
  if (!options.Force) {
    std::fprintf(stderr, "%s\n", qPrintable(_("Without a display ArcavelWatchdog only runs monitoring: arcavel-watchdog -force")));
    return 2;
  }
  // Taken before any settings are touched, so a second instance leaves without copying or
  // migrating the settings file.
  TLocalRequestServer server(QString(), kWatchdogSocketName);
  if (!server.Listen()) {
    // No folder of the user's own: another user could hold or answer the socket.
    const QString why = server.FolderProblem().isEmpty() ? _("ArcavelWatchdog is already running.") : server.FolderProblem();
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 1;
  }
  const TWatchdogPaths paths = WatchdogPaths();
  // Declared outside the block so that it outlives the controller built on it.
  TRunLauncher launcher;
  int rc = 0;
  {
    TMonitorController ctl(launcher);
    const TWatchdogConfig config = LoadWatchdogSettings(ctl, paths);
    const auto save = [&] {
      QString error;
      if (!SaveWatchdogSettings(ctl, config, paths.IniName, &error)) out(QStringLiteral("  *** ") + error);
    };
    // Connected before Start, so that lines sent while monitoring starts are shown as well.
    QObject::connect(&ctl, &TMonitorController::LogLine, out);
    QObject::connect(&ctl, &TMonitorController::Warning, out);
    // Saving after each finished pass keeps the settings file close to the real state even if the
    // program is killed later.
    QObject::connect(&ctl, &TMonitorController::PassDone, save);
    server.SetReceiver([&ctl](qint32 code, const QString &text) { return ServeWatchdogRequest(ctl, code, text); });
    QString error;
    if (!ctl.Start(&error)) {
      out(error);
      return 2;
    }
    out(SafeFormat(_("Monitoring started: %s"), {TMonitorController::CountText(ctl.FileCount())}));
    // SIGTERM (the end of the session) and SIGINT save the settings and end the program; copies
    // under way are abandoned and their files stay pending.
    setCancelHandler([] { QMetaObject::invokeMethod(qApp, [] { qApp->quit(); }, Qt::QueuedConnection); });
    QCoreApplication::exec();
    // Removed before the last save, since the loop that would carry out a queued quit has ended.
    setCancelHandler({});
    save();
    out(_("Monitoring ended."));
  }
  return rc;
}

}  // namespace arcavel

namespace arcavel {

// The one place that builds the entry's path, so checking, creating and removing all mean the same
// file.
QString StartupEntryFile() { return AddPath(GetStartupDir(), QStringLiteral("ArcavelWatchdog") + kShellLinkExtension); }

bool StartupEntryExists() { return QFileInfo::exists(StartupEntryFile()); }

int32_t CreateStartupEntry(const QString &program) {
  // The startup folder may not exist yet for this user, and the link needs it.
  QDir().mkpath(GetStartupDir());
  // With -force in the entry, the start also works without a display, where RunWatchdogHeadless
  // would otherwise refuse.
  return CreateShellLink(StartupEntryFile(), program, QStringLiteral("-hide -force"), QString(),
                         QStringLiteral("ArcavelWatchdog ") + QStringLiteral(ARCAVEL_VERSION), false);
}

// An entry that is already gone counts as removed.
bool RemoveStartupEntry() { return !StartupEntryExists() || QFile::remove(StartupEntryFile()); }

}  // namespace arcavel
