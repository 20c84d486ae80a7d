#pragma once
// The user's list of utility programs (menu caption and program file) kept in section
// "Utilities" of the preferences file, and how the utilities menu starts a program: which file,
// with which arguments, and whether it is started or opened by the desktop.

#include "base/MemIniFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace arcavel {

struct TAppDesc {
  QString Caption;
  QString AppPath;
  bool operator==(const TAppDesc &) const = default;
};

class TAppList {
 public:
  int Count() const { return int(items_.size()); }
  const TAppDesc &At(int index) const { return items_.at(index); }
  const QList<TAppDesc> &Items() const { return items_; }
  int AddApp(const QString &caption, const QString &appPath);
  void PutCaption(int index, const QString &caption) { items_[index].Caption = caption; }
  void PutApp(int index, const QString &appPath) { items_[index].AppPath = appPath; }
  void Remove(int index) { items_.removeAt(index); }
  // Exchanges with the neighbour; returns the new index (unchanged at the ends).
  int MoveUp(int index);
  int MoveDown(int index);
  void Clear() { items_.clear(); }
  bool operator==(const TAppList &) const = default;

  // Reads "Count" and "App00", "App01" ...: caption, "|", program path; entries without a
  // caption or whose program file does not exist are skipped.
  void LoadFromIni(const TMemIniFile &ini, const QString &section);
  // Writes "Count" and the entries numbered from 0; stale higher keys go. Other keys of the
  // section stay.
  void SaveToIni(TMemIniFile &ini, const QString &section) const;

 private:
  QList<TAppDesc> items_;
};

inline const QString kUtilitiesSection = QStringLiteral("Utilities");

// A caption the list can keep: not empty and without "|" (which separates it from the path).
bool IsValidAppCaption(const QString &caption);

// How a program of the utilities menu is started.
struct TUtilityStart {
  QString Program;      // full path
  QStringList Arguments;
  bool Exists = false;
  bool Executable = false;  // started as a process; else opened by the desktop
};
// A name without "/" lies in ProgramDir; others are used as they are.
TUtilityStart ResolveProgram(const QString &progName, const QStringList &arguments, const QString &programDir);

// The companion and family programs of the utilities menu (file names beside the program).
inline const QString kPlanerProgram = QStringLiteral("arcavel-planer");
inline const QString kStarterProgram = QStringLiteral("arcavel-starter");
inline const QString kRestoreProgram = QStringLiteral("arcavel-restore");
inline const QString kMailBackupProgram = QStringLiteral("tessoro");
inline const QString kDeviceProgram = QStringLiteral("portavel");
inline const QString kWatchdogProgram = QStringLiteral("arcavel-watchdog");

// Arguments of the external restore program: "Restore files" with the destination shown
// (nothing for an FTP destination) and "Restore from zip archive"; each value an argument of
// its own, the folder cut before its first component with a placeholder.
QStringList RestoreFilesArguments(const QString &destination, bool ftp);
// The values "Restore from zip archive" takes from a backup task file: [Global] "Destination",
// "DestMode" and "ZipName"; false when the file cannot be read.
bool ReadRestoreZipValues(const QString &taskFile, QString &destination, int &destMode, QString &zipName);
// ArchiveName: [Global] "ZipName" when "DestMode" is above 3 and it holds no "%", else empty.
QStringList RestoreZipArguments(const QString &destination, int destMode, const QString &zipName);

}  // namespace arcavel
