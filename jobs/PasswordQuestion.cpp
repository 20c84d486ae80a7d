#include "jobs/PasswordQuestion.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

QString WrongPasswordText(const QString &name) {
  return SafeFormat(_("The password entered for\r\n%s\r\nis invalid! Please try again!"), {name});
}

}  // namespace

QString QuestionName(const QString &name) {
  return name.size() > 50 ? QStringLiteral("...") + name.right(47) : name;
}

TPromptAnswer AskFilePassword(IUserPrompts &prompts, const QString &title, const QString &firstText,
                              const QString &name, bool wrongBefore, TShownName shown) {
  const QString text = shown == TShownName::Whole ? name : QuestionName(name);
  return prompts.InputPassword(title, wrongBefore ? WrongPasswordText(text) : SafeFormat(firstText, {text}), true);
}

bool AskArchivePassword(IUserPrompts &prompts, const QString &title, const QString &name, bool wrongBefore,
                        QString &password) {
  const TPromptAnswer a = prompts.InputPassword(
      title, wrongBefore ? WrongPasswordText(name)
                         : SafeFormat(_("The zip archive \"%s\" \r\nhas encrypted filenames and\r\nrequires a password to read the directory!"),
                                      {name}));
  if (a.Result != mrOk || !a.Password || a.Password->isEmpty()) return false;
  password = *a.Password;
  return true;
}

}  // namespace arcavel
