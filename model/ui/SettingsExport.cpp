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

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>

namespace arcavel {
namespace {

QString ExportTitle() { return _("Export program preferences and task files"); }
QString ImportTitle() { return _("Import program preferences and task files"); }

// The hourglass while the archive is written or read, also when a step throws.
class TBusyCursor {
 public:
  TBusyCursor() {
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
      QGuiApplication::setOverrideCursor(Qt::WaitCursor), on_ = true;
  }
  ~TBusyCursor() {
    if (on_) QGuiApplication::restoreOverrideCursor();
  }
  TBusyCursor(const TBusyCursor &) = delete;
  TBusyCursor &operator=(const TBusyCursor &) = delete;

 private:
  bool on_ = false;
};

}  // namespace

TSettingsExportUi DefaultSettingsExportUi(QPoint pos) {
  TSettingsExportUi ui;
  ui.AskExport = [pos] {
    return SelectButtonDialogPos(pos, ExportTitle(),
                                 _("Export the program preferences and all configured tasks (backups, restores, "
                                   "etc.),\r\npreferably to a USB stick, so that you can import them later if "
                                   "necessary,\r\ne.g. in the event of problems or for use on another computer?"),
                                 mdtConfirm, false, {_("Continue")}) == 0;
  };
  ui.AskImport = [pos](bool &withPrefs) {
    const TPromptAnswer r = ChoiceAnswer(SelectButtonDialogPos(
        pos, ImportTitle(),
        _("Do you want to import the formerly exported program preferences and task files?\r\nThe current "
          "preferences (if selected) and all existing tasks of same name will be overwritten!"),
        mdtConfirm, false, {_("Continue")}, _("Import program preferences")));
    if (r.Result < 0) return false;
    withPrefs = r.OptionTicked;
    return true;
  };
  ui.ChooseFolder = [](QString &dir) {
    return BrowseDirectory(_("Select folder to which the program preferences and task files are to be exported"),
                           true, true, QDir::homePath(), dir);
  };
  ui.ChooseArchive = [](const QString &dir, QString &zipName) {
    QFileDialog dlg(QApplication::activeWindow(), ImportTitle(), dir, _("Zip archives") + QStringLiteral(" (*.zip)"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("zip"));
    dlg.selectFile(kSettingsArchiveName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
    zipName = dlg.selectedFiles().first();
    return true;
  };
  ui.Confirm = [pos](const QString &text) { return ConfirmDialogPos(pos, text, mbNo); };
  ui.Info = [pos](const QString &text) { ExecuteMsgDialog(pos, text, 0, mdtInformation, mbOK); };
  ui.Error = [pos](const QString &text) { ExecuteMsgDialog(pos, text, 0, mdtError, mbOK); };
  ui.StatusList = [pos](const QString &title, const QString &desc, const QString &status, const QStringList &lines) {
    ShowStatusList(pos, title, desc, status, lines);
  };
  return ui;
}

bool ExportSettingsWithQuestions(TPreferences &prefs, const TSettingsExportUi &ui) {
  if (!ui.AskExport()) return false;
  QString dir = prefs.LastExpDir.isEmpty() ? prefs.Env.DocumentsDir : prefs.LastExpDir;
  if (!ui.ChooseFolder(dir)) return false;
  prefs.LastExpDir = dir;
  const QString zipName = AddPath(dir, kSettingsArchiveName);
  if (QFileInfo::exists(zipName) &&
      !ui.Confirm(SafeFormat(_("Archive \"%s\" already exists.\r\nDo you want to replace it?"), {zipName})))
    return false;
  TSettingsExportResult result;
  {
    TBusyCursor busy;
    try {
      TSettingsZipWriter archive(zipName);
      result = ExportSettings(prefs, archive);
    } catch (const EIniError &e) {
      // The preferences could not be saved: no archive without them.
      ui.Error(e.Message());
      return true;
    }
  }
  const QString done = SafeFormat(_("%u tasks successfully exported to \"%s\""), {result.Exported, zipName});
  if (!result.FailedFiles.isEmpty())
    ui.StatusList(ExportTitle(), _("These tasks could not be exported:"), done, result.FailedFiles);
  else if (result.Exported > 0)
    ui.Info(done);
  else if (result.ArchiveError.isEmpty())
    ui.Error(SafeFormat(_("No tasks found in \"%s\"!"), {prefs.TaskFolder}));
  if (!result.ArchiveError.isEmpty())
    ui.Error(_("Error writing to zip archive") + QStringLiteral(": ") + result.ArchiveError);
  return true;
}

bool ImportSettingsWithQuestions(TPreferences &prefs, const TSettingsExportUi &ui) {
  bool withPrefs = false;
  if (!ui.AskImport(withPrefs)) return false;
  return ImportSettingsFrom(prefs, withPrefs, ui);
}

bool ImportSettingsFrom(TPreferences &prefs, bool withPrefs, const TSettingsExportUi &ui) {
  QString zipName;
  if (!ui.ChooseArchive(prefs.LastExpDir, zipName)) return false;
  TSettingsImportResult result;
  {
    TBusyCursor busy;
    TSettingsZipReader archive(zipName);
    result = ImportSettings(prefs, archive, withPrefs);
  }
  if (result.PrefsMissing) {
    ui.Error(_("Program preferences not found - Import canceled!"));
    return true;
  }
  if (!result.ArchiveError.isEmpty())
    ui.Error(SafeFormat(_("Error reading from zip archive: %s"), {result.ArchiveError}));
  if (result.Imported > 0)
    ui.Info(SafeFormat(_("%u tasks successfully imported from \"%s\" to \"%s\""),
                       {result.Imported, zipName, prefs.TaskFolder}));
  else
    ui.Error(SafeFormat(_("No tasks imported from \"%s\"!"), {zipName}));
  return true;
}

}  // namespace arcavel
