#pragma once
// Export and import of the preferences with every task file ("ArcavelSave.zip"): the
// questions, the choice of folder and archive, and the reports. What goes into the archive and
// what comes out is decided by model/SettingsArchive.h.

#include "base/UserPrompts.h"
#include "model/PreferencesFile.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

namespace arcavel {

// The user's side of export and import: the questions and reports go through Prompts (the
// window's; without prompts nothing goes on), the file dialogs and the list window are hooks;
// the defaults show the program's dialogs at Pos (below the main window's task information),
// tests answer themselves.
struct TSettingsExportUi {
  IUserPrompts *Prompts = nullptr;
  // The folder browser, starting at Dir: true with the folder chosen.
  std::function<bool(QString &dir)> ChooseFolder;
  // The open-file dialog for the archive, starting at Dir: true with the file chosen.
  std::function<bool(const QString &dir, QString &zipName)> ChooseArchive;
  // The list window: title, text, status line and the lines.
  std::function<void(const QString &title, const QString &desc, const QString &status, const QStringList &lines)>
      StatusList;
};
TSettingsExportUi DefaultSettingsExportUi(QPoint pos, IUserPrompts *prompts);

// "Export": asks, lets the user choose the folder (kept in Prefs.LastExpDir), saves the
// preferences and writes the archive there, then reports. False when the user stopped it.
bool ExportSettingsWithQuestions(TPreferences &prefs, const TSettingsExportUi &ui);
// "Import": asks whether to import and whether to include the preferences, then ImportSettingsFrom.
bool ImportSettingsWithQuestions(TPreferences &prefs, const TSettingsExportUi &ui);
// Lets the user choose the archive and imports it (also at the first start, with WithPrefs);
// true when an archive was chosen, whatever the import's outcome.
bool ImportSettingsFrom(TPreferences &prefs, bool withPrefs, const TSettingsExportUi &ui);

}  // namespace arcavel
