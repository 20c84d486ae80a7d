/*
 * Builds the destination pages for the job dialogs and finds the folder where a chooser opens;
 * connecting the buttons is left to the caller.
 */
#include "jobs/ui/TaskFileDialog.h"

#include "base/ProgramPaths.h"
#include "controls/MessageBox.h"
#include "platform/PathQueries.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

namespace arcavel {

TOriginPages BuildOriginPages() {
  TOriginPages p;
  p.Pages = new QStackedWidget;
  auto *originPage = new QWidget;
  auto *originLayout = new QHBoxLayout(originPage);
  originLayout->setContentsMargins(0, 0, 0, 0);
  auto *note = new QLabel(_("Only available if the backup destination was separated by volumes"));
  note->setWordWrap(true);
  p.DriveId = new QPushButton(_("Settings"));
  originLayout->addWidget(note, 1);
  originLayout->addWidget(p.DriveId);
  auto *selectPage = new QWidget;
  auto *selectLayout = new QHBoxLayout(selectPage);
  selectLayout->setContentsMargins(0, 0, 0, 0);
  p.Folder = new THistoryCombo;
  p.Folder->setEditable(true);
  p.Folder->SetMaxItems(50);
  p.Browse = new QPushButton(_("Select..."));
  p.Browse->setToolTip(_("Select destination directory"));
  selectLayout->addWidget(p.Folder, 1);
  selectLayout->addWidget(p.Browse);
  // The order matters: ShowLocationFields selects index 0 for the source directory and 1 for a
  // selected one. The stack takes ownership of both pages.
  p.Pages->addWidget(originPage);
  p.Pages->addWidget(selectPage);
  return p;
}

// Climbs from the path to its parents: for "/data/a/b" with only "/data" present it gives "/data".
// The root ends the climb, and an empty path gives the documents folder.
QString StartFolderFor(const QString &path) {
  QString dir = path;
  while (!dir.isEmpty() && !PathIsFolder(dir) && dir != QStringLiteral("/")) dir = FolderOfPath(dir);
  return dir.isEmpty() ? GetDocumentsPath() : dir;
}

}  // namespace arcavel
