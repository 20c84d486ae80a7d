#pragma once
// The editor's file and folder choosers as real dialogs.

#include "editor/EditorDialogs.h"

class QWidget;

namespace arcavel {

class TQtEditorDialogs : public ITaskEditorDialogs {
 public:
  explicit TQtEditorDialogs(QWidget *owner) : owner_(owner) {}
  bool SelectSaveName(const QString &title, QString &name) override;
  bool SelectOpenName(const QString &title, const QString &start, QString &name) override;
  bool SelectDestination(const QString &start, QString &folder) override;
  // The FTP settings dialog for the task's server.
  bool EditFtpDestination(TBackupTask &task) override;
  bool InputZipName(QString &name) override;
  bool SelectSourceDirectory(const QString &start, QString &folder) override;
  QStringList SelectSourceFiles(const QString &start) override;
  QString SelectLogFile(const QString &start) override;

 private:
  QWidget *owner_;
};

// "Backup tasks (*.buj);;all (*)"
QString TaskFileFilter();

}  // namespace arcavel
