#pragma once
// The file and folder choosers the editor's commands need beside questions (which go through
// IUserPrompts). The window opens real dialogs; tests script the answers.

#include "model/BackupTask.h"

#include <QString>
#include <QStringList>

namespace arcavel {

class ITaskEditorDialogs {
 public:
  virtual ~ITaskEditorDialogs() = default;
  // A file name to save the task under (title: what the dialog says); Name holds the preset.
  // False when cancelled.
  virtual bool SelectSaveName(const QString &title, QString &name) = 0;
  // A task file to open (Title: what the dialog says), starting in the folder Start. False
  // when cancelled.
  virtual bool SelectOpenName(const QString &title, const QString &start, QString &name) = 0;
  // A destination folder, starting at Start. False when cancelled.
  virtual bool SelectDestination(const QString &start, QString &folder) = 0;
  // Completes the FTP server of the destination. False when cancelled or not offered.
  virtual bool EditFtpDestination(TBackupTask &task) = 0;
  // The archive name of a one-archive backup whose name field is empty ("Backup to zip
  // archive", "Filename:"). False when cancelled.
  virtual bool InputZipName(QString &name) = 0;
  // A folder to back up ("Select directory to be backed up"), starting at Start. False when
  // cancelled.
  virtual bool SelectSourceDirectory(const QString &start, QString &folder) = 0;
  // Files to back up one by one ("Select files to be backed up"), starting in Start; empty
  // when cancelled.
  virtual QStringList SelectSourceFiles(const QString &start) = 0;
  // Another log file to show ("Load log"), starting in Start; empty when cancelled.
  virtual QString SelectLogFile(const QString &start) = 0;
};

}  // namespace arcavel
