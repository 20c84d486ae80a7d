#pragma once
// The questions the verify and restore runs ask for a password of what they read: an encrypted
// file, an archive whose names are encrypted, and either again after a wrong password. Both
// runs ask them with the same texts.

#include "base/UserPrompts.h"

#include <QString>

#include <cstdint>

namespace arcavel {

// A name as a question shows it: one longer than 50 characters as "..." and its last 47.
QString QuestionName(const QString &name);

// How a question shows the file's name: shortened as QuestionName does, or whole (a remote
// path, whose folders tell the user which file is meant).
enum class TShownName : uint8_t { Shortened, Whole };

// The password of an encrypted file: FirstText (one "%s", the name as Shown says) at the first
// question, "... is invalid! Please try again!" after a wrong password. The answer may skip the
// file (mrYes).
TPromptAnswer AskFilePassword(IUserPrompts &prompts, const QString &title, const QString &firstText,
                              const QString &name, bool wrongBefore, TShownName shown = TShownName::Shortened);

// Whether the directory of an archive can be read: Readable (also when reading it will tell what
// is wrong with it), NoPassword (its names are encrypted and no password is known), Missing.
enum class TArchiveAccess : uint8_t { Readable, NoPassword, Missing };

// The password that reads the directory of an archive whose names are encrypted (Name: its file
// name), first or again after a wrong one. True with a password that is not empty.
bool AskArchivePassword(IUserPrompts &prompts, const QString &title, const QString &name, bool wrongBefore,
                        QString &password);

// Whether the directory of Archive can be read, for the verify and restore runs alike. Its names
// encrypted, the known Password serves, else TaskPassword (then kept as Password), else the
// question under Title (Prompts null: none may be asked, NoPassword). KeyMode takes the key
// mode the archive names and stays as it is when it names none.
TArchiveAccess CheckZipPassword(const QString &archive, const QString &title, const QString &taskPassword,
                                IUserPrompts *prompts, QString &password, int &keyMode);

}  // namespace arcavel
