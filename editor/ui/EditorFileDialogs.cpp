/*
 * Puts the editor's requests for files, folders, names and FTP settings to the user in dialogs.
 * Cancelling comes back as false or as an empty result, depending on the return type. The two
 * folder choices share BrowseFolder, which trims the path, and the FTP settings reach the task
 * after confirmation only.
 */
#include "editor/ui/EditorFileDialogs.h"

#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "controls/FolderDialog.h"
#include "controls/TextInputDialogs.h"
#include "controls/WindowPlacement.h"
#include "model/TaskTexts.h"
#include "net/FtpParams.h"
#include "net/ui/FtpDialog.h"
#include "platform/Translate.h"

#include <QFileDialog>
#include <QFileInfo>

namespace arcavel {

// Qt separates filters with ";;", and the first one is preselected.
QString TaskFileFilter() {
  return SafeFormat(_("Backup tasks (*.%s)"), {QStringLiteral("buj")}) + QStringLiteral(";;") + _("all") +
         QStringLiteral(" (*)");
}

bool TQtEditorDialogs::SelectSaveName(const QString &title, QString &name) {
  // The given name is the starting point if its folder exists; an empty name or a missing folder
  // falls back to TaskFolder. A bare file name is resolved against the current directory.
  const QString start = !name.isEmpty() && QFileInfo(QFileInfo(name).absolutePath()).isDir() ? name : TaskFolder;
  QFileDialog dlg(owner_, title, start, TaskFileFilter());
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  // Qt appends this only to names without a suffix: "weekly" becomes "weekly.buj", while
  // "weekly.old" stays as typed.
  dlg.setDefaultSuffix(QStringLiteral("buj"));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) {
    // Cancelling clears the name passed in, so a caller that still needs the old one must keep its
    // own copy.
    name.clear();
    return false;
  }
  name = dlg.selectedFiles().first();
  return true;
}

bool TQtEditorDialogs::SelectOpenName(const QString &title, const QString &start, QString &name) {
  // Qt returns an empty string on cancel, so name is overwritten either way.
  name = QFileDialog::getOpenFileName(owner_, title, start, TaskFileFilter());
  return !name.isEmpty();
}

namespace {

// The program's own folder dialog (its history and place are kept); the folder without its
// trailing "/", as the callers store folders.
bool BrowseFolder(const QString &title, const QString &start, QString &folder) {
  // The dialog takes its start and returns its choice through the same variable, hence the copy.
  QString dir = start;
  if (!BrowseDirectory(title, true, true, QString(), dir)) {
    folder.clear();
    return false;
  }
  folder = RemovePathDelimiters(dir);
  // A path with nothing left after trimming counts as no choice.
  return !folder.isEmpty();
}

}  // namespace

bool TQtEditorDialogs::SelectDestination(const QString &start, QString &folder) {
  return BrowseFolder(_("Select destination directory"), start, folder);
}

bool TQtEditorDialogs::SelectSourceDirectory(const QString &start, QString &folder) {
  return BrowseFolder(_("Select directory to be backed up"), start, folder);
}

QStringList TQtEditorDialogs::SelectSourceFiles(const QString &start) {
  return QFileDialog::getOpenFileNames(owner_, _("Select files to be backed up"), start,
                                       _("all") + QStringLiteral(" (*)"));
}

QString TQtEditorDialogs::SelectLogFile(const QString &start) {
  return QFileDialog::getOpenFileName(owner_, _("Load log"), start,
                                      SafeFormat(_("Log files (*.%s)"), {QStringLiteral("log")}) +
                                          QStringLiteral(";;") + _("all") + QStringLiteral(" (*)"));
}

bool TQtEditorDialogs::InputZipName(QString &name) {
  return InputText(kCentreOnMainWindow, _("Backup to zip archive"), _("Filename:"), false, name);
}

// The server settings and the proxy are separate task fields but are edited together in p;
// cancelling leaves both as they were.
bool TQtEditorDialogs::EditFtpDestination(TBackupTask &task) {
  TFtpParams p;
  ReadFtpParams(task.Ftp, task.Proxy, p);
  if (!EditFtpParams(p, true, QString(), owner_)) return false;
  WriteFtpParams(p, task.Ftp, task.Proxy);
  return true;
}

}  // namespace arcavel
