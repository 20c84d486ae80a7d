/*
 * Asks up to two questions at a first start and keeps the icon style in the configuration file.
 * The answers act through the hooks, and a hook left empty is skipped. IconStyleUnset tells
 * whether a style is still to be stored, and StoreIconStyle writes the key that settles it.
 */
#include "app/ui/FirstStart.h"

#include "base/UnicodeIniFile.h"
#include "base/UserPrompts.h"
#include "controls/IconSets.h"
#include "platform/Exception.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QDir>

namespace arcavel {

namespace {

QString ConfigFile(const QString &settingsFolder) {
  return QDir::cleanPath(settingsFolder) + QStringLiteral("/Arcavel.cfg");
}

}  // namespace

void AskFirstStartQuestions(IUserPrompts &prompts, const QString &caption, bool first, bool askIconStyle,
                            const TFirstStartHooks &hooks) {
  if (first) {
    TPromptRequest r;
    r.Kind = TPromptKind::Choice;
    r.Type = mdtConfirm;
    r.Caption = caption;
    r.Text = _("The program was started for the first time on your computer.\r\nDo you want to use the default "
               "program preferences\r\nor import formerly exported program preferences and task files?");
    r.Buttons = {_("Default"), _("Import")};
    r.Option = _("Customize the program preferences");
    // 0 "Default", 1 "Import"; closed: the defaults, nothing customised.
    const TPromptAnswer answer = prompts.Ask(r);
    if (answer.Result == 1 && hooks.Import) hooks.Import();
    // The import has returned by now, so the preferences dialog opens after it, not beside it.
    if (answer.Result >= 0 && answer.OptionTicked && hooks.EditSettings) hooks.EditSettings(3);
  }
  // GoOn is called only now, because the first question and its hooks may have led to the
  // program's end.
  if (askIconStyle && (!hooks.GoOn || hooks.GoOn())) {
    if (prompts.Confirm(_("Arcavel offers different icon styles.\r\nDo you want to change the default setting?"))) {
      if (hooks.EditSettings) hooks.EditSettings(0);
    } else if (hooks.KeepIconStyle) {
      hooks.KeepIconStyle();
    }
  }
}

bool StoreIconStyle(const QString &settingsFolder, int style) {
  try {
    // The settings folder may not exist yet on a first start.
    QDir().mkpath(settingsFolder);
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(ConfigFile(settingsFolder), false);
    ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("IconStyle"), style);
    ini.UpdateFile();
    return true;
  } catch (const Exception &) {
    return false;
  }
}

bool IconStyleUnset(const QString &settingsFolder) {
  const QString file = ConfigFile(settingsFolder);
  // A file without the key counts like a missing file.
  return !EntryExists(file) || ReadIconStyle({}, file).Source == issConfigWithoutKey;
}

}  // namespace arcavel
