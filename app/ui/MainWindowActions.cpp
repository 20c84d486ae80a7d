// The program window's commands of the backup page that lead elsewhere (the task editor on a
// page, the log settings, desktop launchers, scheduled tasks), "Keep running in background"
// with the exit button, the default layout and the help menu's further entries.

#include "app/ui/LinkLabel.h"
#include "app/OldLogs.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ToolsMenus.h"
#include "app/ui/UpdateControl.h"
#include "base/ProgramPaths.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "base/UnicodeIniFile.h"
#include "controls/WindowPlacement.h"
#include "editor/DesktopShortcuts.h"
#include "editor/ui/TaskEditor.h"
#include "model/PreferencesFile.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "model/ui/TextViewer.h"
#include "platform/Exception.h"
#include "platform/Translate.h"
#include "schedule/ui/SchedulerPage.h"
#include "platform/PathQueries.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

namespace arcavel {

// With no current task the page is ignored and a new task is begun instead. A page outside the
// editor's tabs, such as -1, leaves the editor on the tab it opened with, and nothing is selected
// when EditBackupTask returns no editor.
void TMainWindow::EditTask(int page) {
  if (currentTask_.isEmpty()) {
    NewBackupTask();
    return;
  }
  if (TTaskEditor *editor = EditBackupTask(currentTask_))
    if (page >= 0 && page < editor->Pages()->count()) editor->Pages()->setCurrentIndex(page);
}

void TMainWindow::EditTaskLogSettings() {
  if (!info_.Ok || info_.LogMode < 0 || !Dialogs.EditLog) return;
  // The dialog works on copies, so cancelling leaves info_ as it was.
  int mode = info_.LogMode;
  QString name = info_.LogName;
  if (!Dialogs.EditLog(info_.Ftp, mode, name)) return;
  try {
    TUnicodeIniFile ini(currentTask_, false, false);
    ini.WriteInteger(QStringLiteral("Global"), QStringLiteral("LogFile"), mode);
    ini.WriteString(QStringLiteral("Global"), QStringLiteral("LogName"), name);
    // The write stays inside the try block: if it fails, the user sees the message and the
    // function returns before the task display is refreshed.
    ini.UpdateFile();
  } catch (const Exception &e) {
    Prompts->Error(e.Message());
    return;
  }
  ShowBackupTaskInfo(currentTask_);
}

void TMainWindow::CreateTaskShortcut() {
  if (currentTask_.isEmpty()) return;
  QStringList tasks;
  // Only selected files that exist count, and a group needs at least two of them. With three
  // selected and two missing, one is left, so the launcher is made for the current task alone.
  // After the fallback the list is never empty, which the choice of arguments below relies on.
  for (const QString &t : list_.TaskPaths(SelectedRows()))
    if (PathIsFile(t)) tasks << t;
  if (tasks.size() <= 1) tasks = QStringList{currentTask_};
  // The launcher is named after the current task even when it starts several.
  const QString name = TaskShortcutName(currentTask_);
  const QString folder = DesktopFolder.isEmpty() ? GetDesktopDir() : DesktopFolder;
  const QString link = ShortcutFile(folder, name, QString::fromLatin1(kShellLinkExtension).mid(1));
  // An existing launcher is asked about by the writer.
  if (!EntryExists(link) &&
      Prompts->ShowMessage(mdtConfirm, SafeFormat(_("Create desktop shortcut for \"%s\"?"), {name}), mbYes, 0,
                           _("Backup task")) != mrYes)
    return;
  TShortcutChoice choice;
  choice.Name = name;
  choice.Description = TaskShortcutDescription(tasks);
  TMultiArguments args;
  const QString taskFolder = prefs_.TaskFolder.isEmpty() ? TaskFolder : prefs_.TaskFolder;
  if (tasks.size() == 1) args.Arguments = SingleTaskArguments(tasks.first(), -1, QString());
  else args = MultiTaskArguments(tasks, QString(), taskFolder, name);
  if (WriteTaskShortcut(link, ProgramFile, taskFolder, choice, args, *Prompts)) RefreshDesktop();
}

void TMainWindow::ScheduleSelectedTasks() {
  if (currentTask_.isEmpty() || !schedulerPage_) return;
  // Unlike CreateTaskShortcut, this does not check that the files exist; a selection of none or
  // one again becomes the current task.
  QStringList tasks;
  for (const QString &t : list_.TaskPaths(SelectedRows())) tasks << t;
  if (tasks.size() <= 1) tasks = QStringList{currentTask_};
  // The paths are joined with commas below, so a path holding a comma or a space needs quotes to
  // stay one entry: "/b/my task.buj" and "/b/x.buj" become "/b/my task.buj" in quotes, a comma,
  // then /b/x.buj bare.
  for (QString &t : tasks)
    if (t.contains(u' ') || t.contains(u',')) t = u'"' + t + u'"';
  // The page's first showing connects the scheduled-task client; without one it says why.
  const int before = CurrentPage();
  ShowTaskSchedulerPage();
  // The callback may run after this function has returned, so it holds its own copies of the list
  // and the earlier page number. That page comes back only when NewScheduledTask returns false;
  // without a client the scheduler page stays in front.
  ConnectScheduler([this, tasks, before] {
    if (schedulerAvailable_ && !schedulerPage_->NewScheduledTask(tasks.join(u','))) SelectMainPage(before);
  });
}

// The preference is set before the check box, so whatever reacts to the box's toggled signal
// already finds the new value. The schedule page also comes through here when a schedule has to
// wait.
void TMainWindow::SetKeepRunning(bool keep) {
  prefs_.SysTray = keep;
  if (keepRunning_->isChecked() != keep) keepRunning_->setChecked(keep);
  UpdateExitButton();
}

// The texts follow prefs_.SysTray, not the check box, so call this after the preference has
// changed.
void TMainWindow::UpdateExitButton() {
  const bool keep = prefs_.SysTray;
  quit_->setText(keep ? _("Standby") : _("End"));
  quit_->setToolTip(keep ? _("Move Arcavel to background") : _("Close Arcavel"));
  // The menu entry of the window's end says the same.
  if (closeEntry_) closeEntry_->setText(keep ? _("Move Arcavel to background") : _("Close Arcavel"));
}

// The order matters: the window is sized, placed and fitted first, because the editors are placed
// relative to it. On a work area starting at 0,0 the window goes to 50,50 and, if fitting does not
// shift it, each editor to 80,80. Editors keep their size apart from the fitting, and minimised
// ones are restored even when both flags are false.
void TMainWindow::SetDefaultLayout(bool position, bool size) {
  if (size) resize(defaultSize_);
  if (position) {
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without any screen a fixed area stands in, so the position can still be computed.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    move(area.topLeft() + QPoint(50, 50));
  }
  FitFormIntoWorkArea(this);
  for (TTaskEditor *editor : findChildren<TTaskEditor *>()) {
    if (editor->isMinimized()) editor->showNormal();
    if (position) editor->move(pos() + QPoint(30, 30));
    FitFormIntoWorkArea(editor);
  }
}

// The table's order matters: after the loop the action added last is hidden, so a new entry placed
// below "Donate" would be hidden in its place. Captions are only marked for translation in the
// table and translated when the action is made; the untranslated caption is kept beside each
// action.
void TMainWindow::AddHelpEntries(QMenu *help) {
  const struct {
    const char *Caption;
    void (TMainWindow::*Slot)();
  } entries[] = {{N_("Changelog"), &TMainWindow::ShowChangelog},
                 {N_("References"), &TMainWindow::ShowReferences},
                 {N_("Homepage"), &TMainWindow::OpenHomepage},
                 {N_("Download"), &TMainWindow::OpenDownloadPage},
                 {N_("Donate"), &TMainWindow::OpenDonatePage}};
  for (const auto &e : entries) {
    QAction *a = help->addAction(Translate(e.Caption), this, e.Slot);
    toolsActions_.push_back({a, e.Caption});
  }
  // Kept but not offered.
  toolsActions_.back().first->setVisible(false);
}

void TMainWindow::ShowChangelog() {
  // The file name is itself a translatable text, so a translation can point to a changelog of its
  // own.
  const QString file = ProgramDataFolder() + _("changelog-e.txt");
  if (!PathIsFile(file)) {
    Prompts->Error(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {file}));
    return;
  }
  // A viewer set in Dialogs replaces the built-in one, but only after the file is known to exist.
  if (Dialogs.ViewText) {
    Dialogs.ViewText(file);
    return;
  }
  ShowTextFile(WindowCaption(_("Show log file"), QString()), file, QPoint(-1, -1), stModal,
               ShowDlgButton(sbOpen) | ShowDlgButton(sbPrint), TPrinterSettings{}, false, 0);
}

void TMainWindow::ShowReferences() {
  Prompts->Info(_("Arcavel is built with Qt, zlib, OpenSSL, libcurl, SQLite, PCRE2, libacl, libattr and "
                  "libmtp.\r\nMany thanks to their authors and to everyone who contributes to them."));
}

// The program's web pages that the Help menu opens. Translatable texts, so that a translation
// may name a page in its language.
constexpr const char *kHomepageUrl = N_("https://www.arcavel.org/");
constexpr const char *kDownloadUrl = N_("https://www.arcavel.org/download/");
constexpr const char *kDonateUrl = N_("https://www.arcavel.org/donate/");

// The address is translated at each call, so it follows the language in use then. OpenUrl, when
// set, takes the place of the desktop's own handler.
void TMainWindow::OpenWebPage(const char *urlText) {
  const QString url = Translate(urlText);
  if (OpenUrl) OpenUrl(url);
  else QDesktopServices::openUrl(QUrl(url));
}

void TMainWindow::OpenHomepage() { OpenWebPage(kHomepageUrl); }
void TMainWindow::OpenDownloadPage() { OpenWebPage(kDownloadUrl); }
void TMainWindow::OpenDonatePage() { OpenWebPage(kDonateUrl); }

// Both names are compared with the texts as displayed, so callers must pass them translated and
// exactly as shown, including any "&" mnemonic. The first match wins; the result is null when
// there is none.
QAction *TMainWindow::MenuAction(const QString &group, const QString &entry) const {
  for (QAction *g : mainMenu_->actions()) {
    if (!g->menu() || g->menu()->title() != group) continue;
    for (QAction *a : g->menu()->actions())
      if (a->text() == entry) return a;
  }
  return nullptr;
}

}  // namespace arcavel

namespace arcavel {

void TMainWindow::ShowBackupsPage() {
  ShowWindow();
  SelectMainPage(0);
}

void TMainWindow::ShowErrorLog() {
  if (toolsMenus_) toolsMenus_->ShowSideLog(kErrorLogName);
}

void TMainWindow::ShowVersionInfo() { Prompts->Info(ProgramVersionText(4) + QStringLiteral("\r\n") + OwnerLineText()); }

QList<QAction *> TMainWindow::UtilityEntries() const {
  // The fixed entries of the utilities menu (the companion programs), not the user's own.
  QList<QAction *> entries;
  if (!toolsMenus_) return entries;
  // The first separator ends the fixed part; a menu without one is returned whole.
  for (QAction *a : toolsMenus_->UtilitiesMenu()->actions()) {
    if (a->isSeparator()) break;
    entries << a;
  }
  return entries;
}

void TMainWindow::CheckForUpdate() {
  if (updates_) updates_->CheckForUpdate();
}

void TMainWindow::ResetProgram() {
  SetDefaultLayout(true, true);
  // The stored place too, for one and for several monitors.
  prefs_.FormPos.xprim = prefs_.FormPos.xmult = 50;
  // These are the same 50 pixels that SetDefaultLayout uses as its offset. The values are changed
  // in memory only; this function does not save the preferences itself.
  prefs_.FormPos.yprim = prefs_.FormPos.ymult = 50;
  prefs_.FormPos.w = defaultSize_.width();
  prefs_.FormPos.h = defaultSize_.height();
  if (UpdateStartupFile) UpdateStartupFile();
  ShowWindow();
}

bool TMainWindow::AnyWindowVisible() const {
  if (isVisible()) return true;
  // The search covers nested children too, and isWindow() leaves out dialogs embedded in a page.
  // Qt counts a minimised window as visible, so one gives true here as well.
  for (const QDialog *d : findChildren<QDialog *>())
    if (d->isVisible() && d->isWindow()) return true;
  return false;
}

}  // namespace arcavel
