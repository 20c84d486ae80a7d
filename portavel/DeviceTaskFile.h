#pragma once
// The device program's files, both UTF-16LE INI files: device task files ("*.dbj", one backup
// configuration each, rewritten whole on every save) and the settings file Portavel.ini (the
// window's last configuration, window position and destination history). Dates are written as
// ISO texts and read in ISO or the locale's forms, as in the main program's task files.

#include "base/MemIniFile.h"
#include "portavel/DeviceTask.h"

#include <QString>
#include <QStringList>

namespace arcavel {

inline constexpr int kDestinationHistoryCount = 15;

struct TDeviceSettings {
  TDeviceTask Task;
  int Top = -1, Left = -1;  // window position; -1: not stored
  QStringList History;      // destination texts, most recent first
};

// The keys shared by both files, read over what task holds (missing keys keep their values).
void ReadDeviceTaskKeys(const TMemIniFile &ini, TDeviceTask &task);
void WriteDeviceTaskKeys(TMemIniFile &ini, const TDeviceTask &task);

// A task file over task (which holds the current values). False with a message when the file
// exists but cannot be read, or (as root) is not read because another user owns or can change
// it (the message then says why; an unattended run ends as an invalid task).
bool LoadDeviceTask(const QString &fileName, TDeviceTask &task, QString *error = nullptr);
// Rewrites the task file; false with the message ("Error writing to ...") on failure.
bool SaveDeviceTask(const QString &fileName, const TDeviceTask &task, QString *error = nullptr);

// The settings file; a missing or unreadable one leaves settings as they are.
void LoadDeviceSettings(const QString &fileName, TDeviceSettings &settings);
bool SaveDeviceSettings(const QString &fileName, const TDeviceSettings &settings, QString *error = nullptr);

}  // namespace arcavel
