#pragma once
// The watchdog's settings file "ArcavelWatchdog.ini" (UTF-16LE) in the settings folder: window
// position and size, task folder, backup period, background and log options, and up to 25
// monitored folders ("Monitor00" .. "Monitor24") with their pending files. Every key is named
// once, in a key table that reads and writes it.

#include <QString>
#include <QStringList>

#include <vector>

namespace arcavel {

inline constexpr int kMaxMonitorEntries = 25;
inline const QString kWatchdogIniName = QStringLiteral("ArcavelWatchdog.ini");

struct TWatchdogConfig {
  int Top = -1, Left = -1;    // -1: placed by the desktop
  int Height = 0, Width = 0;  // client size; 0: the designed size
  QString JobDir;             // folder offered for task files
  int Interval = 1800;        // seconds; below 1: periodic backups off
  bool SysTray = false;       // "Keep running in background"
  bool WriteLog = false;      // "Write log to file"
};

struct TMonitorRecord {
  QString BackupTask;
  QString Directory;
  int RetainBak = 0;
  bool Enabled = true;
  QStringList Files;  // pending, relative to Directory
};

struct TWatchdogSettings {
  TWatchdogConfig Config;
  std::vector<TMonitorRecord> Monitors;
};

// Reads the file (a missing file gives the defaults; JobDir defaults to DefaultJobDir). Entries
// with an empty task name are skipped; at most 25 entries are read.
TWatchdogSettings ReadWatchdogSettings(const QString &iniName, const QString &defaultJobDir);
// Writes the file through a temporary file; false with the reason in Error. Other sections of
// the file stay; "Global" and every "Monitor" section are written anew.
bool WriteWatchdogSettings(const QString &iniName, const TWatchdogSettings &settings, QString *error = nullptr);

}  // namespace arcavel
