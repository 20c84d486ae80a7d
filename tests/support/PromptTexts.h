#pragma once
// What a window asked through scripted prompts, as the texts the user would have read.

#include "base/UserPrompts.h"

#include <QStringList>

namespace arcavel::test {

// The texts of the recorded messages of one type, in the order they were shown.
inline QStringList AskedTexts(const TScriptedPrompts &prompts, TMsgDialogType type) {
  QStringList texts;
  for (const TPromptRequest &r : prompts.Asked())
    if (r.Kind == TPromptKind::Message && r.Type == type) texts << r.Text;
  return texts;
}

}  // namespace arcavel::test
