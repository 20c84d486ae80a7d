#pragma once
// The questions the verify and restore runs ask for a password of what they read: an encrypted
// file, an archive whose names are encrypted, and either again after a wrong password. Both
// runs ask them with the same texts.

#include "base/UserPrompts.h"

#include <QString>

namespace arcavel {

// A name as a question shows it: one longer than 50 characters as "..." and its last 47.
QString QuestionName(const QString &name);

// The password of an encrypted file: FirstText (one "%s", the name as QuestionName shows it) at
// the first question, "... is invalid! Please try again!" after a wrong password. The answer
// may skip the file (mrYes).
TPromptAnswer AskFilePassword(IUserPrompts &prompts, const QString &title, const QString &firstText,
                              const QString &name, bool wrongBefore);

// The password that reads the directory of an archive whose names are encrypted (Name: its file
// name), first or again after a wrong one. True with a password that is not empty.
bool AskArchivePassword(IUserPrompts &prompts, const QString &title, const QString &name, bool wrongBefore,
                        QString &password);

}  // namespace arcavel
