/*
 * Leads the user through exporting the preferences with the task files to a zip archive and
 * importing them again. Both ways follow the same path: a question, a choice of folder or archive,
 * the work under an hourglass, then a report built from the counts and error texts in the result.
 * The user is reached through TSettingsExportUi alone, so the flow itself opens no window. A
 * return of true means that the user went through with it, not that it succeeded.
 */
#include "model/ui/SettingsExport.h"

#include "base/MemIniFile.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "controls/FolderDialog.h"
#include "controls/MessageBox.h"
#include "controls/SelectDialog.h"
#include "controls/StatusDialogs.h"
#include "model/SettingsArchive.h"
#include "model/SettingsArchiveZip.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>

namespace arcavel {
namespace {

QString ExportTitle() { return _("Export program preferences and task files"); }
QString ImportTitle() { return _("Import program preferences and task files"); }

// The hourglass while the archive is written or read, also when a step throws.
class TBusyCursor {
 public:
  TBusyCursor() {
    // The cast gives null without an application or with a plain QCoreApplication, which has no
    // cursor to set; on_ records whether one was pushed.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
      QGuiApplication::setOverrideCursor(Qt::WaitCursor), on_ = true;
  }
  ~TBusyCursor() {
    // Qt keeps override cursors on a stack, so one set needs exactly one restore.
    if (on_) QGuiApplication::restoreOverrideCursor();
  }
  // A copy would restore a second time and pop a cursor that belongs to someone else.
  TBusyCursor(const TBusyCursor &) = delete;
  TBusyCursor &operator=(const TBusyCursor &) = delete;

 private:
  bool on_ = false;
};

// The choice box with "Continue" (and, for the import, the box "Import program preferences"):
// true to go on, WithPrefs from the box.
bool AskToContinue(IUserPrompts *prompts, const QString &title, const QString &text, const QString &option = QString(),
                   bool *withPrefs = nullptr) {
  if (!prompts) return false;
  TPromptRequest r;
  r.Kind = TPromptKind::Choice;
  r.Type = mdtConfirm;
  r.Caption = title;
  r.Text = text;
  r.Buttons = {_("Continue")};
  r.Option = option;
  const TPromptAnswer a = prompts->Ask(r);
  // "Continue" is the only button, at index 0; with any other result the flow stops and withPrefs
  // keeps the caller's value.
  if (a.Result != 0) return false;
  if (withPrefs) *withPrefs = a.OptionTicked;
  return true;
}

// Without prompts the answer is no, so an existing archive is not replaced unasked.
bool Confirmed(const TSettingsExportUi &ui, const QString &text) { return ui.Prompts && ui.Prompts->Confirm(text, mbNo); }
void Inform(const TSettingsExportUi &ui, const QString &text) {
  if (ui.Prompts) ui.Prompts->ShowMessage(mdtInformation, text, mbOK);
}
void Fail(const TSettingsExportUi &ui, const QString &text) {
  if (ui.Prompts) ui.Prompts->ShowMessage(mdtError, text, mbOK);
}

}  // namespace

TSettingsExportUi DefaultSettingsExportUi(QPoint pos, IUserPrompts *prompts) {
  TSettingsExportUi ui;
  ui.Prompts = prompts;
  // dir works both ways: it brings in the start folder and takes back the chosen one.
  ui.ChooseFolder = [](QString &dir) {
    return BrowseDirectory(_("Select folder to which the program preferences and task files are to be exported"),
                           true, true, QDir::homePath(), dir);
  };
  ui.ChooseArchive = [](const QString &dir, QString &zipName) {
    QFileDialog dlg(QApplication::activeWindow(), ImportTitle(), dir, _("Zip archives") + QStringLiteral(" (*.zip)"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("zip"));
    dlg.selectFile(kSettingsArchiveName);
    // Canceling leaves zipName untouched; ImportSettingsFrom then stops before it opens anything.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
    zipName = dlg.selectedFiles().first();
    return true;
  };
  // pos is captured by value because the hook runs long after this function has returned.
  ui.StatusList = [pos](const QString &title, const QString &desc, const QString &status, const QStringList &lines) {
    ShowStatusList(pos, title, desc, status, lines);
  };
  return ui;
}

bool ExportSettingsWithQuestions(TPreferences &prefs, const TSettingsExportUi &ui) {
  if (!AskToContinue(ui.Prompts, ExportTitle(),
                     _("Export the program preferences and all configured tasks (backups, restores, "
                       "etc.),\r\npreferably to a USB stick, so that you can import them later if "
                       "necessary,\r\ne.g. in the event of problems or for use on another computer?")))
    return false;
  QString dir = prefs.LastExpDir.isEmpty() ? prefs.Env.DocumentsDir : prefs.LastExpDir;
  if (!ui.ChooseFolder(dir)) return false;
  // Remembered before the replace question, so the next export starts in this folder even if the
  // user declines here.
  prefs.LastExpDir = dir;
  const QString zipName = AddPath(dir, kSettingsArchiveName);
  if (EntryExists(zipName) &&
      !Confirmed(ui, SafeFormat(_("Archive \"%s\" already exists.\r\nDo you want to replace it?"), {zipName})))
    return false;
  TSettingsExportResult result;
  {
    // The block ends the hourglass before the results below are reported.
    TBusyCursor busy;
    try {
      TSettingsZipWriter archive(zipName);
      result = ExportSettings(prefs, archive);
    } catch (const EIniError &e) {
      // The preferences could not be saved: no archive without them.
      Fail(ui, e.Message());
      // The user did not stop the export, so this counts as true although no archive came of it.
      return true;
    }
  }
  const QString done = SafeFormat(_("%u tasks successfully exported to \"%s\""), {result.Exported, zipName});
  // One of these reports at most appears. With 3 tasks exported and 1 failed, the list window
  // names the failed one and carries the "3 tasks" text as its status line; with none exported and
  // none failed, "No tasks found" appears unless an archive error explains it.
  if (!result.FailedFiles.isEmpty())
    ui.StatusList(ExportTitle(), _("These tasks could not be exported:"), done, result.FailedFiles);
  else if (result.Exported > 0)
    Inform(ui, done);
  else if (result.ArchiveError.isEmpty())
    Fail(ui, SafeFormat(_("No tasks found in \"%s\"!"), {prefs.TaskFolder}));
  // Stands apart from the chain above, since a write error can come on top of tasks already
  // counted as exported.
  if (!result.ArchiveError.isEmpty())
    Fail(ui, _("Error writing to zip archive") + QStringLiteral(": ") + result.ArchiveError);
  return true;
}

bool ImportSettingsWithQuestions(TPreferences &prefs, const TSettingsExportUi &ui) {
  bool withPrefs = false;
  if (!AskToContinue(ui.Prompts, ImportTitle(),
                     _("Do you want to import the formerly exported program preferences and task files?\r\nThe current "
                       "preferences (if selected) and all existing tasks of same name will be overwritten!"),
                     _("Import program preferences"), &withPrefs))
    return false;
  return ImportSettingsFrom(prefs, withPrefs, ui);
}

bool ImportSettingsFrom(TPreferences &prefs, bool withPrefs, const TSettingsExportUi &ui) {
  QString zipName;
  if (!ui.ChooseArchive(prefs.LastExpDir, zipName)) return false;
  TSettingsImportResult result;
  {
    // Reader and hourglass both end with this block, ahead of the messages.
    TBusyCursor busy;
    TSettingsZipReader archive(zipName);
    result = ImportSettings(prefs, archive, withPrefs);
  }
  // The import was canceled as a whole, so no task count follows.
  if (result.PrefsMissing) {
    Fail(ui, _("Program preferences not found - Import canceled!"));
    return true;
  }
  // No return here: tasks read before the error may have been imported, and the count below still
  // tells how many.
  if (!result.ArchiveError.isEmpty())
    Fail(ui, SafeFormat(_("Error reading from zip archive: %s"), {result.ArchiveError}));
  if (result.Imported > 0)
    Inform(ui, SafeFormat(_("%u tasks successfully imported from \"%s\" to \"%s\""),
                       {result.Imported, zipName, prefs.TaskFolder}));
  else
    Fail(ui, SafeFormat(_("No tasks imported from \"%s\"!"), {zipName}));
  return true;
}

}  // namespace arcavel
