#pragma once
// What a window asked through scripted prompts, as the texts the user would have read.

#include "base/UserPrompts.h"

#include <QStringList>

namespace arcavel::test {

// Scripted prompts that answer every confirmation (mdtConfirm) with Answer and record every
// question; other questions take the pushed or the passive answer.
struct TConfirmingPrompts : TScriptedPrompts {
  bool Answer = true;
  TPromptAnswer Ask(const TPromptRequest &r) override {
    TPromptAnswer a = TScriptedPrompts::Ask(r);
    if (r.Kind == TPromptKind::Message && r.Type == mdtConfirm) a.Result = Answer ? mrYes : mrNo;
    return a;
  }
};

// The texts of every recorded message, in the order they were shown.
inline QStringList AskedTexts(const TScriptedPrompts &prompts) {
  QStringList texts;
  for (const TPromptRequest &r : prompts.Asked())
    if (r.Kind == TPromptKind::Message) texts << r.Text;
  return texts;
}

// The texts of the recorded messages of one type, in the order they were shown.
inline QStringList AskedTexts(const TScriptedPrompts &prompts, TMsgDialogType type) {
  QStringList texts;
  for (const TPromptRequest &r : prompts.Asked())
    if (r.Kind == TPromptKind::Message && r.Type == type) texts << r.Text;
  return texts;
}

}  // namespace arcavel::test
