/*
 * Moves the watchdog's settings between the ini file and plain structs through two key tables, one
 * for the general options and one applied to each monitor section in turn. The entry count in the
 * Config section ties them together: it decides how many numbered sections are read, so a write
 * stores it along with the sections. The count is held to the entry limit in both directions.
 */
#include "watchdog/WatchdogSettings.h"

#include "base/UnicodeIniFile.h"
#include "model/IniKeyTable.h"

#include <algorithm>

namespace arcavel {

namespace {

const QString kConfig = QStringLiteral("Config");

// Pads the number to two digits: 0 gives Monitor00 and 12 gives Monitor12.
QString MonitorSection(int i) { return QStringLiteral("Monitor%1").arg(i, 2, 10, QLatin1Char('0')); }

// JobDir: a missing value keeps the folder the record holds before reading (the default).
const TIniKeyTable<TWatchdogConfig> &ConfigKeys() {
  using C = TWatchdogConfig;
  static const TIniKeyTable<C> table = [] {
    TIniKeyTable<C> t;
    t.In(kConfig)
        .Int(u"Top", &C::Top, -1)
        .Int(u"Left", &C::Left, -1)
        .Int(u"Height", &C::Height, 0)
        .Int(u"Width", &C::Width, 0)
        .Text(u"JobDir", &C::JobDir, [](const C &c) { return c.JobDir; })
        .Int(u"Interval", &C::Interval, 1800)
        .Bool(u"SysTray", &C::SysTray, false)
        .Bool(u"WriteLog", &C::WriteLog, false);
    return t;
  }();
  return table;
}

const TIniKeyTable<TMonitorRecord> &MonitorKeys() {
  using M = TMonitorRecord;
  static const TIniKeyTable<M> table = [] {
    TIniKeyTable<M> t;
    t.Text(u"BackupTask", &M::BackupTask, QString())
        .Text(u"Directory", &M::Directory, QString())
        .Int(u"RetainBak", &M::RetainBak, 0, Clamped(0, 9))
        .Bool(u"Enabled", &M::Enabled, true)
        .List(u"Count", u"File", TListForm{3, true}, [](const M &m) { return m.Files; },
              [](M &m, const QStringList &files) {
                // Empty items in the stored list name no file, so they are dropped before the list
                // can become pending work.
                m.Files = files;
                m.Files.removeAll(QString());
              });
    return t;
  }();
  return table;
}

}  // namespace

TWatchdogSettings ReadWatchdogSettings(const QString &iniName, const QString &defaultJobDir) {
  TWatchdogSettings s;
  s.Config.JobDir = defaultJobDir;
  TUnicodeIniFile ini(iniName, true, false);
  ConfigKeys().Read(ini, s.Config);
  // Held to the limits whatever the file says: -3 becomes 0 and 40 becomes 25.
  const int count = std::clamp(ini.ReadInteger(kConfig, QStringLiteral("Count"), 0), 0, kMaxMonitorEntries);
  for (int i = 0; i < count; ++i) {
    TMonitorRecord m;
    MonitorKeys().ReadIn(ini, m, MonitorSection(i));
    // A skipped section leaves no gap, so a record's index can differ from its section number; the
    // next write numbers the entries anew.
    if (!m.BackupTask.isEmpty()) s.Monitors.push_back(std::move(m));
  }
  return s;
}

bool WriteWatchdogSettings(const QString &iniName, const TWatchdogSettings &settings, QString *error) {
  try {
    TUnicodeIniFile ini(iniName, false, false);
    ini.EraseSection(QStringLiteral("Global"));
    ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("ArcavelWatchdog"));
    ini.WriteProgramInfo(QStringLiteral("Version"), QStringLiteral(ARCAVEL_VERSION));
    ConfigKeys().Write(ini, settings.Config);
    const int count = std::min<int>(int(settings.Monitors.size()), kMaxMonitorEntries);
    ini.WriteInteger(kConfig, QStringLiteral("Count"), count);
    // Runs over all 25 possible sections, not just the used ones: with 3 entries, Monitor03 to
    // Monitor24 are erased, so entries removed since the last save do not come back.
    for (int i = 0; i < kMaxMonitorEntries; ++i) {
      if (ini.SectionExists(MonitorSection(i))) ini.EraseSection(MonitorSection(i));
      if (i < count) MonitorKeys().WriteIn(ini, settings.Monitors[size_t(i)], MonitorSection(i));
    }
    ini.UpdateFile();
    return true;
  } catch (const Exception &e) {
    if (error) *error = e.Message();
    return false;
  }
}

}  // namespace arcavel
