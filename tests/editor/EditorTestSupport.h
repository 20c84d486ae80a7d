#pragma once
// Scripted file choosers for the editor's commands, and source folders on made-up drives.

#include "editor/EditorDialogs.h"
#include "model/BackupTask.h"

#include <QString>
#include <QStringList>

#include <deque>

namespace arcavel::test {

class ScriptedEditorDialogs : public ITaskEditorDialogs {
 public:
  std::deque<QString> SaveNames;     // empty text: cancelled
  std::deque<QString> Destinations;  // empty text: cancelled
  std::deque<QString> ZipNames;
  std::deque<QString> OpenNames;     // empty text: cancelled
  std::deque<QString> SourceDirs;    // empty text: cancelled
  std::deque<QStringList> SourceFiles;  // empty list: cancelled
  std::deque<QString> LogFiles;      // empty text: cancelled
  QStringList ChooserStarts;         // where the source and log choosers started
  QStringList Titles, OpenStarts;
  int FtpEdits = 0;
  bool SelectSaveName(const QString &title, QString &name) override {
    Titles << title;
    if (SaveNames.empty()) return false;
    name = SaveNames.front();
    SaveNames.pop_front();
    return !name.isEmpty();
  }
  bool SelectOpenName(const QString &title, const QString &start, QString &name) override {
    Titles << title;
    OpenStarts << start;
    if (OpenNames.empty()) return false;
    name = OpenNames.front();
    OpenNames.pop_front();
    return !name.isEmpty();
  }
  bool SelectDestination(const QString &, QString &folder) override {
    if (Destinations.empty()) return false;
    folder = Destinations.front();
    Destinations.pop_front();
    return !folder.isEmpty();
  }
  bool EditFtpDestination(TBackupTask &) override {
    ++FtpEdits;
    return false;
  }
  bool SelectSourceDirectory(const QString &start, QString &folder) override {
    ChooserStarts << start;
    folder = Next(SourceDirs);
    return !folder.isEmpty();
  }
  QStringList SelectSourceFiles(const QString &start) override {
    ChooserStarts << start;
    return Next(SourceFiles);
  }
  QString SelectLogFile(const QString &start) override {
    ChooserStarts << start;
    return Next(LogFiles);
  }
  template <class T>
  static T Next(std::deque<T> &queue) {
    if (queue.empty()) return T();
    T front = queue.front();
    queue.pop_front();
    return front;
  }
  bool InputZipName(QString &name) override {
    if (ZipNames.empty()) return false;
    name = ZipNames.front();
    ZipNames.pop_front();
    return !name.isEmpty();
  }
};

// A folder entry at Path (available, selected).
inline TExtensionList Folder(const QString &path, TSubDirMode mode = sdmNormal, const QString &vname = QString()) {
  TExtensionList e(TTimePeriod(), mode);
  e.VPath = e.SPath = path;
  e.VName = vname;
  e.IsAvailable = true;
  return e;
}

// Drives of made-up paths: "/media/<name>" is a drive of its own, anything else lies on "/".
inline QString FakeDrive(const QString &path) {
  if (path.startsWith(QStringLiteral("/media/"))) {
    const qsizetype end = path.indexOf(u'/', 7);
    return end < 0 ? path : path.left(end);
  }
  return path.startsWith(u'/') ? QStringLiteral("/") : QString();
}

}  // namespace arcavel::test
